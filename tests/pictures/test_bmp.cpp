// Windows bitmaps and icons: recognition, decoding, writing, checked against other tools' files.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/messages.h"
#include "pictures/bmp.h"
#include "pictures/picture_test_files.h"

namespace {

// The shared parser, holding every bmp caller to a raster of exactly the samples it names.
Pnm exact_pnm(const Bytes &b)
{
    // The shared parser accepts surplus bytes after the raster; the second check below does not,
    // so a wrongly sized grey or colour raster fails here rather than as odd pixels later.
    const Pnm p = ::parse_pnm(std::string(b.begin(), b.end()));
    EXPECT_TRUE(p.complete);
    EXPECT_EQ(p.samples.size(), p.needed());
    return p;
}

// Channels are ints so that near can subtract them without wrapping. The defaulted comparison
// serves EXPECT_EQ.
struct Rgb {
    int r, g, b;
    bool operator==(const Rgb &) const = default;
};

// Lets gtest print a colour in a failure. It has to stay in Rgb's namespace to be found.
std::ostream &operator<<(std::ostream &os, const Rgb &c)
{
    return os << "(" << c.r << "," << c.g << "," << c.b << ")";
}

// The colour of a decoded pixel: through the palette up to 8 planes (a set bit of 1 plane is
// the dark colour), the stored bytes above.
Rgb colour_of(const PictureInfo &pic, const Bytes &planes, int x, int y)
{
    // One line of all the planes together: 9 pixels at 24 planes take 2 x 24 = 48 bytes.
    const size_t stride = static_cast<size_t>(pic.line_bytes) * pic.planes;
    const unsigned char *line = planes.data() + y * stride;
    if (pic.planes <= 8) {
        unsigned v = interleaved_pixel(line, x, pic.planes);
        if (pic.planes == 1) {
            // A set bit is the dark colour whichever entry holds it. With a palette of black then
            // white, entry 1 is not black, so a set bit is turned into index 0 and reads as black.
            const bool one_is_black = !pic.palette[1][0] && !pic.palette[1][1] && !pic.palette[1][2];
            v = one_is_black ? v : !v;
        }
        return {pic.palette[v][0], pic.palette[v][1], pic.palette[v][2]};
    }
    if (pic.planes == 16) {
        // A little-endian word of five bits each for red, green and blue. scale rounds to the
        // nearest of 255 steps: 31 gives 255 and 16 gives 132.
        const unsigned w = line[2 * x] | line[2 * x + 1] << 8;
        auto scale = [](unsigned c) { return static_cast<int>((c * 255 + 15) / 31); };
        return {scale(w >> 10 & 31), scale(w >> 5 & 31), scale(w & 31)};
    }
    // Three or four bytes a pixel, blue first. A fourth byte is not looked at.
    const int n = pic.planes / 8;
    return {line[x * n + 2], line[x * n + 1], line[x * n]};
}

// The reference colour of a pixel, scaled from maxval to 255: a sample of 7 at maxval 15 gives
// 119. A picture with four samples a pixel uses the first three here; the icon tests read the
// fourth as opacity themselves.
Rgb expected_colour(const Pnm &p, int x, int y)
{
    if (p.bitmap)
        return p.at(x, y, 0) ? Rgb{0, 0, 0} : Rgb{255, 255, 255};
    if (p.depth == 1) {
        const int v = p.at(x, y, 0) * 255 / p.maxval;
        return {v, v, v};
    }
    return {p.at(x, y, 0) * 255 / p.maxval, p.at(x, y, 1) * 255 / p.maxval,
            p.at(x, y, 2) * 255 / p.maxval};
}

// The tolerance applies to each channel by itself, not to their sum.
bool near(const Rgb &a, const Rgb &b, int tolerance)
{
    return abs(a.r - b.r) <= tolerance && abs(a.g - b.g) <= tolerance && abs(a.b - b.b) <= tolerance;
}

void expect_pixels(const PictureInfo &pic, const Bytes &planes, const Pnm &expected,
                   const std::string &what, int tolerance = 0)
{
    // The sizes must agree before the loop, because Pnm::at indexes its samples without a bounds
    // check.
    ASSERT_EQ(expected.width, pic.width) << what;
    ASSERT_EQ(expected.height, pic.height) << what;
    // Counts all the wrong pixels but describes the first three, so that a wholly wrong picture
    // does not flood the log.
    int wrong = 0;
    for (int y = 0; y < pic.height; ++y)
        for (int x = 0; x < pic.width; ++x)
            if (!near(colour_of(pic, planes, x, y), expected_colour(expected, x, y), tolerance) &&
                ++wrong <= 3)
                ADD_FAILURE() << what << " pixel " << x << "," << y << ": "
                              << colour_of(pic, planes, x, y) << " expected "
                              << expected_colour(expected, x, y);
    EXPECT_EQ(wrong, 0) << what;
}

// Bytes a decode needs: the picture's planes and, with a mask, one more plane behind them. A 16 x
// 16 picture of 4 planes takes 128 + 32 = 160.
size_t decoded_size(const PictureInfo &pic, bool with_mask)
{
    return pic.plane_size + (with_mask ? static_cast<size_t>(pic.line_bytes) * pic.height : 0);
}

// A readable fixture: detected as format with that depth and size, then decoded.
Decoded detect_and_decode(PictureDetector detect, const Bytes &file, int32_t format, int planes,
                          int width, int height, bool with_mask, const std::string &name)
{
    Decoded d;
    const int64_t length = static_cast<int64_t>(file.size());
    EXPECT_EQ(detect_picture(detect, &d.pic, file), 1) << name;
    EXPECT_EQ(d.pic.format, format) << name;
    EXPECT_EQ(d.pic.unsupported, 0) << name;
    EXPECT_EQ(d.pic.planes, planes) << name;
    EXPECT_EQ(d.pic.width, width) << name;
    EXPECT_EQ(d.pic.height, height) << name;
    // Filled with 0xEE instead of zeros, so bytes the decoder fails to write show up as wrong
    // pixels and do not pass for index 0.
    d.planes.assign(decoded_size(d.pic, with_mask), 0xEE);
    // The format the caller expects chooses the decoder, not the one detected.
    const auto decode = format == PIC_FORMAT_ICO ? pic_ico_decode : pic_bmp_decode;
    EXPECT_EQ(decode(d.planes.data(), d.planes.size(), file.data(), length, &d.pic, with_mask), 1)
        << name;
    return d;
}

// The hook is a plain function with no state of its own, so its text collects here. A test clears
// it before the call whose messages it wants.
std::string captured;
void capture_hook(FILE *, int, const char *text) { captured += text; }

// ---- reading ----

TEST(BmpDecode, ReadsWhatOtherToolsWrite)
{
    struct Case {
        const char *name;
        int planes, width, height, top_down;
        int64_t data_offset;
        int tolerance;
    };
    // The offsets follow from the headers: 14 + 40 bytes, then four per palette entry, give 62,
    // 118 and 1078 for 2, 16 and 256 colours. OS/2 files have a 12-byte info header and three
    // bytes per entry: 14 + 12 + 48 = 74.
    const Case cases[] = {
        {"ppmtobmp_1bit", 1, 13, 5, 0, 62, 0},
        {"ppmtobmp_4bit", 4, 13, 5, 0, 118, 0},
        {"ppmtobmp_8bit", 8, 10, 10, 0, 1078, 0},
        {"ppmtobmp_windows_8bit", 8, 13, 5, 0, 1078, 0},
        {"ppmtobmp_24bit", 24, 9, 3, 0, 54, 0},
        {"ppmtobmp_os2_4bit", 4, 13, 5, 0, 74, 0},
        {"ppmtobmp_os2_24bit", 24, 9, 3, 0, 26, 0},
        {"convert_bmp3_8bit", 8, 10, 10, 0, 1078, 0},
        {"convert_bmp3_24bit", 24, 9, 3, 0, 54, 0},
        {"convert_bmp_24bit", 24, 9, 3, 0, 138, 0},
        {"handmade_32bit", 32, 9, 3, 0, 54, 0},
        {"top_down_4bit", 4, 5, 3, 1, 118, 0},
        {"rle4_runs_literals", 4, 8, 3, 0, 118, 0},
        {"rle4_early_ends", 4, 8, 4, 0, 118, 0},
        {"rle4_long_run", 4, 8, 2, 0, 118, 0},
    };
    for (const Case &c : cases) {
        const std::string name = c.name;
        const Decoded d = detect_and_decode(pic_bmp_detect, fixture_bytes("bmp/" + name + ".bmp"),
                                            PIC_FORMAT_BMP, c.planes, c.width, c.height, false, name);
        // Whichever way the file stores its rows, expect_pixels below wants the top line first in
        // the planes; top_down just records the file's order.
        EXPECT_EQ(d.pic.top_down, c.top_down) << name;
        EXPECT_EQ(d.pic.data_offset, c.data_offset) << name;
        expect_pixels(d.pic, d.planes, exact_pnm(fixture_bytes("bmp/" + name + ".pnm")), name, c.tolerance);
    }
}

TEST(BmpDecode, TrueColourLinesAreTheFileRowsLastFirst)
{
    const Bytes file = fixture_bytes("bmp/ppmtobmp_24bit.bmp");
    const Decoded d = detect_and_decode(pic_bmp_detect, file, PIC_FORMAT_BMP, 24, 9, 3, false, "24");
    const Bytes &planes = d.planes;
    ASSERT_EQ(d.pic.plane_size, 3u * 48u);  // 9 pixels: one 16-pixel word column, 48-byte lines
    const size_t row = 28;                // 27 bytes padded
    for (int y = 0; y < 3; ++y)
        EXPECT_EQ(0, memcmp(planes.data() + y * 48, file.data() + 54 + (2 - y) * row, 27)) << y;
}

TEST(BmpDecode, EightBitIndicesAndPaletteTravelTogether)
{
    // Index 0 maps to plane value 255 and index 255 to 15, so 8-bit pixels are renumbered on their
    // way into the planes, and the palette has to be reordered to match.
    EXPECT_EQ(PIC_BMP_PLANE_OF_INDEX[0], 255);
    EXPECT_EQ(PIC_BMP_PLANE_OF_INDEX[6], 3);
    EXPECT_EQ(PIC_BMP_PLANE_OF_INDEX[255], 15);
    EXPECT_EQ(PIC_BMP_INDEX_OF_PLANE[255], 0);
    EXPECT_EQ(PIC_BMP_INDEX_OF_PLANE[15], 255);
    // Getting all 256 indices back proves that no two share a plane value, so the tables are exact
    // inverses and no colour is lost.
    for (int i = 0; i < 256; ++i)
        EXPECT_EQ(PIC_BMP_INDEX_OF_PLANE[PIC_BMP_PLANE_OF_INDEX[i]], i);

    const Bytes file = fixture_bytes("bmp/ppmtobmp_8bit.bmp");
    const Decoded d = detect_and_decode(pic_bmp_detect, file, PIC_FORMAT_BMP, 8, 10, 10, false, "8");
    const PictureInfo &pic = d.pic;
    const Bytes &planes = d.planes;
    // The bottom-left pixel is the first byte of the rows; its BMP index becomes R(index).
    const unsigned index = file[static_cast<size_t>(pic.data_offset)];
    // Decoded lines run top to bottom, so the bottom line is the tenth: it starts at 9 x 2 x 8 =
    // 144.
    const unsigned char *last_line = planes.data() + (pic.height - 1) * pic.line_bytes * 8;
    EXPECT_EQ(interleaved_pixel(last_line, 0, 8), PIC_BMP_PLANE_OF_INDEX[index]);
}

TEST(BmpDecode, OneBitSenseFollowsThePalette)
{
    // ppmtobmp writes black, white: a set BMP bit (white) is a clear plane bit.
    Bytes file = fixture_bytes("bmp/ppmtobmp_1bit.bmp");
    // The second pass works on the same file with its palette entries exchanged. The pixel bytes
    // stay as they were, so a change in the planes comes from the palette alone.
    for (int swapped = 0; swapped < 2; ++swapped) {
        if (swapped)  // white, black: BMP bits kept as they are
            for (int i = 0; i < 3; ++i)
                std::swap(file[54 + i], file[58 + i]);
        const Decoded d = detect_and_decode(pic_bmp_detect, file, PIC_FORMAT_BMP, 1, 13, 5, false, "1");
        // The picture is 13 pixels wide, so this byte holds eight real pixels and no padding bits.
        const unsigned char first_row_byte = file[62];  // bottom line, pixels 0-7
        const unsigned char line_byte = d.planes[static_cast<size_t>(4 * d.pic.line_bytes)];
        // The cast matters: ~ widens the byte to int, and without the cast the comparison would
        // see the high bits too.
        EXPECT_EQ(line_byte, swapped ? first_row_byte : static_cast<unsigned char>(~first_row_byte));
    }
}

// High-colour bitmaps are recognised, so that they are refused by name, but not read.
TEST(BmpDecode, HighColourIsRecognisedAndNotRead)
{
    const Bytes file = fixture_bytes("bmp/rgb555_uncompressed.bmp");
    PictureInfo pic;
    pic_init(&pic);
    ASSERT_EQ(pic_bmp_detect(&pic, file.data(), static_cast<int64_t>(file.size())), 1);
    EXPECT_EQ(pic.format, PIC_FORMAT_BMP);
    EXPECT_EQ(pic.planes, 16);
    // Detection succeeds and unsupported is set, so a caller has to look at both before it
    // decodes.
    EXPECT_EQ(pic.unsupported, 1);
    Bytes planes(3 * 16 * 2 * 16, 0);
    EXPECT_EQ(pic_bmp_decode(planes.data(), planes.size(), file.data(), static_cast<int64_t>(file.size()), &pic, 0), 0);
}

// Files recognised as bitmaps that no decoder reads: the record still describes them.
TEST(BmpDecode, RefusedVariantsKeepTheirDescription)
{
    captured.clear();
    MessageHook old = message_set_hook(capture_hook);
    struct Case {
        const char *name;
        int planes, compression, unsupported;
        int64_t data_offset;
        // Whether the decoder is expected to report the refusal. The check below works both ways:
        // the message must be there for RLE8 and absent for the others.
        bool message;
    };
    // Compression holds the header's own code: 1 is RLE8, 2 is RLE4 and 3 is bit fields. Only the
    // bit-field file is marked unsupported on detection; the others are turned down by
    // pic_bmp_decode itself.
    const Case cases[] = {
        {"bmp/convert_rle8.bmp", 8, 1, 0, 1078, true},
        {"bmp/convert_bmp_32bit.bmp", 32, 3, 1, 138, false},
        {"bmp/rle4_delta.bmp", 4, 2, 0, 118, false},
        {"bmp/rle4_no_end.bmp", 4, 2, 0, 118, false},
    };
    for (const Case &c : cases) {
        const Bytes file = fixture_bytes(c.name);
        PictureInfo pic;
        pic_init(&pic);
        ASSERT_EQ(pic_bmp_detect(&pic, file.data(), static_cast<int64_t>(file.size())), 1) << c.name;
        EXPECT_EQ(pic.format, PIC_FORMAT_BMP) << c.name;
        EXPECT_EQ(pic.planes, c.planes) << c.name;
        EXPECT_EQ(pic.compression, c.compression) << c.name;
        EXPECT_EQ(pic.unsupported, c.unsupported) << c.name;
        EXPECT_EQ(pic.data_offset, c.data_offset) << c.name;
        // A packed bitmap keeps the header's image size.
        EXPECT_EQ(pic.data_size, file[34] | file[35] << 8 | file[36] << 16) << c.name;
        // Drops whatever detection may have said, so the check below concerns the decoder's
        // message.
        captured.clear();
        // One byte more than the planes need, so the refusal cannot be put down to a short
        // destination.
        Bytes planes(pic.plane_size + 1, 0xEE);
        EXPECT_EQ(pic_bmp_decode(planes.data(), planes.size(), file.data(),
                                 static_cast<int64_t>(file.size()), &pic, 0), 0) << c.name;
        EXPECT_EQ(captured.find("NYI: BMP RLE8 compression") != std::string::npos, c.message)
            << c.name << ": " << captured;
    }
    // The palette of the RLE8 bitmap is read, in BMP order.
    const Bytes file = fixture_bytes("bmp/convert_rle8.bmp");
    PictureInfo pic;
    pic_init(&pic);
    ASSERT_EQ(pic_bmp_detect(&pic, file.data(), static_cast<int64_t>(file.size())), 1);
    // File entries are four bytes in the order blue, green, red, unused. Entry 1 starts at 58, so
    // its red is byte 60.
    for (int i = 0; i < 256; ++i)
        ASSERT_EQ((Rgb{pic.palette[i][0], pic.palette[i][1], pic.palette[i][2]}),
                  (Rgb{file[54 + 4 * i + 2], file[54 + 4 * i + 1], file[54 + 4 * i]})) << i;
    message_set_hook(old);
}

// Writes v low byte first, as bitmap headers store numbers: 40000 becomes 40 9C 00 00. The four
// bytes must already exist in b.
void put32(Bytes &b, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[at + i] = static_cast<unsigned char>(v >> (8 * i));
}

// Files the detector leaves alone, and files it takes whose rows the decoder refuses.
TEST(BmpDetect, RefusesWhatDoesNotFit)
{
    struct Case {
        const char *what;
        const char *name;
        size_t cut;        // keep this many bytes, 0 all
        size_t at;         // patch a 32-bit field here, 0 none
        uint32_t value;
        int detected;      // 0 refused, 1 recognised but its rows refused
    };
    // Cut to 16 bits, 40000 would turn into -25536, a plausible top-down height. The 9 x 3 file of
    // 24 bits ends at 54 + 3 x 28 = 138, so 137 bytes lose the last byte of its rows. Patches go
    // to header fields: 10 is the data offset, 14 the info header's size, 18 the width, 22 the
    // height and 46 the number of colours.
    const Case cases[] = {
        {"height 40000 is not a top-down 25536", "bmp/height_40000.bmp", 0, 0, 0, 0},
        {"height -40000", "bmp/height_40000.bmp", 0, 22, static_cast<uint32_t>(-40000), 0},
        {"width 0", "bmp/ppmtobmp_4bit.bmp", 0, 18, 0, 0},
        {"width 32768", "bmp/ppmtobmp_24bit.bmp", 0, 18, 32768, 0},
        {"17 colours of 4 bits", "bmp/ppmtobmp_4bit.bmp", 0, 46, 17, 0},
        {"an unknown info header size", "bmp/ppmtobmp_4bit.bmp", 0, 14, 41, 0},
        {"an info header past the end", "bmp/ppmtobmp_24bit.bmp", 53, 0, 0, 0},
        {"a palette past the end", "bmp/ppmtobmp_8bit.bmp", 300, 0, 0, 0},
        {"rows past the end", "bmp/ppmtobmp_24bit.bmp", 137, 0, 0, 1},
        {"a data offset past the end", "bmp/ppmtobmp_4bit.bmp", 0, 10, 5000, 1},
        {"RLE4 data cut short", "bmp/rle4_runs_literals.bmp", 138, 0, 0, 1},
        {"a literal without its bytes", "bmp/rle4_runs_literals.bmp", 127, 0, 0, 1},
    };
    for (const Case &c : cases) {
        Bytes file = fixture_bytes(c.name);
        // Zero means leave alone for both cut and at, so a case can shorten the file, patch it, or
        // use it as it stands.
        if (c.cut)
            file.resize(c.cut);
        if (c.at)
            put32(file, c.at, c.value);
        PictureInfo pic, fresh;
        pic_init(&pic);
        pic_init(&fresh);
        EXPECT_EQ(pic_bmp_detect(&pic, file.data(), static_cast<int64_t>(file.size())), c.detected)
            << c.what;
        if (!c.detected) {
            // A refused record must still equal a fresh one. It also has no sizes to allocate
            // planes from, so the case ends here.
            EXPECT_EQ(0, memcmp(&pic, &fresh, sizeof pic)) << c.what << ": record changed";
            continue;
        }
        // The destination has its full size, so the rows are what the decoder must object to.
        Bytes planes(pic.plane_size);
        EXPECT_EQ(pic_bmp_decode(planes.data(), planes.size(), file.data(),
                                 static_cast<int64_t>(file.size()), &pic, 0), 0) << c.what;
    }
}

TEST(BmpDetect, FourBitWithoutAColourCountReadsSixteenEntries)
{
    Bytes file = fixture_bytes("bmp/ppmtobmp_4bit.bmp");
    // A count of 0 in the header stands for all the colours the depth allows. The last of sixteen
    // entries lies at 54 + 15 x 4 = 114, and its blue byte comes first.
    put32(file, 46, 0);
    PictureInfo pic;
    pic_init(&pic);
    ASSERT_EQ(pic_bmp_detect(&pic, file.data(), static_cast<int64_t>(file.size())), 1);
    EXPECT_EQ((Rgb{pic.palette[15][0], pic.palette[15][1], pic.palette[15][2]}),
              (Rgb{file[54 + 60 + 2], file[54 + 60 + 1], file[54 + 60]}));
}

TEST(BmpDecode, RefusesADestinationTooSmall)
{
    const Bytes file = fixture_bytes("bmp/ppmtobmp_4bit.bmp");
    PictureInfo pic;
    pic_init(&pic);
    ASSERT_EQ(pic_bmp_detect(&pic, file.data(), static_cast<int64_t>(file.size())), 1);
    // One byte short is enough to be refused.
    Bytes planes(pic.plane_size - 1);
    EXPECT_EQ(pic_bmp_decode(planes.data(), planes.size(), file.data(),
                             static_cast<int64_t>(file.size()), &pic, 0), 0);
    // A mask plane needs room too.
    planes.resize(pic.plane_size);
    // The same buffer would now do without a mask; the last argument asks for one, which takes
    // line_bytes x height bytes more.
    EXPECT_EQ(pic_bmp_decode(planes.data(), planes.size(), file.data(),
                             static_cast<int64_t>(file.size()), &pic, 1), 0);
}

// ---- writing ----

// A picture of every depth the writer holds, filled with a pattern of its values.
struct Written {
    // The record and planes are the source picture, which the reader tests compare against. The
    // file stays empty if its header could not be written.
    PictureInfo pic;
    Bytes planes;
    Bytes file;
};

Written write_bmp(int planes, int width, int height)
{
    Written w;
    pic_init(&w.pic);
    w.pic.planes = static_cast<int16_t>(planes);
    w.pic.width = static_cast<int16_t>(width);
    w.pic.height = static_cast<int16_t>(height);
    // Depth and size must be set first: line_bytes and plane_size, used below for the buffer and
    // the line step, come from them.
    pic_calc_sizes(&w.pic);
    pic_default_palette(w.pic.palette, planes);
    w.planes.assign(w.pic.plane_size, 0);
    const size_t stride = static_cast<size_t>(w.pic.line_bytes) * planes;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            unsigned char *line = w.planes.data() + y * stride;
            // Up to 8 planes a pixel's bits are spread over the planes; above that its bytes lie
            // side by side. The pattern is cut to the depth: with 4 planes, pixel (3, 2) gets 21 +
            // 6 = 27, masked to 11.
            if (planes <= 8)
                set_interleaved_pixel(line, x, planes, static_cast<unsigned>(x * 7 + y * 3) & ((1u << planes) - 1));
            else
                // The fourth byte of 32 bits stays 0: ImageMagick reads it as alpha.
                for (int c = 0; c < 3; ++c)
                    line[x * (planes / 8) + c] = static_cast<unsigned char>(x * 31 + y * 17 + c * 70);
        }
    unsigned char *buffer = nullptr;
    // At 8 planes the two tables go together: one reorders the palette, its inverse renumbers the
    // pixels. Passing just one of them would give pixels the colour of another entry.
    const unsigned char *palette_map = planes == 8 ? PIC_BMP_PLANE_OF_INDEX : nullptr;
    const unsigned char *pixel_map = planes == 8 ? PIC_BMP_INDEX_OF_PLANE : nullptr;
    // A null buffer with size 0 asks the writer to allocate, and the memory then belongs to this
    // function. The call also sets data_size in the record.
    const int64_t header = pic_bmp_write_header(&buffer, 0, &w.pic, palette_map);
    EXPECT_GT(header, 0) << planes;
    if (header <= 0)
        return w;
    // data_size is valid only after the header is written. For 21 x 6 at 4 planes a row is 11
    // bytes padded to 12, so the total is 118 + 72 = 190.
    const size_t total = static_cast<size_t>(header) + w.pic.data_size;
    const int64_t data = pic_bmp_encode(buffer, total, w.planes.data(), w.planes.size(), &w.pic, 1,
                                        pixel_map);
    EXPECT_EQ(static_cast<uint64_t>(data), w.pic.data_size) << planes;
    // Copied before the free, so the result owns its bytes and the caller has nothing to release.
    w.file.assign(buffer, buffer + total);
    free(buffer);
    return w;
}

