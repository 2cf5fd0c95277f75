// The canvas's rasteriser, each operation against a brute-force reference computed per pixel.
#include <climits>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/gui/canvas.h"

namespace {

// Lets unique_ptr release a canvas through canvas_free. unique_ptr does not call its deleter for
// null, so a refused canvas_new needs no special care.
struct CanvasDeleter {
    void operator()(Canvas *c) const { canvas_free(c); }
};
using CanvasPtr = std::unique_ptr<Canvas, CanvasDeleter>;

constexpr uint32_t WHITE = 0xFFFFFF;
// INK and PAPER have three different bytes each, so exchanged colour channels would show. The high
// byte is zero, as in the pixels read back.
constexpr uint32_t INK = 0x123456;
constexpr uint32_t PAPER = 0xFEDCBA;

// A rectangle in 64 bits, half-open, with the clip as the tests mean it.
struct Rect {
    int64_t x, y, w, h;
    // In 64 bits x + w cannot overflow even for int extremes. The upper edges are excluded, so a
    // zero or negative size holds no pixel.
    bool holds(int64_t px, int64_t py) const { return px >= x && px < x + w && py >= y && py < y + h; }
};
// Reaches from INT_MIN to far beyond INT_MAX and so holds each int coordinate. No int clip can
// have this width, which is why the tests recognise "no clip" by the width alone.
constexpr Rect NO_CLIP{INT_MIN, INT_MIN, int64_t(1) << 33, int64_t(1) << 33};

using Image = std::vector<uint32_t>;  // row-major, width x height

// Reads through canvas_get_pixel, so the padding between width and stride stays out of the image.
// The tests call this while a clip is still set and count on the getter to ignore it.
Image pixels_of(const Canvas *c)
{
    Image image;
    for (int y = 0; y < canvas_height(c); ++y)
        for (int x = 0; x < canvas_width(c); ++x)
            image.push_back(canvas_get_pixel(c, x, y));
    return image;
}

// Different in every pixel and every bit position, so that any operation's effect shows.
uint32_t noise(int x, int y)
{
    uint32_t v = static_cast<uint32_t>(x) * 0x9E3779B1u ^ static_cast<uint32_t>(y) * 0x85EBCA77u;
    return (v ^ (v >> 13)) & 0xFFFFFF;
}

// Writes straight into the pixel memory, row by row at the stride, and so uses none of the drawing
// operations under test and heeds no clip. The same size gives the same picture, which lets two
// canvases start out equal.
void fill_noise(Canvas *c)
{
    uint32_t *p = canvas_pixels(c);
    for (int y = 0; y < canvas_height(c); ++y)
        for (int x = 0; x < canvas_width(c); ++x)
            p[static_cast<size_t>(y) * canvas_stride(c) + x] = noise(x, y);
}

// "" when equal, else where and how the first pixel differs.
std::string difference(const Image &got, const Image &want, int width)
{
    if (got.size() != want.size())
        return "sizes differ";
    // An index turns into column and row by the width: with a width of 40, index 85 is pixel (5,
    // 2).
    for (size_t i = 0; i < got.size(); ++i)
        if (got[i] != want[i]) {
            char text[96];
            snprintf(text, sizeof text, "pixel (%zu, %zu) is %06x, expected %06x", i % width,
                     i / width, got[i], want[i]);
            return text;
        }
    return "";
}

void apply_clip(Canvas *c, const Rect &clip)
{
    // The 64-bit width of NO_CLIP does not fit in an int, so that case must reset the clip rather
    // than set it.
    if (clip.w == NO_CLIP.w)
        canvas_reset_clip(c);
    else
        canvas_set_clip(c, int(clip.x), int(clip.y), int(clip.w), int(clip.h));
}

// The textbook incremental segment: an error term decides each step along the shorter axis,
// stepping only when the true line is more than half a pixel away; the end point excluded.
std::vector<std::pair<int64_t, int64_t>> reference_line(int64_t x0, int64_t y0, int64_t x1, int64_t y1)
{
    const int64_t dx = llabs(x1 - x0), dy = llabs(y1 - y0);
    const int64_t sx = x1 < x0 ? -1 : 1, sy = y1 < y0 ? -1 : 1;
    // The longer axis moves by one with each pixel and thus fixes their number. At equal lengths x
    // counts as the longer axis.
    const bool steep = dy > dx;
    const int64_t major = steep ? dy : dx, minor = steep ? dx : dy;
    // A tie leaves the error at 0 and does not step. From (0, 0) to (4, 1) it starts at -2 and the
    // pixels are (0, 0), (1, 0), (2, 0), (3, 1); at x = 2 the true line is exactly half way and y
    // stays. Drawn backwards, x = 2 gets y = 1, so a tie always keeps to the side of the start
    // point.
    int64_t err = 2 * minor - major;
    int64_t x = x0, y = y0;
    std::vector<std::pair<int64_t, int64_t>> points;
    for (int64_t i = 0; i < major; ++i) {
        points.push_back({x, y});
        if (err > 0) {
            if (steep)
                x += sx;
            else
                y += sy;
            err -= 2 * major;
        }
        err += 2 * minor;
        if (steep)
            y += sy;
        else
            x += sx;
    }
    return points;
}

}  // namespace

