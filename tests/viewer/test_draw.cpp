// The drawing layer on a canvas: the sine table, patterns, line styles, boxes, rounded boxes,
// arrow heads and picture blits, checked pixel by pixel.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/gui/canvas.h"
#include "viewer/bitmaps.h"
#include "viewer/draw.h"

namespace {

constexpr uint32_t INK = 0x123456;

struct Blank {
    Canvas *c;
    Blank(int w, int h) : c(canvas_new(w, h)) {}
    ~Blank() { canvas_free(c); }
    bool ink(int x, int y) const { return canvas_get_pixel(c, x, y) == INK; }
    int count() const
    {
        int n = 0;
        for (int y = 0; y < canvas_height(c); ++y)
            for (int x = 0; x < canvas_width(c); ++x)
                n += ink(x, y);
        return n;
    }
};

TEST(DrawSine, FollowsTheTableWithItsInterpolation)
{
    const struct {
        unsigned angle;
        int expected;
    } cases[] = {
        {0, 0}, {300, 16383}, {2100, -16383}, {3600, 0}, {900, 32767}, {2700, -32767}, {30, 1715}, {35, 2000},
        {1800, 0}, {1500, 16383},
    };
    for (const auto &c : cases)
        EXPECT_EQ(W_Sin(c.angle), c.expected) << c.angle;
}

TEST(DrawPatterns, TileAsTheirRowsSayFromTheCanvasOrigin)
{
    for (int n = 0; n < DRAW_PATTERN_COUNT; ++n) {
        Blank b(40, 40);
        W_Fill(b.c, {3, 5, 32, 32}, n, INK);
        const CanvasPattern *p = draw_pattern(n);
        for (int y = 5; y < 37; ++y)
            for (int x = 3; x < 35; ++x) {
                const bool set = n == 8 || (n != 0 && ((p->rows[y % 16] >> (15 - x % 16)) & 1));
                ASSERT_EQ(canvas_get_pixel(b.c, x, y), set ? INK : DRAW_WHITE) << n << " at " << x << "," << y;
            }
        // Nothing outside the rectangle.
        EXPECT_EQ(canvas_get_pixel(b.c, 2, 5), DRAW_WHITE);
        EXPECT_EQ(canvas_get_pixel(b.c, 35, 36), DRAW_WHITE);
    }
    // The rows repeat with their period: pattern 1 is 0000 2222 0000 8888.
    EXPECT_EQ(draw_pattern(1)->rows[5], 0x2222);
    EXPECT_EQ(draw_pattern(1)->rows[7], 0x8888);
    EXPECT_EQ(draw_pattern(35)->rows[0], 0xFFFF);
    EXPECT_EQ(draw_pattern(35)->rows[1], 0x0000);
    EXPECT_EQ(draw_pattern(37), nullptr);
}

TEST(DrawLines, StylesRunTheirMaskAcrossSegments)
{
    {
        // Style 3 (dotted) on a 20-pixel line sets 0-2, 8-10 and 16-18.
        Blank b(30, 3);
        const CanvasPoint line[2] = {{0, 1}, {20, 1}};
        W_Polyline(b.c, line, 2, 3, INK);
        std::string row;
        for (int x = 0; x < 21; ++x)
            row += b.ink(x, 1) ? '#' : '.';
        EXPECT_EQ(row, "###.....###.....###..");
    }
    {
        // The mask carries on round a corner: 5 pixels across, then on down.
        Blank b(10, 10);
        const CanvasPoint corner[3] = {{0, 0}, {5, 0}, {5, 5}};
        W_Polyline(b.c, corner, 3, 3, INK);
        EXPECT_TRUE(b.ink(2, 0));
        EXPECT_FALSE(b.ink(3, 0));
        EXPECT_FALSE(b.ink(5, 2));  // pixels 5..7 of the mask are clear
        EXPECT_TRUE(b.ink(5, 3));   // pixel 8 is set again
    }
    {
        // Solid lines end on their last point; style 0 draws nothing.
        Blank b(10, 3);
        const CanvasPoint line[2] = {{1, 1}, {6, 1}};
        W_Polyline(b.c, line, 2, 1, INK);
        EXPECT_TRUE(b.ink(6, 1));
        EXPECT_EQ(b.count(), 6);
        Blank none(10, 3);
        W_Polyline(none.c, line, 2, 0, INK);
        EXPECT_EQ(none.count(), 0);
    }
}

TEST(DrawBoxes, OutlinesAndRoundedCorners)
{
    {
        Blank b(12, 12);
        W_Box(b.c, {1, 1, 10, 5}, 1, INK);
        EXPECT_TRUE(b.ink(1, 1));
        EXPECT_TRUE(b.ink(10, 5));
        EXPECT_FALSE(b.ink(11, 5));
        EXPECT_FALSE(b.ink(5, 3));
        EXPECT_EQ(b.count(), 2 * 10 + 2 * 3);
    }
    {
        // 100 x 100: corner radii 10; the corner itself stays empty, the straight edge starts
        // where the radius ends.
        Blank b(110, 110);
        W_RBox(b.c, {2, 2, 100, 100}, 0, INK);
        EXPECT_FALSE(b.ink(2, 2));
        EXPECT_TRUE(b.ink(12, 2));
        EXPECT_TRUE(b.ink(2, 12));
        EXPECT_TRUE(b.ink(50, 101));
        EXPECT_FALSE(b.ink(50, 50));
        // Filled with pattern 8: solid inside, no pixel outside the outline's box.
        Blank solid(110, 110);
        W_RBox(solid.c, {2, 2, 100, 100}, 8, INK);
        EXPECT_TRUE(solid.ink(50, 50));
        EXPECT_FALSE(solid.ink(2, 2));
        EXPECT_FALSE(solid.ink(102, 50));
    }
    {
        // 5 pixels wide: radii of 2 at the most, still a closed outline.
        Blank b(10, 10);
        W_RBox(b.c, {0, 0, 5, 5}, 0, INK);
        EXPECT_TRUE(b.ink(2, 0));
        EXPECT_TRUE(b.ink(0, 2));
        EXPECT_FALSE(b.ink(0, 0));
    }
}

TEST(DrawArrows, HeadsOnlyOnLinesLongEnough)
{
    {
        Blank b(20, 20);
        const CanvasPoint shortline[2] = {{2, 10}, {7, 10}};
        W_Arrows(b.c, shortline, 2, INK, 3);
        EXPECT_EQ(b.count(), 0);
    }
    {
        Blank b(40, 20);
        const CanvasPoint line[2] = {{5, 10}, {35, 10}};
        W_Arrows(b.c, line, 2, INK, 1);
        // A head at the start pointing back to it: tip at (5, 10), base 8 pixels in, 4 to each side.
        EXPECT_TRUE(b.ink(6, 10));
        EXPECT_TRUE(b.ink(12, 8));
        EXPECT_FALSE(b.ink(30, 10));
        Blank both(40, 20);
        W_Arrows(both.c, line, 2, INK, 3);
        EXPECT_TRUE(both.ink(6, 10));
        EXPECT_TRUE(both.ink(33, 10));
    }
}

TEST(DrawFrames, RaisedAndSunkenBevels)
{
    Blank raised(10, 10);
    W_Frame3D(raised.c, {0, 0, 10, 10}, 1, 2);
    EXPECT_EQ(canvas_get_pixel(raised.c, 0, 5), DRAW_WHITE);
    EXPECT_EQ(canvas_get_pixel(raised.c, 9, 5), DRAW_DARK_GREY);
    EXPECT_EQ(canvas_get_pixel(raised.c, 5, 5), DRAW_LIGHT_GREY);
    Blank sunken(10, 10);
    W_Frame3D(sunken.c, {0, 0, 10, 10}, 1, 1 | 4);
    EXPECT_EQ(canvas_get_pixel(sunken.c, 0, 0), DRAW_BLACK);
    EXPECT_EQ(canvas_get_pixel(sunken.c, 1, 5), DRAW_DARK_GREY);
    EXPECT_EQ(canvas_get_pixel(sunken.c, 8, 5), DRAW_WHITE);
}

// A picture fixed by the viewer's hook from planes, plane 0 first.
struct Fixed {
    void *data = nullptr;
    int width, height, planes;
    std::vector<uint8_t> planes_data;
    Fixed(int w, int h, int p, std::vector<uint8_t> bytes) : width(w), height(h), planes(p), planes_data(std::move(bytes))
    {
        data = planes_data.data();
        EXPECT_EQ(viewer_fix_bitmap(&data, w, h, p), 0);
    }
    ~Fixed()
    {
        if (data)
            viewer_release_bitmap(&data, width, height, planes);
    }
    const FixedBitmap *bitmap() const { return fixed_bitmap(data); }
};

TEST(DeviceBitmaps, PlanesShowTheirVdiColours)
{
    // A 17 x 2 one-plane picture: 4 bytes a row, kept as ink bits.
    Fixed mono(17, 2, 1, {0x80, 0x00, 0x80, 0x00, 0xFF, 0xFF, 0xFF, 0xFF});
    ASSERT_NE(mono.bitmap(), nullptr);
    EXPECT_EQ(mono.bitmap()->mono_stride, 4);
    // Four planes of a 16 x 1 picture: pixel 0 all planes (black), pixel 1 none (white), pixel 2
    // plane 0 only (red).
    Fixed four(16, 1, 4, {0xA0, 0x00, 0x80, 0x00, 0x80, 0x00, 0x80, 0x00});
    ASSERT_NE(four.bitmap(), nullptr);
    EXPECT_EQ(four.bitmap()->rgb[0], 0x000000u);
    EXPECT_EQ(four.bitmap()->rgb[1], 0xFFFFFFu);
    EXPECT_EQ(four.bitmap()->rgb[2], 0xFF0000u);
    EXPECT_EQ(vdi_index_for_pixel(8, 15), 255);
    EXPECT_EQ(vdi_index_for_pixel(8, 255), 1);
    EXPECT_EQ(vdi_color(255), 0x000000u);
    EXPECT_EQ(vdi_color(16), 0xFDFDFDu);
    EXPECT_EQ(vdi_color(32), 0xFD0000u);
    // 24 planes: chunky lines of blue, green, red.
    std::vector<uint8_t> line(16 * 3, 0);
    line[0] = 0x10, line[1] = 0x20, line[2] = 0x30;
    Fixed direct(16, 1, 24, line);
    ASSERT_NE(direct.bitmap(), nullptr);
    EXPECT_EQ(direct.bitmap()->rgb[0], 0x302010u);
    // Two planes: 0 white, 1 red, 2 green, 3 black (pixels 0..3 of a 16 x 1 picture).
    Fixed two(16, 1, 2, {0x50, 0x00, 0x30, 0x00});
    ASSERT_NE(two.bitmap(), nullptr);
    EXPECT_EQ(two.bitmap()->rgb[0], 0xFFFFFFu);
    EXPECT_EQ(two.bitmap()->rgb[1], 0xFF0000u);
    EXPECT_EQ(two.bitmap()->rgb[2], 0x00FF00u);
    EXPECT_EQ(two.bitmap()->rgb[3], 0x000000u);
    // Eight planes: pixel 0 has the value 15 (black), pixel 1 the value 16 (the first grey).
    std::vector<uint8_t> eight(16, 0);
    for (int p = 0; p < 4; ++p)
        eight[static_cast<size_t>(p) * 2] = 0x80;  // planes 0-3 set for pixel 0
    eight[4 * 2] = 0x40;                            // plane 4 set for pixel 1
    Fixed eight_planes(16, 1, 8, eight);
    ASSERT_NE(eight_planes.bitmap(), nullptr);
    EXPECT_EQ(eight_planes.bitmap()->rgb[0], 0x000000u);
    EXPECT_EQ(eight_planes.bitmap()->rgb[1], 0xFDFDFDu);
    // 16 planes: little-endian 5-6-5 words; 32 planes: blue, green, red and a fourth byte.
    std::vector<uint8_t> sixteen(16 * 2, 0);
    sixteen[0] = 0x00, sixteen[1] = 0xF8;  // red at full
    sixteen[2] = 0x1F, sixteen[3] = 0x00;  // blue at full
    Fixed high(16, 1, 16, sixteen);
    ASSERT_NE(high.bitmap(), nullptr);
    EXPECT_EQ(high.bitmap()->rgb[0], 0xFF0000u);
    EXPECT_EQ(high.bitmap()->rgb[1], 0x0000FFu);
    std::vector<uint8_t> thirty_two(16 * 4, 0);
    thirty_two[4] = 0x01, thirty_two[5] = 0x02, thirty_two[6] = 0x03, thirty_two[7] = 0xFF;
    Fixed full(16, 1, 32, thirty_two);
    ASSERT_NE(full.bitmap(), nullptr);
    EXPECT_EQ(full.bitmap()->rgb[1], 0x030201u);
    // An unsupported depth makes the picture unusable.
    std::vector<uint8_t> three(6, 0);
    void *data = three.data();
    viewer_fix_bitmap(&data, 16, 1, 3);
    EXPECT_EQ(data, nullptr);
}

TEST(DeviceBitmaps, BlitsCombineWithTheCanvas)
{
    Fixed mono(16, 1, 1, {0xF0, 0x00});
    Blank b(16, 2);
    canvas_fill_rect(b.c, 0, 0, 16, 2, 0x00FF00);
    W_Draw_Image(b.c, 0, 0, 16, 1, mono.bitmap(), DRAW_BLACK, DRAW_WHITE, CANVAS_AND);
    EXPECT_EQ(canvas_get_pixel(b.c, 0, 0), 0x000000u);  // ink AND green
    EXPECT_EQ(canvas_get_pixel(b.c, 8, 0), 0x00FF00u);  // white AND green keeps green
    W_Draw_Image(b.c, 0, 1, 16, 1, mono.bitmap(), INK, DRAW_WHITE, CANVAS_COPY);
    EXPECT_EQ(canvas_get_pixel(b.c, 1, 1), INK);
    EXPECT_EQ(canvas_get_pixel(b.c, 9, 1), DRAW_WHITE);

    Fixed four(16, 1, 4, {0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00});
    Blank p(16, 1);
    canvas_fill_rect(p.c, 0, 0, 16, 1, 0x0000FF);
    W_Draw_Picture(p.c, 0, 0, {0, 0, 16, 1}, four.bitmap(), CANVAS_OR);
    EXPECT_EQ(canvas_get_pixel(p.c, 0, 0), 0xFF00FFu);  // red OR blue
    EXPECT_EQ(canvas_get_pixel(p.c, 1, 0), 0xFFFFFFu);  // white OR blue
}

}  // namespace
