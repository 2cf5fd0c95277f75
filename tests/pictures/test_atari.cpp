// The Atari screen formats' recognisers, the palette words and the resolution codes.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "pictures/atari.h"
#include "pictures/picture_test_files.h"

namespace {

// A palette entry as a vector, which gtest can compare with a braced list and print when they
// differ.
std::vector<int> rgb(const PictureInfo &pic, int entry)
{
    return {pic.palette[entry][0], pic.palette[entry][1], pic.palette[entry][2]};
}

// Stores the high byte first, the order of the Atari's 68000: 0x0F08 becomes 0F 08. The buffer
// must already reach at + 1.
void put_be16(Bytes &b, size_t at, unsigned v)
{
    b[at] = static_cast<unsigned char>(v >> 8);
    b[at + 1] = static_cast<unsigned char>(v);
}

struct Detector {
    const char *name;
    PictureDetector detect;
};

// The names used in the case tables below. NullBytesAreRefused walks the whole table, so a
// recogniser added here gets that check as well.
const Detector DETECTORS[] = {
    {"imagic", pic_imagic_detect}, {"stad", pic_stad_detect},
    {"screen_palette", pic_screen_palette_detect}, {"degas", pic_degas_detect},
    {"neo", pic_neo_detect},
};

// Finds a recogniser by its exact name. Callers call the result at once, so a name in a case table
// must be one of DETECTORS.
PictureDetector detector(const char *name)
{
    for (const Detector &d : DETECTORS)
        if (strcmp(d.name, name) == 0)
            return d.detect;
    return nullptr;
}

// What a recogniser should leave in the record; format 0 for a refusal, which must leave the
// record exactly as pic_init made it.
struct Expect {
    // Zero sends check down its refusal branch, where the other fields are not looked at.
    int32_t format;
    int planes, width, height;
    int64_t offset;
    uint64_t size;
    int compression;
};

// Runs one recogniser on a new record and compares the result with e. The trace names the case and
// the recogniser in each failure reported from here.
void check(const char *what, const char *name, const Bytes &bytes, const Expect &e)
{
    SCOPED_TRACE(std::string(what) + " by " + name);
    PictureInfo pic, fresh;
    pic_init(&pic);
    // An untouched twin of the record. Comparing all the bytes after a refusal also catches a
    // change to a field that Expect does not list.
    pic_init(&fresh);
    const int r = detector(name)(&pic, bytes.data(), static_cast<int64_t>(bytes.size()));
    if (e.format == 0) {
        EXPECT_EQ(r, 0);
        EXPECT_EQ(memcmp(&pic, &fresh, sizeof pic), 0) << "a refusal changed the record";
        return;
    }
    // A failed ASSERT leaves this function but not check_all, so the cases after it still run.
    ASSERT_EQ(r, 1);
    EXPECT_EQ(pic.format, e.format);
    EXPECT_EQ(pic.planes, e.planes);
    EXPECT_EQ(pic.width, e.width);
    EXPECT_EQ(pic.height, e.height);
    EXPECT_EQ(pic.detected_planes, e.planes);
    EXPECT_EQ(pic.detected_width, e.width);
    // Bytes of one plane's line, rounded up to 16-pixel words: 320 pixels give 20 words, 40 bytes;
    // 640 give 80.
    EXPECT_EQ(pic.line_bytes, (e.width + 15) / 16 * 2);
    // The planes together, the same in all three resolutions: 40 x 4 x 200, 80 x 2 x 200 and 80 x
    // 1 x 400 are each 32000.
    EXPECT_EQ(pic.plane_size, 32000u);
    EXPECT_EQ(pic.data_offset, e.offset);
    EXPECT_EQ(pic.data_size, e.size);
    EXPECT_EQ(pic.compression, e.compression);
    // The data described must lie inside the file, since a decoder will read from data_offset for
    // data_size bytes.
    EXPECT_LE(static_cast<uint64_t>(pic.data_offset) + pic.data_size, bytes.size());
}

constexpr Expect NO = {0, 0, 0, 0, 0, 0, 0};

// Bytes made here for one recogniser, and what it should make of them.
struct Crafted {
    const char *what;
    const char *detector;
    Bytes bytes;
    Expect expect;
};

void check_all(const std::vector<Crafted> &cases)
{
    for (const Crafted &c : cases)
        check(c.what, c.detector, c.bytes, c.expect);
}

// An Imagic header: "IMDC", resolution word, palette words at 6, packed length at 50, a long word
// at 52, then packed bytes to the end.
Bytes imagic(unsigned res, unsigned packed_length, int64_t file_length)
{
    // file_length must be at least 56, as the fields below are written up to byte 55 whatever the
    // length.
    Bytes b(static_cast<size_t>(file_length), 0);
    memcpy(b.data(), "IMDC", 4);
    put_be16(b, 4, res);
    // Greys 0x000, 0x111 up to 0xFFF, except entry 1: its 0x0F08 has three different nibbles,
    // which shows up swapped channels and a misread low bit.
    for (unsigned i = 0; i < 16; ++i)
        put_be16(b, 6 + 2 * i, i == 1 ? 0x0F08u : i * 0x111u);
    put_be16(b, 50, packed_length);
    // Four different bytes, so that reading them in another order cannot give the expected
    // 0x12345678.
    b[52] = 0x12, b[53] = 0x34, b[54] = 0x56, b[55] = 0x78;
    return b;
}

// Zeros after the prefix, without the string's terminator counted. A length below the prefix's
// cuts the prefix instead of writing past the buffer.
Bytes with_prefix(const char *prefix, size_t length)
{
    Bytes b(length, 0);
    memcpy(b.data(), prefix, std::min(strlen(prefix), length));
    return b;
}

// A Degas file: flag byte, resolution byte, then zeros.
Bytes degas(unsigned char flag, unsigned char res, size_t length)
{
    Bytes b(length, 0);
    if (length > 0)
        b[0] = flag;
    if (length > 1)
        b[1] = res;
    return b;
}

}  // namespace

