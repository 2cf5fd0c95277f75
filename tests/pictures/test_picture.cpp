// The picture record's defaults and sizes, the default palette and the two planar layouts.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "pictures/picture.h"

namespace {

// Copies the three components into a vector, because arrays would decay to pointers and a
// comparison would test addresses instead of colours.
std::vector<int> rgb(const unsigned char entry[3]) { return {entry[0], entry[1], entry[2]}; }

}  // namespace

TEST(Picture, InitDescribesAMonochromeScreen)
{
    PictureInfo pic;
    // The record starts as garbage, so a field that pic_init fails to set shows up as a wrong
    // value instead of passing by chance as zero.
    memset(&pic, 0xAB, sizeof pic);
    pic_init(&pic);
    EXPECT_EQ(pic.planes, 1);
    EXPECT_EQ(pic.width, 640);
    EXPECT_EQ(pic.height, 400);
    EXPECT_EQ(pic.line_bytes, 80);
    // 640 pixels are 80 bytes or 40 words a line, and 80 * 400 lines give 32000 bytes for the one
    // plane.
    EXPECT_EQ(pic.plane_size, 32000u);
    EXPECT_EQ(pic.detected_planes, 1);
    EXPECT_EQ(pic.detected_width, 640);
    EXPECT_EQ(pic.detected_height, 400);
    EXPECT_EQ(pic.mfdb.words_per_line, 40);
    EXPECT_EQ(pic.pattern_length, 2);
    EXPECT_EQ(pic.top_down, 1);
    EXPECT_EQ(pic.transparent, -1);
    EXPECT_EQ(pic.data, nullptr);
    EXPECT_EQ(pic.name, nullptr);
    EXPECT_EQ(pic.format, 0);
    EXPECT_EQ(rgb(pic.palette[0]), (std::vector<int>{255, 255, 255}));
    EXPECT_EQ(rgb(pic.palette[1]), (std::vector<int>{0, 0, 0}));
    // One plane uses only entries 0 and 1, yet the entry after them is black as well and not left
    // at the 0xAB fill.
    EXPECT_EQ(rgb(pic.palette[2]), (std::vector<int>{0, 0, 0}));
}

TEST(Picture, DefaultPaletteByDepth)
{
    struct Case {
        int planes;
        int entry;
        std::vector<int> colour;
    };
    // The last entry of each indexed depth is black, so index 3, 15 or 255 depends on the depth.
    // With eight planes a grey ramp falls from 253 at entry 16 to 0 at entry 31, and colour blocks
    // begin at 32, 122, 188 and 230. 24 planes give the same entry 254 as eight.
    const std::vector<Case> cases = {
        {1, 0, {255, 255, 255}}, {1, 1, {0, 0, 0}},
        {2, 1, {255, 0, 0}},     {2, 2, {0, 255, 0}},     {2, 3, {0, 0, 0}},
        {4, 7, {204, 204, 204}}, {4, 14, {0, 136, 136}},  {4, 15, {0, 0, 0}},
        {8, 15, {0, 0, 0}},      {8, 16, {253, 253, 253}}, {8, 23, {135, 135, 135}},
        {8, 31, {0, 0, 0}},      {8, 32, {253, 0, 0}},     {8, 47, {253, 0, 253}},
        {8, 121, {253, 16, 0}},  {8, 122, {185, 0, 0}},    {8, 187, {185, 16, 0}},
        {8, 188, {118, 0, 0}},   {8, 229, {118, 16, 0}},   {8, 230, {67, 0, 0}},
        {8, 253, {67, 16, 0}},   {8, 254, {253, 253, 253}}, {8, 255, {0, 0, 0}},
        {24, 254, {253, 253, 253}},
    };
    for (const Case &c : cases) {
        unsigned char palette[PIC_PALETTE_SIZE][3];
        memset(palette, 0x55, sizeof palette);
        pic_default_palette(palette, c.planes);
        EXPECT_EQ(rgb(palette[c.entry]), c.colour) << c.planes << " planes, entry " << c.entry;
    }
    // Only the entries of the depth are touched.
    unsigned char palette[PIC_PALETTE_SIZE][3];
    memset(palette, 0x55, sizeof palette);
    pic_default_palette(palette, 4);
    EXPECT_EQ(rgb(palette[16]), (std::vector<int>{0x55, 0x55, 0x55}));
}

