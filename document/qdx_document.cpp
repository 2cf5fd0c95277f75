// The in-memory compiled hypertext: header values, strings, index entries, special pages, reader.
#include "document/qdx_document.h"

#include <cstdlib>
#include <cstring>
#include <memory>

#include <sys/types.h>
#include <unistd.h>

#include "document/fd_io.h"
#include "document/qdx_format.h"
#include "document/qdx_node.h"
#include "foundation/catalog.h"
#include "foundation/charset.h"
#include "foundation/files.h"
#include "foundation/owned.h"
#include "foundation/paths.h"
#include "foundation/utf8.h"

namespace {

// Takes ownership of value, which may be NULL and then clears the field. value must be a separate
// allocation from the old string, because that one is freed before the pointer is stored.
void replace_string(char **field, char *value)
{
    free(*field);
    *field = value;
}

using Bytes = OwnedMemory<char[]>;

// n bytes from fd in a new block, or an empty pointer after a short read or without memory.
Bytes read_bytes(int fd, size_t n)
{
    // A request for zero bytes still allocates one, so an empty result means failure and not an
    // empty block.
    Bytes bytes(static_cast<char *>(malloc(n ? n : 1)));
    if (bytes && fd_read_fully(fd, bytes.get(), n) != n)
        bytes.reset();
    return bytes;
}

using DocumentPtr = Owned<QdxDocument, qdx_release>;

// Splits the table into entries; false when the table does not hold count well-formed entries.
bool split_index_table(QdxDocument *doc, const unsigned char *table, size_t size)
{
    size_t position = 0;
    for (unsigned i = 0; i < doc->count; ++i) {
        // Invariant: position is the start of entry i and lies within the table.
        if (size - position < QDX_ENTRY_HEAD_SIZE)
            return false;
        // Head layout: length at 0, kind at 1, offset at 2, then size_diff, next, prev and toc at
        // 6, 8, 10 and 12, all big-endian.
        const unsigned char *head = table + position;
        size_t length = head[0];
        // The length covers head and name field, so the name "Main" gives 14 + 4 + NUL + pad = 20.
        // The last test keeps position at or below size, so the unsigned subtraction at the top of
        // the loop cannot wrap.
        if (length < QDX_ENTRY_HEAD_SIZE || length % 2 != 0 || length > size - position)
            return false;
        const char *name = reinterpret_cast<const char *>(head + QDX_ENTRY_HEAD_SIZE);
        IndexEntry *entry = qdx_index_entry_new(head[1], name, length - QDX_ENTRY_HEAD_SIZE);
        // Entries already stored stay in doc->entries, and the document's destruction frees them.
        if (!entry)
            return false;
        entry->length = static_cast<uint8_t>(length);
        entry->offset = qdx_get_be32(head + 2);
        entry->size_diff = qdx_get_be16(head + 6);
        entry->next = qdx_get_be16(head + 8);
        entry->prev = qdx_get_be16(head + 10);
        entry->toc = qdx_get_be16(head + 12);
        doc->entries[i] = entry;
        position += length;
    }
    // An end-of-file entry in the last place has its stored size_diff discarded, whatever the file
    // says.
    if (doc->count > 0 && doc->entries[doc->count - 1]->kind == QDX_ENTRY_EOF)
        doc->entries[doc->count - 1]->size_diff = 0;
    return true;
}

// Moves relative to the current position. lseek accepts a target past the end of the file, so an
// oversized block is noticed only when the next head comes up short.
bool skip_block(int fd, size_t n) { return lseek(fd, static_cast<off_t>(n), SEEK_CUR) != -1; }

// Converts each name with the character set known at this point. For the bytes "a", NUL, "bc",
// NUL, NUL the names start at 0 and 2, and the NUL at 5 ends the loop.
void read_hostnames(QdxDocument *doc, int fd, size_t n)
{
    if (n == 0)
        return;
    Bytes bytes = read_bytes(fd, n);
    if (!bytes)
        return;
    // The names follow one another, each ended by a NUL; an empty name (two NULs in a row)
    // ends the list.
    size_t start = 0;
    ListCell *last = nullptr;
    while (start < n && bytes[start] != '\0') {
        size_t end = start;
        // The last name may lack its NUL; end then stops at n, and the explicit length keeps the
        // conversion inside the block.
        while (end < n && bytes[end] != '\0')
            ++end;
        char *name = charset_to_utf8(doc->charset, bytes.get() + start,
                                     static_cast<ptrdiff_t>(end - start));
        // The list takes over the converted string; one that is empty or could not be converted is
        // dropped here.
        if (name && *name)
            list_append_tail(&doc->hostnames, &last, name);
        else
            free(name);
        start = end + 1;
    }
}

// Unlike the plain string blocks, an empty or unreadable block leaves an earlier version in place,
// because the function returns before replace_string.
void read_version(QdxDocument *doc, int fd, size_t n)
{
    char *text = qdx_read_ext_string(doc->charset, fd, n);
    if (!text)
        return;
    // The tag is matched without regard to case. For "$VER: 1.2" four bytes move down, the NUL
    // among them; source and target can overlap, hence memmove.
    if (strlen(text) >= 6 && ascii_strncasecmp(text, "$VER: ", 6) == 0)
        memmove(text, text + 6, strlen(text + 6) + 1);
    // Text that held nothing but the tag is stored as NULL, not as an empty string.
    if (!*text) {
        free(text);
        text = nullptr;
    }
    replace_string(&doc->version, text);
}

void read_tree_header(QdxDocument *doc, int fd, size_t n)
{
    // A repeated block replaces the earlier one. Pointer and length are reset together, so each
    // early return below leaves a consistent "no tree header" state.
    free(doc->tree_header);
    doc->tree_header = nullptr;
    doc->tree_header_length = 0;
    if (n < 4) {
        skip_block(fd, n);
        return;
    }
    auto *block = static_cast<unsigned char *>(malloc(n));
    if (!block) {
        skip_block(fd, n);
        return;
    }
    // A short read is kept with the length actually read. That length is at most n, which comes
    // from a 16-bit field, so the cast below loses nothing.
    size_t got = fd_read_fully(fd, block, n);
    if (got == 0) {
        free(block);
        return;
    }
    doc->tree_header = block;
    doc->tree_header_length = static_cast<uint16_t>(got);
}

// Flags and width are little-endian, unlike the block heads. *value is written only on success, so
// a block of the wrong size leaves the earlier value or the default, such as the width of 75.
bool read_le16(int fd, size_t n, uint16_t *value)
{
    if (n != 2) {
        skip_block(fd, n);
        return false;
    }
    unsigned char bytes[2];
    if (fd_read_fully(fd, bytes, 2) != 2)
        return false;
    *value = qdx_get_le16(bytes);
    return true;
}

// Reads blocks of a 16-bit type, a 16-bit size and that many data bytes until the end block, a
// short head or a failed skip. No block marks the sequence by itself, so a handler must move fd
// past all n bytes or the next head is read from the middle of the data. None of these endings is
// reported to qdx_open.
void read_extended_headers(QdxDocument *doc, int fd)
{
    for (;;) {
        unsigned char head[QDX_EXT_HEAD_SIZE];
        if (fd_read_fully(fd, head, sizeof head) != sizeof head)
            return;
        int type = qdx_get_be16(head);
        size_t n = qdx_get_be16(head + 2);
        if (type == QDX_EXT_END)
            return;
        switch (type) {
        case QDX_EXT_DATABASE:
            // replace_string also stores a NULL result, so a later empty or unreadable block of
            // the same type erases the earlier value. The other plain string blocks behave alike.
            replace_string(&doc->database, qdx_read_ext_string(doc->charset, fd, n));
            break;
        case QDX_EXT_OPTIONS:
            replace_string(&doc->options, qdx_read_ext_string(doc->charset, fd, n));
            break;
        case QDX_EXT_AUTHOR:
            replace_string(&doc->author, qdx_read_ext_string(doc->charset, fd, n));
            break;
        case QDX_EXT_SUBJECT:
            replace_string(&doc->subject, qdx_read_ext_string(doc->charset, fd, n));
            break;
        case QDX_EXT_DEFAULT:
            replace_string(&doc->default_name, qdx_read_ext_string(doc->charset, fd, n));
            break;
        case QDX_EXT_HELP:
            replace_string(&doc->help_name, qdx_read_ext_string(doc->charset, fd, n));
            break;
        case QDX_EXT_HOSTNAME:
            read_hostnames(doc, fd, n);
            break;
        case QDX_EXT_VERSION:
            read_version(doc, fd, n);
            break;
        case QDX_EXT_TREEHEADER:
            read_tree_header(doc, fd, n);
            break;
        case QDX_EXT_FLAGS:
            read_le16(fd, n, &doc->flags);
            break;
        case QDX_EXT_WIDTH:
            read_le16(fd, n, &doc->width);
            break;
        // The new character set applies to strings in the blocks after this one; those already
        // converted stay as they are. An unknown name keeps the current set.
        case QDX_EXT_CHARSET: {
            char *name = qdx_read_ext_string(doc->charset, fd, n);
            int id = charset_from_name(name);
            if (id != CHARSET_UNKNOWN)
                doc->charset = id;
            free(name);
            break;
        }
        case QDX_EXT_LANGUAGE: {
            char *language = qdx_read_ext_string(doc->charset, fd, n);
            if (language && !*language) {
                free(language);
                language = nullptr;
            }
            replace_string(&doc->language, language);
            // Set when a language block was present but gave no text; a document without such a
            // block keeps the 0 from qdx_new.
            doc->language_missing = language == nullptr;
            break;
        }
        default:
            // Unknown block types are stepped over by their size, so they do not stop the blocks
            // after them from being read.
            if (!skip_block(fd, n))
                return;
            break;
        }
    }
}

// The special pages are looked up once every block is read, so that the names of the entries
// are compared in the document's final character set whatever the order of the blocks.
void find_special_pages(QdxDocument *doc)
{
    if (doc->default_name)
        doc->default_page = qdx_find_node(doc, doc->default_name, 0);
    if (doc->help_name)
        doc->help_page = qdx_find_node(doc, doc->help_name, 0);
    // The page named "Help" is the fallback both when the file names no help page and when the
    // name it gives matches no page.
    if (doc->help_page == QDX_NOINDEX || doc->help_page >= doc->count)
        doc->help_page = qdx_find_node(doc, "Help", 0);
    // The last page called "Index" wins, while the other lookups take the first match.
    doc->index_page = qdx_find_node(doc, "Index", 1);
    doc->main_page = qdx_find_node(doc, "Main", 0);
    // A result of -1 becomes 0xFFFF in the cast, which is QDX_NOINDEX, so a document without pages
    // needs no separate case. The main page falls back to this value and must therefore be settled
    // after it.
    doc->first_text_page = static_cast<uint16_t>(qdx_first_text_page(doc));
    doc->last_text_page = static_cast<uint16_t>(qdx_last_text_page(doc));
    if (doc->main_page == QDX_NOINDEX)
        doc->main_page = doc->first_text_page;
}

}  // namespace

