/*
 * Turns page figures and toolbar frames into canvas calls. W_Polyline carries the outlines: W_Box,
 * W_RBox and W_Frame3D work out their corner points and pass them to it, while fills and arrow
 * heads go straight to the canvas. Patterned fills take their rows from draw_pattern, and W_RBox
 * bends its corners with W_Sin. The only shared state is two tables, sines and patterns, built on
 * first use and just read afterwards, so the drawing calls need no set-up and no fixed order among
 * themselves.
 */
#include "viewer/draw.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "viewer/bitmaps.h"

namespace {

// sin(d degrees) x 32767 rounded, d = 0..90, and the 90-degree value once more for the
// interpolation at the top.
struct SineTable {
    int values[92];
    SineTable()
    {
        for (int d = 0; d <= 90; ++d)
            values[d] = static_cast<int>(std::lround(std::sin(d * M_PI / 180.0) * 32767.0));
        values[91] = values[90];
    }
};

const SineTable &sine_table()
{
    // A function-local static is built once, on the first call, even when several threads arrive
    // together; later calls only read it.
    static const SineTable table;
    return table;
}

// The ink rows of each pattern from the top, repeating with the period given.
struct PatternRows {
    // Has to divide 16, or the pattern would break where one 16-row tile meets the next.
    int period;
    uint16_t rows[16];
};

// Indexed by pattern number, so the order of the entries matters. Rows not listed are zero: with
// period 16 and a single 0xFFFF, the other fifteen rows are blank, whereas period 1 repeats that
// row and gives solid ink.
constexpr PatternRows PATTERN_ROWS[DRAW_PATTERN_COUNT] = {
    {1, {0x0000}},
    {4, {0x0000, 0x2222, 0x0000, 0x8888}},
    {2, {0x0000, 0xAAAA}},
    {4, {0x1111, 0xAAAA, 0x4444, 0xAAAA}},
    {2, {0x5555, 0xAAAA}},
    {4, {0x5555, 0xBBBB, 0x5555, 0xEEEE}},
    {2, {0x5555, 0xFFFF}},
    {4, {0x7777, 0xFFFF, 0xDDDD, 0xFFFF}},
    {1, {0xFFFF}},
    {8, {0xFFFF, 0x0101, 0x0101, 0x0101, 0xFFFF, 0x1010, 0x1010, 0x1010}},
    {8, {0x0404, 0x0202, 0x0101, 0x8282, 0x4444, 0x2828, 0x1010, 0x0808}},
    {8, {0x0000, 0x0000, 0x0808, 0x1414, 0x0000, 0x0000, 0x8080, 0x4141}},
    {8, {0x4040, 0x4040, 0x5555, 0x0A0A, 0x0404, 0x0404, 0x5555, 0xA0A0}},
    {8, {0x0202, 0x0101, 0x0000, 0x1010, 0x2020, 0x4040, 0x0000, 0x0404}},
    {8, {0x6660, 0x6363, 0x1B1B, 0x1818, 0x8181, 0xB18D, 0x30CC, 0x0600}},
    {8, {0x0000, 0x0000, 0x2000, 0x0000, 0x0008, 0x0000, 0x0100, 0x0000}},
    {8, {0x1F1F, 0x3636, 0x6363, 0xF1F1, 0xF8F8, 0x6C6C, 0xC6C6, 0x8F8F}},
    {8, {0x5555, 0x0000, 0x1111, 0x2828, 0x4444, 0x8282, 0x1111, 0x0000}},
    {8, {0x1010, 0x0000, 0x5555, 0x0000, 0x1010, 0x0000, 0x1111, 0x0000}},
    {8, {0xEEEE, 0x1919, 0x1F1F, 0x1F1F, 0xEEEE, 0x9191, 0xF1F1, 0xF1F1}},
    {8, {0x0101, 0x0101, 0x8282, 0x7C7C, 0x1010, 0x1010, 0x2828, 0xC7C7}},
    {8, {0x8181, 0x4242, 0x2424, 0x1818, 0x6060, 0x8080, 0x0101, 0x0101}},
    {8, {0x0F0F, 0x0F0F, 0x0F0F, 0x0F0F, 0xF0F0, 0xF0F0, 0xF0F0, 0xF0F0}},
    {8, {0x1010, 0x3838, 0x7C7C, 0xFEFE, 0xFFFF, 0xFEFE, 0x7C7C, 0x3838}},
    {8, {0x8888, 0x4444, 0x2222, 0xFFFF, 0x1111, 0x2222, 0x4444, 0xFFFF}},
    {8, {0x8080, 0x4040, 0x2020, 0x1010, 0x0808, 0x0404, 0x0202, 0x0101}},
    {8, {0x0606, 0x0303, 0x8181, 0xC0C0, 0x6060, 0x3030, 0x1818, 0x0C0C}},
    {8, {0x4242, 0x8181, 0x8181, 0x4242, 0x2424, 0x1818, 0x1818, 0x2424}},
    {1, {0x0101}},
    {8, {0xFFFF, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000}},
    {8, {0xFFFF, 0x0101, 0x0101, 0x0101, 0x0101, 0x0101, 0x0101, 0x0101}},
    {16, {0x0080, 0x0040, 0x0020, 0x0010, 0x0008, 0x0004, 0x0002, 0x0001, 0x8000, 0x4000, 0x2000, 0x1000, 0x0800,
          0x0400, 0x0200, 0x0100}},
    {16, {0x01C0, 0x00E0, 0x0070, 0x0038, 0x001C, 0x000E, 0x0007, 0x8003, 0xC001, 0xE000, 0x7000, 0x3800, 0x1C00,
          0x0E00, 0x0700, 0x0380}},
    {16, {0x0180, 0x0240, 0x0420, 0x0810, 0x1008, 0x2004, 0x4002, 0x8001, 0x8001, 0x4002, 0x2004, 0x1008, 0x0810,
          0x0420, 0x0240, 0x0180}},
    {1, {0x0100}},
    {16, {0xFFFF}},
    {8, {0xFFFF, 0x0101, 0x0101, 0x0101, 0x0101, 0x0101, 0x0101, 0x0101}},
};

struct PatternTable {
    CanvasPattern patterns[DRAW_PATTERN_COUNT];
    PatternTable()
    {
        // Spreads the short periods over all 16 rows: in pattern 1, with period 4, row 5 takes row
        // 5 % 4 = 1, which is 0x2222.
        for (int n = 0; n < DRAW_PATTERN_COUNT; ++n)
            for (int row = 0; row < 16; ++row)
                patterns[n].rows[row] = PATTERN_ROWS[n].rows[row % PATTERN_ROWS[n].period];
    }
};

const PatternTable &pattern_table()
{
    static const PatternTable table;
    return table;
}

// Rounds a thousandths product to whole pixels, halves away from zero.
int round_thousandths(long value)
{
    // Integer division cuts towards zero, so a negative value is rounded as its positive
    // counterpart and negated: -1500 gives -2, where adding 500 directly would give -1.
    return static_cast<int>(value >= 0 ? (value + 500) / 1000 : -((-value + 500) / 1000));
}

// One arrow head at points[at], looking along the polyline in direction step; the points
// passed on the way are pulled back to the arrow's base.
void arrow_head(Canvas *c, std::vector<CanvasPoint> &points, int at, int step, uint32_t color)
{
    // A copy, because the loop at the end overwrites this point as well.
    const CanvasPoint tip = points[static_cast<size_t>(at)];
    int q = at + step;
    long distance = 0;
    // Skips points too close to give a reliable direction. The distance is cut to a whole number,
    // so a point 7.9 pixels away is still passed over and the first accepted one is at least 8
    // away, the length of the head. This also keeps the divisor in unit above zero.
    for (; q >= 0 && q < static_cast<int>(points.size()); q += step) {
        const long dx = points[static_cast<size_t>(q)].x - tip.x;
        const long dy = points[static_cast<size_t>(q)].y - tip.y;
        distance = static_cast<long>(std::sqrt(static_cast<double>(dx * dx + dy * dy)));
        if (distance > 7)
            break;
    }
    // No point is far enough from the tip: no head is drawn and the points stay as they are.
    if (q < 0 || q >= static_cast<int>(points.size()))
        return;
    const CanvasPoint far = points[static_cast<size_t>(q)];
    // The unit vector from the far point to the tip in thousandths, halves towards zero.
    auto unit = [distance](long delta) {
        const long scaled = delta * 1000;
        const long whole = scaled / distance;
        const long rest = scaled % distance;
        // The sign comes from scaled, as whole can be 0 for a negative value: delta -1 at distance
        // 1500 gives whole 0 and rest -1000, which rounds to -1.
        if (2 * std::labs(rest) > distance)
            return whole + (scaled >= 0 ? 1 : -1);
        return whole;
    };
    const long ux = unit(tip.x - far.x);
    const long uy = unit(tip.y - far.y);
    // The direction turned by a right angle, used to spread the base 4 pixels to each side. With
    // the tip at (100,50) and far at (90,50), ux is 1000 and ny is 1000, so the triangle is
    // (100,50), (92,54), (92,46) and base is (92,50).
    const long nx = -uy, ny = ux;
    const CanvasPoint base = {tip.x - round_thousandths(8 * ux), tip.y - round_thousandths(8 * uy)};
    const CanvasPoint triangle[3] = {
        tip,
        {tip.x + round_thousandths(-8 * ux + 4 * nx), tip.y + round_thousandths(-8 * uy + 4 * ny)},
        {tip.x + round_thousandths(-8 * ux - 4 * nx), tip.y + round_thousandths(-8 * uy - 4 * ny)},
    };
    canvas_fill_polygon(c, triangle, 3, nullptr, color, color);
    // Starts with the tip itself and stops before q, so the far point keeps its place.
    for (int k = at; k != q; k += step)
        points[static_cast<size_t>(k)] = base;
}

}  // namespace

