// GEM IMG and XIMG: recognition, decoding, packing and writing, also against netpbm's reader.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "pictures/img.h"
#include "pictures/picture_test_files.h"

namespace {

std::string fixture(const char *name) { return fixture_path(std::string("img/") + name); }

// Emits eight big-endian words, high byte first, so 0x174 becomes 0x01, 0x74. `words` is only the
// declared header length: the result is 16 bytes whatever it says, and a caller who declares more
// has to append the rest.
Bytes header(int planes, int width, int height, int words = 8, int pattern = 2, int microns = 0x174)
{
    Bytes h;
    for (int w : {1, words, planes, pattern, microns, microns, width, height}) {
        h.push_back(static_cast<unsigned char>(w >> 8));
        h.push_back(static_cast<unsigned char>(w));
    }
    return h;
}

Bytes cat(Bytes a, const Bytes &b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Succeeds only on a return of exactly 1. Unsupported depths also count as detected, so a caller
// that wants to decode must look at `pic->unsupported` as well.
bool detect(PictureInfo *pic, const Bytes &file)
{
    return detect_picture(pic_img_detect, pic, file) == 1;
}

// Detects and decodes a whole file; empty when either fails.
Bytes decode_file(const Bytes &file, PictureInfo *pic)
{
    if (!detect(pic, file) || pic->unsupported)
        return {};
    // The 0xEE fill makes a byte the decoder leaves unwritten differ from the expected planes.
    // With a zero fill, a missing pad byte or blank line would go unnoticed.
    Bytes out(pic->plane_size, 0xEE);
    if (!pic_img_decode(out.data(), out.size(), file.data() + pic->data_offset, pic->data_size, pic))
        return {};
    return out;
}

// A whole IMG file of the interleaved planes.
Bytes encode(PictureInfo pic, const Bytes &planes)
{
    // A null buffer with size 0 makes the header writer allocate one, which is released with
    // free() below. `pic` is taken by value because writing changes its data_offset and data_size,
    // and the caller's record must stay as it was.
    unsigned char *buffer = nullptr;
    const size_t h = pic_img_write_header(&buffer, 0, &pic);
    if (h == 0)
        return {};
    const size_t n = pic_img_encode(buffer, pic_img_buffer_size(&pic), planes.data(), planes.size(), &pic);
    // The encoder gets the whole buffer and its full size but returns only the bytes after the
    // header, so the file is h + n long. An n of 0 means failure and gives an empty file, not a
    // bare header.
    Bytes file(buffer, buffer + (n ? h + n : 0));
    free(buffer);
    return file;
}

PictureInfo record(int planes, int width, int height) { return palette_record(planes, width, height); }

// Interleaved planes of colour indices from f(x, y), padding bits 0.
template <typename F> Bytes make_planes(const PictureInfo &pic, F f)
{
    // Every plane of a line lies inside one stretch of line_bytes * planes bytes, hence the factor
    // in the row address below. The padding must be 0 because the decoder clears it, and round
    // trips compare whole buffers.
    Bytes planes(pic.plane_size, 0);
    for (int y = 0; y < pic.height; ++y)
        for (int x = 0; x < pic.width; ++x)
            set_interleaved_pixel(planes.data() + static_cast<size_t>(y) * pic.line_bytes * pic.planes, x,
                                  pic.planes, f(x, y));
    return planes;
}

// netpbm's reading of an IMG file, or an empty picture when it fails.
Pnm gemtopnm(const Bytes &file)
{
    const std::string dir = test_temp_dir();
    write_file(dir + "/in.img", std::string(file.begin(), file.end()));
    if (external_tool_run({"gemtopnm", dir + "/in.img"}, dir + "/out.pnm") != 0)
        return {};
    return parse_pnm(read_file(dir + "/out.pnm"));
}

// netpbm gives 16-colour pictures its fixed colours on the scale 0..3, in the order of the
// default palette (white, red, green, ... black): the colour index of one of its pixels.
int netpbm_index(const int rgb[3])
{
    static const int colours[16][3] = {{3, 3, 3}, {3, 0, 0}, {0, 3, 0}, {3, 3, 0}, {0, 0, 3}, {3, 0, 3},
                                       {0, 3, 3}, {2, 2, 2}, {1, 1, 1}, {2, 0, 0}, {0, 2, 0}, {2, 2, 0},
                                       {0, 0, 2}, {2, 0, 2}, {0, 2, 2}, {0, 0, 0}};
    for (int i = 0; i < 16; ++i)
        if (colours[i][0] == rgb[0] && colours[i][1] == rgb[1] && colours[i][2] == rgb[2])
            return i;
    // No colour index is -1, so a colour outside the table always counts as a wrong pixel.
    return -1;
}

// Compares a decoded picture's colour indices with netpbm's pixels.
void expect_same_pixels(const Bytes &planes, const PictureInfo &pic, const Pnm &pnm)
{
    // A fatal assertion leaves only this helper, not the test that called it. Equal dimensions
    // have to be settled first, since the loops index netpbm's samples by the width and height of
    // `pic`.
    ASSERT_EQ(pnm.width, pic.width);
    ASSERT_EQ(pnm.height, pic.height);
    if (!pnm.bitmap) {
        // Only a PPM's samples come in threes.
        ASSERT_EQ(pnm.kind, '6');
        ASSERT_EQ(pnm.maxval, 3);
    }
    int wrong = 0;
    for (int y = 0; y < pic.height; ++y)
        for (int x = 0; x < pic.width; ++x) {
            const int index = plane_index(planes, pic, x, y);
            const size_t i = static_cast<size_t>(y) * pic.width + x;
            bool same;
            if (pnm.bitmap) {
                // A bitmap has one sample per pixel, which is compared with the index directly. A
                // PPM has three, so pixel i starts at sample 3 * i and goes through the colour
                // table.
                same = pnm.samples[i] == index;
            } else {
                ASSERT_GE(pnm.samples.size(), 3 * i + 3);
                same = netpbm_index(&pnm.samples[3 * i]) == index;
            }
            // The counter rises on every mismatch, but only the first five are printed. A wholly
            // wrong picture thus gives a short log, and the final check still shows the full
            // count.
            if (!same && wrong++ < 5)
                ADD_FAILURE() << "pixel " << x << "," << y << " index " << index;
        }
    EXPECT_EQ(wrong, 0);
}

}  // namespace

TEST(Img, DecodesNetpbmPicturesToItsPixels)
{
    for (const char *name : {"pbmtogem_mixed", "pbmtogem_repeated"}) {
        SCOPED_TRACE(name);
        PictureInfo pic;
        const Bytes planes = decode_file(read_bytes(fixture((std::string(name) + ".img").c_str())), &pic);
        ASSERT_FALSE(planes.empty());
        EXPECT_EQ(pic.format, PIC_FORMAT_IMG);
        // These files declare a pattern length of 1, while the headers built in this file default
        // to 2, so the pair covers pattern runs with the other length the detector accepts.
        EXPECT_EQ(pic.pattern_length, 1);
        EXPECT_EQ(pic.pixel_width, 0x174);
        expect_same_pixels(planes, pic, parse_pnm(read_file(fixture((std::string(name) + ".pbm").c_str()))));
    }
}

TEST(Img, DetectorCases)
{
    struct Case {
        const char *what;
        Bytes file;
        int recognised;
        int unsupported;
    };
    const Bytes data(8, 0);
    // Byte 1 is the low half of the big-endian version word, so the header now says version 2 and
    // is otherwise valid.
    Bytes wrong_version = cat(header(1, 16, 1), data);
    wrong_version[1] = 2;
    // Each file is 24 bytes, a 16-byte header and 8 bytes of data, except the one that ends with
    // its header. A declared length of 200 words would need 400 bytes. Height 32768 is one above
    // the largest dimension, 32767.
    const std::vector<Case> cases = {
        {"one plane", cat(header(1, 16, 1), data), 1, 0},
        {"eight planes", cat(header(8, 16, 1), data), 1, 0},
        {"three planes", cat(header(3, 16, 1), data), 1, 1},
        {"seven planes", cat(header(7, 16, 1), data), 1, 1},
        {"sixteen planes", cat(header(16, 16, 1), data), 0, 0},
        {"no planes", cat(header(0, 16, 1), data), 0, 0},
        // True colour is no bit planes: recognised, but never decoded as planes.
        {"24 planes", cat(header(24, 16, 1), data), 1, 1},
        {"32 planes", cat(header(32, 16, 1), data), 1, 1},
        {"pattern length 1", cat(header(1, 16, 1, 8, 1), data), 1, 0},
        {"pattern length 3", cat(header(1, 16, 1, 8, 3), data), 0, 0},
        {"header of 7 words", cat(header(1, 16, 1, 7), data), 0, 0},
        {"header longer than the file", cat(header(1, 16, 1, 200), data), 0, 0},
        {"width 0", cat(header(1, 0, 1), data), 0, 0},
        {"height 0", cat(header(1, 16, 0), data), 0, 0},
        {"width 40000", cat(header(1, 40000, 1), data), 0, 0},
        {"height 32768", cat(header(1, 16, 32768), data), 0, 0},
        {"16 bytes only", header(1, 16, 1), 0, 0},
        {"version 2", wrong_version, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        PictureInfo pic;
        EXPECT_EQ(detect(&pic, c.file), c.recognised == 1);
        // The other fields are compared only for recognised files. An unsupported depth still
        // reports its data offset, but a data size of 0 where a supported one reports 24 - 16 = 8.
        if (c.recognised) {
            EXPECT_EQ(pic.unsupported, c.unsupported);
            EXPECT_EQ(pic.data_offset, 16);
            EXPECT_EQ(pic.data_size, c.unsupported ? 0u : 8u);
            EXPECT_EQ(pic.compression, 1);
        }
    }
}

TEST(Img, XimgColoursAreReadOnlyWhereTheHeaderHoldsThem)
{
    // 16 colours declared, room for 10 entries: 11 + 30 words.
    Bytes file = header(4, 16, 1, 41);
    // The tag and one zero word take 6 bytes after the 16 of the plain header, and ten entries of
    // three words take 60. That makes 82 bytes, the 41 words declared above.
    file.insert(file.end(), {'X', 'I', 'M', 'G', 0, 0});
    for (int i = 0; i < 10; ++i)
        for (int c = 0; c < 3; ++c) {
            const int v = c == 0 ? i * 100 : c == 1 ? 1000 : 0;
            file.push_back(static_cast<unsigned char>(v >> 8));
            file.push_back(static_cast<unsigned char>(v));
        }
    // Seven bytes of picture data: a literal record of two zero bytes for the first plane, then a
    // solid run of two zero bytes for each of the other three.
    file.insert(file.end(), {0x80, 0x02, 0, 0, 0x02, 0x02, 0x02});
    PictureInfo pic;
    ASSERT_TRUE(detect(&pic, file));
    EXPECT_EQ(pic.data_offset, 82);
    EXPECT_EQ(pic.data_size, 7u);
    for (int i = 0; i < 10; ++i) {
        // Colour words run from 0 to 1000 and are scaled down with truncation: 500 gives 12799500
        // / 100000 = 127, and 1000 gives 255.
        EXPECT_EQ(pic.palette[i][0], i * 100 * 25599 / 100000);
        EXPECT_EQ(pic.palette[i][1], 255);
        EXPECT_EQ(pic.palette[i][2], 0);
    }
    unsigned char defaults[PIC_PALETTE_SIZE][3];
    pic_default_palette(defaults, 4);
    // Entries 10 to 15 are declared by the depth but have no words in the header, so they keep the
    // default colours instead of taking picture data as colours.
    EXPECT_EQ(memcmp(pic.palette[10], defaults[10], 6 * 3), 0);

    // Without "XIMG" the same words are no colours.
    file[16] = 'Y';
    ASSERT_TRUE(detect(&pic, file));
    EXPECT_EQ(memcmp(pic.palette, defaults, 16 * 3), 0);
}

TEST(Img, DecoderCases)
{
    struct Case {
        const char *what;
        int planes, width, height;
        Bytes data;
        Bytes expected;  // interleaved; empty: the decode fails
    };
    // In these records 0x80 n is followed by n literal bytes, and 0x00 n by a pattern to repeat n
    // times. 0x00 0x00 0xFF n repeats the next scan line n times. Other opcodes are solid runs:
    // bit 7 picks 0xFF or 0x00 and the low seven bits give the length, so 0x85 is five bytes of
    // 0xFF. With a line of two bytes the last three of them are dropped, and the next opcode
    // starts the next line.
    const std::vector<Case> cases = {
        {"a width of 12 masks the last byte", 1, 12, 1, {0x80, 0x02, 0xFF, 0xFF}, {0xFF, 0xF0}},
        {"an odd line gets a zero pad byte", 1, 8, 2, {0x81, 0x81}, {0xFF, 0x00, 0xFF, 0x00}},
        {"a run past its plane line is cut there", 1, 16, 2, {0x85, 0x80, 0x02, 0x12, 0x34},
         {0xFF, 0xFF, 0x12, 0x34}},
        {"a pattern run", 1, 32, 1, {0x00, 0x02, 0xAB, 0xCD}, {0xAB, 0xCD, 0xAB, 0xCD}},
        {"two planes interleave by words", 2, 32, 1, {0x84, 0x80, 0x04, 1, 2, 3, 4},
         {0xFF, 0xFF, 1, 2, 0xFF, 0xFF, 3, 4}},
        {"vertical replication", 2, 16, 3,
         {0x00, 0x00, 0xFF, 0x02, 0x82, 0x02, 0x80, 0x02, 9, 8, 0x80, 0x02, 7, 6},
         {0xFF, 0xFF, 0, 0, 0xFF, 0xFF, 0, 0, 9, 8, 7, 6}},
        {"replication ends with the picture", 1, 16, 2, {0x00, 0x00, 0xFF, 0x09, 0x82},
         {0xFF, 0xFF, 0xFF, 0xFF}},
        {"two stray zero bytes are skipped", 1, 16, 1, {0x00, 0x00, 0x82}, {0xFF, 0xFF}},
        {"the data end early", 1, 16, 2, {0x82}, {}},
        {"a bit string runs past the data", 1, 16, 1, {0x80, 0x03, 1, 2}, {}},
        {"a pattern run misses its pattern", 1, 16, 1, {0x00, 0x01, 0xAA}, {}},
        {"a replication record misses its count", 1, 16, 1, {0x00, 0x00, 0xFF}, {}},
        {"an opcode misses its count", 1, 16, 1, {0x80}, {}},
        {"no data", 1, 16, 1, {}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        PictureInfo pic = record(c.planes, c.width, c.height);
        // The pattern length decides how many bytes follow a pattern opcode. With 2, the record
        // 0x00, 0x02, 0xAB, 0xCD yields AB CD AB CD.
        pic.pattern_length = 2;
        Bytes out(pic.plane_size, 0xEE);
        const int ok = pic_img_decode(out.data(), out.size(), c.data.data(), c.data.size(), &pic);
        EXPECT_EQ(ok, c.expected.empty() ? 0 : 1);
        if (!c.expected.empty()) {
            EXPECT_EQ(out, c.expected);
        }
    }
}

TEST(Img, DecoderRefusesRecordsItDoesNotRead)
{
    const Bytes data(64, 0x81);
    // Even 32 planes of this size need only 2 * 2 * 32 = 128 bytes, so the refusals in the loop
    // come from the depth and not from a lack of room.
    Bytes out(4096);
    for (int planes : {3, 16, 24, 32}) {
        PictureInfo pic = record(planes, 16, 2);
        EXPECT_EQ(pic_img_decode(out.data(), out.size(), data.data(), data.size(), &pic), 0) << planes;
    }
    PictureInfo pic = record(1, 16, 2);
    // One plane of 16 by 2 pixels takes 4 bytes, one more than the 3 offered.
    EXPECT_EQ(pic_img_decode(out.data(), 3, data.data(), data.size(), &pic), 0);  // too small
    pic.pattern_length = 3;
    EXPECT_EQ(pic_img_decode(out.data(), out.size(), data.data(), data.size(), &pic), 0);
}

TEST(Img, PackLineCases)
{
    struct Case {
        const char *what;
        Bytes line;
        Bytes packed;
    };
    // Neighbouring bytes differ by 7 or 8 and bytes two apart by 14 or 15, so the line holds
    // neither a solid run nor a two-byte pattern and must be packed as literals throughout.
    Bytes literal300(300);
    for (size_t i = 0; i < literal300.size(); ++i)
        literal300[i] = static_cast<unsigned char>(i * 7 + (i / 3));
    // A literal count is one byte, so 300 bytes split into records of 255 and 45.
    Bytes literal_packed = {0x80, 0xFF};
    literal_packed.insert(literal_packed.end(), literal300.begin(), literal300.begin() + 255);
    literal_packed.insert(literal_packed.end(), {0x80, 45});
    literal_packed.insert(literal_packed.end(), literal300.begin() + 255, literal300.end());
    Bytes pattern600;
    for (int i = 0; i < 300; ++i)
        pattern600.insert(pattern600.end(), {0x12, 0x34});
    // Solid runs hold at most 127 bytes, so 300 becomes 127 + 127 + 46, and 46 is 0x2E. Two
    // repeats of a pattern stay literal, while three become a pattern record. An empty line packs
    // to nothing, and the returned end equals the start.
    const std::vector<Case> cases = {
        {"20 bytes 0x00", Bytes(20, 0x00), {0x14}},
        {"20 bytes 0xFF", Bytes(20, 0xFF), {0x94}},
        {"0xAA 0x55 four times", {0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55}, {0x00, 0x04, 0xAA, 0x55}},
        {"two bytes", {0xFF, 0x00}, {0x80, 0x02, 0xFF, 0x00}},
        {"one byte", {0x42}, {0x80, 0x01, 0x42}},
        {"a short pattern stays literal", {1, 2, 1, 2}, {0x80, 0x04, 1, 2, 1, 2}},
        {"literals around a solid run", {7, 0, 0, 0, 9}, {0x80, 0x01, 7, 0x03, 0x80, 0x01, 9}},
        {"an odd pattern leaves its last byte", {1, 2, 1, 2, 1, 2, 1}, {0x00, 0x03, 1, 2, 0x80, 0x01, 1}},
        {"300 bytes 0x00", Bytes(300, 0x00), {0x7F, 0x7F, 0x2E}},
        {"300 bytes 0xFF", Bytes(300, 0xFF), {0xFF, 0xFF, 0xAE}},
        {"300 pattern repeats", pattern600, {0x00, 0xFF, 0x12, 0x34, 0x00, 45, 0x12, 0x34}},
        {"300 literal bytes", literal300, literal_packed},
        {"nothing", {}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // One byte beyond the stated bound keeps its 0xEE only if the packer stays within that
        // bound. It is checked after each case.
        Bytes out(pic_img_pack_bound(c.line.size()) + 1, 0xEE);
        unsigned char *end = pic_img_pack_line(out.data(), c.line.data(), c.line.size());
        EXPECT_EQ(Bytes(out.data(), end), c.packed);
        EXPECT_EQ(out.back(), 0xEE);
    }
}

TEST(Img, WritesTheDocumentedBytes)
{
    PictureInfo pic = record(1, 16, 1);
    const Bytes file = encode(pic, {0xFF, 0x00});
    EXPECT_EQ(file, cat(header(1, 16, 1, 8, 2, 0), {0x80, 0x02, 0xFF, 0x00}));

    // Ten equal lines: one replication record and one scan line.
    pic = record(1, 32, 10);
    // A 32-pixel line is 4 bytes, so ten lines are the 40 zero bytes passed in. The count 0x0A
    // covers all ten, and 0x04 is the solid run for the single line stored.
    EXPECT_EQ(encode(pic, Bytes(40, 0x00)), cat(header(1, 32, 10, 8, 2, 0), {0x00, 0x00, 0xFF, 0x0A, 0x04}));

    // More than 255 equal lines take several records.
    pic = record(1, 32, 300);
    const Bytes lines300 = encode(pic, Bytes(1200, 0xFF));
    // The count is one byte, so 300 lines split into 255 and 45. Each replication record needs its
    // own copy of the line, which is why 0x84 appears twice.
    EXPECT_EQ(Bytes(lines300.begin() + 16, lines300.end()),
              (Bytes{0x00, 0x00, 0xFF, 0xFF, 0x84, 0x00, 0x00, 0xFF, 45, 0x84}));
}

TEST(Img, HeaderLengthAndColourTable)
{
    struct Case {
        int planes;
        size_t length;
    };
    // One plane gets the bare 16-byte header. Deeper pictures add 6 bytes for the tag and its
    // word, and 6 bytes per colour: four planes give 16 + 6 + 16 * 6 = 118.
    for (const Case &c : std::vector<Case>{{1, 16}, {2, 46}, {4, 118}, {8, 1558}}) {
        SCOPED_TRACE(c.planes);
        PictureInfo pic = record(c.planes, 20, 3);
        pic.pixel_width = 85;
        pic.pixel_height = 86;
        unsigned char *buffer = nullptr;
        ASSERT_EQ(pic_img_write_header(&buffer, 0, &pic), c.length);
        EXPECT_EQ(pic.data_offset, static_cast<int64_t>(c.length));
        const Bytes head(buffer, buffer + c.length);
        free(buffer);
        Bytes expected = header(c.planes, 20, 3, static_cast<int>(c.length / 2));
        // header() puts one value in both pixel size words, so they are patched here to 85 and 86.
        // Both fit in the low byte, and the high bytes, 0x01 from the default, must become 0.
        expected[8] = expected[10] = 0;
        expected[9] = 85;
        expected[11] = 86;
        EXPECT_EQ(Bytes(head.begin(), head.begin() + 16), expected);
        if (c.planes == 1)
            continue;
        EXPECT_EQ(std::string(head.begin() + 16, head.begin() + 20), "XIMG");
        EXPECT_EQ(head[20] | head[21], 0);
        // Entry 0 white, and the last of a planar palette black.
        EXPECT_EQ(Bytes(head.begin() + 22, head.begin() + 28), (Bytes{3, 0xE8, 3, 0xE8, 3, 0xE8}));
        EXPECT_EQ(Bytes(head.end() - 6, head.end()), Bytes(6, 0));
        // And the table reads back to the same palette.
        PictureInfo back;
        // The eight extra bytes stand for picture data, because a file that ends with its header
        // is not recognised.
        ASSERT_TRUE(detect(&back, cat(head, Bytes(8, 0x80))));
        EXPECT_EQ(memcmp(back.palette, pic.palette, (size_t{1} << c.planes) * 3), 0);
    }
}

TEST(Img, WriterRefusesDepthsItDoesNotCover)
{
    for (int planes : {3, 16, 24, 32}) {
        PictureInfo pic = record(planes, 16, 1);
        unsigned char *buffer = nullptr;
        EXPECT_EQ(pic_img_write_header(&buffer, 0, &pic), 0u) << planes;
        EXPECT_EQ(buffer, nullptr);
        EXPECT_EQ(pic_img_buffer_size(&pic), 0u);
    }
    // A given buffer too small for the header is not written past.
    PictureInfo pic = record(4, 16, 1);
    // A four-plane header takes 118 bytes, so 100 cannot hold it. With a buffer supplied the
    // writer has to return 0 and not allocate.
    Bytes small(100);
    unsigned char *buffer = small.data();
    EXPECT_EQ(pic_img_write_header(&buffer, small.size(), &pic), 0u);
}

TEST(Img, EncodeDecodeRoundTripsEveryDepth)
{
    for (int planes : {1, 2, 4, 8}) {
        // The widths cover a part of a byte, one exact byte, a line ending inside a word and a
        // long line. Heights stay at 9 so that noise, repeated rows and a blank row all occur in
        // each picture.
        for (int width : {1, 7, 8, 37, 300}) {
            SCOPED_TRACE(std::to_string(planes) + " planes, width " + std::to_string(width));
            const PictureInfo pic = record(planes, width, 9);
            unsigned seed = 12345u + static_cast<unsigned>(width);
            // The seed advances on every pixel, in the row by row order of make_planes, so the
            // noise is the same on each run. Rows 3 to 5 depend on x alone and are therefore
            // equal, which exercises vertical replication.
            const Bytes original = make_planes(pic, [&](int x, int y) {
                seed = seed * 1103515245u + 12345u;
                if (y >= 3 && y <= 5)
                    return (x / 5) % (1 << planes);  // equal rows
                if (y == 6)
                    return 0;
                return static_cast<int>((seed >> 16) % (1u << planes));
            });
            const Bytes file = encode(pic, original);
            ASSERT_FALSE(file.empty());
            PictureInfo back;
            EXPECT_EQ(decode_file(file, &back), original);
        }
    }
}

TEST(Img, EncoderStaysInsideItsBuffer)
{
    // Noise packs worst: the bound must hold, and a smaller buffer fails instead of overflowing.
    PictureInfo pic = record(4, 300, 4);
    unsigned seed = 99;
    const Bytes noise = make_planes(pic, [&](int, int) {
        seed = seed * 1103515245u + 12345u;
        return static_cast<int>((seed >> 16) & 15);
    });
    const uint64_t size = pic_img_buffer_size(&pic);
    unsigned char *buffer = nullptr;
    ASSERT_GT(pic_img_write_header(&buffer, 0, &pic), 0u);
    const size_t n = pic_img_encode(buffer, size, noise.data(), noise.size(), &pic);
    EXPECT_GT(n, 0u);
    // After encoding, data_size counts the header too, unlike after detection, where it covers
    // only the bytes behind the header.
    EXPECT_EQ(pic.data_size, pic.data_offset + n);
    free(buffer);

    // The 118-byte header fits in 200 bytes, which leaves 82 for noise that fills 38 * 4 * 4 = 608
    // bytes unpacked. The header call succeeds and the encoder has to be the one that gives up.
    std::vector<unsigned char> small(200);
    unsigned char *at = small.data();
    ASSERT_GT(pic_img_write_header(&at, small.size(), &pic), 0u);
    EXPECT_EQ(pic_img_encode(small.data(), small.size(), noise.data(), noise.size(), &pic), 0u);
    // Plane data one byte short of the picture is refused too.
    EXPECT_EQ(pic_img_encode(small.data(), size, noise.data(), noise.size() - 1, &pic), 0u);
}

TEST(Img, VdiScale)
{
    unsigned char palette[PIC_PALETTE_SIZE][3];
    for (int i = 0; i < 256; ++i)
        palette[i][0] = palette[i][1] = palette[i][2] = static_cast<unsigned char>(i);
    Bytes vdi(6 * 256);
    pic_palette_to_vdi(vdi.data(), palette, 256);
    // Reads only the first component of entry i. An entry is three big-endian words, hence the
    // step of 6 bytes.
    auto value = [&](int i) { return vdi[6 * i] << 8 | vdi[6 * i + 1]; };
    EXPECT_EQ(value(0), 0);
    // Reading back truncates, so 39 would return as 9 and the entry 10 needs 40. The comparison
    // below demands that all 256 levels survive the trip unchanged.
    EXPECT_EQ(value(10), 40);
    EXPECT_EQ(value(11), 43);
    EXPECT_EQ(value(255), 1000);
    unsigned char back[PIC_PALETTE_SIZE][3] = {};
    EXPECT_EQ(pic_palette_from_vdi(back, vdi.data(), vdi.size(), 256, 3), 256);
    EXPECT_EQ(memcmp(back, palette, sizeof palette), 0);

    // Words off the scale are clamped; entries past the given bytes are not read.
    const Bytes odd = {0x7F, 0xFF, 0xFF, 0xFF, 0x01, 0xF4, 0x03, 0xE8, 0x03};
    unsigned char two[2][3] = {{1, 1, 1}, {9, 9, 9}};
    EXPECT_EQ(pic_palette_from_vdi(two, odd.data(), odd.size(), 2, 3), 1);
    EXPECT_EQ(two[0][0], 255);
    EXPECT_EQ(two[0][1], 0);
    EXPECT_EQ(two[0][2], 127);
    EXPECT_EQ(two[1][0], 9);
}

TEST(Img, NetpbmReadsOurOnePlaneAndFourPlanePictures)
{
    // The committed pair: a 4-plane picture of ours and netpbm's reading of it.
    {
        PictureInfo pic;
        const Bytes planes = decode_file(read_bytes(fixture("ours_4planes.img")), &pic);
        ASSERT_FALSE(planes.empty());
        EXPECT_EQ(pic.planes, 4);
        expect_same_pixels(planes, pic, parse_pnm(read_file(fixture("ours_4planes.ppm"))));
    }
    // The committed pair is checked before this point, so a machine without the tool still tests
    // that much before the rest is skipped.
    if (!external_tool_installed("gemtopnm"))
        GTEST_SKIP() << "gemtopnm is not installed";
    for (int planes : {1, 4}) {
        SCOPED_TRACE(planes);
        const PictureInfo pic = record(planes, 37, 11);
        // Rows 0 to 3 shift diagonally, rows 4 to 7 are equal with bars nine pixels wide, and the
        // last three are 0. netpbm therefore meets changing lines, repeated lines and blank ones
        // in our output.
        const Bytes original = make_planes(pic, [&](int x, int y) {
            return y < 4 ? (x + y) % (1 << planes) : y < 8 ? (x / 9) % (1 << planes) : 0;
        });
        expect_same_pixels(original, pic, gemtopnm(encode(pic, original)));
    }
}