TEST(BmpWrite, EveryDepthReadsBackWithItsPixels)
{
    // A width of 21 is no multiple of 8, 16 or 32, so rows end in a part-filled byte or word and
    // the padding is put to the test.
    for (int planes : {1, 4, 8, 24, 32}) {
        const Written w = write_bmp(planes, 21, 6);
        ASSERT_FALSE(w.file.empty()) << planes;
        // Our own reader.
        PictureInfo pic;
        // Read into a new record, so sizes and palette have to come from the file and not from the
        // writer's record.
        pic_init(&pic);
        ASSERT_EQ(pic_bmp_detect(&pic, w.file.data(), static_cast<int64_t>(w.file.size())), 1);
        EXPECT_EQ(pic.planes, planes);
        Bytes planes_back(pic.plane_size);
        ASSERT_EQ(pic_bmp_decode(planes_back.data(), planes_back.size(), w.file.data(),
                                 static_cast<int64_t>(w.file.size()), &pic, 0), 1);
        // Colours are compared, not plane bytes or palettes, since a palette may return in another
        // arrangement and still show the same picture.
        for (int y = 0; y < 6; ++y)
            for (int x = 0; x < 21; ++x)
                ASSERT_EQ(colour_of(pic, planes_back, x, y), colour_of(w.pic, w.planes, x, y))
                    << planes << " planes, pixel " << x << "," << y;
        // Other tools: the same colours.
        const std::string dir = test_temp_dir();
        write_file(dir + "/w.bmp", std::string(w.file.begin(), w.file.end()));
        const std::vector<std::vector<std::string>> readers = {
            {"bmptopnm", dir + "/w.bmp"},
            {"convert", dir + "/w.bmp", "ppm:-"},
        };
        for (const auto &reader : readers) {
            // A tool that is not installed is passed over, so on such a machine the round trip
            // above is the check that remains.
            if (!external_tool_installed(reader[0].c_str()))
                continue;
            ASSERT_EQ(external_tool_run(reader, dir + "/out.pnm"), 0) << reader[0] << " " << planes;
            const Pnm other = exact_pnm(read_bytes(dir + "/out.pnm"));
            // Compared with the planes that were written, not with those read back, so a mistake
            // shared by our writer and reader is still caught.
            expect_pixels(w.pic, w.planes, other, reader[0] + " of " + std::to_string(planes) + " planes");
        }
    }
}

