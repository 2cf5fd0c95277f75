// vtc --dump: every index entry of a compiled hypertext field by field, and its pages sequence by sequence.
#include "converters/dump.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "compiler/options.h"
#include "converters/conv_text.h"
#include "converters/listing.h"
#include "document/qdx_document.h"
#include "document/qdx_format.h"
#include "document/qdx_graphics.h"
#include "document/qdx_node.h"
#include "foundation/catalog.h"
#include "foundation/console.h"
#include "foundation/messages.h"
#include "foundation/strings.h"

namespace {

// Zero bytes behind the copy of a page: the fixed fields of a sequence that the end of the
// data cuts off read as zeros instead of outside the buffer. The longest fixed part of any
// sequence (an object-tree entry) is 10 bytes.
constexpr size_t DATA_PADDING = 16;

// The length of a text that ends at its NUL or after room bytes.
size_t text_length(const unsigned char *begin, size_t room)
{
    // The search is bounded by room, so a text without a NUL is not read past its end; a room of 0
    // gives length 0.
    const void *nul = memchr(begin, '\0', room);
    return nul ? static_cast<size_t>(static_cast<const unsigned char *>(nul) - begin) : room;
}

// Walks the bytes of one page: begin to end, with DATA_PADDING zero bytes readable behind end.
class EscapeDump {
  public:
    // The buffer is borrowed and has to outlive run(). run_ and p_ both start at begin, so text
    // before the first break is printed too.
    EscapeDump(const QdxDocument *doc, FILE *out, const unsigned char *begin,
               const unsigned char *end)
        : doc_(doc), out_(out), end_(end), run_(begin), p_(begin)
    {
    }

    // Scans for the two bytes that break plain text, NUL and ESC. Plain bytes only move p_, while
    // run_ stays at the start of the run. At a break the pending run is printed first, which keeps
    // the output in the order of the data, and run_ then moves behind the break. For the bytes a,
    // b, NUL, c this prints the text ab, an end of line and the text c.
    void run()
    {
        while (p_ < end_) {
            if (*p_ == '\0') {
                flush_text(p_);
                host_fprintf(out_, "%s", msg_translate("lumora", "<EOL>\n"));
                run_ = ++p_;
            } else if (*p_ == QDX_ESC) {
                flush_text(p_);
                // sequence only prints and leaves p_ on the ESC; the step past it is made below,
                // so an unknown code cannot stall the walk.
                sequence();
                // The readers' own measure: every sequence moves on, and none beyond the data.
                p_ = reinterpret_cast<const unsigned char *>(
                    qdx_esc_skip(reinterpret_cast<const char *>(p_), reinterpret_cast<const char *>(end_)));
                run_ = p_;
            } else {
                ++p_;
            }
        }
        // The data may end in plain text with no NUL behind it.
        flush_text(end_);
    }

  private:
    void flush_text(const unsigned char *upto)
    {
        // Two breaks in a row leave an empty run, which prints nothing.
        if (upto > run_)
            host_fprintf(out_, msg_translate("lumora", "Text: <%s>\n"),
                         conv_to_utf8(doc_, run_, static_cast<size_t>(upto - run_)).c_str());
    }

    // The bytes from begin to at most n of them, not beyond the data.
    size_t available(const unsigned char *begin, size_t n) const
    {
        // begin can lie behind end_ when the fixed fields were cut off; the difference below would
        // then wrap to a huge size.
        if (begin >= end_)
            return 0;
        size_t left = static_cast<size_t>(end_ - begin);
        return n < left ? n : left;
    }

    // A link's text and target: "Link" or "ALink", with the line word when with_line.
    void link(const char *format, bool with_line)
    {
        const unsigned char *p = p_;
        // The fixed part ends with the length byte: 7 bytes with a line word, 5 without. format
        // has to agree with with_line, since it is printed with four values or with three.
        const size_t head = with_line ? 7 : 5;
        const unsigned line = with_line ? qdx_get_word(p + 2) : 0;
        const unsigned target = qdx_get_word(p + (with_line ? 4 : 2));
        const unsigned length_byte = p[head - 1];
        // The bias is the one conv_read_link takes off. A text of the link's own that is cut off
        // is shown as far as it goes, even if nothing is left of it, and not replaced by the
        // target's name.
        const size_t n = length_byte > QDX_LINK_TEXT_BIAS ? length_byte - QDX_LINK_TEXT_BIAS : 0;
        const std::string name = conv_target_name(doc_, target);
        const std::string text = n ? conv_to_utf8(doc_, p + head, available(p + head, n)) : name;
        if (with_line)
            host_fprintf(out_, format, text.c_str(), target, name.c_str(), line);
        else
            host_fprintf(out_, format, text.c_str(), target, name.c_str());
    }

