// Assembles compiled hypertexts byte by byte for tests and seed corpora.
#include "qdx_builder.h"

#include <cstdio>
#include <cstdlib>

#include <fcntl.h>
#include <unistd.h>

#include "document/lh5.h"
#include "document/qdx_document.h"
#include "document/qdx_format.h"
#include "document/qdx_node.h"
#include "test_support.h"

namespace {

// Builds a compiled hypertext in memory: the qb_ functions return pieces of node data, the add_
// methods collect entries, and build() joins header, index, extension blocks and entry data in
// that order. Index fields and block headers are written high byte first, while the flags and
// width blocks hold their low byte first. build() works on copies, so a builder can be changed and
// built again. OpenedQdx writes such bytes to a file and keeps the document open for its own
// lifetime.
void put_be16(std::string &out, unsigned v)
{
    out += static_cast<char>((v >> 8) & 0xFF);
    out += static_cast<char>(v & 0xFF);
}

void put_be32(std::string &out, uint32_t v)
{
    put_be16(out, v >> 16);
    put_be16(out, v & 0xFFFF);
}

// The name as the index stores it: cut to QDX_NAME_MAX bytes, ended by a NUL and padded to an even
// length, so "ab" and "abc" both take 4 bytes. An empty name takes 2 bytes on a page and none on
// other kinds. head_offset() and build() both measure with this, which keeps their offsets in
// step.
std::string name_field(const QdxBuilderEntry &entry)
{
    std::string name = entry.name.substr(0, QDX_NAME_MAX);
    if (name.empty() && !qdx_kind_is_page(entry.kind))
        return {};
    name += '\0';
    if (name.size() % 2)
        name += '\0';
    return name;
}

// The stored form of data: LH5 when asked for and shorter, else the bytes themselves.
std::string stored_form(const std::string &data, bool compress)
{
    if (compress && !data.empty()) {
        FILE *stream = tmpfile();
        size_t written = 0;
        // A failed temporary file, encoding or read is not reported; the data is then stored
        // uncompressed.
        if (stream && lh5_encode(stream, reinterpret_cast<const unsigned char *>(data.data()),
                                 data.size(), 0, &written)) {
            std::string packed(written, '\0');
            rewind(stream);
            if (fread(packed.data(), 1, written, stream) == written) {
                fclose(stream);
                return packed;
            }
        }
        if (stream)
            fclose(stream);
    }
    return data;
}

}  // namespace

// Low digit first, each digit plus one so that neither byte is zero: 300 is 1 * 255 + 45 and
// becomes the bytes 46 and 2. The largest value that fits is 65024.
std::string qb_word(unsigned value)
{
    std::string out;
    out += static_cast<char>(value % 255 + 1);
    out += static_cast<char>(value / 255 + 1);
    return out;
}

std::string qb_title(const std::string &title) { return std::string("\x1b#") + title + '\0'; }

// The length byte is 32 plus the text's size in bytes, so "hi" gives 34 and the text can have at
// most 223 bytes.
std::string qb_link(unsigned target, const std::string &text)
{
    return std::string("\x1b$") + qb_word(target) + static_cast<char>(32 + text.size()) + text;
}

// Unlike qb_link(), a line word comes before the target word.
std::string qb_line_link(unsigned target, unsigned line, const std::string &text, bool alink)
{
    return std::string("\x1b") + static_cast<char>(alink ? 39 : 37) + qb_word(line) + qb_word(target) +
           static_cast<char>(32 + text.size()) + text;
}

std::string qb_alink(unsigned target, const std::string &text)
{
    return std::string("\x1b&") + qb_word(target) + static_cast<char>(32 + text.size()) + text;
}

std::string qb_tree(unsigned line, unsigned number, unsigned object, unsigned target)
{
    return std::string("\x1b") + '1' + qb_word(line) + qb_word(number) + qb_word(object) + qb_word(target);
}

std::string qb_attributes(int bits) { return std::string("\x1b") + static_cast<char>(100 + bits); }