TEST(BmpWrite, HeaderSizesAndRefusedDepths)
{
    PictureInfo pic;
    pic_init(&pic);
    pic.planes = 4;
    pic_set_standard_size(&pic);  // 320 x 200
    unsigned char *buffer = nullptr;
    // 14 + 40 + 16 x 4 = 118: file header, info header and sixteen palette entries.
    ASSERT_EQ(pic_bmp_write_header(&buffer, 0, &pic, nullptr), 118);
    // 320 pixels of 4 bits are 160 bytes, already a multiple of four, so the rows need no padding.
    EXPECT_EQ(pic.data_size, 200u * 160u);
    EXPECT_EQ(pic.data_offset, 118);
    EXPECT_EQ(pic.top_down, 0);
    EXPECT_EQ(buffer[10], 118);
    EXPECT_EQ(buffer[22] | buffer[23] << 8, 200);  // positive height: bottom line first
    free(buffer);

    // A caller's buffer must hold the header, and the rows behind it.
    unsigned char small[100];
    // A pointer that is not null, passed with its size, makes the writer use the caller's memory.
    // 100 bytes cannot hold the 118 of the header.
    unsigned char *given = small;
    EXPECT_EQ(pic_bmp_write_header(&given, sizeof small, &pic, nullptr), 0);
    Bytes rows(pic.plane_size);
    unsigned char header[118];
    given = header;
    ASSERT_EQ(pic_bmp_write_header(&given, sizeof header, &pic, nullptr), 118);
    // The buffer fits the header exactly and has no room for rows, so the encoder must refuse and
    // not write past its end.
    EXPECT_EQ(pic_bmp_encode(header, sizeof header, rows.data(), rows.size(), &pic, 1, nullptr), 0);

    for (int planes : {0, 2, 3, 15, 16}) {
        pic.planes = static_cast<int16_t>(planes);
        // Set back to null on each turn: that is how allocation is asked for, and it lets the
        // check after the call show that a refusal left nothing to free.
        buffer = nullptr;
        EXPECT_EQ(pic_bmp_write_header(&buffer, 0, &pic, nullptr), 0) << planes;
        EXPECT_EQ(buffer, nullptr) << planes;
    }
}

