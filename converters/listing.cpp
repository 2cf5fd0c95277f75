// vtc's listing of compiled hypertexts and reference indexes: the info block and the entry tables.
#include "converters/listing.h"

#include <cerrno>
#include <cstdlib>
#include <string>

#include <fcntl.h>
#include <unistd.h>

#include "compiler/options.h"
#include "converters/driver.h"
#include "document/qdx_document.h"
#include "document/qdx_format.h"
#include "document/qdx_graphics.h"
#include "document/qdx_node.h"
#include "document/ref_file.h"
#include "foundation/catalog.h"
#include "foundation/charset.h"
#include "foundation/console.h"
#include "foundation/files.h"
#include "foundation/messages.h"
#include "foundation/owned.h"
#include "foundation/paths.h"
#include "foundation/startup.h"
#include "foundation/strings.h"
#include "pictures/picture_depth.h"

namespace {

// The translated name of an entry kind as the table shows it.
std::string kind_name(int kind)
{
    // Each arm copies the catalog's text into the returned string, so the caller can keep the
    // result without minding where the catalog stores its texts.
    switch (kind) {
    case QDX_ENTRY_INTERNAL:
        return msg_translate("lumora", "internal node");
    case QDX_ENTRY_POPUP:
        return msg_translate("lumora", "pop-up node");
    case QDX_ENTRY_EXTERNAL:
        return msg_translate("lumora", "external node");
    case QDX_ENTRY_IMAGE:
        return msg_translate("lumora", "image");
    case QDX_ENTRY_SYSTEM:
        return msg_translate("lumora", "system node");
    case QDX_ENTRY_REXX_SCRIPT:
        return msg_translate("lumora", "REXX script");
    case QDX_ENTRY_REXX_COMMAND:
        return msg_translate("lumora", "REXX command");
    case QDX_ENTRY_QUIT:
        return msg_translate("lumora", "quit node");
    case QDX_ENTRY_CLOSE:
        return msg_translate("lumora", "close node");
    case QDX_ENTRY_EOF:
        return msg_translate("lumora", "EOF entry");
    default: {
        // The formatted text is heap memory held by the OwnedString; the return value is built
        // from it before the holder goes out of scope and releases it.
        OwnedString text(string_printf(msg_translate("lumora", "unknown type %u"),
                                       static_cast<unsigned>(kind)));
        return owned_text(text);
    }
    }
}

// The picture header of an image entry, as the long table shows it behind the row.
std::string picture_summary(QdxDocument *doc, unsigned index)
{
    unsigned char header[QDX_IMAGE_HEADER_SIZE];
    uint64_t size = 0;
    // Three results are kept apart: below 0 gives the "no data" text at once, 0 ends in the
    // "decode error" text, and 1 lets the header go on to the decoder.
    const int read = listing_picture_header(doc, index, header, &size);
    if (read < 0)
        return msg_translate("lumora", " (no data)");
    ImageData *image = qdx_image_new(index);
    // A missing image object counts as a decode failure too, so running out of memory here shows
    // in the row and does not stop the table.
    bool decoded = image && read > 0;
    std::string summary;
    if (decoded) {
        // The object gets the entry's data size before the decoder runs; the buffer holds just the
        // header bytes and its length says nothing about the whole.
        image->stored_size = size;
        // The row must stay on one line: a refused header is named in the row, not beside it.
        decoded = qdx_image_header_decode(image, header, nullptr) != 0;
    }
    if (decoded) {
        OwnedString depth(pic_depth_text(image->planes));
        // The text starts with a space because the table prints it straight after the name.
        // Untranslated, a picture of 320 by 200 with plane mask 15 and on-off mask 0 starts as "
        // (320x200" and ends in " mask=$0f on-off=$00)" when no planes are missing.
        OwnedString text(string_printf(
            msg_translate("lumora", " (%ux%u%s mask=$%02x on-off=$%02x%s)"),
            static_cast<unsigned>(image->width), static_cast<unsigned>(image->height),
            owned_text(depth), static_cast<unsigned>(image->plane_mask),
            static_cast<unsigned>(image->onoff_mask),
            image->planes_missing ? msg_translate("lumora", " (incomplete)") : ""));
        summary = owned_text(text);
    } else {
        summary = msg_translate("lumora", " (decode error)");
    }
    qdx_image_free(image);
    return summary;
}

// Only a file that starts like a reference index is read as one: the index reader would
// otherwise complain about the magic of every other file before it is called no QDX file.
bool looks_like_ref(int fd)
{
    char magic[4];
    // qdx_open has already worked on this descriptor, so the position is set to 0 before reading.
    // A file shorter than four bytes fails the length test, and the bytes of magic are compared
    // only when all four were read.
    bool found = lseek(fd, 0, SEEK_SET) == 0 && read(fd, magic, sizeof magic) == sizeof magic &&
                 magic[0] == 'H' && magic[1] == 'R' && magic[2] == 'E' && magic[3] == 'F';
    // Rewinds whatever the answer was, so that ref_open starts at the first byte and not behind
    // the magic.
    lseek(fd, 0, SEEK_SET);
    return found;
}

// The index reader knows three levels: silent, its complaints, and notes on what is missing.
int ref_verbosity(const CompilerOptions *opts)
{
    // Clamps to 0..2: -1 becomes 0, 1 stays 1 and 5 becomes 2.
    return opts->verbosity < 0 ? 0 : opts->verbosity > 2 ? 2 : opts->verbosity;
}

// Lists one file; 1 when it was listed.
int list_one_file(CompilerOptions *opts, const char *path, FILE *out, FILE *messages)
{
    int fd = file_open(path, O_RDONLY, 0);
    if (fd < 0) {
        // errno is handed over directly after the failed open, before another call can change it.
        converter_print_errno(messages, path, errno);
        return 0;
    }
    int listed = 0;
    int status = 0;
    // The hypertext reader gets the first try; only when it returns nothing is the file tested for
    // a reference index. A branch that opened something releases it before the shared file_close
    // below.
    if (QdxDocument *doc = qdx_open(path, fd, &status)) {
        print_load_warnings(doc, messages);
        print_document_info(doc, out);
        // Without flags only the info block is printed, with no empty line after it.
        const unsigned flags = static_cast<unsigned>(opts->list_flags);
        if (flags != 0) {
            host_fprintf(out, "\n");
            print_entry_table(doc, out, opts->list_count, flags);
        }
        qdx_release(doc);
        listed = 1;
    } else if (RefFile *ref = looks_like_ref(fd) ? ref_open(path, fd, ref_verbosity(opts)) : nullptr) {
        // For a reference index the single kind bits play no part: ref_list is told only whether
        // some flag was set.
        listed = ref_list(ref, out, opts->list_flags != 0) ? 1 : 0;
        ref_free(ref);
    } else {
        message_printf(messages, MESSAGE_CONSOLE,
                       msg_translate("lumora", "%s: %s: not a QDX file\n"), program_name, path);
    }
    file_close(fd);
    return listed;
}

}  // namespace