TEST(AtariPalette, WordsToColours)
{
    struct Case {
        uint16_t word;
        std::vector<int> colour;
    };
    // In a nibble the top bit is the least significant one, so the level is twice the low three
    // bits plus the top bit, times 16. The 9 of 0x0019 is 2 x 1 + 1 = 3, giving 48; the 7 of
    // 0x0777 is 14, giving 224.
    const std::vector<Case> cases = {
        {0x0777, {224, 224, 224}}, {0x0FFF, {240, 240, 240}}, {0x0000, {0, 0, 0}},
        {0x0888, {16, 16, 16}},    {0x0700, {224, 0, 0}},     {0x0351, {96, 160, 32}},
        {0x0F00, {240, 0, 0}},     {0x0019, {0, 32, 48}},
        {0xF123, {32, 64, 96}},  // the top nibble is not a colour
    };
    for (const Case &c : cases) {
        uint16_t words[16] = {};
        // One word in the middle of a black palette: entry 5 must take it and its neighbour 4 must
        // stay black, so a shift by one entry is noticed.
        words[5] = c.word;
        PictureInfo pic;
        pic_init(&pic);
        pic_palette_from_st(&pic, words);
        EXPECT_EQ(rgb(pic, 5), c.colour) << std::hex << c.word;
        EXPECT_EQ(rgb(pic, 4), (std::vector<int>{0, 0, 0}));
    }
}

TEST(AtariPalette, EveryWordComesBack)
{
    // 256 palettes of 16 words cover 0x000 to 0xFFF. Words with a top nibble are left out because
    // that nibble is dropped on the way in and cannot come back.
    for (unsigned base = 0; base < 0x1000; base += 16) {
        uint16_t words[16], back[16];
        for (unsigned i = 0; i < 16; ++i)
            words[i] = static_cast<uint16_t>(base + i);
        PictureInfo pic;
        pic_init(&pic);
        pic_palette_from_st(&pic, words);
        pic_palette_to_st(back, &pic);
        for (unsigned i = 0; i < 16; ++i)
            ASSERT_EQ(back[i], words[i]) << std::hex << words[i];
    }
}

TEST(AtariPalette, ColoursToNearestWordBelow)
{
    // Levels step by 16: a colour between two steps takes the one below.
    PictureInfo pic;
    pic_init(&pic);
    // Each value is divided by 16 and the level's lowest bit moves to the top of the nibble. For
    // {239, 31, 15} the levels are 14, 1 and 0, which become 7, 8 and 0: the word 0x0780.
    const unsigned char colours[4][3] = {
        {255, 255, 255}, {239, 31, 15}, {128, 64, 0}, {17, 33, 49}};
    // Fills entries 0 to 3 in one copy, which relies on palette entries being three bytes with no
    // gap between them.
    memcpy(pic.palette, colours, sizeof colours);
    uint16_t words[16];
    pic_palette_to_st(words, &pic);
    EXPECT_EQ(words[0], 0x0FFF);
    EXPECT_EQ(words[1], 0x0780);
    EXPECT_EQ(words[2], 0x0420);
    EXPECT_EQ(words[3], 0x0819);
}