// ---- icons ----

TEST(IcoDecode, ReadsWhatPpmtowiniconWrites)
{
    struct Case {
        const char *name;
        int planes;
    };
    const Case cases[] = {
        {"ppmtowinicon_1bit", 1},      {"ppmtowinicon_1bit_mask", 1}, {"ppmtowinicon_4bit", 4},
        {"ppmtowinicon_4bit_mask", 4}, {"ppmtowinicon_8bit", 8},      {"convert_32bit", 32},
    };
    for (const Case &c : cases) {
        const std::string name = c.name;
        const Decoded d = detect_and_decode(pic_ico_detect, fixture_bytes("ico/" + name + ".ico"),
                                            PIC_FORMAT_ICO, c.planes, 16, 16, true, name);
        const PictureInfo &pic = d.pic;
        const Bytes &planes = d.planes;
        const Pnm expected = exact_pnm(fixture_bytes("ico/" + name + ".pam"));
        // The mask lies behind the picture's planes as a single plane of line_bytes per line; a
        // set bit means opaque.
        const unsigned char *opaque_plane = planes.data() + pic.plane_size;
        int wrong = 0;
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x) {
                const bool opaque = opaque_plane[y * pic.line_bytes + x / 8] >> (7 - x % 8) & 1;
                // The fourth sample of the PAM picture is its opacity, where 0 is transparent.
                wrong += opaque != (expected.at(x, y, 3) != 0);
                // Colours are compared where the pixel is opaque. Behind the mask a 4-plane icon
                // must hold index 15, while the other depths are not checked there.
                if (opaque)
                    wrong += !(colour_of(pic, planes, x, y) == expected_colour(expected, x, y));
                else if (pic.planes == 4)
                    wrong += interleaved_pixel(planes.data() + y * pic.line_bytes * 4, x, 4) != 15;
            }
        EXPECT_EQ(wrong, 0) << name;
    }
}