// Both sides must lie in 1 to 32767. Reading a pixel outside the canvas gives 0, which differs
// from the white of a new one. The stride may be larger than the width, so code that walks the
// memory must not take them for equal.
TEST(CanvasRecord, RefusesBadSizesAndStartsWhite)
{
    struct Case {
        int w, h;
        bool made;
    };
    const Case cases[] = {{0, 1, false}, {1, 0, false}, {-4, 5, false}, {5, INT_MIN, false},
                          {32768, 1, false}, {1, 32768, false}, {1, 1, true}, {32767, 2, true}};
    for (const Case &k : cases) {
        CanvasPtr c(canvas_new(k.w, k.h));
        EXPECT_EQ(c != nullptr, k.made) << k.w << "x" << k.h;
        if (!c)
            continue;
        EXPECT_EQ(canvas_width(c.get()), k.w);
        EXPECT_GE(canvas_stride(c.get()), k.w);
        EXPECT_EQ(canvas_get_pixel(c.get(), 0, 0), WHITE);
        EXPECT_EQ(canvas_get_pixel(c.get(), k.w - 1, k.h - 1), WHITE);
        EXPECT_EQ(canvas_get_pixel(c.get(), k.w, 0), 0u);
        EXPECT_EQ(canvas_get_pixel(c.get(), -1, 0), 0u);
        EXPECT_EQ(canvas_get_pixel(c.get(), 0, k.h), 0u);
    }
}

TEST(CanvasRecord, ResizeKeepsTheCanvasWhenRefused)
{
    CanvasPtr c(canvas_new(20, 10));
    ASSERT_TRUE(c);
    canvas_fill_rect(c.get(), 0, 0, 20, 10, INK);
    canvas_set_clip(c.get(), 2, 2, 3, 3);
    // A refused size returns 0 and must leave the old width and pixels in place.
    EXPECT_EQ(canvas_resize(c.get(), 0, 10), 0);
    EXPECT_EQ(canvas_resize(c.get(), 40000, 10), 0);
    EXPECT_EQ(canvas_width(c.get()), 20);
    EXPECT_EQ(canvas_get_pixel(c.get(), 19, 9), INK);

    ASSERT_EQ(canvas_resize(c.get(), 50, 30), 1);
    EXPECT_EQ(canvas_width(c.get()), 50);
    EXPECT_EQ(canvas_height(c.get()), 30);
    int x, y, w, h;
    canvas_get_clip(c.get(), &x, &y, &w, &h);
    EXPECT_EQ(std::vector<int>({x, y, w, h}), std::vector<int>({0, 0, 50, 30}));
    // The clip set earlier covered only x and y from 2 to 4. Had it survived the resize, this fill
    // would not reach (49, 29).
    canvas_fill_rect(c.get(), 0, 0, 50, 30, INK);
    EXPECT_EQ(canvas_get_pixel(c.get(), 49, 29), INK);
}

// The clip is cut to the canvas, and an empty one is reported as four zeros wherever it lay. A
// left edge of -5 with width 20 ends at 15, so 0 to 15 remains. The int extremes make x + w
// overflow 32 bits unless it is computed wider: INT_MAX - 1 plus INT_MAX is one of them.
TEST(CanvasClip, IsTheRectangleWithinTheCanvas)
{
    struct Case {
        const char *name;
        int x, y, w, h;
        int want[4];
    };
    const Case cases[] = {
        {"inside", 3, 4, 10, 5, {3, 4, 10, 5}},
        {"over the top left", -5, -5, 20, 20, {0, 0, 15, 15}},
        {"over the bottom right", 30, 20, 100, 100, {30, 20, 10, 10}},
        {"beyond the canvas", 50, 50, 5, 5, {0, 0, 0, 0}},
        {"negative width", 5, 5, -3, 4, {0, 0, 0, 0}},
        {"ends left of the canvas", INT_MIN, INT_MIN, INT_MAX, INT_MAX, {0, 0, 0, 0}},
        {"right edge beyond int", INT_MAX - 1, 0, INT_MAX, 10, {0, 0, 0, 0}},
        {"from far left over all", INT_MIN / 2, 0, INT_MAX, 30, {0, 0, 40, 30}},
    };
    for (const Case &k : cases) {
        CanvasPtr c(canvas_new(40, 30));
        canvas_set_clip(c.get(), k.x, k.y, k.w, k.h);
        int got[4];
        canvas_get_clip(c.get(), &got[0], &got[1], &got[2], &got[3]);
        EXPECT_EQ(std::vector<int>(got, got + 4), std::vector<int>(k.want, k.want + 4)) << k.name;
        // An empty clip lets nothing through.
        canvas_fill_rect(c.get(), 0, 0, 40, 30, INK);
        int64_t painted = 0;
        for (uint32_t v : pixels_of(c.get()))
            painted += v == INK;
        // The number of painted pixels must equal the area of the reported clip, so what the
        // getter says is also what drawing obeys.
        EXPECT_EQ(painted, int64_t(k.want[2]) * k.want[3]) << k.name;
    }
}