int W_Sin(unsigned angle)
{
    const int *table = sine_table().values;
    long a = angle;
    bool negative = false;
    // Each half turn taken off flips the sign; what remains is mirrored at 90 degrees, which
    // leaves 0..900 for the table. Angle 2255 becomes 455 with the sign negative.
    while (a > 1799) {
        a -= 1800;
        negative = !negative;
    }
    if (a > 899)
        a = 1800 - a;
    const long i = a / 10, f = a % 10;
    long value = table[i];
    // Interpolates between whole degrees, cutting the fraction: for 455 the entries are 23170 and
    // 23571, so the value is 23170 + 401 * 5 / 10 = 23370. The table rises up to 90 degrees, so
    // the difference is not negative and the unsigned cast does no harm.
    if (f)
        value = table[i] + static_cast<long>(static_cast<unsigned long>(table[i + 1] - table[i]) * f / 10);
    return static_cast<int>(negative ? -value : value);
}

const CanvasPattern *draw_pattern(int n)
{
    // Negative numbers give NULL too. The pattern belongs to the static table: callers must not
    // free it.
    return n >= 0 && n < DRAW_PATTERN_COUNT ? &pattern_table().patterns[n] : nullptr;
}

uint16_t draw_line_mask(int style)
{
    switch (style) {
    case 0: return 0x0000;
    case 2: return 0xFFF0;
    case 3: return 0xE0E0;
    case 4: return 0xFF18;
    case 5: return 0xFF00;
    case 6: return 0xF198;
    case 7: return 0xAAAA;
    default: return 0xFFFF;
    }
}