// For the text "ab" the length byte is 5 + 2 + 1 = 8.
std::string qb_xref(unsigned target, const std::string &text)
{
    // ESC, code, length byte (the whole escape), target word, text and its NUL.
    return std::string("\x1b") + static_cast<char>(48) + static_cast<char>(5 + text.size() + 1) + qb_word(target) + text + '\0';
}

std::string qb_image(unsigned entry, unsigned x, unsigned line, bool limage)
{
    return std::string("\x1b") + '2' + qb_word(entry) + static_cast<char>(x) + qb_word(line) +
           static_cast<char>(limage ? 1 : 0) + '\0';
}

// The width is stored plus 128 so that negative values fit: -3 becomes 125 and 5 becomes 133,
// within a range of -128 to 127. Height and attribute are stored plus one.
std::string qb_line(unsigned x, unsigned line, int width, unsigned height, unsigned attribute)
{
    return std::string("\x1b") + '3' + static_cast<char>(x) + qb_word(line) +
           static_cast<char>((width + 128) & 0xFF) + static_cast<char>(height + 1) +
           static_cast<char>(attribute + 1);
}

// Width and height go in unchanged here, unlike the height in qb_line(); only the pattern is
// stored plus one.
std::string qb_box(unsigned x, unsigned line, unsigned width, unsigned height, unsigned pattern,
                   bool rounded)
{
    return std::string("\x1b") + (rounded ? '5' : '4') + static_cast<char>(x) + qb_word(line) +
           static_cast<char>(width) + static_cast<char>(height) + static_cast<char>(pattern + 1);
}

// The third byte, 5, is the length of the whole escape including the two mask bytes.
std::string qb_dithermask(uint16_t mask)
{
    return std::string("\x1b\x2f\x05") + static_cast<char>(mask >> 8) + static_cast<char>(mask & 0xFF);
}

// The pixels are appended as given, without comparing their size to the dimensions.
std::string qb_image_data(int width, int height, int planes, int plane_mask, int onoff_mask,
                          const std::string &pixels)
{
    std::string out;
    put_be16(out, static_cast<unsigned>(width) & 0xFFFF);
    put_be16(out, static_cast<unsigned>(height) & 0xFFFF);
    out += static_cast<char>(planes);
    out += static_cast<char>(plane_mask);
    out += static_cast<char>(onoff_mask);
    out += '\0';
    return out + pixels;
}

// The result is the entry's position in entries, which is also its place in the built index.
unsigned QdxBuilder::add_page(const std::string &name, const std::string &data, bool popup)
{
    QdxBuilderEntry entry;
    entry.kind = popup ? QDX_ENTRY_POPUP : QDX_ENTRY_INTERNAL;
    entry.name = name;
    entry.data = data;
    entries.push_back(entry);
    return static_cast<unsigned>(entries.size() - 1);
}

unsigned QdxBuilder::add_image(const std::string &name, const std::string &data, int format)
{
    QdxBuilderEntry entry;
    entry.kind = QDX_ENTRY_IMAGE;
    entry.name = name;
    entry.data = data;
    // An image entry carries its format in the toc field.
    entry.toc = static_cast<uint16_t>(format);
    entries.push_back(entry);
    return static_cast<unsigned>(entries.size() - 1);
}

unsigned QdxBuilder::add_entry(int kind, const std::string &name)
{
    QdxBuilderEntry entry;
    entry.kind = kind;
    entry.name = name;
    entries.push_back(entry);
    return static_cast<unsigned>(entries.size() - 1);
}

void QdxBuilder::add_string(int type, const std::string &text) { ext.emplace_back(type, text + '\0'); }

// An i equal to entries.size() gives the head of the end-of-file entry that build() appends;
// larger values give the same offset.
size_t QdxBuilder::head_offset(size_t i) const
{
    size_t offset = QDX_HEADER_SIZE;
    for (size_t k = 0; k < i && k < entries.size(); ++k)
        offset += QDX_ENTRY_HEAD_SIZE + name_field(entries[k]).size();
    return offset;
}