TEST(AtariResolution, CodesAndPlanes)
{
    // Codes outside 0 to 3 fall back to one plane.
    const std::vector<std::pair<int, int>> code_planes = {{0, 4}, {1, 2}, {2, 1}, {3, 8},
                                                          {4, 1}, {-1, 1}, {99, 1}};
    for (auto [code, planes] : code_planes)
        EXPECT_EQ(pic_res_to_planes(code), planes) << code;
    // Plane counts other than 4, 2 and 8 give code 2, so the two functions are not inverses
    // everywhere: 16 planes become code 2, which reads back as 1 plane.
    const std::vector<std::pair<int, int>> planes_code = {{4, 0}, {2, 1}, {8, 3}, {1, 2},
                                                          {3, 2}, {16, 2}, {24, 2}, {0, 2}};
    for (auto [planes, code] : planes_code)
        EXPECT_EQ(pic_planes_to_res(planes), code) << planes;
}

// Files that netpbm wrote: each recogniser takes its own and refuses the others.
TEST(AtariDetect, NetpbmFiles)
{
    struct Case {
        const char *file;
        const char *detector;
        Expect expect;
    };
    // 34 is two bytes of flag and resolution plus 32 of palette.
    const Expect degas_low = {PIC_FORMAT_DEGAS_LOW, 4, 320, 200, 34, 32000, 0};
    const Expect degas_high = {PIC_FORMAT_DEGAS_HIGH, 1, 640, 400, 34, 32000, 0};
    const Expect neo = {PIC_FORMAT_NEO, 4, 320, 200, 128, 32000, 0};
    const std::vector<Case> cases = {
        {"degas/low.pi1", "degas", degas_low},   {"degas/high.pi3", "degas", degas_high},
        {"neo/low.neo", "neo", neo},             {"degas/low.pi1", "neo", NO},
        {"neo/low.neo", "degas", NO},            {"degas/low.pi1", "imagic", NO},
        {"degas/low.pi1", "stad", NO},           {"degas/low.pi1", "screen_palette", NO},
        {"neo/low.neo", "screen_palette", NO},   {"neo/low.neo", "imagic", NO},
    };
    for (const Case &c : cases)
        check(c.file, c.detector, fixture_bytes(c.file), c.expect);
}

TEST(AtariDetect, NetpbmPalettes)
{
    // small.ppm's colours at maxval 7, in the order ppmtopi1 and ppmtoneo numbered them.
    const std::vector<std::vector<int>> seven = {{0, 0, 0},     {0, 0, 224},   {0, 224, 0},
                                                 {96, 160, 32}, {224, 0, 0},   {224, 224, 0},
                                                 {224, 224, 224}};
    for (const char *file : {"degas/low.pi1", "neo/low.neo"}) {
        const Bytes b = fixture_bytes(file);
        PictureInfo pic;
        pic_init(&pic);
        // The folder in the fixture's path picks the recogniser.
        ASSERT_EQ(detector(strstr(file, "neo") ? "neo" : "degas")(&pic, b.data(),
                                                                    static_cast<int64_t>(b.size())),
                  1);
        for (int i = 0; i < 7; ++i)
            EXPECT_EQ(rgb(pic, i), seven[static_cast<size_t>(i)]) << file << " entry " << i;
        // The picture has seven colours, so the entry after them must be black.
        EXPECT_EQ(rgb(pic, 7), (std::vector<int>{0, 0, 0})) << file;
    }
    const Bytes high = fixture_bytes("degas/high.pi3");
    PictureInfo pic;
    pic_init(&pic);
    ASSERT_EQ(pic_degas_detect(&pic, high.data(), static_cast<int64_t>(high.size())), 1);
    EXPECT_EQ(rgb(pic, 0), (std::vector<int>{224, 224, 224}));
    EXPECT_EQ(rgb(pic, 1), (std::vector<int>{0, 0, 0}));
}

TEST(AtariDetect, DegasLengthsAndFlags)
{
    // The data size is the file length less 34, so 32066 bytes give 32032. A plain file needs the
    // full 32034 bytes, while flag 0x80 lets the length fall to the bare header, with a data size
    // of 0.
    check_all({
        {"plain low", "degas", degas(0x00, 0, 32034),
         {PIC_FORMAT_DEGAS_LOW, 4, 320, 200, 34, 32000, 0}},
        {"plain medium", "degas", degas(0x00, 1, 32034),
         {PIC_FORMAT_DEGAS_MEDIUM, 2, 640, 200, 34, 32000, 0}},
        {"Elite with cycling words", "degas", degas(0x00, 2, 32066),
         {PIC_FORMAT_DEGAS_HIGH, 1, 640, 400, 34, 32032, 0}},
        {"too long", "degas", degas(0x00, 0, 32067), NO},
        {"short and plain", "degas", degas(0x00, 0, 32033), NO},
        {"short and packed", "degas", degas(0x80, 0, 32033),
         {PIC_FORMAT_DEGAS_LOW, 4, 320, 200, 34, 31999, 1}},
        {"packed header only", "degas", degas(0x80, 1, 34),
         {PIC_FORMAT_DEGAS_MEDIUM, 2, 640, 200, 34, 0, 1}},
        {"packed, one byte short of a header", "degas", degas(0x80, 0, 33), NO},
        {"resolution 3", "degas", degas(0x80, 3, 20000), NO},
        {"resolution 3, plain", "degas", degas(0x00, 3, 32034), NO},
        {"empty", "degas", Bytes{}, NO},
    });
}