    // Prints the sequence at p_; its fields that the end of the data cuts off read as zeros.
    void sequence()
    {
        const unsigned char *p = p_;
        // If the ESC is the last byte of the data, the code comes from the padding and reads as 0.
        // The farthest fixed field below, the word at p + 8, stays inside the padding as well.
        const int code = p[1];
        switch (code) {
        case QDX_ESC:
            host_fprintf(out_, "%s", msg_translate("lumora", "<ESC>\n"));
            return;
        case QDX_ESC_WINDOWTITLE: {
            // A title has no length byte: it runs to its NUL or, without one, to the end of the
            // page's data.
            const size_t n = text_length(p + 2, available(p + 2, SIZE_MAX));
            host_fprintf(out_, msg_translate("lumora", "Title: %s\n"), conv_to_utf8(doc_, p + 2, n).c_str());
            return;
        }
        case QDX_ESC_LINK:
            link(msg_translate("lumora", "Link: \"%s\" %u \"%s\"\n"), false);
            return;
        case QDX_ESC_LINK_LINE:
            link(msg_translate("lumora", "Link: \"%s\" %u \"%s\" %u\n"), true);
            return;
        case QDX_ESC_ALINK:
            link(msg_translate("lumora", "ALink: \"%s\" %u \"%s\"\n"), false);
            return;
        case QDX_ESC_ALINK_LINE:
            link(msg_translate("lumora", "ALink: \"%s\" %u \"%s\" %u\n"), true);
            return;
        case QDX_ESC_XREF: {
            // The length byte counts from the ESC on, so the text gets what exceeds the five fixed
            // bytes: 12 leaves 7. Below 6 no text is left, and the printed line says so.
            const unsigned length_byte = p[2];
            const unsigned target = qdx_get_word(p + 3);
            // The text ends at its NUL, and never beyond the sequence.
            const size_t n = text_length(p + 5, length_byte > 5 ? available(p + 5, length_byte - 5) : 0);
            host_fprintf(out_, msg_translate("lumora", "XRef \"%s\" \"%s\"%s\n"),
                         conv_to_utf8(doc_, p + 5, n).c_str(), conv_target_name(doc_, target).c_str(),
                         length_byte < 6 ? msg_translate("lumora", " (truncated data)") : "");
            return;
        }
        case QDX_ESC_OBJTREE: {
            const unsigned line = qdx_get_word(p + 2);
            // Tree and object are printed as signed words, so 0xFFFF shows as -1; line and target
            // stay unsigned.
            const int tree = static_cast<int16_t>(qdx_get_word(p + 4));
            const int object = static_cast<int16_t>(qdx_get_word(p + 6));
            const unsigned target = qdx_get_word(p + 8);
            host_fprintf(out_, msg_translate("lumora", "Tree: tree=%d, obj=%d, line=%u: \"%s\"\n"),
                         tree, object, line, conv_target_name(doc_, target).c_str());
            return;
        }
        case QDX_ESC_IMAGE: {
            // A width byte of 1 means a limage only above compiler version 2; in older files the
            // same byte is printed as an image one wide.
            const bool limage = doc_->compiler_version > 2 && p[7] == 1;
            host_fprintf(out_, msg_translate("lumora", "%s: x=%d, y=%d, w=%d, h=%d, num=%u\n"),
                         limage ? msg_translate("lumora", "limage") : msg_translate("lumora", "image"),
                         static_cast<int>(p[4]), static_cast<int>(qdx_get_word(p + 5)),
                         static_cast<int>(p[7]), static_cast<int>(p[8]),
                         static_cast<unsigned>(qdx_get_word(p + 2)));
            return;
        }
        case QDX_ESC_LINE: {
            const int attribute = p[7];
            // Attributes 1 to 48 form six styles of eight values each, and the place within the
            // eight is printed as begend: 17 gives (16 >> 3) + 1 = 3 with begend 0, and 48 gives
            // style 6 with begend 7. Anything above 48 is style 7. 0 is caught before the formula,
            // which would not give it style 1; its begend comes out as 7.
            const int style = attribute > 48 ? 7 : attribute == 0 ? 1 : ((attribute - 1) >> 3) + 1;
            // The width is stored with 128 added and the height with 1 added: the bytes 130 and 5
            // print as w=2 and h=4.
            host_fprintf(out_,
                         msg_translate("lumora", "Line: x=%d, y=%d, w=%d, h=%d, attr=0x%02x, begend=%x, style=%d\n"),
                         static_cast<int>(p[2]), static_cast<int>(qdx_get_word(p + 3)),
                         static_cast<int>(p[5]) - 128, static_cast<int>(p[6]) - 1,
                         static_cast<unsigned>(attribute), static_cast<unsigned>((attribute - 1) & 7),
                         style);
            return;
        }
        // The sizes of a box are printed as stored, with no offset to take off as for a line.
        case QDX_ESC_BOX:
        case QDX_ESC_RBOX:
            host_fprintf(out_, msg_translate("lumora", "%s: x=%d, y=%d, w=%d, h=%d, attr=%u\n"),
                         code == QDX_ESC_BOX ? msg_translate("lumora", "Box") : msg_translate("lumora", "RBox"),
                         static_cast<int>(p[2]), static_cast<int>(qdx_get_word(p + 3)),
                         static_cast<int>(p[5]), static_cast<int>(p[6]), static_cast<unsigned>(p[7]));
            return;
        default:
            break;
        }
        if (code >= QDX_ESC_DATA && code <= QDX_ESC_DATA_LAST) {
            const unsigned length_byte = p[2];
            // The mask is decoded only at the one length that fits it: ESC, code, length byte and
            // two bytes of mask, high byte first. With another length it is printed as general
            // data.
            if (code == QDX_ESC_DITHERMASK && length_byte == 5) {
                host_fprintf(out_, msg_translate("lumora", "Dithermask: %04x\n"),
                             static_cast<unsigned>(qdx_get_be16(p + 3)));
                return;
            }
            // A length below 3 does not even cover the ESC, the code and the length byte itself.
            host_fprintf(out_, msg_translate("lumora", "Data: type %u, len %u%s\n"),
                         static_cast<unsigned>(code), length_byte,
                         length_byte < 3 ? msg_translate("lumora", " (truncated data)") : "");
            return;
        }
        // The number printed is the distance from QDX_ESC_TEXTATTR, so the first code of the range
        // shows as $0.
        if (code >= QDX_ESC_TEXTATTR && code < QDX_ESC_TEXTATTR_LAST) {
            host_fprintf(out_, msg_translate("lumora", "Textattr: $%x\n"),
                         static_cast<unsigned>(code - QDX_ESC_TEXTATTR));
            return;
        }
        // Code 164 is shown as unknown, though the readers skip it like a text attribute.
        host_fprintf(out_, msg_translate("lumora", "<unknown hex esc $%02x>\n"), static_cast<unsigned>(code));
    }

