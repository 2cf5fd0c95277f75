// probel's header rewrite: a new language or a rebuilt tree header, the rest copied unchanged.
#include "tools/probel/rewrite.h"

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

// One extended header block as the file holds it: its 4-byte head and its data.
struct Block {
    unsigned type;
    std::string bytes;
    int charset;  // in force where the block stands (a later charset block changes it)
};

// The file up to its entry data, as stored.
struct Head {
    std::string header_and_table;  // file header and index table
    std::vector<Block> blocks;     // the extended headers before the end block
    std::string end_block;         // the end block's head
    uint64_t data_start;           // where the entry data begins: after the end block
    uint64_t file_size;
};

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

// The name a charset block gives, read the way the document reader reads it.
int charset_after(const Block &block, int current)
{
    const std::string data = block.bytes.substr(QDX_EXT_HEAD_SIZE);
    char *name = charset_to_utf8(current, data.data(), static_cast<ptrdiff_t>(strnlen(data.data(), data.size())));
    int id = charset_from_name(name);
    free(name);
    return id != CHARSET_UNKNOWN ? id : current;
}

// Reads the header, the index table and the extended headers as stored. false when they do not
// hold together (reported): only a file whose parts are all where its header says can be
// copied faithfully.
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
    if (!read_at(fd, 0, static_cast<size_t>(table_end), &head->header_and_table)) {
        report_errno(path, errno);
        return false;
    }
    uint64_t position = table_end;
    int charset = charset_for_os(doc->os);
    for (;;) {
        std::string block_head;
        if (head->file_size - position < QDX_EXT_HEAD_SIZE) {
            report_damaged(path);  // no end block
            return false;
        }
        if (!read_at(fd, position, QDX_EXT_HEAD_SIZE, &block_head)) {
            report_errno(path, errno);
            return false;
        }
        const auto *bytes = reinterpret_cast<const unsigned char *>(block_head.data());
        const unsigned type = qdx_get_be16(bytes);
        const size_t length = qdx_get_be16(bytes + 2);
        position += QDX_EXT_HEAD_SIZE;
        if (type == QDX_EXT_END) {
            head->end_block = block_head;
            break;
        }
        if (head->file_size - position < length) {
            report_damaged(path);
            return false;
        }
        Block block{type, block_head, charset};
        std::string data;
        if (!read_at(fd, position, length, &data)) {
            report_errno(path, errno);
            return false;
        }
        block.bytes += data;
        position += length;
        if (type == QDX_EXT_CHARSET)
            charset = charset_after(block, charset);
        head->blocks.push_back(std::move(block));
    }
    head->data_start = position;
    return true;
}

// A block of the given type holding data, padded to an even length as the compiler writes it.
Block make_block(unsigned type, const std::string &data, int charset)
{
    const size_t rounded = data.size() + (data.size() & 1);
    unsigned char block_head[QDX_EXT_HEAD_SIZE];
    qdx_put_be16(block_head, static_cast<uint16_t>(type));
    qdx_put_be16(block_head + 2, static_cast<uint16_t>(rounded));
    Block block{type, std::string(reinterpret_cast<const char *>(block_head), sizeof block_head), charset};
    block.bytes += data;
    if (data.size() & 1)
        block.bytes += '\0';
    return block;
}

// Puts block in place of every block of its type: where the last of them stood (the one
// readers take), else before the first block of a type from before_types, else at the end.
void replace_blocks(std::vector<Block> *blocks, Block block, const std::vector<unsigned> &before_types)
{
    size_t place = blocks->size();
    bool found = false;
    for (size_t i = 0; i < blocks->size(); ++i)
        if ((*blocks)[i].type == block.type) {
            place = i;
            found = true;
        }
    if (!found) {
        for (size_t i = 0; i < blocks->size(); ++i) {
            bool before = false;
            for (unsigned type : before_types)
                before = before || (*blocks)[i].type == type;
            if (before) {
                place = i;
                break;
            }
        }
    }
    std::vector<Block> result;
    for (size_t i = 0; i < blocks->size(); ++i) {
        if (i == place)
            result.push_back(block);
        if ((*blocks)[i].type != block.type)
            result.push_back(std::move((*blocks)[i]));
    }
    if (place == blocks->size())
        result.push_back(block);
    *blocks = std::move(result);
}

// The data of the last block of a type, or NULL when there is none.
const Block *last_block(const std::vector<Block> &blocks, unsigned type)
{
    const Block *found = nullptr;
    for (const Block &block : blocks)
        if (block.type == type)
            found = &block;
    return found;
}