TEST(CanvasRect, FillsAndInvertsWithinRectAndClip)
{
    struct Case {
        const char *name;
        Rect rect;
        Rect clip;
    };
    const Case cases[] = {
        {"plain", {5, 5, 10, 8}, NO_CLIP},
        {"one pixel", {39, 29, 1, 1}, NO_CLIP},
        {"empty", {5, 5, 0, 8}, NO_CLIP},
        {"negative size", {20, 15, -10, -5}, NO_CLIP},
        {"over the top left", {-5, -3, 10, 10}, NO_CLIP},
        {"over the bottom right", {35, 25, 100, 100}, NO_CLIP},
        {"ending left of the canvas", {INT_MIN, 0, INT_MAX, 10}, NO_CLIP},
        {"whole int range", {0, 0, INT_MAX, INT_MAX}, NO_CLIP},
        {"far right", {INT_MAX - 1, 0, INT_MAX, 5}, NO_CLIP},
        {"clipped", {0, 0, 40, 30}, {10, 10, 15, 10}},
        {"beside the clip", {0, 0, 9, 30}, {10, 10, 15, 10}},
    };
    for (const Case &k : cases) {
        CanvasPtr fill(canvas_new(40, 30)), invert(canvas_new(40, 30));
        fill_noise(fill.get());
        fill_noise(invert.get());
        // Both canvases hold the same noise, so one image serves as the starting point for both
        // expectations.
        Image want_fill = pixels_of(fill.get()), want_invert = want_fill;
        // Inverting turns a negative size around; filling leaves it empty.
        Rect norm = k.rect;
        if (norm.w < 0)
            norm.x += norm.w, norm.w = -norm.w;
        if (norm.h < 0)
            norm.y += norm.h, norm.h = -norm.h;
        for (int y = 0; y < 30; ++y)
            for (int x = 0; x < 40; ++x) {
                if (!k.clip.holds(x, y))
                    continue;
                if (k.rect.holds(x, y))
                    want_fill[y * 40 + x] = INK;
                // Flipping with 0xFFFFFF touches the 24 colour bits and leaves the high byte zero,
                // as the comparison expects.
                if (norm.holds(x, y))
                    want_invert[y * 40 + x] ^= 0xFFFFFF;
            }
        apply_clip(fill.get(), k.clip);
        apply_clip(invert.get(), k.clip);
        canvas_fill_rect(fill.get(), int(k.rect.x), int(k.rect.y), int(k.rect.w), int(k.rect.h), INK);
        canvas_invert_rect(invert.get(), int(k.rect.x), int(k.rect.y), int(k.rect.w), int(k.rect.h));
        EXPECT_EQ(difference(pixels_of(fill.get()), want_fill, 40), "") << "fill " << k.name;
        EXPECT_EQ(difference(pixels_of(invert.get()), want_invert, 40), "") << "invert " << k.name;
    }
}

TEST(CanvasRect, IgnoresTheHighByteOfColours)
{
    CanvasPtr c(canvas_new(4, 4));
    canvas_fill_rect(c.get(), 0, 0, 2, 2, 0x02FF0000);
    canvas_set_pixel(c.get(), 3, 3, 0xFF00FF00);
    // Looks at the memory itself, because a getter that masks its result would hide a high byte
    // left in the pixel.
    EXPECT_EQ(canvas_pixels(c.get())[0], 0xFF0000u);
    EXPECT_EQ(canvas_pixels(c.get())[3 * canvas_stride(c.get()) + 3], 0x00FF00u);
}

// Each segment is drawn with and without a clip and compared with reference_line. Opposite
// directions are separate cases, because ties and the excluded end point make them differ by some
// pixels. A segment without length paints nothing.
TEST(CanvasLine, VisitsTheTextbookPixelsWithoutTheEndPoint)
{
    struct Case {
        const char *name;
        int x0, y0, x1, y1;
    };
    const Case cases[] = {
        {"right", 2, 5, 40, 5},           {"left", 40, 7, 2, 7},
        {"down", 3, 1, 3, 50},            {"up", 4, 50, 4, 1},
        {"diagonal", 0, 0, 30, 30},       {"anti-diagonal", 30, 0, 0, 30},
        {"shallow down right", 1, 1, 50, 13}, {"shallow up left", 50, 13, 1, 1},
        {"shallow up right", 1, 40, 50, 29},  {"shallow down left", 50, 29, 1, 40},
        {"steep down right", 5, 2, 17, 60},   {"steep up left", 17, 60, 5, 2},
        {"steep down left", 40, 2, 31, 60},   {"steep up right", 31, 60, 40, 2},
        {"tie forwards", 0, 0, 4, 1},     {"tie backwards", 4, 1, 0, 0},
        {"steep tie", 0, 0, 1, 4},        {"one pixel", 3, 3, 4, 3},
        {"no length", 9, 9, 9, 9},        {"from off the canvas", -20, -5, 80, 30},
        {"across the corner", 70, -10, -10, 70},
    };
    const Rect clips[] = {NO_CLIP, {10, 8, 30, 25}};
    for (const Case &k : cases)
        for (const Rect &clip : clips) {
            CanvasPtr c(canvas_new(64, 64));
            Image want = pixels_of(c.get());
            // The reference walks the whole segment and drops pixels outside afterwards. A drawing
            // that moved the start point to the edge of the canvas and began its error term anew
            // would give other pixels.
            for (auto [x, y] : reference_line(k.x0, k.y0, k.x1, k.y1))
                if (x >= 0 && x < 64 && y >= 0 && y < 64 && clip.holds(x, y))
                    want[y * 64 + x] = INK;
            apply_clip(c.get(), clip);
            int bit = 15;
            // With all 16 mask bits set each pixel is drawn, wherever the cursor stands.
            canvas_line(c.get(), k.x0, k.y0, k.x1, k.y1, INK, 0xFFFF, &bit);
            EXPECT_EQ(difference(pixels_of(c.get()), want, 64), "")
                << k.name << (clip.w == NO_CLIP.w ? "" : " (clipped)");
        }
}

