// Escape-sequence lengths, graphics objects, picture headers and plane expansion.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "document/qdx_document.h"
#include "document/qdx_format.h"
#include "document/qdx_graphics.h"
#include "document/qdx_node.h"
#include "support/qdx_builder.h"
#include "support/test_support.h"

using namespace std::string_literals;

namespace {

// Bytes in a block of exactly their size, so that a read past the end is caught.
std::vector<char> exact(const std::string &bytes) { return std::vector<char>(bytes.begin(), bytes.end()); }

// Collects what is printed to a stream.
struct Capture {
    // An unnamed temporary file, which the system removes when the destructor closes it.
    FILE *stream = tmpfile();
    ~Capture() { fclose(stream); }
    // Returns everything printed since the start, not just what is new, so a test can call it
    // again to see whether a later step added output.
    std::string text()
    {
        fflush(stream);
        std::string all;
        rewind(stream);
        char buffer[512];
        size_t n;
        // Reads up to the end of the file. That leaves the position behind the last byte, where C
        // permits going back to writing, so later messages are appended.
        while ((n = fread(buffer, 1, sizeof buffer, stream)) > 0)
            all.append(buffer, n);
        return all;
    }
};

// Turns the returned pointer into a count of bytes taken, ESC included. Text that does not start
// with ESC gives 0.
size_t skip_length(const std::vector<char> &bytes)
{
    const char *end = bytes.data() + bytes.size();
    return static_cast<size_t>(qdx_esc_skip(bytes.data(), end) - bytes.data());
}

TEST(QdxEscSkip, KnowsTheLengthOfEverySequence)
{
    struct Row {
        std::string bytes;  // the sequence, followed by text that must not be taken
        size_t length;
    };
    // Link text has its length plus 32 in one byte: 0x23 means 3 letters, so the sequence takes
    // ESC, code, two index bytes, the length byte and 3 letters, 8 in all. The length byte of data
    // blocks and cross references counts the whole sequence instead, but never less than its fixed
    // part: 1 still gives 3 for a data block, and 3 gives 5 for a cross reference. After an
    // unknown code only ESC is taken.
    const Row rows[] = {
        {"\x1b\x1bz"s, 2},
        {"\x1b#Title\0z"s, 8},
        {"\x1b$\x02\x01\x23" "abcz"s, 8},
        {"\x1b&\x02\x01\x20z"s, 5},
        {"\x1b%\x01\x01\x02\x01\x22" "abz"s, 9},
        {"\x1b'\x01\x01\x02\x01\x20z"s, 7},
        {"\x1b(\x07\x01\x02\x03\x04z"s, 7},
        {"\x1b(\x01\x01z"s, 3},
        {qb_dithermask(5) + "z", 5},
        {"\x1b" "0\x03\x02\x01 z"s, 5},
        {"\x1b" "0\x09\x02\x01 ab\0z"s, 9},
        {"\x1b" "1\x01\x01\x01\x01\x01\x01\x01\x01z"s, 10},
        {qb_image(1, 0, 0, false) + "z", 9},
        {qb_line(1, 0, 2, 0, 0) + "z", 8},
        {qb_box(1, 0, 2, 2, 0) + "z", 8},
        {qb_box(1, 0, 2, 2, 0, true) + "z", 8},
        {"\x1b\x64z"s, 2},
        {"\x1b\xa4z"s, 2},
        {"\x1b\x00z"s, 1},
        {"\x1b\x36z"s, 1},
        {"\x1b\xa5z"s, 1},
        {"plain"s, 0},
    };
    for (const Row &row : rows)
        EXPECT_EQ(skip_length(exact(row.bytes)), row.length) << testing::PrintToString(row.bytes);
}

TEST(QdxEscSkip, StopsAtTheEndOfTheDataAndNeverGoesBack)
{
    struct Row {
        std::string bytes;
        size_t length;
    };
    // A length that points past the data is cut at its end: 0xff announces 223 letters, but only
    // the 2 present are taken. A length byte below 32 would give a negative count and move the
    // pointer backwards, so it counts as no text.
    const Row rows[] = {
        {"\x1b"s, 1},                         // ESC as the last byte
        {"\x1b#no end"s, 8},                  // title without its NUL
        {"\x1b$\x02"s, 3},                    // link cut before its length byte
        {"\x1b$\x02\x01\xff" "ab"s, 7},       // link text longer than the data
        {"\x1b$\x02\x01\x05" "abc"s, 5},      // length byte below 32: no text, forwards only
        {"\x1b%\x01\x01\x02\x01\x01"s, 7},
        {"\x1b(\xff\x01"s, 4},                // data block longer than the data
        {"\x1b" "0"s, 2},                     // cross reference without its length byte
        {"\x1b" "1\x01\x01"s, 4},
        {"\x1b" "2\x01"s, 3},
    };
    for (const Row &row : rows)
        EXPECT_EQ(skip_length(exact(row.bytes)), row.length) << testing::PrintToString(row.bytes);
    const char text[] = "x";
    // An empty range returns its start. The letter there lies outside the range and must not be
    // read.
    EXPECT_EQ(qdx_esc_skip(text, text), text);
}

TEST(QdxGfxParse, FillsLinesAndBoxes)
{
    QdxDocument *doc = qdx_new();
    struct Row {
        std::string bytes;
        int kind, x, line, width, height, attribute, arrows, style;
    };
    // The attribute of a line packs two values: the low three bits are the arrow ends, the rest
    // plus 1 is the style. 11 is 8 + 3, so the arrows are 3 and the style is 2; 48 is 6 * 8, so
    // the arrows are 0 and the style is 7. A box uses the whole attribute as its style, so 36
    // stays 36. The width of a line is signed.
    const Row rows[] = {
        {qb_line(1, 3, -127, 0, 11), QDX_ESC_LINE, 1, 3, -127, 0, 11, 3, 2},
        {qb_line(255, 300, 127, 254, 48), QDX_ESC_LINE, 255, 300, 127, 254, 48, 0, 7},
        {qb_line(2, 0, 5, 1, 47), QDX_ESC_LINE, 2, 0, 5, 1, 47, 7, 6},
        {qb_box(4, 2, 10, 3, 36), QDX_ESC_BOX, 4, 2, 10, 3, 36, 0, 36},
        {qb_box(1, 0, 1, 1, 0, true), QDX_ESC_RBOX, 1, 0, 1, 1, 0, 0, 0},
    };
    for (const Row &row : rows) {
        std::vector<char> bytes = exact(row.bytes);
        GraphicsObject object = {};
        // Parsing starts at the code byte, one behind ESC.
        EXPECT_EQ(qdx_gfx_parse(doc, bytes.data() + 1, bytes.data() + bytes.size(), &object, nullptr, 0), 1);
        EXPECT_EQ(object.kind, row.kind);
        EXPECT_EQ(object.x, row.x);
        EXPECT_EQ(object.line, row.line);
        EXPECT_EQ(object.width, row.width);
        EXPECT_EQ(object.height, row.height);
        EXPECT_EQ(object.attribute, row.attribute);
        EXPECT_EQ(object.arrow_ends, row.arrows);
        EXPECT_EQ(object.style, row.style);
    }
    qdx_release(doc);
}

TEST(QdxGfxParse, ACutSequenceSetsOnlyTheKind)
{
    QdxDocument *doc = qdx_new();
    for (std::string whole : {qb_line(1, 3, 4, 0, 0), qb_box(1, 3, 4, 2, 1), qb_image(0, 1, 2, true)}) {
        // Drops the last byte, so the fixed part of the sequence is one byte short.
        std::vector<char> bytes = exact(whole.substr(0, whole.size() - 1));
        GraphicsObject object = {};
        EXPECT_EQ(qdx_gfx_parse(doc, bytes.data() + 1, bytes.data() + bytes.size(), &object, nullptr, 0), 0);
        EXPECT_EQ(object.kind, static_cast<unsigned char>(whole[1]));
        EXPECT_EQ(object.line, 0);
    }
    qdx_release(doc);
}

TEST(QdxGfxParse, AnImageWithoutPictureKeepsItsDefaults)
{
    // The flag for a large image counts only from compiler version 3; in a version 2 document the
    // same bytes leave it at 0.
    for (int version : {2, 3}) {
        QdxDocument *doc = qdx_new();
        doc->compiler_version = static_cast<uint8_t>(version);
        // A new document has no entries, so number 65000 leads to no picture. Position and number
        // still come from the sequence, while the sizes stay at 8 x 0 with one plane.
        std::vector<char> bytes = exact(qb_image(65000, 0, 7, true));
        GraphicsObject object = {};
        qdx_gfx_parse(doc, bytes.data() + 1, bytes.data() + bytes.size(), &object, nullptr, 0);
        EXPECT_EQ(object.kind, QDX_ESC_IMAGE);
        EXPECT_EQ(object.image_index, 65000);
        EXPECT_EQ(object.x, 0);
        EXPECT_EQ(object.line, 7);
        EXPECT_EQ(object.limage, version >= 3 ? 1 : 0);
        EXPECT_EQ(object.pixel_width, 8);
        EXPECT_EQ(object.pixel_height, 0);
        EXPECT_EQ(object.planes, 1);
        qdx_release(doc);
    }
}

// One picture header with the outcome expected for it. The stored field is the size the picture
// data claims to have, including the 8 header bytes, and message is the exact output, empty when
// nothing is to be printed.
struct HeaderRow {
    int width, height, planes, mask;
    uint64_t stored;
    int accepted;
    std::string message;
};

TEST(QdxImageHeader, ChecksFormatAndSize)
{
    // The size wanted is 8 + bytes per line * lines * stored planes: 16 x 2 with one plane is 8 +
    // 2 * 2 = 12. Less is refused, more is accepted with a message. The format message prints the
    // number of colours, not of planes, so 3 planes appear as 8. The largest picture needs 4096 *
    // 32767 * 32 + 8 = 4294836232 bytes, which a signed 32-bit number cannot hold, so the sum has
    // to be done in 64 bits.
    const HeaderRow rows[] = {
        {16, 2, 1, 1, 12, 1, ""},
        {16, 2, 1, 1, 10, 0, "wrong image size for node 3: 10, should be 12 (corrupted)\n"},
        {16, 2, 1, 1, 14, 1, "wrong image size for node 3: 14, should be 12\n"},
        {0, 10, 1, 1, 8, 0, "unsupported picture format 0x10x2 in node 3\n"},
        {16, 2, 3, 7, 20, 0, "unsupported picture format 16x2x8 in node 3\n"},
        {16, -1, 4, 15, 8, 0, "unsupported picture format 16x-1x16 in node 3\n"},
        {17, 1, 4, 0x05, 8 + 2 * 4, 1, ""},  // two of four planes stored
        {16, 2, 24, 255, 8 + 2 * 48, 1, ""},
        {16, 2, 24, 0, 8 + 2 * 48, 1, ""},    // the mask plays no part above 8 planes
        {16, 2, 24, 255, 8 + 48, 0, "wrong image size for node 3: 56, should be 104 (corrupted)\n"},
        {16, 2, 32, 255, 8 + 2 * 64 + 5, 1, "wrong image size for node 3: 141, should be 136\n"},
        {32767, 32767, 32, 255, 8, 0,
         "wrong image size for node 3: 8, should be 4294836232 (corrupted)\n"},
        // Planes filled in for missing ones: a blank picture from its header alone, up to a
        // bound that keeps a few bytes from asking for hundreds of megabytes.
        {640, 400, 1, 0, 8, 1, ""},
        {29801, 28263, 2, 0, 200, 0, "wrong image size for node 3: 200, should be 210615884 (corrupted)\n"},
    };
    for (const HeaderRow &row : rows) {
        ImageData *image = qdx_image_new(3);
        // The size normally comes from the document's entry. The header alone is tested here, so
        // it is set by hand and must be in place before the decode.
        image->stored_size = row.stored;
        std::string header = qb_image_data(row.width, row.height, row.planes, row.mask, 0, "");
        Capture errors;
        EXPECT_EQ(qdx_image_header_decode(image, reinterpret_cast<const unsigned char *>(header.data()),
                                          errors.stream),
                  row.accepted)
            << row.width << "x" << row.height << "x" << row.planes;
        EXPECT_EQ(errors.text(), row.message);
        qdx_image_free(image);
    }
}

TEST(QdxImageHeader, SizesFollowThePlanes)
{
    ImageData *image = qdx_image_new(1);
    // 17 pixels need two words, so a plane is 4 bytes. Two planes are stored, which gives 8 + 2 *
    // 4 = 16; the 7 extra bytes provoke the message about 23.
    image->stored_size = 8 + 2 * 4 + 7;
    std::string header = qb_image_data(17, 1, 4, 0x25, 0x13, "");
    Capture errors;
    ASSERT_EQ(qdx_image_header_decode(image, reinterpret_cast<const unsigned char *>(header.data()),
                                      errors.stream),
              1);
    EXPECT_EQ(image->words_per_line, 2);
    EXPECT_EQ(image->plane_mask, 0x05);  // limited to the four planes
    EXPECT_EQ(image->onoff_mask, 0x03);
    // A flag, not a count: two of the four planes are missing here.
    EXPECT_EQ(image->planes_missing, 1);
    // The claimed 23 is replaced by the computed size, so that later steps do not take the surplus
    // bytes for picture data.
    EXPECT_EQ(image->stored_size, 16u);
    // Room for all four planes behind the header, 24 bytes, although only two are stored.
    EXPECT_EQ(image->expanded_size, 8u + 4 * 4);
    EXPECT_EQ(errors.text(), "wrong image size for node 1: 23, should be 16\n");
    // The message is given once per picture.
    image->stored_size = 99;
    qdx_image_header_decode(image, reinterpret_cast<const unsigned char *>(header.data()), errors.stream);
    EXPECT_EQ(errors.text(), "wrong image size for node 1: 23, should be 16\n");
    qdx_image_free(image);
}

// Decodes the header, expands the planes in place and returns them without the 8 header bytes. The
// width is fixed at 16 pixels, one word of 2 bytes a line, so the height is half the plane size.
std::string expand(int planes, int mask, int onoff, const std::string &stored_planes, size_t plane_size)
{
    std::string data = qb_image_data(16, static_cast<int>(plane_size / 2), planes, mask, onoff, stored_planes);
    ImageData *image = qdx_image_new(1);
    image->stored_size = data.size();
    Capture errors;
    EXPECT_EQ(qdx_image_header_decode(image, reinterpret_cast<const unsigned char *>(data.data()), errors.stream), 1);
    // The filler 0xEE appears in no expected result, so a byte that the expansion forgets to write
    // shows up in the comparison.
    std::vector<unsigned char> buffer(image->expanded_size, 0xEE);
    // The stored planes go in packed together behind the header. The buffer has the expanded size,
    // so there is space to spread them out.
    memcpy(buffer.data(), data.data(), data.size());
    qdx_image_expand_planes(image, buffer.data());
    qdx_image_free(image);
    return std::string(buffer.begin() + 8, buffer.end());
}

TEST(QdxImageExpand, MovesStoredPlanesIntoTheirSlots)
{
    // Bit n of the mask stands for plane n, so 0x05 stores planes 0 and 2.
    EXPECT_EQ(expand(4, 0x05, 0, "AAAACCCC", 4), "AAAA\0\0\0\0CCCC\0\0\0\0"s);
    // Plane 1 has to move to bytes 2 and 3, where plane 3 still lies, so moving the lowest plane
    // first would destroy data.
    EXPECT_EQ(expand(4, 0x0A, 0, "BBDD", 2), "\0\0BB\0\0DD"s);
    EXPECT_EQ(expand(4, 0x08, 0, "DD", 2), "\0\0\0\0\0\0DD"s);
    EXPECT_EQ(expand(4, 0x07, 0, "AABBCC", 2), "AABBCC\0\0"s);
    EXPECT_EQ(expand(2, 0x00, 0, "", 2), "\0\0\0\0"s);
    // A set bit in the third argument fills its plane with 0xff, even when that plane is stored:
    // the BB is replaced. In the next case it fills a missing plane, while the other missing ones
    // become zero.
    EXPECT_EQ(expand(2, 0x03, 0x02, "AABB", 2), "AA\xff\xff"s);
    EXPECT_EQ(expand(4, 0x01, 0x08, "AA", 2), "AA\0\0\0\0\xff\xff"s);
}

// A page with pictures, loaded with its graphics through the console hooks.
struct PictureDocument {
    // To be filled before open is called, because open builds the bytes from it. Later changes do
    // not reach the opened document.
    QdxBuilder builder;
    std::string bytes;
    std::unique_ptr<OpenedQdx> opened;
    // Returns nothing because it uses ASSERT, which leaves only this function when it fails. The
    // cache is created here so that loading the graphics can keep the pictures.
    void open()
    {
        bytes = builder.build();
        opened = std::make_unique<OpenedQdx>(test_temp_dir() + "/pic.qdx", bytes);
        ASSERT_EQ(opened->status, QDX_OPEN_OK);
        qdx_cache_create(opened->doc);
    }
    // Valid only after open, since opened is null until then.
    QdxDocument *doc() { return opened->doc; }
};

TEST(QdxNodeLoadGraphics, BuildsObjectsAndDecodesPictures)
{
    // Stored plain or compressed, the pictures must come out the same.
    for (bool compress : {false, true}) {
        PictureDocument p;
        std::string page = qb_dithermask(0x1111) + qb_dithermask(0x8007) + qb_line(1, 0, 3, 0, 0) +
                           qb_image(1, 0, 2, true) + qb_image(2, 4, 5, false) + qb_box(2, 1, 3, 1, 4) +
                           "text\0"s + qb_image(2, 0, 0, false);
        p.builder.flags = QDX_FLAG_SCRAMBLED;
        p.builder.add_page("Main", page);
        // Mask 0x02 stores plane 1 alone, 4 bytes for 2 lines of one word. Plane 0 has to be
        // filled in, so the expanded picture is four zero bytes followed by these four.
        p.builder.add_image("one", qb_image_data(16, 2, 2, 0x02, 0, "\x12\x34\x56\x78"s));
        std::string wide(2 * 2 * 2 * 32, '\x55');  // 2 lines of 2 words, 32 bits a pixel
        p.builder.add_image("two", qb_image_data(20, 2, 32, 255, 0, wide));
        for (QdxBuilderEntry &entry : p.builder.entries)
            entry.compress = compress;
        p.open();
        LoadedNode *node = qdx_node_load(p.doc(), 0);
        ASSERT_NE(node, nullptr);
        ASSERT_EQ(qdx_node_load_graphics(p.doc(), node), 1);

        // The list follows the order of the sequences in the page. The two dither masks create no
        // object of their own, which leaves four objects.
        std::vector<GraphicsObject *> objects;
        for (GraphicsObject *o = node->graphics; o; o = o->next)
            objects.push_back(o);
        ASSERT_EQ(objects.size(), 4u);  // the image after the text is no leading sequence
        EXPECT_EQ(objects[0]->kind, QDX_ESC_LINE);
        EXPECT_EQ(objects[1]->kind, QDX_ESC_IMAGE);
        EXPECT_EQ(objects[1]->dither_mask, 0x8007);  // the later mask wins, the line keeps it
        EXPECT_EQ(objects[1]->pixel_width, 16);
        EXPECT_EQ(objects[1]->pixel_height, 2);
        EXPECT_EQ(objects[1]->planes, 2);
        EXPECT_EQ(objects[1]->source_format, 4);
        EXPECT_EQ(objects[1]->limage, 1);
        EXPECT_EQ(objects[2]->dither_mask, 0);  // taken by the first image
        EXPECT_EQ(objects[2]->pixel_width, 20);
        EXPECT_EQ(objects[2]->planes, 32);
        EXPECT_EQ(objects[3]->kind, QDX_ESC_BOX);

        auto *one = static_cast<ImageData *>(qdx_cache_get(p.doc(), 1));
        ASSERT_NE(one, nullptr);
        EXPECT_EQ(one->decoded, 1);
        ASSERT_NE(one->data, nullptr);
        // The picture data starts behind the 8 header bytes of the same block, so data must not be
        // freed on its own.
        EXPECT_EQ(one->data, one->planes_block + 8);  // the console hook keeps the planes
        // The length is given because the planes begin with NUL bytes, where a plain C string
        // would end.
        EXPECT_EQ(std::string(static_cast<char *>(one->data), 8), "\0\0\0\0\x12\x34\x56\x78"s);
        auto *two = static_cast<ImageData *>(qdx_cache_get(p.doc(), 2));
        ASSERT_NE(two, nullptr);
        EXPECT_EQ(std::string(static_cast<char *>(two->data), wide.size()), wide);
        qdx_node_free(node);
    }
}

TEST(QdxNodeLoadGraphics, DamagedPicturesLeaveTheCache)
{
    struct Row {
        std::string data;
        bool compress;
        const char *what;
    };
    std::string huge_header = qb_image_data(32767, 32767, 8, 255, 0, "");
    // The second picture needs 8 + 2 * 4 = 16 bytes and has 10. The third has a well-formed
    // header, so only the comparison with the stored size can stop it.
    const Row rows[] = {
        {qb_image_data(16, 2, 3, 7, 0, "abcd"), false, "unsupported planes"},
        {qb_image_data(16, 4, 1, 1, 0, "ab"), false, "too short"},
        {huge_header + std::string(64, '\0'), false, "a gigabyte claimed by 72 bytes"},
        {"\x01\x02\x03", false, "shorter than a header"},
    };
    for (const Row &row : rows) {
        PictureDocument p;
        p.builder.add_page("Main", qb_image(1, 3, 0, false) + "x\0"s);
        p.builder.add_image("pic", row.data);
        p.builder.entries[1].compress = row.compress;
        p.open();
        LoadedNode *node = qdx_node_load(p.doc(), 0);
        ASSERT_NE(node, nullptr);
        // A bad picture does not fail the page: the load still returns 1 and the object stays in
        // the list, while the cache slot is empty.
        EXPECT_EQ(qdx_node_load_graphics(p.doc(), node), 1);
        ASSERT_NE(node->graphics, nullptr) << row.what;
        EXPECT_EQ(qdx_cache_get(p.doc(), 1), nullptr) << row.what;
        qdx_node_free(node);
    }
}

// Reads four bytes, highest first. The caller must make sure that they lie within the string.
uint32_t be32_at(const std::string &bytes, size_t at)
{
    uint32_t value = 0;
    // The cast keeps a byte above 0x7f from being sign-extended, which would set the higher bits
    // of the value.
    for (size_t i = 0; i < 4; ++i)
        value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
    return value;
}

TEST(QdxNodeLoadGraphics, AStreamThatCannotHoldThePictureIsNotDecoded)
{
    // A short LH5 stream that starts with the header of an 8-plane 32767 x 32767 picture, in an
    // entry whose size words claim the whole gigabyte: refused before it is allocated.
    QdxBuilder b;
    b.add_page("Main", qb_image(1, 3, 0, false) + "x\0"s);
    b.add_image("pic", qb_image_data(32767, 32767, 8, 255, 0, std::string(2000, '\0')));
    b.entries[1].compress = true;
    std::string bytes = b.build();
    size_t head = b.head_offset(1);
    // An entry's offset is at byte 2 of its head, and its data ends where that of the next entry
    // begins, so the difference is the compressed size in the file.
    uint64_t span = be32_at(bytes, b.head_offset(2) + 2) - be32_at(bytes, head + 2);
    // Makes sure that the zeros really were compressed; otherwise the entry would not be the short
    // stream that the test is about.
    ASSERT_LT(span, 2000u);
    // A line of 32767 pixels takes 2048 words, 4096 bytes. Eight planes of 32767 such lines and
    // the 8 header bytes come to 1073709064.
    uint64_t claimed = 8 + 8ull * 32767 * 4096;
    uint64_t diff = claimed - span;
    // The head stores how much larger the data is than its span in the file. The low 16 bits come
    // first and each half has its high byte first, so 0x12345678 would be written as 56 78 12 34.
    bytes[head + 6] = static_cast<char>((diff >> 8) & 0xFF);
    bytes[head + 7] = static_cast<char>(diff & 0xFF);
    bytes[head + 8] = static_cast<char>((diff >> 24) & 0xFF);
    bytes[head + 9] = static_cast<char>((diff >> 16) & 0xFF);
    OpenedQdx q(test_temp_dir() + "/big.qdx", bytes);
    ASSERT_EQ(q.status, QDX_OPEN_OK);
    // Confirms that the patched bytes are read back as the intended size, so the refusal below is
    // due to the stream and not to a slip in the patch.
    ASSERT_EQ(qdx_entry_data_size(q.doc, 1), claimed);
    EXPECT_EQ(qdx_entry_decodable(q.doc, 1, claimed), 0);
    qdx_cache_create(q.doc);
    LoadedNode *node = qdx_node_load(q.doc, 0);
    ASSERT_NE(node, nullptr);
    qdx_node_load_graphics(q.doc, node);
    ASSERT_NE(node->graphics, nullptr);
    EXPECT_EQ(node->graphics->pixel_width, 32767);  // the header itself was fine
    EXPECT_EQ(qdx_cache_get(q.doc, 1), nullptr);
    qdx_node_free(node);
}

TEST(QdxGfxParse, PrintsWhyAPictureCannotBeRead)
{
    PictureDocument p;
    p.builder.add_page("Main", qb_image(1, 3, 0, false) + "x\0"s);
    p.builder.add_image("pic", "\x01\x02\x03");
    p.open();
    // The same sequence is parsed against both documents, as the picture is entry 1 in each.
    std::vector<char> bytes = exact(qb_image(1, 3, 0, false));
    GraphicsObject object = {};
    Capture errors;
    // Three bytes cannot hold the 8-byte header, so the message names the picture's entry number.
    qdx_gfx_parse(p.doc(), bytes.data() + 1, bytes.data() + bytes.size(), &object, errors.stream, 1);
    EXPECT_EQ(errors.text(), "failed to decode image header for 1\n");

    // Without a cache the picture is read and its sizes taken, then let go again.
    QdxBuilder b;
    b.add_page("Main", "");
    b.add_image("pic", qb_image_data(16, 2, 1, 1, 0, "abcd"));
    OpenedQdx q(test_temp_dir() + "/nc.qdx", b.build());
    GraphicsObject second = {};
    Capture more;
    qdx_gfx_parse(q.doc, bytes.data() + 1, bytes.data() + bytes.size(), &second, more.stream, 1);
    // The width comes from the header of a picture that could not be kept, so the sizes are copied
    // into the object and do not depend on the cache.
    EXPECT_EQ(second.pixel_width, 16);
    EXPECT_EQ(more.text(), "failed to cache compressed image data for 1\n");
}

}  // namespace