void W_Polyline(Canvas *c, const CanvasPoint *points, int count, int style, uint32_t color)
{
    if (!points || count < 1)
        return;
    const uint16_t mask = draw_line_mask(style);
    if (mask == 0)
        return;
    // Shared by all segments through the pointer, so a dash goes on across a corner instead of
    // starting afresh at each point.
    int bit = 15;
    for (int i = 0; i + 1 < count; ++i)
        canvas_line(c, points[i].x, points[i].y, points[i + 1].x, points[i + 1].y, color, mask, &bit);
    // Sets the end pixel of an open solid line. A closed line, such as the one from W_Box, already
    // has it as its starting point. A single point becomes one dot in a solid style and nothing in
    // a dashed one.
    if (mask == 0xFFFF && (count == 1 || points[count - 1].x != points[0].x || points[count - 1].y != points[0].y))
        canvas_set_pixel(c, points[count - 1].x, points[count - 1].y, color);
}

void W_Box(Canvas *c, const DrawRect &r, int style, uint32_t color)
{
    // The -1 keeps the outline inside the rectangle: x 10 and w 5 put the right edge at 14. The
    // first corner is repeated to close the line.
    const CanvasPoint points[5] = {
        {r.x, r.y}, {r.x + r.w - 1, r.y}, {r.x + r.w - 1, r.y + r.h - 1}, {r.x, r.y + r.h - 1}, {r.x, r.y},
    };
    W_Polyline(c, points, 5, style, color);
}