// Copies exactly n bytes, so name needs no NUL of its own. Fields other than name, kind and length
// start at zero.
IndexEntry *qdx_index_entry_new(int kind, const char *name, size_t n)
{
    auto *entry = static_cast<IndexEntry *>(calloc(1, sizeof(IndexEntry)));
    if (!entry)
        return nullptr;
    entry->name = static_cast<char *>(malloc(n + 1));
    if (!entry->name) {
        free(entry);
        return nullptr;
    }
    if (n)
        memcpy(entry->name, name, n);
    entry->name[n] = '\0';
    entry->kind = static_cast<uint8_t>(kind);
    // The length field is one byte, so it saturates: 6 name bytes give 20, while 300 give 255
    // instead of wrapping to 58.
    entry->length = static_cast<uint8_t>(n + QDX_ENTRY_HEAD_SIZE <= 255 ? n + QDX_ENTRY_HEAD_SIZE : 255);
    return entry;
}

void qdx_index_entry_free(IndexEntry *entry)
{
    if (!entry)
        return;
    free(entry->name);
    free(entry);
}

// Returns a document with one reference, held by the caller. calloc supplies the zero defaults;
// the page fields need QDX_NOINDEX because 0 is a valid entry index, and fd needs -1 because 0 is
// a valid descriptor.
QdxDocument *qdx_new(void)
{
    auto *doc = static_cast<QdxDocument *>(calloc(1, sizeof(QdxDocument)));
    if (!doc)
        return nullptr;
    doc->os = host_os();
    doc->charset = host_charset();
    doc->width = QDX_DEFAULT_WIDTH;
    doc->fd = -1;
    doc->index_page = QDX_NOINDEX;
    doc->default_page = QDX_NOINDEX;
    doc->help_page = QDX_NOINDEX;
    doc->main_page = QDX_NOINDEX;
    doc->first_text_page = QDX_NOINDEX;
    doc->last_text_page = QDX_NOINDEX;
    doc->ref_count = 1;
    return doc;
}