    const QdxDocument *doc_;
    FILE *out_;
    const unsigned char *end_;
    const unsigned char *run_;  // start of the plain text not yet printed
    const unsigned char *p_;
};

// "  Name: " with the bytes that the stored name field holds beyond the name, its NUL and pad.
void print_name(const QdxDocument *doc, const IndexEntry *entry, const std::string &name, FILE *out)
{
    host_fprintf(out, msg_translate("lumora", "  Name: %s"), name.c_str());
    // An entry shorter than its fixed head has no name field; without the test the subtraction
    // would go below zero. A field of 0 also keeps strnlen from reading the name.
    const size_t field = entry->length >= QDX_ENTRY_HEAD_SIZE ? entry->length - QDX_ENTRY_HEAD_SIZE : 0;
    const size_t n = strnlen(entry->name, field);
    // The name and its NUL are padded to an even size, so names of four and of five characters
    // both use 6 bytes. In a field of 10 bytes, those at 6 to 9 are then listed as extra.
    const size_t used = n % 2 ? n + 1 : n + 2;
    if (field > used) {
        std::string extra = " (";
        for (size_t k = used; k < field; ++k) {
            char byte[8];
            snprintf(byte, sizeof byte, k == used ? "$%02x" : " $%02x",
                     static_cast<unsigned>(static_cast<unsigned char>(entry->name[k])));
            extra += byte;
        }
        extra += ")";
        host_fprintf(out, "%s", extra.c_str());
    }
    host_fprintf(out, "\n");
}

// The header fields of picture entry index; 0 when its first bytes cannot be read or decoded.
int dump_image(QdxDocument *doc, unsigned index, FILE *out, FILE *messages)
{
    unsigned char header[QDX_IMAGE_HEADER_SIZE];
    uint64_t size = 0;
    // The 0 travels up through dump_kind and makes the result of dump_index 0, though the dump
    // goes on with the next entry.
    if (listing_picture_header(doc, index, header, &size) <= 0)
        return 0;
    ImageData *image = qdx_image_new(index);
    if (!image)
        out_of_memory();
    image->stored_size = size;
    // Whether the header is accepted or not, its fields are what the dump is for.
    qdx_image_header_decode(image, header, messages);
    host_fprintf(out, msg_translate("lumora", "  Width: %d\n"), static_cast<int>(image->width));
    host_fprintf(out, msg_translate("lumora", "  Height: %d\n"), static_cast<int>(image->height));
    host_fprintf(out, msg_translate("lumora", "  Planes: %d\n"), static_cast<int>(image->planes));
    host_fprintf(out, msg_translate("lumora", "  Plane Mask: $%02x\n"), static_cast<unsigned>(image->plane_mask));
    host_fprintf(out, msg_translate("lumora", "  Plane On-Off: $%02x\n"), static_cast<unsigned>(image->onoff_mask));
    // The filler is printed from the raw header bytes, while the lines above print decoded fields.
    host_fprintf(out, msg_translate("lumora", "  Filler: $%02x\n"), static_cast<unsigned>(header[7]));
    qdx_image_free(image);
    return 1;
}

// What the dump shows of an entry behind its type line.
enum KindBody { BODY_NONE, BODY_NODE, BODY_IMAGE };

// Ties an entry kind to its type line and to the body printed after it. A new kind needs a row in
// the table below, or dump_kind calls it unknown.
struct KindRow {
    int kind;
    const char *type_line;  // marked with N_
    KindBody body;
};

// N_ only marks the strings for the catalog; the lookup waits until dump_kind prints a row, so the
// table itself holds the untranslated texts.
const KindRow KIND_ROWS[] = {
    {QDX_ENTRY_INTERNAL, N_("  Type: internal node\n"), BODY_NODE},
    {QDX_ENTRY_POPUP, N_("  Type: pop-up node\n"), BODY_NODE},
    {QDX_ENTRY_EXTERNAL, N_("  Type: external node\n"), BODY_NONE},
    {QDX_ENTRY_IMAGE, N_("  Type: image\n"), BODY_IMAGE},
    {QDX_ENTRY_SYSTEM, N_("  Type: system node\n"), BODY_NONE},
    {QDX_ENTRY_REXX_SCRIPT, N_("  Type: REXX script\n"), BODY_NONE},
    {QDX_ENTRY_REXX_COMMAND, N_("  Type: REXX command\n"), BODY_NONE},
    {QDX_ENTRY_QUIT, N_("  Type: quit\n"), BODY_NONE},
    {QDX_ENTRY_CLOSE, N_("  Type: close\n"), BODY_NONE},
    {QDX_ENTRY_EOF, N_("  Type: EOF\n"), BODY_NONE},
};

// The type line of an entry and what follows it; 0 when a picture header was unreadable.
int dump_kind(QdxDocument *doc, unsigned index, FILE *out, FILE *messages)
{
    const int kind = doc->entries[index]->kind;
    for (const KindRow &row : KIND_ROWS) {
        if (row.kind != kind)
            continue;
        host_fprintf(out, "%s", msg_translate("lumora", row.type_line));
        switch (row.body) {
        case BODY_NODE:
            // Passes on the result of the page dump, which is 1 even for a page that could not be
            // loaded.
            return dump_node_escapes(doc, out, messages, index);
        case BODY_IMAGE:
            return dump_image(doc, index, out, messages);
        case BODY_NONE:
            break;
        }
        return 1;
    }
    // A kind without a row is told in the dump itself and does not make it fail.
    host_fprintf(out, msg_translate("lumora", "  Type: unknown type %u\n"), static_cast<unsigned>(kind));
    return 1;
}

}  // namespace