TEST(Picture, StandardSizesAndDepthsTheCodecsHandle)
{
    struct Case {
        int planes, format;
        int normalised, width, height;
    };
    // Odd depths move to one the codecs use: 3 becomes 4, 5 and 12 become 8, 15 becomes 16. Two
    // planes become four unless the format is one of the medium resolution ones, which stay at two
    // and 640 by 200.
    const std::vector<Case> cases = {
        {1, 0, 1, 640, 400},  {2, 0, 4, 320, 200},  {2, PIC_FORMAT_DEGAS_MEDIUM, 2, 640, 200},
        {2, PIC_FORMAT_IMAGIC_MEDIUM, 2, 640, 200}, {3, 0, 4, 320, 200}, {4, 0, 4, 320, 200},
        {5, 0, 8, 640, 480},  {8, 0, 8, 640, 480},  {15, 0, 16, 640, 400}, {16, 0, 16, 640, 400},
        {24, 0, 24, 640, 400}, {32, 0, 32, 640, 400}, {12, 0, 8, 640, 480},
    };
    for (const Case &c : cases) {
        PictureInfo pic;
        pic_init(&pic);
        pic.planes = static_cast<int16_t>(c.planes);
        pic.format = c.format;
        // The depth must be settled first, because the standard size is chosen from it: three
        // planes get 320 by 200 only as four.
        pic_normalise_planes(&pic);
        EXPECT_EQ(pic.planes, c.normalised) << c.planes;
        pic_set_standard_size(&pic);
        EXPECT_EQ(pic.width, c.width) << c.planes;
        EXPECT_EQ(pic.height, c.height) << c.planes;
        EXPECT_EQ(pic.detected_planes, pic.planes);
        // Lines are rounded up to whole 16-bit words. For four planes that is 200 * 40 * 4 = 32000
        // bytes.
        EXPECT_EQ(pic.plane_size, uint64_t(c.height) * ((c.width + 15) / 16 * 2) * pic.planes);
    }
}

TEST(Picture, SizesAreSixtyFourBit)
{
    PictureInfo pic;
    pic_init(&pic);
    pic.planes = 32;
    pic.width = PIC_MAX_DIMENSION;
    pic.height = PIC_MAX_DIMENSION;
    pic_calc_sizes(&pic);
    EXPECT_EQ(pic.line_bytes, 4096);
    // 32767 pixels round up to 2048 words or 4096 bytes a line. The product is 4294836224, more
    // than a signed 32-bit integer can hold, so the arithmetic must be done in a wider type.
    EXPECT_EQ(pic.plane_size, 32767ull * 4096 * 32);
    EXPECT_EQ(pic_line_stride(&pic, 3), 3 * 4096);
}

TEST(Picture, PlaneLayoutsAreEachOthersInverse)
{
    for (int planes : {1, 2, 4, 8}) {
        PictureInfo pic;
        pic_init(&pic);
        pic.planes = static_cast<int16_t>(planes);
        pic.width = 40;  // three words a line, the last padded
        pic.height = 3;
        pic_calc_sizes(&pic);
        std::vector<unsigned char> standard(pic.plane_size), interleaved(pic.plane_size, 0),
            back(pic.plane_size, 0);
        // At most 8 * 18 = 144 bytes are filled, and i * 7 + 1 does not repeat within 256 steps.
        // Every byte is therefore distinct, and a misplaced one is noticed.
        for (size_t i = 0; i < standard.size(); ++i)
            standard[i] = static_cast<unsigned char>(i * 7 + 1);
        pic_planes_to_interleaved(interleaved.data(), standard.data(), &pic);
        if (planes > 1) {
            // Line 1, word 2: the words of planes 0 and 1 follow each other.
            const size_t group = (1 * 3 + 2) * planes * 2;
            EXPECT_EQ(interleaved[group], standard[1 * 6 + 4]) << planes;
            EXPECT_EQ(interleaved[group + 2], standard[18 + 1 * 6 + 4]) << planes;
        } else {
            EXPECT_EQ(interleaved, standard);
        }
        pic_interleaved_to_planes(back.data(), interleaved.data(), pic.width, pic.height, planes);
        EXPECT_EQ(back, standard) << planes;
    }
    // Three planes are no layout of the codecs: nothing is written.
    PictureInfo pic;
    pic_init(&pic);
    pic.planes = 3;
    pic.width = 16;
    pic.height = 1;
    pic_calc_sizes(&pic);
    // One line of 16 pixels in three planes takes 6 bytes. The source is all 1, so any copying in
    // either direction would show in the zeroed destination.
    std::vector<unsigned char> source(6, 1), destination(6, 0);
    pic_planes_to_interleaved(destination.data(), source.data(), &pic);
    pic_interleaved_to_planes(destination.data(), source.data(), 16, 1, 3);
    EXPECT_EQ(destination, std::vector<unsigned char>(6, 0));
}