TEST(CanvasLine, HugeSegmentsDrawOnlyTheirVisiblePixels)
{
    struct Case {
        const char *name;
        int x0, y0, x1, y1;
    };
    // These segments are 2^32 - 1 pixels long, far too many for the step-by-step reference. The
    // expected pixels are therefore computed directly, once for each of the 64 columns or rows.
    const Case cases[] = {
        {"corner to corner", INT_MIN, INT_MIN, INT_MAX, INT_MAX},
        {"shallow through", INT_MIN, 5, INT_MAX, 40},
        {"steep through", -3, INT_MIN, 60, INT_MAX},
        {"backwards", INT_MAX, 50, INT_MIN, -20},
        {"never near", INT_MIN, INT_MIN, INT_MIN + 5, INT_MAX},
    };
    for (const Case &k : cases) {
        CanvasPtr c(canvas_new(64, 64));
        Image want = pixels_of(c.get());
        // Pixel i of the segment lies at round(i * minor / major) on the shorter axis, halves
        // rounding back; in 128 bits, one pixel per column or row of the canvas.
        const __int128 dx = static_cast<__int128>(k.x1) - k.x0, dy = static_cast<__int128>(k.y1) - k.y0;
        const bool steep = (dy < 0 ? -dy : dy) > (dx < 0 ? -dx : dx);
        const __int128 major = steep ? (dy < 0 ? -dy : dy) : (dx < 0 ? -dx : dx);
        const __int128 minor = steep ? (dx < 0 ? -dx : dx) : (dy < 0 ? -dy : dy);
        const int s_major = (steep ? dy : dx) < 0 ? -1 : 1, s_minor = (steep ? dx : dy) < 0 ? -1 : 1;
        for (int a = 0; a < 64; ++a) {
            // a is the canvas coordinate on the longer axis and i the number of steps from the
            // start to it. Outside 0 to major - 1 the segment has no pixel there, which also
            // leaves out the end point.
            const __int128 i = (static_cast<__int128>(a) - (steep ? k.y0 : k.x0)) * s_major;
            if (i < 0 || i >= major)
                continue;
            // Adding major - 1 instead of major is what rounds a half back. With major 4 and minor
            // 1, i = 2 gives (4 + 3) / 8 = 0 and i = 3 gives (6 + 3) / 8 = 1, the same pixels as
            // reference_line.
            const __int128 b = (steep ? k.x0 : k.y0) + s_minor * ((2 * i * minor + major - 1) / (2 * major));
            if (b >= 0 && b < 64)
                want[steep ? a * 64 + int(b) : int(b) * 64 + a] = INK;
        }
        int bit = 15;
        canvas_line(c.get(), k.x0, k.y0, k.x1, k.y1, INK, 0xFFFF, &bit);
        EXPECT_EQ(difference(pixels_of(c.get()), want, 64), "") << k.name;
        // The cursor moves for each pixel of the segment, visible or not. Here major % 16 is 15,
        // so it goes from 15 to 0.
        EXPECT_EQ(bit, int((15 - major % 16 + 16) % 16)) << k.name;
    }
}

