// The viewer's drawing layer: the hypertexts' graphics in GEM VDI terms (fill patterns by
// number, line styles as 16-bit masks, arrow heads, rounded boxes) and the blits of pictures,
// drawn into the canvas.
#pragma once

// Keeps no state but the constant pattern table; any thread.

#include <cstdint>

#include "platform/gui/canvas.h"

struct FixedBitmap;

struct DrawRect {
    int x, y, w, h;
};

constexpr int DRAW_PATTERN_COUNT = 37;  // 0 hollow, 8 solid
constexpr uint32_t DRAW_WHITE = 0xFFFFFF;
constexpr uint32_t DRAW_BLACK = 0x000000;
constexpr uint32_t DRAW_LIGHT_GREY = 0xCCCCCC;
constexpr uint32_t DRAW_DARK_GREY = 0x888888;

// sin(angle / 10 degrees) x 32767 from the integer table, for angles 0..65535 tenths.
int W_Sin(unsigned angle);

// Pattern n (0..36) as a 16 x 16 canvas pattern, rows as the screen shows them; NULL above 36.
const CanvasPattern *draw_pattern(int n);
// The 16-bit mask of line style n: 0 none, 1 and unknown styles solid.
uint16_t draw_line_mask(int style);

// A polyline in the style: solid lines end on their last point (drawn unless it is the
// first); other styles run their mask on from segment to segment.
void W_Polyline(Canvas *c, const CanvasPoint *points, int count, int style, uint32_t color);
void W_Box(Canvas *c, const DrawRect &r, int style, uint32_t color);
// Fills the rectangle (right and bottom edges excluded) with the pattern: 0 white, 8 solid in
// color, others color on white; above 36 nothing.
void W_Fill(Canvas *c, const DrawRect &r, int pattern, uint32_t color);
// A box with rounded corners, filled by the pattern (0: outline only; 8: solid, no outline).
void W_RBox(Canvas *c, const DrawRect &r, int pattern, uint32_t color);
// Arrow heads at the polyline's first point (ends bit 1) and last point (bit 2).
void W_Arrows(Canvas *c, const CanvasPoint *points, int count, uint32_t color, int ends);
void W_Invert(Canvas *c, const DrawRect &r);
// The toolbar's frames: flags 1 sunken, 2 filled light grey, 4 black outline.
void W_Frame3D(Canvas *c, const DrawRect &r, int thickness, int flags);

// One-plane pictures: ink in fg, the rest in bg, combined with the canvas by rop.
void W_Draw_Image(Canvas *c, int x, int y, int w, int h, const FixedBitmap *bitmap, uint32_t fg, uint32_t bg,
                  CanvasRop rop);
// Pictures of more planes: the source rectangle of the picture to (x, y) by rop.
void W_Draw_Picture(Canvas *c, int x, int y, const DrawRect &source, const FixedBitmap *bitmap, CanvasRop rop);