// Takes the cached page if there is one and loads it otherwise. The walk runs over a zero-padded
// copy, so a node loaded here is freed before printing starts. A page that cannot be loaded is
// reported and still gives 1; unlike an unreadable picture, it does not fail the dump.
int dump_node_escapes(QdxDocument *doc, FILE *out, FILE *messages, unsigned index)
{
    auto *cached = static_cast<LoadedNode *>(qdx_cache_get(doc, index));
    LoadedNode *node = cached ? cached : qdx_node_load(doc, index);
    if (!node) {
        message_printf(messages, MESSAGE_CONSOLE,
                       msg_translate("lumora", "%s: Node %u: failed to decode\n"),
                       doc->filename ? doc->filename : "", index);
        return 1;
    }
    const size_t n = static_cast<size_t>(node->data_end - node->data_begin);
    std::vector<unsigned char> data(n + DATA_PADDING, 0);
    // An empty page may come without a data pointer, and memcpy must not be given NULL even for
    // zero bytes.
    if (n)
        memcpy(data.data(), node->data_begin, n);
    // A cached node stays with the document's cache; freeing it here would leave the cache with a
    // dangling pointer.
    if (!cached)
        qdx_node_free(node);
    EscapeDump(doc, out, data.data(), data.data() + n).run();
    return 1;
}