TEST(IcoDetect, RecognisesAndRefuses)
{
    const Bytes png = fixture_bytes("ico/png_inside.ico");
    PictureInfo pic;
    pic_init(&pic);
    // A PNG image inside an icon is taken as an icon and marked unsupported, and the decoder then
    // refuses it even with a buffer of the right size.
    ASSERT_EQ(pic_ico_detect(&pic, png.data(), static_cast<int64_t>(png.size())), 1);
    EXPECT_EQ(pic.format, PIC_FORMAT_ICO);
    EXPECT_EQ(pic.unsupported, 1);
    Bytes planes(decoded_size(pic, true));
    EXPECT_EQ(pic_ico_decode(planes.data(), planes.size(), png.data(),
                             static_cast<int64_t>(png.size()), &pic, 1), 0);

    struct Case {
        const char *what;
        size_t cut, at;
        unsigned char value;
    };
    // Patches of a single byte of the 4-bit icon (image at 22, palette at 62).
    const Case cases[] = {
        {"a bitmap, not an icon", 0, 0, 'B'},
        {"type 3", 0, 2, 3},
        {"no image", 0, 4, 0},
        {"32 images", 0, 4, 32},
        {"a colour count of 4", 0, 8, 4},
        {"an image offset of 21", 0, 18, 21},
        {"a mask past the end", 317, 0, 0},
        {"17 colours used", 0, 22 + 32, 17},
        {"bit count 2", 0, 22 + 14, 2},
    };
    for (const Case &c : cases) {
        Bytes file = fixture_bytes("ico/ppmtowinicon_4bit.ico");
        if (c.cut)
            file.resize(c.cut);
        // Here cut tells the two kinds of case apart, not at, because byte 0 is a real place to
        // patch: the first case puts 'B' there.
        if (c.cut == 0)
            file[c.at] = c.value;
        pic_init(&pic);
        EXPECT_EQ(pic_ico_detect(&pic, file.data(), static_cast<int64_t>(file.size())), 0) << c.what;
    }
    // An 8-colour icon of 4 bits that leaves its colour count to the bit count still stores
    // sixteen palette entries: its rows start behind them.
    Bytes eight = fixture_bytes("ico/ppmtowinicon_4bit.ico");
    eight[8] = 8;
    // Clears the info header's colour count, so that the directory's 8 and the depth's 16
    // disagree. The rows must start at 22 + 40 + 64 = 126, not at 94.
    put32(eight, 22 + 32, 0);
    pic_init(&pic);
    ASSERT_EQ(pic_ico_detect(&pic, eight.data(), static_cast<int64_t>(eight.size())), 1);
    EXPECT_EQ(pic.data_offset, 22 + 40 + 16 * 4);
    // Packed icons are recognised but not read.
    Bytes packed = fixture_bytes("ico/ppmtowinicon_4bit.ico");
    // The low byte of the info header's compression field; 2 is RLE4.
    packed[22 + 16] = 2;
    pic_init(&pic);
    ASSERT_EQ(pic_ico_detect(&pic, packed.data(), static_cast<int64_t>(packed.size())), 1);
    EXPECT_EQ(pic.unsupported, 1);
}