void W_Fill(Canvas *c, const DrawRect &r, int pattern, uint32_t color)
{
    if (pattern < 0 || pattern >= DRAW_PATTERN_COUNT)
        return;
    if (pattern == 0)
        canvas_fill_rect(c, r.x, r.y, r.w, r.h, DRAW_WHITE);
    else if (pattern == 8)
        canvas_fill_rect(c, r.x, r.y, r.w, r.h, color);
    else
        canvas_pattern_rect(c, r.x, r.y, r.w, r.h, draw_pattern(pattern), color, DRAW_WHITE);
}

void W_RBox(Canvas *c, const DrawRect &r, int pattern, uint32_t color)
{
    const int right = r.x + r.w - 1, bottom = r.y + r.h - 1;
    // At most 10 pixels, and no more than half the box, so that opposite corners do not overlap in
    // a small one; ry is also held to rx.
    const int rx = std::min((r.w - 1) / 2, 10);
    const int ry = std::min((r.h - 1) / 2, rx);
    int ox[5], oy[5];
    // One quarter arc in five points, 22.5 degrees apart, reused for all four corners by changing
    // signs. With both radii 10, ox is 0, 4, 7, 9, 10 and oy is -10, -9, -7, -4, 0.
    for (int k = 0; k < 5; ++k) {
        const unsigned angle = 1800 - 225 * static_cast<unsigned>(k);
        ox[k] = static_cast<int>(std::lround(W_Sin(angle) * static_cast<double>(rx) / 32767.0));
        oy[k] = -ry == 32767 ? W_Sin(angle - 900)
                             : static_cast<int>(std::lround(W_Sin(angle - 900) * static_cast<double>(-ry) / 32767.0));
    }
    CanvasPoint points[21];
    int n = 0;
    // The corners follow each other bottom right, top right, top left, bottom left. The index runs
    // alternately up and down so that each arc begins on the side where the last one ended;
    // otherwise the outline would cross itself.
    for (int k = 0; k < 5; ++k) points[n++] = {right - rx + ox[k], bottom - ry - oy[k]};
    for (int k = 4; k >= 0; --k) points[n++] = {right - rx + ox[k], r.y + ry + oy[k]};
    for (int k = 0; k < 5; ++k) points[n++] = {r.x + rx - ox[k], r.y + ry + oy[k]};
    for (int k = 4; k >= 0; --k) points[n++] = {r.x + rx - ox[k], bottom - ry - oy[k]};
    points[20] = points[0];
    if (pattern == 0) {
        W_Polyline(c, points, 21, 1, color);
        return;
    }
    if (pattern < 0 || pattern >= DRAW_PATTERN_COUNT)
        return;
    canvas_fill_polygon(c, points, 20, pattern == 8 ? nullptr : draw_pattern(pattern), color, DRAW_WHITE);
    // Drawn after the fill, which would otherwise cover parts of the outline.
    if (pattern != 8)
        W_Polyline(c, points, 21, 1, color);
}