// The cursor names the mask bit for the next pixel, goes down by one per pixel and returns from 0
// to 15. Mask 0xE0E0 has bits 15, 14 and 13 set and then 7, 6 and 5, so pixels 0 to 2 and 8 to 10
// are drawn. After 20 pixels it stands at 15 - 20 + 16 = 11, whether they came in one segment or
// two.
TEST(CanvasLine, TheStyleCursorRunsOnAcrossSegments)
{
    struct Segment {
        int x0, y0, x1, y1;
    };
    struct Case {
        const char *name;
        uint16_t mask;
        int first_bit;
        std::vector<Segment> segments;
        std::vector<int> drawn;  // indices along the whole path
        int last_bit;
    };
    const std::vector<Case> cases = {
        {"dotted, 20 pixels", 0xE0E0, 15, {{0, 0, 20, 0}}, {0, 1, 2, 8, 9, 10, 16, 17, 18}, 11},
        {"dotted, two halves", 0xE0E0, 15, {{0, 0, 10, 0}, {10, 0, 20, 0}}, {0, 1, 2, 8, 9, 10, 16, 17, 18}, 11},
        {"dash round a corner", 0xFFF0, 15, {{0, 0, 10, 0}, {10, 0, 10, 10}},
         {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 16, 17, 18, 19}, 11},
        {"dash-dot backwards", 0xFF18, 15, {{30, 5, 0, 5}},
         {0, 1, 2, 3, 4, 5, 6, 7, 11, 12, 16, 17, 18, 19, 20, 21, 22, 23, 27, 28}, 1},
        {"started at bit 3", 0x000F, 3, {{0, 0, 20, 0}}, {0, 1, 2, 3, 16, 17, 18, 19}, 15},
        {"empty segment keeps the cursor", 0xAAAA, 14, {{5, 5, 5, 5}, {0, 0, 4, 0}}, {1, 3}, 10},
        {"style 0 draws nothing", 0x0000, 15, {{0, 0, 20, 0}}, {}, 11},
    };
    for (const Case &k : cases) {
        CanvasPtr c(canvas_new(40, 16));
        Image want = pixels_of(c.get());
        // Joins the segments into one list. Each leaves out its end point, so a shared corner
        // occurs once and takes only one mask bit.
        std::vector<std::pair<int64_t, int64_t>> path;
        for (const Segment &s : k.segments)
            for (auto p : reference_line(s.x0, s.y0, s.x1, s.y1))
                path.push_back(p);
        // at() throws for an index beyond the path, so a wrong table entry cannot write to an
        // arbitrary pixel.
        for (int index : k.drawn)
            want[path.at(index).second * 40 + path.at(index).first] = INK;
        int bit = k.first_bit;
        for (const Segment &s : k.segments)
            canvas_line(c.get(), s.x0, s.y0, s.x1, s.y1, INK, k.mask, &bit);
        EXPECT_EQ(difference(pixels_of(c.get()), want, 40), "") << k.name;
        EXPECT_EQ(bit, k.last_bit) << k.name;
    }
}

// The pattern row is y % 16 and the leftmost column is bit 15, both counted from the canvas
// origin, not from the rectangle or the clip. Row 0 of the diagonal is 0x0080, bit 7, so column 8
// is inked there and again at x = 24 and 40.
TEST(CanvasPattern, RepeatsFromTheCanvasOrigin)
{
    // Patterns of the viewer's table: a sparse one that repeats every 4 rows and a diagonal
    // whose 16 rows all differ, so any shift of a row or a column shows.
    const CanvasPattern sparse = {{0x1111, 0xAAAA, 0x4444, 0xAAAA, 0x1111, 0xAAAA, 0x4444, 0xAAAA,
                                   0x1111, 0xAAAA, 0x4444, 0xAAAA, 0x1111, 0xAAAA, 0x4444, 0xAAAA}};
    const CanvasPattern diagonal = {{0x0080, 0x0040, 0x0020, 0x0010, 0x0008, 0x0004, 0x0002, 0x0001,
                                     0x8000, 0x4000, 0x2000, 0x1000, 0x0800, 0x0400, 0x0200, 0x0100}};
    const CanvasPattern *patterns[] = {&sparse, &diagonal};
    const Rect clips[] = {NO_CLIP, {9, 7, 20, 30}};
    for (const CanvasPattern *p : patterns)
        for (const Rect &clip : clips) {
            const Rect rect{5, 3, 40, 30};
            CanvasPtr c(canvas_new(64, 48));
            fill_noise(c.get());
            Image want = pixels_of(c.get());
            for (int y = 0; y < 48; ++y)
                for (int x = 0; x < 64; ++x)
                    if (rect.holds(x, y) && clip.holds(x, y))
                        want[y * 64 + x] = (p->rows[y % 16] >> (15 - x % 16)) & 1 ? INK : PAPER;
            apply_clip(c.get(), clip);
            canvas_pattern_rect(c.get(), 5, 3, 40, 30, p, INK, PAPER);
            EXPECT_EQ(difference(pixels_of(c.get()), want, 64), "");

            // Two fills side by side join without a seam.
            CanvasPtr halves(canvas_new(64, 48));
            fill_noise(halves.get());
            apply_clip(halves.get(), clip);
            // The parts are 17 and 23 wide and meet at x = 22. As 17 is not a multiple of 16, a
            // pattern that started anew at each rectangle would be shifted by one column in the
            // second part.
            canvas_pattern_rect(halves.get(), 5, 3, 17, 30, p, INK, PAPER);
            canvas_pattern_rect(halves.get(), 22, 3, 23, 30, p, INK, PAPER);
            EXPECT_EQ(difference(pixels_of(halves.get()), want, 64), "");
        }
}