// Prints the facts about the document, then its entries in index order, or just the named ones
// when name_count is above 0. A failure is kept in result and the walk goes on, so one unreadable
// picture does not hide the entries after it. Found names have their slots in names set to NULL
// without being freed, so a caller that allocated the strings needs its own pointers to them.
int dump_index(QdxDocument *doc, CompilerOptions *opts, int name_count, char **names)
{
    FILE *out = opts->output_stream ? opts->output_stream : stdout;
    FILE *messages = opts->message_stream ? opts->message_stream : stderr;
    int result = 1;
    print_document_info(doc, out);
    host_fprintf(out, msg_translate("lumora", "Index nodes: %u\n"), static_cast<unsigned>(doc->count));
    host_fprintf(out, msg_translate("lumora", "Index table size: %ld\n"), static_cast<long>(doc->index_size));
    host_fprintf(out, "\n\n");
    // Without an entry table the loop does nothing, and the names asked for are all reported as
    // not found below.
    for (unsigned i = 0; doc->entries && i < doc->count; ++i) {
        const IndexEntry *entry = doc->entries[i];
        const std::string name = conv_to_utf8(doc, entry->name, strlen(entry->name));
        if (name_count > 0) {
            // Every slot that names this entry is used up by it.
            bool wanted = false;
            // The loop does not stop at a match, so a name asked for twice is cleared by one entry
            // and neither slot is reported as missing. The slots are then empty, so a later entry
            // of the same name is not dumped.
            for (int k = 0; k < name_count; ++k) {
                if (names[k] && name == names[k]) {
                    names[k] = nullptr;
                    wanted = true;
                }
            }
            if (!wanted)
                continue;
        }
        host_fprintf(out, msg_translate("lumora", "Index entry %u:\n"), i);
        print_name(doc, entry, name, out);
        const int64_t offset = entry->offset;
        // The packed size is the distance to the next entry's offset: offsets 100 and 340 give
        // 240, printed as $f0. For the last entry this reads the slot at index count, so the table
        // has to hold one entry more than count says.
        const int64_t packed = static_cast<int64_t>(doc->entries[i + 1]->offset) - offset;
        const int64_t size = static_cast<int64_t>(qdx_entry_data_size(doc, i));
        host_fprintf(out, msg_translate("lumora", "  Entry length: %u\n"), static_cast<unsigned>(entry->length));
        host_fprintf(out, msg_translate("lumora", "  Offset: %ld $%lx\n"), static_cast<long>(offset),
                     static_cast<unsigned long>(offset));
        host_fprintf(out, msg_translate("lumora", "  Compressed: %ld $%lx\n"), static_cast<long>(packed),
                     static_cast<unsigned long>(packed));
        host_fprintf(out, msg_translate("lumora", "  Uncompressed: %ld $%lx\n"), static_cast<long>(size),
                     static_cast<unsigned long>(size));
        host_fprintf(out, msg_translate("lumora", "  Next: %u $%04x\n"), static_cast<unsigned>(entry->next),
                     static_cast<unsigned>(entry->next));
        host_fprintf(out, msg_translate("lumora", "  Previous: %u $%04x\n"), static_cast<unsigned>(entry->prev),
                     static_cast<unsigned>(entry->prev));
        host_fprintf(out, msg_translate("lumora", "  Up: %u $%04x\n"), static_cast<unsigned>(entry->toc),
                     static_cast<unsigned>(entry->toc));
        if (!dump_kind(doc, i, out, messages))
            result = 0;
        host_fprintf(out, "\n\n");
    }
    for (int k = 0; k < name_count; ++k) {
        // A slot still set holds a name that no entry had; each one is reported, and the result
        // becomes 0 even if all the entries printed well.
        if (names[k]) {
            message_printf(messages, MESSAGE_CONSOLE, msg_translate("lumora", "'%s' not found.\n"),
                           names[k]);
            result = 0;
        }
    }
    return result;
}