// Reads the stored entry and decodes only its first QDX_IMAGE_HEADER_SIZE bytes into header, which
// the caller must provide at that size. On -1 neither header nor *size is written; on 0 *size is
// set, but header must not be used.
int listing_picture_header(QdxDocument *doc, unsigned index, unsigned char *header, uint64_t *size)
{
    unsigned char *stored = qdx_entry_read_raw(doc, index);
    if (!stored)
        return -1;
    *size = qdx_entry_data_size(doc, index);
    // The size test comes first, so an entry with less data than a header is never given to the
    // decoder and yields 0.
    const bool decoded = *size >= QDX_IMAGE_HEADER_SIZE &&
                         qdx_entry_decode(doc, index, stored, header, QDX_IMAGE_HEADER_SIZE);
    free(stored);
    return decoded ? 1 : 0;
}

// Maps a kind to one bit and never to 0, so there is a flag to select any entry. The table keeps
// an entry when its bit is in the flags: with 0x0009, internal nodes (0x0001) and pictures
// (0x0008) stay, and a pop-up (0x0002) is left out.
unsigned listing_kind_flag(int kind)
{
    switch (kind) {
    case QDX_ENTRY_INTERNAL:
        return LIST_INTERNAL;
    case QDX_ENTRY_POPUP:
        return LIST_POPUP;
    case QDX_ENTRY_EXTERNAL:
        return LIST_EXTERNAL;
    case QDX_ENTRY_IMAGE:
        return LIST_IMAGE;
    case QDX_ENTRY_SYSTEM:
        return LIST_SYSTEM;
    case QDX_ENTRY_REXX_SCRIPT:
        return LIST_REXX_SCRIPT;
    case QDX_ENTRY_REXX_COMMAND:
        return LIST_REXX_COMMAND;
    case QDX_ENTRY_QUIT:
    case QDX_ENTRY_CLOSE:
        return LIST_QUIT_CLOSE;
    case QDX_ENTRY_EOF:
        return LIST_EOF;
    default:
        return LIST_UNKNOWN;
    }
}