namespace {

// Whether the centre of pixel (px, py) is inside by the even-odd rule: edges crossing the line
// y = py + 0.5 at an x at or left of px + 0.5 are counted, in exact integer arithmetic.
bool centre_inside(const std::vector<CanvasPoint> &points, int64_t px, int64_t py)
{
    // All coordinates are doubled, which makes pixel centres odd and corners even. A centre line
    // therefore never passes through a corner, and no rule for that case is needed.
    const __int128 xc2 = 2 * px + 1, yc2 = 2 * py + 1;
    int crossings = 0;
    for (size_t i = 0; i < points.size(); ++i) {
        // The modulo closes the outline from the last point back to the first.
        const CanvasPoint a = points[i], b = points[(i + 1) % points.size()];
        const __int128 ay2 = 2 * static_cast<__int128>(a.y), by2 = 2 * static_cast<__int128>(b.y);
        // Only edges with ends on both sides of the centre line count. Horizontal edges and
        // repeated points have both ends on one side and drop out, so no division by zero height
        // can arise.
        if (!((ay2 < yc2 && yc2 < by2) || (by2 < yc2 && yc2 < ay2)))
            continue;
        // 2 x_cross (b.y - a.y) = 2 a.x (b.y - a.y) + (yc2 - 2 a.y)(b.x - a.x)
        const __int128 dy = static_cast<__int128>(b.y) - a.y;
        const __int128 lhs = 2 * static_cast<__int128>(a.x) * dy + (yc2 - ay2) * (static_cast<__int128>(b.x) - a.x);
        const __int128 rhs = xc2 * dy;
        // Both sides were multiplied by dy, so the comparison turns around when dy is negative.
        // Equality counts as crossed: a centre exactly on a left edge is inside, while on a right
        // edge both crossings count and it is outside.
        if (dy > 0 ? lhs <= rhs : lhs >= rhs)
            ++crossings;
    }
    return crossings % 2 == 1;
}

}  // namespace

TEST(CanvasPolygon, FillsThePixelsWhoseCentresAreInside)
{
    struct Case {
        const char *name;
        std::vector<CanvasPoint> points;
    };
    // Points on one line, or only two of them, enclose nothing: their edges cross a centre line in
    // pairs at the same x, so the count stays even. The middle of the pentagram is crossed an even
    // number of times as well and stays unpainted.
    const std::vector<Case> cases = {
        {"triangle", {{5, 5}, {40, 10}, {12, 35}}},
        {"concave arrow", {{2, 20}, {30, 2}, {30, 14}, {60, 14}, {60, 26}, {30, 26}, {30, 38}}},
        {"bow tie", {{5, 5}, {40, 30}, {40, 5}, {5, 30}}},
        {"pentagram, hollow in the middle", {{32, 2}, {44, 40}, {12, 16}, {52, 16}, {20, 40}}},
        {"L with horizontal edges", {{4, 4}, {30, 4}, {30, 14}, {14, 14}, {14, 30}, {4, 30}}},
        {"left edge through pixel centres", {{13, 0}, {13, 12}, {1, 12}}},
        {"right edge through pixel centres", {{1, 0}, {13, 12}, {1, 12}}},
        {"repeated points", {{5, 5}, {5, 5}, {20, 5}, {20, 20}, {20, 20}, {5, 20}}},
        {"off the canvas", {{-20, -10}, {50, 5}, {10, 80}}},
        {"left edge just off the canvas", {{-1, 0}, {30, 0}, {30, 40}, {0, 40}}},
        {"huge", {{INT_MIN, INT_MIN}, {INT_MAX, 0}, {0, INT_MAX}}},
        {"huge and thin", {{INT_MIN, 10}, {INT_MAX, 11}, {INT_MAX, 30}}},
        {"collinear", {{2, 2}, {20, 20}, {40, 40}}},
        {"two points", {{2, 2}, {20, 30}}},
    };
    const CanvasPattern checker = {{0x5555, 0xAAAA, 0x5555, 0xAAAA, 0x5555, 0xAAAA, 0x5555, 0xAAAA,
                                    0x5555, 0xAAAA, 0x5555, 0xAAAA, 0x5555, 0xAAAA, 0x5555, 0xAAAA}};
    const Rect clips[] = {NO_CLIP, {8, 6, 25, 20}};
    for (const Case &k : cases)
        for (const Rect &clip : clips)
            for (const CanvasPattern *pattern : {static_cast<const CanvasPattern *>(nullptr), &checker}) {
                CanvasPtr c(canvas_new(64, 48));
                fill_noise(c.get());
                // The canvas starts as noise, so a pixel painted outside the polygon or the clip
                // shows up like a missing one.
                Image want = pixels_of(c.get());
                // Without a pattern the inside is plain INK. With one, clear bits are painted in
                // PAPER rather than left as they were.
                for (int y = 0; y < 48; ++y)
                    for (int x = 0; x < 64; ++x)
                        if (clip.holds(x, y) && centre_inside(k.points, x, y))
                            want[y * 64 + x] =
                                !pattern || (pattern->rows[y % 16] >> (15 - x % 16)) & 1 ? INK : PAPER;
                apply_clip(c.get(), clip);
                canvas_fill_polygon(c.get(), k.points.data(), int(k.points.size()), pattern, INK, PAPER);
                EXPECT_EQ(difference(pixels_of(c.get()), want, 64), "")
                    << k.name << (pattern ? " (pattern)" : "") << (clip.w == NO_CLIP.w ? "" : " (clipped)");
            }
}