// The language block's text in the charset in force where it goes; the compiler's limit of a
// block applies. false without memory.
bool set_language(std::vector<Block> *blocks, int final_charset, const char *language)
{
    const Block *old = last_block(*blocks, QDX_EXT_LANGUAGE);
    const int charset = old ? old->charset : final_charset;
    int lossy = 0;
    char *stored = utf8_to_charset(charset, language, -1, &lossy);
    if (!stored)
        return false;
    std::string data(stored, strnlen(stored, 0xFFFE - 1));
    free(stored);
    data += '\0';
    // The same text stays in the block it has, byte for byte, however that block was padded.
    if (old) {
        const std::string old_data = old->bytes.substr(QDX_EXT_HEAD_SIZE);
        const size_t old_length = strnlen(old_data.data(), old_data.size());
        if (old_data.compare(0, old_length, data, 0, data.size() - 1) == 0)
            return true;
    }
    Block block = make_block(QDX_EXT_LANGUAGE, data, charset);
    replace_blocks(blocks, block, {});
    return true;
}

// The tree header rebuilt from the pages' titles; false without memory.
bool set_tree_header(QdxDocument *doc, std::vector<Block> *blocks)
{
    free(doc->tree_header);
    doc->tree_header = nullptr;
    doc->tree_header_length = 0;
    if (!qdx_title_bitmap_build(doc))
        return false;
    std::string data(reinterpret_cast<const char *>(doc->tree_header), doc->tree_header_length);
    const Block *old = last_block(*blocks, QDX_EXT_TREEHEADER);
    if (old && old->bytes.compare(QDX_EXT_HEAD_SIZE, std::string::npos, data) == 0)
        return true;
    // Where the compiler would have put it: after the subject, before flags, width and language.
    replace_blocks(blocks, make_block(QDX_EXT_TREEHEADER, data, 0),
                   {QDX_EXT_FLAGS, QDX_EXT_WIDTH, QDX_EXT_LANGUAGE});
    return true;
}

// The index table with every offset moved by shift; false when an offset lies outside the
// entry data (then the copy could not keep what it points at).
bool shift_offsets(const QdxDocument *doc, Head *head, uint64_t old_start, uint64_t new_start)
{
    std::string &table = head->header_and_table;
    size_t position = QDX_HEADER_SIZE;
    for (unsigned i = 0; i < doc->count; ++i) {
        // The reader accepted the table, so each entry's head lies within it.
        if (table.size() - position < QDX_ENTRY_HEAD_SIZE)
            return false;
        auto *entry = reinterpret_cast<unsigned char *>(table.data() + position);
        const uint64_t offset = qdx_get_be32(entry + 2);
        if (offset < old_start || offset > head->file_size)
            return false;
        const uint64_t moved = offset - old_start + new_start;
        if (moved > UINT32_MAX)
            return false;
        qdx_put_be32(entry + 2, static_cast<uint32_t>(moved));
        if (entry[0] < QDX_ENTRY_HEAD_SIZE)
            return false;
        position += entry[0];
    }
    return true;
}

bool write_all(FILE *stream, const std::string &bytes)
{
    return bytes.empty() || fwrite(bytes.data(), 1, bytes.size(), stream) == bytes.size();
}

// Copies the entry data, still packed and scrambled, from the input to the new file.
bool copy_data(int fd, uint64_t from, uint64_t to, FILE *stream)
{
    std::string chunk;
    for (uint64_t position = from; position < to;) {
        const size_t n = static_cast<size_t>(to - position < (1u << 16) ? to - position : (1u << 16));
        if (!read_at(fd, position, n, &chunk))
            return false;
        if (fwrite(chunk.data(), 1, n, stream) != n) {
            if (!errno)
                errno = EIO;
            return false;
        }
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
    std::vector<Block> blocks = head.blocks;
    if (request->language && !set_language(&blocks, doc->charset, request->language)) {
        report_errno(path, ENOMEM);
        return 0;
    }
    if (request->fix_tree && !set_tree_header(doc, &blocks)) {
        report_errno(path, ENOMEM);
        return 0;
    }
    std::string extended;
    for (const Block &block : blocks)
        extended += block.bytes;
    extended += head.end_block;
    const uint64_t new_start = head.header_and_table.size() + extended.size();
    if (!shift_offsets(doc, &head, head.data_start, new_start)) {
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
    if (!write_all(stream, head.header_and_table) || !write_all(stream, extended) ||
        !copy_data(fd, head.data_start, head.file_size, stream)) {
        int error = errno ? errno : EIO;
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