// String fields appear only when they are set, while OS, charset, line width, flags and compiler
// version are printed for every document.
void print_document_info(const QdxDocument *doc, FILE *stream)
{
    host_fprintf(stream, msg_translate("lumora", "OS: %s\n"), os_name(doc->os));
    host_fprintf(stream, msg_translate("lumora", "Charset: %s\n"), charset_name(doc->charset));
    // Each optional line, in the order of the block.
    const struct {
        const char *format;
        const char *value;
    } strings[] = {
        {msg_translate("lumora", "Language: %s\n"), doc->language},
        {msg_translate("lumora", "Database: %s\n"), doc->database},
        {msg_translate("lumora", "Author: %s\n"), doc->author},
        {msg_translate("lumora", "Version: %s\n"), doc->version},
        {msg_translate("lumora", "Help Node: %s\n"), doc->help_name},
        {msg_translate("lumora", "Default Node: %s\n"), doc->default_name},
    };
    for (const auto &line : strings)
        if (line.value)
            host_fprintf(stream, line.format, line.value);
    // The list gives one line per host application; a cell without a value is passed over and does
    // not end the list.
    for (const ListCell *cell = doc->hostnames; cell; cell = cell->next)
        if (cell->value)
            host_fprintf(stream, msg_translate("lumora", "Host-Application: %s\n"),
                         static_cast<const char *>(cell->value));
    if (doc->options)
        host_fprintf(stream, msg_translate("lumora", "Compiler-Options: %s\n"), doc->options);
    if (doc->subject)
        host_fprintf(stream, msg_translate("lumora", "Subject: %s\n"), doc->subject);
    host_fprintf(stream, msg_translate("lumora", "Line width: %d\n"), static_cast<int>(doc->width));
    host_fprintf(stream, msg_translate("lumora", "Brevand flags: $%04x\n"),
                 static_cast<unsigned>(doc->flags));
    host_fprintf(stream, msg_translate("lumora", "Compiler Version: %u\n"),
                 static_cast<unsigned>(doc->compiler_version));
}

// The heading is printed before the entries are looked at, so a document without entries, or with
// none of the wanted kinds, still shows an empty table.
void print_entry_table(QdxDocument *doc, FILE *stream, int level, unsigned flags)
{
    const bool long_table = level >= 2;
    if (long_table)
        host_fprintf(stream, "%s%s\n",
                     msg_translate("lumora", "    #   toc  next  prev type                    "
                                             "offset  packed   size   len name\n"),
                     std::string(80, '-').c_str());
    else
        host_fprintf(stream, "%s%s\n",
                     msg_translate("lumora", "type                    offset  packed   size   name\n"),
                     std::string(52, '-').c_str());
    if (!doc->entries)
        return;
    // The packed size of entry i is the distance to the offset of entry i + 1, so the array must
    // have a usable element at index count. Offsets 1000 and 1400 give 400; 1000 followed by 900
    // gives 4294967196.
    for (unsigned i = 0; i < doc->count; ++i) {
        const IndexEntry *entry = doc->entries[i];
        // Entries left out still count in i, so the number in the first column of the long table
        // stays the entry's index in the document.
        if (!(listing_kind_flag(entry->kind) & flags))
            continue;
        // The offsets are 32-bit fields: a damaged index whose next entry starts earlier shows
        // the difference as the format's own arithmetic gives it.
        const uint32_t packed = doc->entries[i + 1]->offset - entry->offset;
        const unsigned long size = static_cast<unsigned long>(qdx_entry_data_size(doc, i));
        // Both arms yield heap strings, because the holder releases whichever it got; hence
        // string_dup for the fixed text.
        OwnedString name(entry->name[0] ? charset_to_utf8(doc->charset, entry->name, -1)
                                        : string_dup("(nil)"));
        const std::string kind = kind_name(entry->kind);
        if (long_table) {
            std::string picture;
            // Only the long table pays for reading and decoding picture data; the string stays
            // empty for other kinds.
            if (entry->kind == QDX_ENTRY_IMAGE)
                picture = picture_summary(doc, i);
            host_fprintf(stream, "%5u %5u %5u %5u %-20s %9lu  %6lu %6lu   %3u %s%s\n", i,
                         static_cast<unsigned>(entry->toc), static_cast<unsigned>(entry->next),
                         static_cast<unsigned>(entry->prev), kind.c_str(),
                         static_cast<unsigned long>(entry->offset),
                         static_cast<unsigned long>(packed), size,
                         static_cast<unsigned>(entry->length), owned_text(name), picture.c_str());
        } else {
            host_fprintf(stream, "%-20s %9lu  %6lu %6lu   %s\n", kind.c_str(),
                         static_cast<unsigned long>(entry->offset),
                         static_cast<unsigned long>(packed), size, owned_text(name));
        }
    }
}

int list_files(CompilerOptions *opts, int count, char **files)
{
    FILE *out = opts->output_stream ? opts->output_stream : stdout;
    FILE *messages = opts->message_stream ? opts->message_stream : stderr;
    // The choice is stored in opts, so it holds for all files of the run and is still there after
    // the return.
    if (opts->charset == CHARSET_UNKNOWN)
        opts->charset = host_charset();
    int all_listed = 1;
    for (int i = 0; i < count; ++i) {
        if (count > 1)
            host_fprintf(out, msg_translate("lumora", "File: %s\n"), files[i]);
        // A failed file only lowers the result. The continue also skips the separator below, so
        // the next heading follows without empty lines.
        if (!list_one_file(opts, files[i], out, messages)) {
            all_listed = 0;
            continue;
        }
        if (i < count - 1)
            host_fprintf(out, "\n\n");
    }
    return all_listed;
}