TEST(CanvasPolygon, ARectangleFillsWhatFillRectFills)
{
    CanvasPtr polygon(canvas_new(30, 30)), rect(canvas_new(30, 30));
    // Corners are grid points between pixels, not pixel centres. The edge at x = 23 therefore
    // leaves column 22 as the last one filled, which matches x 3 with width 20; likewise y 4 to 19
    // is 15 rows.
    const CanvasPoint corners[] = {{3, 4}, {23, 4}, {23, 19}, {3, 19}};
    canvas_fill_polygon(polygon.get(), corners, 4, nullptr, INK, 0);
    canvas_fill_rect(rect.get(), 3, 4, 20, 15, INK);
    EXPECT_EQ(difference(pixels_of(polygon.get()), pixels_of(rect.get()), 30), "");
}

namespace {

// The reference for one pixel, with d from the destination and s from the source. Inverting
// ignores the source and needs the mask, since ~ also sets the high byte; the other operations
// stay within 24 bits when both inputs do.
uint32_t combine(CanvasRop rop, uint32_t d, uint32_t s)
{
    switch (rop) {
    case CANVAS_COPY: return s;
    case CANVAS_AND: return d & s;
    case CANVAS_OR: return d | s;
    case CANVAS_XOR: return d ^ s;
    case CANVAS_INVERT_DEST: return ~d & 0xFFFFFF;
    }
    return d;
}

const CanvasRop ALL_ROPS[] = {CANVAS_COPY, CANVAS_AND, CANVAS_OR, CANVAS_XOR, CANVAS_INVERT_DEST};

struct BlitCase {
    const char *name;
    int x, y, w, h;  // destination rectangle
    int sx, sy;      // source origin
    Rect clip;
};

// The table serves sources of 13 x 5 and 20 x 12 pixels alike. A source origin of -3, -2 moves the
// first copied pixel to x + 3, y + 2, and an origin at column 20 lies beyond both sources and
// copies nothing.
const BlitCase BLIT_CASES[] = {
    {"whole source", 4, 3, 13, 5, 0, 0, NO_CLIP},
    {"part of the source", 10, 10, 6, 3, 5, 1, NO_CLIP},
    {"larger than the source", 2, 2, 40, 40, 0, 0, NO_CLIP},
    {"source origin before the source", 10, 5, 13, 5, -3, -2, NO_CLIP},
    {"source origin beyond the source", 10, 5, 13, 5, 20, 0, NO_CLIP},
    {"off the canvas", -6, -2, 13, 5, 0, 0, NO_CLIP},
    {"clipped", 4, 3, 13, 5, 0, 0, {8, 4, 3, 20}},
    {"huge origin", INT_MIN, INT_MIN, INT_MAX, INT_MAX, INT_MIN, INT_MIN, NO_CLIP},
    {"huge size from the corner", 0, 0, INT_MAX, INT_MAX, 2, 1, NO_CLIP},
};

// Expected destination: each pixel of the rectangle within the clip whose source pixel exists
// is source(col, row) combined with it; every other pixel stays.
template <typename Source>
Image expected_blit(const Canvas *dest, const BlitCase &k, CanvasRop rop, int src_w, int src_h,
                    const Source &source)
{
    // Starts from the destination's present pixels, so it has to be called before the blit under
    // test.
    Image want = pixels_of(dest);
    const int w = canvas_width(dest);
    for (int y = 0; y < canvas_height(dest); ++y)
        for (int x = 0; x < w; ++x) {
            // With x = 10 and sx = 5, canvas column 12 reads source column 7. The 64-bit sum is
            // needed for the case where both origins are INT_MIN.
            const int64_t col = int64_t(k.sx) + x - k.x, row = int64_t(k.sy) + y - k.y;
            if (Rect{k.x, k.y, k.w, k.h}.holds(x, y) && k.clip.holds(x, y) && col >= 0 &&
                col < src_w && row >= 0 && row < src_h)
                want[y * w + x] = combine(rop, want[y * w + x], source(int(col), int(row)));
        }
    return want;
}

}  // namespace