TEST(IcoWrite, ReadsBackWithItsMask)
{
    for (int planes : {1, 4, 8}) {
        const int width = 16, height = 16;
        PictureInfo pic;
        pic_init(&pic);
        pic.planes = static_cast<int16_t>(planes);
        pic.width = width;
        pic.height = height;
        pic_calc_sizes(&pic);
        pic_default_palette(pic.palette, planes);
        Bytes image(pic.plane_size);
        // One plane for the whole mask: 2 bytes a line over 16 lines.
        Bytes mask(static_cast<size_t>(pic.line_bytes) * height);
        const size_t stride = static_cast<size_t>(pic.line_bytes) * planes;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                set_interleaved_pixel(image.data() + y * stride, x, planes,
                                static_cast<unsigned>(x + 5 * y) & ((1u << planes) - 1));
                // Leaves diagonals transparent: (0, 0) and (4, 1) are clear, (1, 0) is opaque. The
                // same rule is worked out again when the icon is read back.
                if ((x + y) % 5 != 0)
                    set_interleaved_pixel(mask.data() + y * pic.line_bytes, x, 1, 1);
            }
        unsigned char *buffer = nullptr;
        const unsigned char *palette_map = planes == 8 ? PIC_BMP_PLANE_OF_INDEX : nullptr;
        const unsigned char *pixel_map = planes == 8 ? PIC_BMP_INDEX_OF_PLANE : nullptr;
        const int64_t header = pic_ico_write_header(&buffer, 0, &pic, palette_map);
        // 62 is the 22 bytes of the directory plus the 40-byte info header; the palette adds four
        // per colour, so 4 planes give 126 and 8 give 1086.
        ASSERT_EQ(header, 62 + 4 * (1 << planes)) << planes;
        const size_t total = static_cast<size_t>(header) + pic.data_size;
        ASSERT_EQ(static_cast<uint64_t>(pic_ico_encode(buffer, total, image.data(), image.size(),
                                                       mask.data(), mask.size(), &pic, pixel_map)),
                  pic.data_size);
        const Bytes file(buffer, buffer + total);
        free(buffer);

        PictureInfo back;
        pic_init(&back);
        ASSERT_EQ(pic_ico_detect(&back, file.data(), static_cast<int64_t>(file.size())), 1) << planes;
        // The info header inside an icon counts picture and mask together, 32 lines here, so the
        // detector has to halve it to get 16.
        EXPECT_EQ(back.height, height);
        Bytes decoded(decoded_size(back, true));
        ASSERT_EQ(pic_ico_decode(decoded.data(), decoded.size(), file.data(),
                                 static_cast<int64_t>(file.size()), &back, 1), 1);
        const std::string dir = test_temp_dir();
        write_file(dir + "/w.ico", std::string(file.begin(), file.end()));
        // The outside reader is optional. If it is missing or fails, theirs stays empty, and the
        // tests on other below keep it from being indexed.
        const bool other = external_tool_installed("winicontopam") &&
                           external_tool_run({"winicontopam", dir + "/w.ico"}, dir + "/w.pam") == 0;
        const Pnm theirs = other ? exact_pnm(read_bytes(dir + "/w.pam")) : Pnm{};
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                const bool opaque = (x + y) % 5 != 0;
                // The mask is looked up with the writer's sizes, which fit the decoded buffer
                // because both records have the same size and depth.
                EXPECT_EQ(decoded[pic.plane_size + y * pic.line_bytes + x / 8] >> (7 - x % 8) & 1,
                          opaque ? 1 : 0) << planes << ": " << x << "," << y;
                // Transparent pixels need no particular colour here, so just their mask bit is
                // checked.
                if (!opaque)
                    continue;
                EXPECT_EQ(colour_of(back, decoded, x, y), colour_of(pic, image, x, y))
                    << planes << ": " << x << "," << y;
                if (other) {
                    EXPECT_EQ(theirs.at(x, y, 3) != 0, opaque) << planes << ": " << x << "," << y;
                    EXPECT_EQ(expected_colour(theirs, x, y), colour_of(pic, image, x, y))
                        << "winicontopam, " << planes << ": " << x << "," << y;
                }
            }
    }
    // Sizes an icon directory cannot hold.
    PictureInfo pic;
    pic_init(&pic);
    pic.planes = 4;
    // The directory has one byte for the width, with 0 standing for 256, so 257 cannot be stored.
    // The refusal must leave the buffer null.
    pic.width = 257;
    pic.height = 16;
    pic_calc_sizes(&pic);
    unsigned char *buffer = nullptr;
    EXPECT_EQ(pic_ico_write_header(&buffer, 0, &pic, nullptr), 0);
    EXPECT_EQ(buffer, nullptr);
}

}  // namespace