QdxDocument *qdx_addref(QdxDocument *doc)
{
    if (doc)
        ++doc->ref_count;
    return doc;
}

// Returns the document while other references remain and NULL once it is destroyed, so a caller
// can assign the result back to its pointer.
QdxDocument *qdx_release(QdxDocument *doc)
{
    if (!doc)
        return nullptr;
    if (--doc->ref_count > 0)
        return doc;
    qdx_destroy(doc);
    return nullptr;
}

void qdx_attach_ref(QdxDocument *doc, RefFile *file, void (*free_file)(RefFile *file))
{
    if (!doc)
        return;
    // Attaching the same index again must not free it, since the pointer stays in use below.
    if (doc->ref_file && doc->ref_file != file && doc->ref_file_free)
        doc->ref_file_free(doc->ref_file);
    doc->ref_file = file;
    doc->ref_file_free = file ? free_file : nullptr;
}

// Frees the document whatever its reference count says; qdx_release calls it when the last
// reference goes. fd is not closed and filename is not freed here.
void qdx_destroy(QdxDocument *doc)
{
    if (!doc)
        return;
    qdx_cache_destroy(doc);
    qdx_attach_ref(doc, nullptr, nullptr);
    free(doc->database);
    list_free(doc->hostnames, free);
    free(doc->author);
    free(doc->version);
    free(doc->options);
    free(doc->subject);
    free(doc->help_name);
    free(doc->default_name);
    free(doc->tree_header);
    free(doc->language);
    if (doc->entries) {
        // The bound includes the sentinel slot at count. After a failed qdx_open the unfilled
        // slots are NULL from calloc, which qdx_index_entry_free accepts.
        for (size_t i = 0; i <= doc->count; ++i)
            qdx_index_entry_free(doc->entries[i]);
        free(doc->entries);
    }
    free(doc);
}