void W_Arrows(Canvas *c, const CanvasPoint *points, int count, uint32_t color, int ends)
{
    if (!ends || !points || count < 2)
        return;
    // The heads are worked out on a copy: the pulled-back points serve only the second arrow, and
    // the caller's polyline is unchanged.
    std::vector<CanvasPoint> work(points, points + count);
    const CanvasPoint first = work.front();
    if (ends & 1)
        arrow_head(c, work, 0, 1, color);
    if (ends & 2) {
        // On a line from (0,0) to (12,0) the first head moves the start to (8,0), only 4 pixels
        // from the end; without this reset the second head would be left out.
        work.front() = first;  // the second arrow looks back from the end over the original start
        arrow_head(c, work, count - 1, -1, color);
    }
}

void W_Invert(Canvas *c, const DrawRect &r) { canvas_invert_rect(c, r.x, r.y, r.w, r.h); }

void W_Frame3D(Canvas *c, const DrawRect &rect, int thickness, int flags)
{
    DrawRect r = rect;
    if (flags & 2)
        canvas_fill_rect(c, r.x, r.y, r.w, r.h, DRAW_LIGHT_GREY);
    if (flags & 4) {
        W_Box(c, r, 1, DRAW_BLACK);
        // The bevel goes inside the black line, one pixel in on every side.
        r = {r.x + 1, r.y + 1, r.w - 2, r.h - 2};
    }
    const bool sunken = flags & 1;
    for (int i = 0; i < thickness; ++i) {
        const CanvasPoint top_left[3] = {
            {r.x + r.w - 1 - i, r.y + i}, {r.x + i, r.y + i}, {r.x + i, r.y + r.h - 1 - i}};
        W_Polyline(c, top_left, 3, 1, sunken ? DRAW_DARK_GREY : DRAW_WHITE);
    }
    // A sunken frame thicker than one pixel has only its dark top and left edges.
    if (sunken && thickness > 1)
        return;
    // Both passes touch the top right and bottom left corners, so this later one decides their
    // colour. Each round moves one pixel inwards.
    for (int i = 0; i < thickness; ++i) {
        const CanvasPoint bottom_right[3] = {
            {r.x + r.w - 1 - i, r.y + i}, {r.x + r.w - 1 - i, r.y + r.h - 1 - i}, {r.x + i, r.y + r.h - 1 - i}};
        W_Polyline(c, bottom_right, 3, 1, sunken ? DRAW_WHITE : DRAW_DARK_GREY);
    }
}

void W_Draw_Image(Canvas *c, int x, int y, int w, int h, const FixedBitmap *bitmap, uint32_t fg, uint32_t bg,
                  CanvasRop rop)
{
    // Accepts only pictures with one-plane data; others are reported on stderr and nothing is
    // drawn.
    if (!bitmap || !bitmap->mono) {
        fprintf(stderr, "W_Draw_Image: data not fixed\n");
        return;
    }
    canvas_blit_mono(c, x, y, w, h, bitmap->mono, bitmap->mono_stride, bitmap->width, bitmap->height, 0, 0, fg, bg,
                     rop);
}

void W_Draw_Picture(Canvas *c, int x, int y, const DrawRect &source, const FixedBitmap *bitmap, CanvasRop rop)
{
    if (!bitmap) {
        fprintf(stderr, "W_Draw_Picture: data not fixed\n");
        return;
    }
    // One-plane data goes first and is drawn black on white. Colour data is passed with the
    // picture's width as its row stride, so its rows must follow each other without padding. A
    // bitmap with neither draws nothing and gives no message.
    if (bitmap->mono)
        canvas_blit_mono(c, x, y, source.w, source.h, bitmap->mono, bitmap->mono_stride, bitmap->width,
                         bitmap->height, source.x, source.y, DRAW_BLACK, DRAW_WHITE, rop);
    else if (bitmap->rgb)
        canvas_blit_rgb(c, x, y, source.w, source.h, bitmap->rgb, bitmap->width, bitmap->width, bitmap->height,
                        source.x, source.y, rop);
}
