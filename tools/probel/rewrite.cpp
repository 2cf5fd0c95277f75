// probel's header rewrite: a new language or a rebuilt tree header, the rest copied unchanged.
#include "tools/probel/rewrite.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "document/qdx_format.h"
#include "document/qdx_write.h"
#include "foundation/catalog.h"
#include "foundation/charset.h"
#include "foundation/errors.h"
#include "foundation/messages.h"
#include "foundation/owned.h"
#include "foundation/safe_write.h"

namespace {

// No index table holds more entry bytes than this: 65535 entries of at most 255 bytes.
constexpr uint64_t MAX_ENTRY_BYTES = uint64_t{0xFFFF} * 0xFF;
constexpr size_t CHUNK = size_t{1} << 16;

void report_errno(const char *path, int error)
{
    OwnedString text(errno_text(error));
    fflush(stdout);
    message_printf(stderr, MESSAGE_RAW, "%s: %s\n", path, owned_text(text));
}

void report_damaged(const char *path)
{
    fflush(stdout);
    message_printf(stderr, MESSAGE_RAW, msg_translate("lumora", "%s: damaged header, not rewritten\n"), path);
}

// n bytes at offset; false after a short read (errno EIO when the file simply ended).
bool read_at(int fd, uint64_t offset, size_t n, std::string *out)
{
    out->resize(n);
    size_t done = 0;
    while (done < n) {
        ssize_t got = pread(fd, out->data() + done, n - done, static_cast<off_t>(offset + done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0) {
            if (got == 0)
                errno = EIO;
            return false;
        }
        done += static_cast<size_t>(got);
    }
    return true;
}

// Reads a file front to back through one window, so that a header of many small blocks costs
// no system call per block.
struct Reader {
    int fd;
    uint64_t size;
    std::string window;
    uint64_t window_start = 0;

    // The n bytes at offset (n at most CHUNK); false after a read failure or past the end.
    bool bytes(uint64_t offset, size_t n, const unsigned char **out)
    {
        if (offset > size || size - offset < n)
            return false;
        if (offset < window_start || offset + n > window_start + window.size()) {
            const size_t wanted = static_cast<size_t>(std::min<uint64_t>(2 * CHUNK, size - offset));
            if (!read_at(fd, offset, wanted, &window))
                return false;
            window_start = offset;
        }
        *out = reinterpret_cast<const unsigned char *>(window.data() + (offset - window_start));
        return true;
    }
};

// Where a block stands: its offset and its whole length (head and data).
struct Place {
    bool found = false;
    uint64_t offset = 0;
    uint64_t length = 0;
    int charset = 0;  // in force there
};

// The parts of the file up to its entry data, as found.
struct Head {
    uint64_t file_size = 0;
    std::string header_and_entries;  // the file header and the index entries (offsets moved later)
    uint64_t entries_end = 0;        // where the rest of the file is copied from
    uint64_t data_start = 0;         // after the end block of the extended headers
    Place language;                  // the last language block: the one readers take
    Place tree;                      // the last tree-header block
    Place after_subject;             // the first flags, width, language or end block
    Place end;                       // the end block
};

// The name a charset block gives, read the way the document reader reads it.
int charset_after(const unsigned char *data, size_t n, int current)
{
    const char *text = reinterpret_cast<const char *>(data);
    char *name = charset_to_utf8(current, text, static_cast<ptrdiff_t>(strnlen(text, n)));
    int id = charset_from_name(name);
    free(name);
    return id != CHARSET_UNKNOWN ? id : current;
}

// Finds the parts of the file that the rewrite touches. false (reported) when they are not
// where the header says: only such a file can be copied faithfully.
bool read_head(const QdxDocument *doc, int fd, const char *path, Head *head)
{
    struct stat status;
    if (fstat(fd, &status) != 0) {
        report_errno(path, errno);
        return false;
    }
    head->file_size = static_cast<uint64_t>(status.st_size);
    const uint64_t table_end = QDX_HEADER_SIZE + static_cast<uint64_t>(doc->index_size > 0 ? doc->index_size : 0);
    if (doc->index_size < 0 || table_end > head->file_size) {
        report_damaged(path);
        return false;
    }
    // The entries the reader took; table bytes behind them are copied with the rest.
    const uint64_t wanted = std::min<uint64_t>(table_end, QDX_HEADER_SIZE + MAX_ENTRY_BYTES);
    if (!read_at(fd, 0, static_cast<size_t>(wanted), &head->header_and_entries)) {
        report_errno(path, errno);
        return false;
    }
    size_t position = QDX_HEADER_SIZE;
    for (unsigned i = 0; i < doc->count; ++i) {
        const size_t length = static_cast<unsigned char>(head->header_and_entries[position]);
        if (length < QDX_ENTRY_HEAD_SIZE || head->header_and_entries.size() - position < length) {
            report_damaged(path);
            return false;
        }
        position += length;
    }
    head->header_and_entries.resize(position);
    head->entries_end = position;

    Reader reader{fd, head->file_size, {}};
    uint64_t at = table_end;
    int charset = charset_for_os(doc->os);
    errno = 0;
    for (;;) {
        const unsigned char *block_head;
        if (!reader.bytes(at, QDX_EXT_HEAD_SIZE, &block_head)) {
            if (errno && errno != EIO)
                report_errno(path, errno);
            else
                report_damaged(path);  // no end block
            return false;
        }
        const unsigned type = qdx_get_be16(block_head);
        const uint64_t length = qdx_get_be16(block_head + 2);
        const Place here{true, at, QDX_EXT_HEAD_SIZE + (type == QDX_EXT_END ? 0 : length), charset};
        if (!head->after_subject.found &&
            (type == QDX_EXT_FLAGS || type == QDX_EXT_WIDTH || type == QDX_EXT_LANGUAGE || type == QDX_EXT_END))
            head->after_subject = here;
        if (type == QDX_EXT_END) {
            head->end = here;
            break;
        }
        if (head->file_size - at - QDX_EXT_HEAD_SIZE < length) {
            report_damaged(path);
            return false;
        }
        if (type == QDX_EXT_LANGUAGE)
            head->language = here;
        else if (type == QDX_EXT_TREEHEADER)
            head->tree = here;
        else if (type == QDX_EXT_CHARSET) {
            const unsigned char *data;
            if (!reader.bytes(at + QDX_EXT_HEAD_SIZE, static_cast<size_t>(length), &data)) {
                report_errno(path, errno ? errno : EIO);
                return false;
            }
            charset = charset_after(data, static_cast<size_t>(length), charset);
        }
        at += here.length;
    }
    head->data_start = head->end.offset + head->end.length;
    return true;
}

// A block of the given type holding data, padded to an even length as the compiler writes it.
std::string make_block(unsigned type, const std::string &data)
{
    const size_t rounded = data.size() + (data.size() & 1);
    unsigned char block_head[QDX_EXT_HEAD_SIZE];
    qdx_put_be16(block_head, static_cast<uint16_t>(type));
    qdx_put_be16(block_head + 2, static_cast<uint16_t>(rounded));
    std::string block(reinterpret_cast<const char *>(block_head), sizeof block_head);
    block += data;
    if (data.size() & 1)
        block += '\0';
    return block;
}

// One change to the stored bytes: length bytes at offset give way to bytes.
struct Edit {
    uint64_t offset;
    uint64_t length;
    std::string bytes;
    int order;  // among edits at one offset: the tree header before the language, as written
};

// The data of the block at place, without its head.
bool block_data(int fd, const Place &place, std::string *data)
{
    return read_at(fd, place.offset + QDX_EXT_HEAD_SIZE, static_cast<size_t>(place.length - QDX_EXT_HEAD_SIZE), data);
}

// The language block, in the charset in force where it goes: in place of the last one, or
// before the end. The same text keeps the block it has, byte for byte, however it was padded.
// false (with errno) when the old block cannot be read or memory runs out.
bool language_edit(const QdxDocument *doc, int fd, const Head &head, const char *language,
                   std::vector<Edit> *edits)
{
    const Place &old = head.language;
    const int charset = old.found ? old.charset : doc->charset;
    int lossy = 0;
    char *stored = utf8_to_charset(charset, language, -1, &lossy);
    if (!stored) {
        errno = ENOMEM;
        return false;
    }
    // A block holds at most 65534 bytes with the NUL; a longer text keeps its start.
    std::string text(stored, strnlen(stored, 0xFFFE - 1));
    free(stored);
    if (old.found) {
        std::string data;
        if (!block_data(fd, old, &data))
            return false;
        if (std::string(data.c_str(), strnlen(data.data(), data.size())) == text)
            return true;
    }
    const Place &at = old.found ? old : head.end;
    edits->push_back({at.offset, old.found ? old.length : 0, make_block(QDX_EXT_LANGUAGE, text + '\0'), 1});
    return true;
}

// The tree header rebuilt from the pages' titles: in place of the last one, or where the
// compiler writes it, before flags, width and language. false (with errno) on failure.
bool tree_edit(QdxDocument *doc, int fd, const Head &head, std::vector<Edit> *edits)
{
    free(doc->tree_header);
    doc->tree_header = nullptr;
    doc->tree_header_length = 0;
    if (!qdx_title_bitmap_build(doc)) {
        errno = ENOMEM;
        return false;
    }
    const std::string rebuilt(reinterpret_cast<const char *>(doc->tree_header), doc->tree_header_length);
    const Place &old = head.tree;
    if (old.found) {
        std::string data;
        if (!block_data(fd, old, &data))
            return false;
        if (data == rebuilt)
            return true;
    }
    const Place &at = old.found ? old : head.after_subject;
    edits->push_back({at.offset, old.found ? old.length : 0, make_block(QDX_EXT_TREEHEADER, rebuilt), 0});
    return true;
}

// Moves every entry's offset by shift; false when one lies outside the entry data (the copy
// could not keep what it points at) or the moved one does not fit.
bool shift_offsets(const QdxDocument *doc, Head *head, int64_t shift)
{
    std::string &table = head->header_and_entries;
    size_t position = QDX_HEADER_SIZE;
    for (unsigned i = 0; i < doc->count; ++i) {
        auto *entry = reinterpret_cast<unsigned char *>(table.data() + position);
        const uint64_t offset = qdx_get_be32(entry + 2);
        if (offset < head->data_start || offset > head->file_size)
            return false;
        const int64_t moved = static_cast<int64_t>(offset) + shift;
        if (moved < 0 || moved > int64_t{UINT32_MAX})
            return false;
        qdx_put_be32(entry + 2, static_cast<uint32_t>(moved));
        position += entry[0];
    }
    return true;
}

bool write_all(FILE *stream, const char *bytes, size_t n)
{
    if (n == 0 || fwrite(bytes, 1, n, stream) == n)
        return true;
    if (!errno)
        errno = EIO;
    return false;
}

// Copies the stored bytes from..to of the input, entry data still packed and scrambled.
bool copy_range(int fd, uint64_t from, uint64_t to, FILE *stream)
{
    std::string chunk;
    for (uint64_t position = from; position < to;) {
        const size_t n = static_cast<size_t>(std::min<uint64_t>(to - position, CHUNK));
        if (!read_at(fd, position, n, &chunk) || !write_all(stream, chunk.data(), n))
            return false;
        position += n;
    }
    return true;
}

bool preserve_times(FILE *stream, const struct timespec times[2])
{
    // Buffered bytes written after the times were set would move the modification time again.
    return fflush(stream) == 0 && futimens(fileno(stream), times) == 0;
}

}  // namespace

int rewrite_document(QdxDocument *doc, const char *path, const RewriteRequest *request)
{
    const int fd = doc->fd;
    Head head;
    if (!read_head(doc, fd, path, &head))
        return 0;
    std::vector<Edit> edits;
    if ((request->language && !language_edit(doc, fd, head, request->language, &edits)) ||
        (request->fix_tree && !tree_edit(doc, fd, head, &edits))) {
        report_errno(path, errno);
        return 0;
    }
    std::sort(edits.begin(), edits.end(), [](const Edit &a, const Edit &b) {
        return a.offset != b.offset ? a.offset < b.offset : a.order < b.order;
    });
    int64_t shift = 0;
    for (const Edit &edit : edits)
        shift += static_cast<int64_t>(edit.bytes.size()) - static_cast<int64_t>(edit.length);
    if (!shift_offsets(doc, &head, shift)) {
        report_damaged(path);
        return 0;
    }

    SafeWrite *w = safe_write_begin(path);
    if (!w) {
        report_errno(path, errno);
        return 0;
    }
    FILE *stream = safe_write_stream(w);
    errno = 0;
    bool ok = write_all(stream, head.header_and_entries.data(), head.header_and_entries.size());
    uint64_t cursor = head.entries_end;
    for (const Edit &edit : edits) {
        ok = ok && copy_range(fd, cursor, edit.offset, stream) &&
             write_all(stream, edit.bytes.data(), edit.bytes.size());
        cursor = std::max(cursor, edit.offset + edit.length);
    }
    ok = ok && copy_range(fd, cursor, head.file_size, stream);
    if (!ok) {
        const int error = errno ? errno : EIO;
        safe_write_abort(w);
        report_errno(path, error);
        return 0;
    }
    // Setting the times cannot fail the rewrite: the new contents are what was asked for.
    if (request->preserve_times && !preserve_times(stream, request->times))
        report_errno(path, errno);
    if (!safe_write_commit(w)) {
        report_errno(path, errno);
        return 0;
    }
    return 1;
}