// Builds a document from an open, seekable fd. *status stays "not this format" until the magic and
// the sign of the index size have passed, and from then on "damaged", which also covers running
// out of memory. The path is stored by pointer and must outlive its use through the document.
QdxDocument *qdx_open(const char *path, int fd, int *status)
{
    int ignored;
    if (!status)
        status = &ignored;
    *status = QDX_OPEN_NOT_QDX;
    unsigned char header[QDX_HEADER_SIZE];
    if (lseek(fd, 0, SEEK_SET) != 0 || fd_read_fully(fd, header, sizeof header) != sizeof header ||
        memcmp(header, QDX_MAGIC, sizeof QDX_MAGIC) != 0)
        return nullptr;
    auto index_size = static_cast<int32_t>(qdx_get_be32(header + 4));
    if (index_size < 0)
        return nullptr;

    *status = QDX_OPEN_DAMAGED;
    // From here each early return drops the only reference through DocumentPtr, which destroys the
    // partly built document.
    DocumentPtr doc(qdx_new());
    if (!doc)
        return nullptr;
    doc->index_size = index_size;
    doc->count = qdx_get_be16(header + 8);
    doc->compiler_version = header[10];
    doc->os = header[11];
    doc->charset = charset_for_os(doc->os);
    doc->filename = path;
    doc->fd = fd;

    FileStat info;
    // A size below 12 is refused here so that file_size - QDX_HEADER_SIZE below cannot wrap.
    if (file_fstat(fd, &info) != 0 || info.size < static_cast<int64_t>(QDX_HEADER_SIZE))
        return nullptr;
    auto file_size = static_cast<uint64_t>(info.size);

    if (doc->count > 0) {
        // The table must be there in full before anything of its claimed size is allocated.
        auto table_size = static_cast<uint64_t>(index_size);
        // Three entries, for example, need at least 3 * 14 = 42 table bytes, and those must fit in
        // the file after the 12-byte header.
        if (table_size == 0 || table_size > file_size - QDX_HEADER_SIZE ||
            table_size < uint64_t{doc->count} * QDX_ENTRY_HEAD_SIZE)
            return nullptr;
        doc->entries = static_cast<IndexEntry **>(calloc(doc->count + 1u, sizeof(IndexEntry *)));
        if (!doc->entries)
            return nullptr;
        // The header read left fd at offset 12, where the table starts, so no seek is needed.
        Bytes table = read_bytes(fd, table_size);
        if (!table || !split_index_table(doc.get(), reinterpret_cast<unsigned char *>(table.get()),
                                         table_size))
            return nullptr;
        doc->entries[doc->count] = qdx_index_entry_new(0, "", 0);
        if (!doc->entries[doc->count])
            return nullptr;
        // The constructor counted the 14-byte head; the sentinel is not stored in the file and so
        // has length 0.
        doc->entries[doc->count]->length = 0;
    }

    // An absolute seek is needed because a document with a count of zero has not read its table,
    // even if index_size is nonzero. If the seek fails the document still opens, with default
    // header values.
    if (lseek(fd, static_cast<off_t>(QDX_HEADER_SIZE + static_cast<uint64_t>(index_size)), SEEK_SET) != -1)
        read_extended_headers(doc.get(), fd);
    find_special_pages(doc.get());
    // Offsets are 32-bit, so the file size is capped at UINT32_MAX.
    if (doc->count > 0)
        doc->entries[doc->count]->offset =
            static_cast<uint32_t>(file_size > UINT32_MAX ? UINT32_MAX : file_size);
    *status = QDX_OPEN_OK;
    return doc.release();
}