TEST(CanvasBlit, MonochromeSourceWithEveryRop)
{
    // 13 x 5 pixels in rows of 3 bytes; the third byte's unused bits are set, and must not show.
    const uint8_t bits[] = {0xF0, 0x5F, 0xFF, 0x81, 0x3C, 0xAF, 0x00, 0xFF, 0x0F,
                            0xAA, 0x55, 0xF7, 0x7E, 0x81, 0x5F};
    // The highest bit of a byte is its leftmost pixel: column 10 is bit 5 of the row's second
    // byte. A set bit gives the foreground colour, a clear one the background. The row and column
    // need no check, because expected_blit asks only for pixels that exist.
    auto source = [&](int col, int row) {
        return (bits[row * 3 + col / 8] >> (7 - col % 8)) & 1 ? 0x00FF00u : 0x0000FFu;
    };
    for (const BlitCase &k : BLIT_CASES)
        for (CanvasRop rop : ALL_ROPS) {
            CanvasPtr c(canvas_new(32, 24));
            fill_noise(c.get());
            const Image want = expected_blit(c.get(), k, rop, 13, 5, source);
            apply_clip(c.get(), k.clip);
            // The foreground carries a high byte of FF here, while the expected colour has none,
            // so the blit must drop it before combining.
            canvas_blit_mono(c.get(), k.x, k.y, k.w, k.h, bits, 3, 13, 5, k.sx, k.sy, 0xFF00FF00,
                             0x0000FF, rop);
            EXPECT_EQ(difference(pixels_of(c.get()), want, 32), "") << k.name << " rop " << rop;
        }
}

TEST(CanvasBlit, MonochromeWidthIsBoundedByTheStride)
{
    // A width beyond the row's bytes would read past the rows; only stride x 8 pixels count.
    const uint8_t bits[] = {0xFF, 0x00};
    CanvasPtr c(canvas_new(32, 4));
    // The source claims 1000 columns but has one byte per row. Columns 0 to 7 are painted from it,
    // and column 8 has to keep the white of the new canvas.
    canvas_blit_mono(c.get(), 0, 0, 32, 2, bits, 1, 1000, 2, 0, 0, INK, PAPER, CANVAS_COPY);
    EXPECT_EQ(canvas_get_pixel(c.get(), 7, 0), INK);
    EXPECT_EQ(canvas_get_pixel(c.get(), 7, 1), PAPER);
    EXPECT_EQ(canvas_get_pixel(c.get(), 8, 0), WHITE);
}

TEST(CanvasBlit, ColourSourceWithEveryRop)
{
    // 13 x 5 pixels in rows of 16; the padding and the high bytes must not show.
    std::vector<uint32_t> src(16 * 5, 0xAB777777);
    for (int row = 0; row < 5; ++row)
        for (int col = 0; col < 13; ++col)
            src[row * 16 + col] = 0x7F000000u | noise(col + 100, row + 7);
    auto source = [&](int col, int row) { return src[row * 16 + col] & 0xFFFFFF; };
    for (const BlitCase &k : BLIT_CASES)
        for (CanvasRop rop : ALL_ROPS) {
            CanvasPtr c(canvas_new(32, 24));
            fill_noise(c.get());
            const Image want = expected_blit(c.get(), k, rop, 13, 5, source);
            apply_clip(c.get(), k.clip);
            canvas_blit_rgb(c.get(), k.x, k.y, k.w, k.h, src.data(), 16, 13, 5, k.sx, k.sy, rop);
            EXPECT_EQ(difference(pixels_of(c.get()), want, 32), "") << k.name << " rop " << rop;
        }
}

TEST(CanvasBlit, CanvasToCanvasAndOntoItself)
{
    CanvasPtr src(canvas_new(20, 12));
    fill_noise(src.get());
    auto from_src = [&](int col, int row) { return canvas_get_pixel(src.get(), col, row); };
    for (const BlitCase &k : BLIT_CASES) {
        CanvasPtr c(canvas_new(32, 24));
        // This destination is left white, so copied noise stands out from it.
        const Image want = expected_blit(c.get(), k, CANVAS_COPY, 20, 12, from_src);
        apply_clip(c.get(), k.clip);
        canvas_blit_canvas(c.get(), k.x, k.y, src.get(), k.sx, k.sy, k.w, k.h);
        EXPECT_EQ(difference(pixels_of(c.get()), want, 32), "") << k.name;
    }
    // Overlapping copies within one canvas read the pixels as they were before.
    struct Shift {
        int x, y, sx, sy;
    };
    // The shifts go down, up, right, left and diagonally because each needs another copying order.
    // Going right by 4 within a row, a copy from left to right would overwrite pixels it has yet
    // to read; going left, the opposite order would.
    for (const Shift &s : {Shift{3, 2, 0, 0}, Shift{0, 0, 3, 2}, Shift{0, 5, 0, 0}, Shift{4, 0, 0, 0},
                           Shift{0, 0, 0, 5}, Shift{2, 0, 0, 3}}) {
        CanvasPtr c(canvas_new(32, 24));
        fill_noise(c.get());
        // A second canvas with the same noise that is never drawn on supplies the source pixels
        // for the expectation.
        CanvasPtr before(canvas_new(32, 24));
        fill_noise(before.get());
        const BlitCase k{"shift", s.x, s.y, 25, 15, s.sx, s.sy, NO_CLIP};
        const Image want = expected_blit(c.get(), k, CANVAS_COPY, 32, 24, [&](int col, int row) {
            return canvas_get_pixel(before.get(), col, row);
        });
        canvas_blit_canvas(c.get(), s.x, s.y, c.get(), s.sx, s.sy, 25, 15);
        EXPECT_EQ(difference(pixels_of(c.get()), want, 32), "")
            << "shift " << s.x << "," << s.y << " from " << s.sx << "," << s.sy;
    }
}