std::string QdxBuilder::build() const
{
    std::vector<QdxBuilderEntry> all = entries;
    QdxBuilderEntry eof;
    eof.kind = QDX_ENTRY_EOF;
    all.push_back(eof);

    std::vector<std::string> stored;
    for (const QdxBuilderEntry &entry : all) {
        std::string data = entry.data;
        // Scrambling comes before compression, so a reader has to expand the data first and
        // unscramble it afterwards.
        if (flags & QDX_FLAG_SCRAMBLED)
            qdx_scramble(reinterpret_cast<unsigned char *>(data.data()), data.size());
        stored.push_back(stored_form(data, entry.compress));
    }

    std::string blocks;
    auto block = [&](int type, const std::string &data) {
        put_be16(blocks, static_cast<unsigned>(type));
        // The size field holds the padded length: 5 bytes of data are announced as 6 and followed
        // by one NUL.
        put_be16(blocks, static_cast<unsigned>((data.size() + 1) & ~size_t{1}));
        blocks += data;
        if (data.size() % 2)
            blocks += '\0';
    };
    if (!charset.empty())
        block(QDX_EXT_CHARSET, charset + '\0');
    for (const auto &[type, data] : ext)
        block(type, data);
    if (write_flags)
        block(QDX_EXT_FLAGS, std::string{static_cast<char>(flags & 0xFF), static_cast<char>(flags >> 8)});
    if (write_width)
        block(QDX_EXT_WIDTH, std::string{static_cast<char>(width & 0xFF), static_cast<char>(width >> 8)});
    // A block header with type 0 and size 0 closes the list.
    put_be32(blocks, 0);

    size_t index_size = 0;
    for (const QdxBuilderEntry &entry : all)
        index_size += QDX_ENTRY_HEAD_SIZE + name_field(entry).size();
    // Entry offsets count from the start of the file, so the index and the blocks must be measured
    // before the first head is written.
    size_t position = QDX_HEADER_SIZE + index_size + blocks.size();

    std::string index;
    std::string data;
    for (size_t i = 0; i < all.size(); ++i) {
        const QdxBuilderEntry &entry = all[i];
        std::string name = name_field(entry);
        uint64_t diff = entry.data.size() - stored[i].size();
        uint16_t next = entry.next;
        // The bytes saved by packing can exceed 16 bits for an image, so the upper half replaces
        // next: 70000 saved bytes are stored as 1 here and 4464 in the size field.
        if (entry.kind == QDX_ENTRY_IMAGE)
            next = static_cast<uint16_t>(diff >> 16);
        index += static_cast<char>(QDX_ENTRY_HEAD_SIZE + name.size());
        index += static_cast<char>(entry.kind);
        // An override changes just the written field; position still advances by the real stored
        // size, so later entries keep correct offsets.
        put_be32(index, entry.set_offset ? entry.offset : static_cast<uint32_t>(position));
        put_be16(index, entry.set_size_diff ? entry.size_diff : static_cast<unsigned>(diff & 0xFFFF));
        put_be16(index, next);
        put_be16(index, entry.prev);
        put_be16(index, entry.toc);
        index += name;
        data += stored[i];
        position += stored[i].size();
    }

    std::string out = "HDOC";
    put_be32(out, static_cast<uint32_t>(index_size));
    put_be16(out, static_cast<unsigned>(all.size()));
    out += static_cast<char>(version);
    out += static_cast<char>(os);
    return out + index + blocks + data;
}

OpenedQdx::OpenedQdx(const std::string &file, const std::string &bytes) : path(file)
{
    write_file(path, bytes);
    fd = open(path.c_str(), O_RDONLY);
    // When the file cannot be opened, doc stays null and status stays 0, so doc is what tells a
    // test whether it has a document.
    if (fd >= 0)
        doc = qdx_open(path.c_str(), fd, &status);
}

OpenedQdx::~OpenedQdx()
{
    qdx_release(doc);
    if (fd >= 0)
        close(fd);
}