// name is UTF-8 and is compared without regard to case; stored names are converted for each
// comparison, so the result depends on the current doc->charset. Entries that are not pages are
// ignored.
uint16_t qdx_find_node(const QdxDocument *doc, const char *name, int want_last)
{
    if (!doc || !name || !doc->entries)
        return QDX_NOINDEX;
    uint16_t found = QDX_NOINDEX;
    for (unsigned i = 0; i < doc->count; ++i) {
        const IndexEntry *entry = doc->entries[i];
        if (!entry || !qdx_kind_is_page(entry->kind))
            continue;
        char *converted = charset_to_utf8(doc->charset, entry->name, -1);
        bool same = converted && utf8_casecmp(converted, name) == 0;
        free(converted);
        if (same) {
            // count is at most 65535, so i is at most 65534 and cannot be mistaken for
            // QDX_NOINDEX.
            found = static_cast<uint16_t>(i);
            if (!want_last)
                break;
        }
    }
    return found;
}

int qdx_first_text_page(const QdxDocument *doc)
{
    if (!doc || !doc->entries)
        return -1;
    for (unsigned i = 0; i < doc->count; ++i)
        if (doc->entries[i] && qdx_kind_is_page(doc->entries[i]->kind))
            return static_cast<int>(i);
    return -1;
}

int qdx_last_text_page(const QdxDocument *doc)
{
    if (!doc || !doc->entries)
        return -1;
    // The test comes before the decrement, so the unsigned index ends cleanly after entry 0 and a
    // count of 0 never enters the loop.
    for (unsigned i = doc->count; i-- > 0;)
        if (doc->entries[i] && qdx_kind_is_page(doc->entries[i]->kind))
            return static_cast<int>(i);
    return -1;
}

// Gives NULL for an empty block, a short read or lack of memory. The raw bytes carry no added NUL,
// so the conversion gets their length.
char *qdx_read_ext_string(int charset, int fd, size_t n)
{
    if (n == 0)
        return nullptr;
    Bytes bytes = read_bytes(fd, n);
    if (!bytes)
        return nullptr;
    return charset_to_utf8(charset, bytes.get(), static_cast<ptrdiff_t>(n));
}

char *qdx_invalid_page_text(unsigned index)
{
    // The translated text serves as the format, so each translation must keep exactly one %u.
    return string_printf(msg_translate("lumora", "<invalid destination page %u>"), index);
}