TEST(AtariDetect, ImagicHeader)
{
    // The length must be exactly 64 plus the packed length, which must not be 0; 65535 is the most
    // its word can hold. Resolution 256 has a low byte of 0, so reading that byte alone would take
    // it for low resolution.
    check_all({
        {"low", "imagic", imagic(0, 1000, 1064), {PIC_FORMAT_IMAGIC_LOW, 4, 320, 200, 64, 1000, 1}},
        {"medium", "imagic", imagic(1, 1, 65), {PIC_FORMAT_IMAGIC_MEDIUM, 2, 640, 200, 64, 1, 1}},
        {"high, longest", "imagic", imagic(2, 65535, 65535 + 64),
         {PIC_FORMAT_IMAGIC_HIGH, 1, 640, 400, 64, 65535, 1}},
        {"header alone", "imagic", imagic(0, 0, 64), NO},
        {"length one short", "imagic", imagic(0, 1000, 1063), NO},
        {"length one long", "imagic", imagic(0, 1000, 1065), NO},
        {"resolution 3", "imagic", imagic(3, 1000, 1064), NO},
        {"resolution 256", "imagic", imagic(256, 1000, 1064), NO},
        {"another id", "imagic", with_prefix("IMDD", 1064), NO},
    });

    PictureInfo pic;
    pic_init(&pic);
    // Checks what Expect has no field for: the long word at 52 and the palette. Entry 1, 0x0F08,
    // must come out as 240, 0, 16.
    const Bytes b = imagic(0, 100, 164);
    ASSERT_EQ(pic_imagic_detect(&pic, b.data(), static_cast<int64_t>(b.size())), 1);
    EXPECT_EQ(pic.extra, 0x12345678u);
    EXPECT_EQ(rgb(pic, 1), (std::vector<int>{240, 0, 16}));
    EXPECT_EQ(rgb(pic, 2), (std::vector<int>{64, 64, 64}));
    EXPECT_EQ(rgb(pic, 15), (std::vector<int>{240, 240, 240}));
}

TEST(AtariDetect, StadAndScreenLengths)
{
    // STAD needs at least one byte after its four-byte id, hence 9000 - 4 = 8996. Screen plus
    // palette is recognised by its exact length, 32 + 32000, and NEO by a range from 32128 to
    // 32768.
    check_all({
        {"pM85", "stad", with_prefix("pM85", 5), {PIC_FORMAT_STAD, 1, 640, 400, 4, 1, 0}},
        {"pM86", "stad", with_prefix("pM86", 9000), {PIC_FORMAT_STAD, 1, 640, 400, 4, 8996, 1}},
        {"id alone", "stad", with_prefix("pM86", 4), NO},
        {"pM87", "stad", with_prefix("pM87", 9000), NO},
        {"screen + palette", "screen_palette", Bytes(32032, 0x77),
         {PIC_FORMAT_SCREEN_PALETTE, 4, 320, 200, 32, 32000, 0}},
        {"a byte short", "screen_palette", Bytes(32031, 0), NO},
        {"a byte long", "screen_palette", Bytes(32033, 0), NO},
        {"NEO shortest", "neo", Bytes(32128, 0), {PIC_FORMAT_NEO, 4, 320, 200, 128, 32000, 0}},
        {"NEO longest", "neo", Bytes(32768, 0), {PIC_FORMAT_NEO, 4, 320, 200, 128, 32640, 0}},
        {"NEO too short", "neo", Bytes(32127, 0), NO},
        {"NEO too long", "neo", Bytes(32769, 0), NO},
    });

    PictureInfo pic;
    pic_init(&pic);
    // Each palette word reads 0x7777; its top nibble is ignored, leaving 0x777, or 224 in each
    // channel.
    const Bytes screen(32032, 0x77);
    ASSERT_EQ(pic_screen_palette_detect(&pic, screen.data(), 32032), 1);
    EXPECT_EQ(rgb(pic, 0), (std::vector<int>{224, 224, 224}));
    EXPECT_EQ(rgb(pic, 15), (std::vector<int>{224, 224, 224}));
}

TEST(AtariDetect, NullBytesAreRefused)
{
    // 32034 is a length that Degas accepts, so there the refusal has to come from the null
    // pointer.
    for (const Detector &d : DETECTORS) {
        PictureInfo pic;
        pic_init(&pic);
        EXPECT_EQ(d.detect(&pic, nullptr, 32034), 0) << d.name;
    }
}
