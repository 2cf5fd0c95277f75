/*
 * Draws rectangles, lines, patterns, polygons and blits into a bitmap of 32-bit pixels with the
 * colour in the low 24 bits. Drawing requests are first cut to the clip box, which lies inside the
 * canvas, so the inner loops can write without further bounds checks. Cairo works on the same
 * pixel memory: canvas_cairo_begin tells it what changed meanwhile and hands out a context, and
 * canvas_cairo_done ends that use and restores the pixel form. Resizing replaces the memory, so
 * pixel pointers and cairo contexts obtained earlier end with it.
 */
#include "platform/gui/canvas.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include <cairo.h>

#include "platform/gui/canvas_cairo.h"

namespace {

constexpr int MAX_SIDE = 32767;
// The top byte of a pixel carries no colour; it is masked off so that pixels can be compared and
// combined as plain numbers.
constexpr uint32_t RGB_BITS = 0xFFFFFF;
constexpr uint32_t WHITE = 0xFFFFFF;

// A half-open box [x0, x1) x [y0, y1) of pixels.
struct Box {
    int x0, y0, x1, y1;
    // Inverted boxes count as empty too; blit_box can produce them when source and rectangle do
    // not meet.
    bool empty() const { return x0 >= x1 || y0 >= y1; }
};

// Lets unique_ptr own memory from malloc, whose failure shows as NULL instead of an exception.
struct FreeDeleter {
    void operator()(void *p) const { free(p); }
};

}  // namespace

// Owns its pixels, which come from malloc. The cairo surface merely points into them, so it must
// be released before they are freed or replaced.
struct Canvas {
    int width = 0;
    int height = 0;
    int stride = 0;  // pixels per row, as cairo wants it
    uint32_t *pixels = nullptr;
    Box clip{0, 0, 0, 0};  // always inside the canvas
    // Made on the first text drawn; the context keeps the clip it was given until the clip changes.
    cairo_surface_t *surface = nullptr;
    cairo_t *cr = nullptr;
    // Set whenever the clip changes and cleared once canvas_cairo_begin has passed the clip on to
    // cairo.
    bool cairo_clip_stale = true;
};

namespace {

// Does no checking: y must be a row of the canvas. Rows lie stride pixels apart, which may be more
// than width.
uint32_t *row_of(const Canvas *c, int y)
{
    return c->pixels + static_cast<size_t>(y) * static_cast<size_t>(c->stride);
}

// Needs lo <= hi, which holds for the clip because it is never stored inverted.
int clamp_to(int64_t v, int lo, int hi)
{
    return static_cast<int>(std::clamp<int64_t>(v, lo, hi));
}

// The part of the box inside the clip; the edges are 64-bit because x + w need not fit an int.
Box clip_box(const Canvas *c, int64_t x0, int64_t y0, int64_t x1, int64_t y1)
{
    // A box wholly outside collapses onto the clip's edge: columns 150 to 160 against a clip of 0
    // to 100 become [100, 100), which is empty.
    const Box &k = c->clip;
    return {clamp_to(x0, k.x0, k.x1), clamp_to(y0, k.y0, k.y1), clamp_to(x1, k.x0, k.x1),
            clamp_to(y1, k.y0, k.y1)};
}

Box rect_box(const Canvas *c, int x, int y, int w, int h)
{
    // A zero or negative size selects nothing. Otherwise x = -5 with w = 20 on an unclipped canvas
    // 100 wide gives columns [0, 15).
    if (w <= 0 || h <= 0)
        return {0, 0, 0, 0};
    return clip_box(c, x, y, static_cast<int64_t>(x) + w, static_cast<int64_t>(y) + h);
}

void release_cairo(Canvas *c)
{
    if (c->cr)
        cairo_destroy(c->cr);
    if (c->surface)
        cairo_surface_destroy(c->surface);
    // Cleared so that the next canvas_cairo_begin builds a new surface and context.
    c->cr = nullptr;
    c->surface = nullptr;
}

// The pixels of a canvas of that size, white; NULL for a refused size or without memory.
uint32_t *new_pixels(int width, int height, int *stride)
{
    if (width < 1 || height < 1 || width > MAX_SIDE || height > MAX_SIDE)
        return nullptr;
    // Cairo dictates the row length for surfaces on foreign memory. It returns -1 for a width it
    // cannot handle, which the next test rejects along with rows that are not whole pixels.
    const int bytes_per_row = cairo_format_stride_for_width(CAIRO_FORMAT_RGB24, width);
    if (bytes_per_row < width * 4 || bytes_per_row % 4 != 0)
        return nullptr;
    *stride = bytes_per_row / 4;
    // Counted in size_t, since the largest canvas takes more bytes than an int can express.
    const size_t count = static_cast<size_t>(*stride) * static_cast<size_t>(height);
    auto *pixels = static_cast<uint32_t *>(malloc(count * sizeof(uint32_t)));
    if (pixels)
        std::fill_n(pixels, count, WHITE);
    return pixels;
}

// Fills columns x0 up to but not including x1 of one row. The caller has already clipped the range
// and masked the colours; without a pattern the span is solid ink and paper is ignored.
void fill_span(Canvas *c, int y, int x0, int x1, const CanvasPattern *p, uint32_t ink,
               uint32_t paper)
{
    uint32_t *row = row_of(c, y);
    if (!p) {
        std::fill(row + x0, row + x1, ink);
        return;
    }
    // The pattern is anchored at the canvas origin, not at the shape, so neighbouring fills join
    // without a seam. Bit 15 is the leftmost pixel: column 18 uses bit 15 - 2 = 13.
    const uint16_t bits = p->rows[y & 15];
    for (int x = x0; x < x1; ++x)
        row[x] = (bits >> (15 - (x & 15))) & 1 ? ink : paper;
}

}  // namespace

Canvas *canvas_new(int width, int height)
{
    int stride = 0;
    uint32_t *pixels = new_pixels(width, height, &stride);
    if (!pixels)
        return nullptr;
    // The non-throwing form makes this failure return NULL like the others, after the pixels are
    // given back.
    Canvas *c = new (std::nothrow) Canvas;
    if (!c) {
        free(pixels);
        return nullptr;
    }
    c->width = width;
    c->height = height;
    c->stride = stride;
    c->pixels = pixels;
    c->clip = {0, 0, width, height};
    return c;
}

void canvas_free(Canvas *c)
{
    if (!c)
        return;
    // Cairo lets go of the pixels before they are freed.
    release_cairo(c);
    free(c->pixels);
    delete c;
}

// The new canvas is white and unclipped; the old picture is not carried over.
int canvas_resize(Canvas *c, int width, int height)
{
    if (!c)
        return 0;
    int stride = 0;
    // Allocated before anything is released, so a refused size or lack of memory leaves the canvas
    // as it was.
    uint32_t *pixels = new_pixels(width, height, &stride);
    if (!pixels)
        return 0;
    release_cairo(c);
    free(c->pixels);
    c->pixels = pixels;
    c->width = width;
    c->height = height;
    c->stride = stride;
    canvas_reset_clip(c);
    return 1;
}

int canvas_width(const Canvas *c) { return c ? c->width : 0; }
int canvas_height(const Canvas *c) { return c ? c->height : 0; }
// Writes through this pointer bypass the clip, and it stays valid until canvas_resize or
// canvas_free.
uint32_t *canvas_pixels(Canvas *c) { return c ? c->pixels : nullptr; }
int canvas_stride(const Canvas *c) { return c ? c->stride : 0; }

// Reading ignores the clip. Outside the canvas the result is 0, which is also what a black pixel
// gives.
uint32_t canvas_get_pixel(const Canvas *c, int x, int y)
{
    if (!c || x < 0 || y < 0 || x >= c->width || y >= c->height)
        return 0;
    return row_of(c, y)[x] & RGB_BITS;
}

void canvas_set_clip(Canvas *c, int x, int y, int w, int h)
{
    if (!c)
        return;
    // rect_box cuts against the current clip, so the clip is opened to the whole canvas first;
    // otherwise successive calls could only shrink it.
    c->clip = {0, 0, c->width, c->height};
    c->clip = rect_box(c, x, y, w, h);
    // An empty result is stored in one form, so canvas_get_clip reports zeros wherever the empty
    // box lay.
    if (c->clip.empty())
        c->clip = {0, 0, 0, 0};
    c->cairo_clip_stale = true;
}

void canvas_reset_clip(Canvas *c)
{
    if (!c)
        return;
    c->clip = {0, 0, c->width, c->height};
    c->cairo_clip_stale = true;
}

void canvas_get_clip(const Canvas *c, int *x, int *y, int *w, int *h)
{
    const Box k = c ? c->clip : Box{0, 0, 0, 0};
    if (x)
        *x = k.x0;
    if (y)
        *y = k.y0;
    if (w)
        *w = k.x1 - k.x0;
    if (h)
        *h = k.y1 - k.y0;
}

void canvas_fill_rect(Canvas *c, int x, int y, int w, int h, uint32_t rgb)
{
    if (!c)
        return;
    const Box b = rect_box(c, x, y, w, h);
    for (int row = b.y0; row < b.y1 && b.x0 < b.x1; ++row)
        fill_span(c, row, b.x0, b.x1, nullptr, rgb & RGB_BITS, 0);
}

void canvas_set_pixel(Canvas *c, int x, int y, uint32_t rgb)
{
    // Going through the rectangle fill gives a single pixel the same clipping and masking.
    canvas_fill_rect(c, x, y, 1, 1, rgb);
}

void canvas_invert_rect(Canvas *c, int x, int y, int w, int h)
{
    if (!c)
        return;
    // Unlike a fill, a negative size reaches back from the start: x = 10 with w = -4 covers
    // columns 6 to 9. Inverting the same area twice restores it.
    int64_t x0 = x, x1 = static_cast<int64_t>(x) + w;
    int64_t y0 = y, y1 = static_cast<int64_t>(y) + h;
    const Box b = clip_box(c, std::min(x0, x1), std::min(y0, y1), std::max(x0, x1), std::max(y0, y1));
    for (int row = b.y0; row < b.y1; ++row) {
        uint32_t *p = row_of(c, row);
        for (int col = b.x0; col < b.x1; ++col)
            p[col] ^= RGB_BITS;
    }
}

// Draws the start point but not the end point, so the joints of a chain of segments are not drawn
// twice; a segment of length zero draws nothing. The 16-bit mask is the dash pattern, read from
// the high bit down, and mask_bit carries the position on to the next segment.
void canvas_line(Canvas *c, int x0, int y0, int x1, int y1, uint32_t rgb, uint16_t mask,
                 int *mask_bit)
{
    const int first_bit = mask_bit ? (*mask_bit & 15) : 15;
    const int64_t dx = static_cast<int64_t>(x1) - x0;
    const int64_t dy = static_cast<int64_t>(y1) - y0;
    const bool x_major = std::abs(dx) >= std::abs(dy);
    // The longer axis a steps once per pixel; the shorter axis b follows at round(i * db / n).
    const uint64_t n = static_cast<uint64_t>(x_major ? std::abs(dx) : std::abs(dy));
    const uint64_t db = static_cast<uint64_t>(x_major ? std::abs(dy) : std::abs(dx));
    // Stored before the early returns, so dashes stay in step even when this segment is not
    // visible. Starting at bit 15, a segment of 20 pixels leaves (15 + 16 - 4) % 16 = 11.
    if (mask_bit)
        *mask_bit = static_cast<int>((first_bit + 16 - static_cast<int>(n % 16)) % 16);
    if (!c || n == 0 || mask == 0 || c->clip.empty())
        return;
    const int64_t a0 = x_major ? x0 : y0, b0 = x_major ? y0 : x0;
    const int64_t sa = (x_major ? dx : dy) < 0 ? -1 : 1;
    const int64_t sb = (x_major ? dy : dx) < 0 ? -1 : 1;
    const int64_t a_lo = x_major ? c->clip.x0 : c->clip.y0, a_hi = x_major ? c->clip.x1 : c->clip.y1;
    const int64_t b_lo = x_major ? c->clip.y0 : c->clip.x0, b_hi = x_major ? c->clip.y1 : c->clip.x1;
    // Only the pixels whose long-axis coordinate lies in the clip are visited, at most one clip
    // side's worth however long the segment.
    int64_t i_begin = sa > 0 ? a_lo - a0 : a0 - a_hi + 1;
    // The upper bound is exclusive. For a line running backwards from 50 with a clip of 0 to 40, i
    // goes from 11, which is pixel 39, up to but not including 51.
    int64_t i_end = sa > 0 ? a_hi - a0 : a0 - a_lo + 1;
    i_begin = std::max<int64_t>(i_begin, 0);
    i_end = std::min<int64_t>(i_end, static_cast<int64_t>(n));
    if (i_begin >= i_end)
        return;
    // Invariant: i * db = q * n + r with 0 <= r < n; both fit in 64 bits since i, db < 2^32.
    const uint64_t start = static_cast<uint64_t>(i_begin) * db;
    // Starting from the quotient keeps the visible part on the same pixels as the unclipped line.
    uint64_t q = start / n, r = start % n;
    // The dash position also advances past the skipped pixels.
    int bit = static_cast<int>((first_bit + 16 - static_cast<int>(i_begin % 16)) % 16);
    const uint32_t ink = rgb & RGB_BITS;
    for (int64_t i = i_begin; i < i_end; ++i) {
        const int64_t a = a0 + sa * i;
        // An exact half does not round up: with dx = 4 and dy = 2 the rows are 0, 0, 1, 1.
        const int64_t b = b0 + sb * static_cast<int64_t>(q + (2 * r > n ? 1 : 0));
        // The long axis is already limited by the range of i, so the clip test is needed for the
        // short axis alone.
        if ((mask >> bit) & 1 && b >= b_lo && b < b_hi) {
            if (x_major)
                row_of(c, static_cast<int>(b))[a] = ink;
            else
                row_of(c, static_cast<int>(a))[b] = ink;
        }
        // Steps one bit down, from 0 back to 15.
        bit = (bit + 15) % 16;
        // One subtraction is enough, because db <= n keeps r below 2n.
        r += db;
        if (r >= n) {
            r -= n;
            ++q;
        }
    }
}

void canvas_pattern_rect(Canvas *c, int x, int y, int w, int h, const CanvasPattern *p,
                         uint32_t ink, uint32_t paper)
{
    // A missing pattern draws nothing here, whereas canvas_fill_polygon takes it as solid ink.
    if (!c || !p)
        return;
    const Box b = rect_box(c, x, y, w, h);
    for (int row = b.y0; row < b.y1 && b.x0 < b.x1; ++row)
        fill_span(c, row, b.x0, b.x1, p, ink & RGB_BITS, paper & RGB_BITS);
}

namespace {

// ceil(a / b) for b > 0.
__int128 ceil_div(__int128 a, __int128 b)
{
    // Integer division truncates towards zero, so a negative quotient is already the ceiling: -7 /
    // 2 gives -3, while 7 / 2 gives 3 and needs the increment.
    __int128 q = a / b;
    if (a % b != 0 && a > 0)
        ++q;
    return q;
}

}  // namespace

// Fills by the even-odd rule, row by row: a pixel belongs to the polygon when its centre does. The
// last point is joined to the first. Polygons that share an edge therefore neither overlap nor
// leave a gap along it.
void canvas_fill_polygon(Canvas *c, const CanvasPoint *points, int count, const CanvasPattern *p,
                         uint32_t ink, uint32_t paper)
{
    if (!c || !points || count < 3 || c->clip.empty())
        return;
    int64_t top = points[0].y, bottom = points[0].y;
    for (int i = 1; i < count; ++i) {
        top = std::min<int64_t>(top, points[i].y);
        bottom = std::max<int64_t>(bottom, points[i].y);
    }
    // The bottom coordinate is exclusive, since the centre of that row already lies below the
    // lowest point.
    const Box rows = clip_box(c, c->clip.x0, top, c->clip.x1, bottom);
    if (rows.empty())
        return;
    // One slot per edge suffices, because an edge adds at most one start to a row.
    std::unique_ptr<int64_t[], FreeDeleter> starts(
        static_cast<int64_t *>(malloc(sizeof(int64_t) * static_cast<size_t>(count))));
    if (!starts)
        return;
    ink &= RGB_BITS;
    paper &= RGB_BITS;
    for (int py = rows.y0; py < rows.y1; ++py) {
        const int64_t yc2 = 2 * static_cast<int64_t>(py) + 1;  // twice the row's centre line
        int n = 0;
        for (int i = 0; i < count; ++i) {
            CanvasPoint lo = points[i], hi = points[i + 1 < count ? i + 1 : 0];
            // Ordering the ends by y makes the result independent of the direction in which the
            // edge was given.
            if (lo.y > hi.y)
                std::swap(lo, hi);
            // yc2 is odd and the doubled ends are even, so a centre line never passes through a
            // vertex. Horizontal edges drop out, d below is positive, and the closed outline gives
            // an even number of crossings.
            if (!(2 * static_cast<int64_t>(lo.y) < yc2 && yc2 < 2 * static_cast<int64_t>(hi.y)))
                continue;
            // The edge crosses the centre line at x with 2x = num / d; its span starts at the
            // first pixel whose centre is at or right of x: (2 px + 1) d >= num. The products
            // reach 2^65, hence 128 bits.
            const int64_t d = static_cast<int64_t>(hi.y) - lo.y;
            const __int128 num = static_cast<__int128>(2) * lo.x * d +
                                 static_cast<__int128>(yc2 - 2 * static_cast<int64_t>(lo.y)) *
                                     (static_cast<int64_t>(hi.x) - lo.x);
            // For the edge (0,0) to (4,4) in row 1, yc2 = 3, d = 4 and num = 12, so the crossing
            // is at x = 1.5 and first = ceil(8 / 8) = 1, the pixel centred there.
            const __int128 first = ceil_div(num - d, static_cast<__int128>(2) * d);
            // Crossings beyond the clip are moved to its edge rather than dropped, which would
            // upset the pairing below.
            starts[n++] = first < rows.x0 ? rows.x0 : first > rows.x1 ? rows.x1 : static_cast<int64_t>(first);
        }
        // Crossings were collected in point order, but the pairs need them from left to right.
        std::sort(starts.get(), starts.get() + n);
        // Between the (2k)-th and (2k+1)-th start an odd number of edges lie left of the centre.
        for (int k = 0; k + 1 < n; k += 2)
            if (starts[k] < starts[k + 1])
                fill_span(c, py, static_cast<int>(starts[k]), static_cast<int>(starts[k + 1]), p,
                          ink, paper);
    }
}

namespace {

// The destination pixels of a blit: the rectangle within the clip, narrowed to where the source
// pixel (sx + dx - x, sy + dy - y) lies inside the src_w x src_h source.
Box blit_box(const Canvas *c, int x, int y, int w, int h, int64_t src_w, int64_t src_h, int sx,
             int sy)
{
    if (w <= 0 || h <= 0 || src_w <= 0 || src_h <= 0)
        return {0, 0, 0, 0};
    // (ox, oy) is where source pixel (0, 0) would land. With x = 10, sx = 4, w = 30 and a source
    // 20 wide, ox is 6 and the box ends at min(40, 26) = 26.
    const int64_t ox = static_cast<int64_t>(x) - sx, oy = static_cast<int64_t>(y) - sy;
    return clip_box(c, std::max<int64_t>(x, ox), std::max<int64_t>(y, oy),
                    std::min(static_cast<int64_t>(x) + w, ox + src_w),
                    std::min(static_cast<int64_t>(y) + h, oy + src_h));
}

// The operation is fixed at compile time, so the pixel loop contains no choice. Inverting masks
// its result, as the complement would otherwise set the top byte.
template <CanvasRop R>
uint32_t combine(uint32_t d, uint32_t s)
{
    if constexpr (R == CANVAS_COPY)
        return s;
    else if constexpr (R == CANVAS_AND)
        return d & s;
    else if constexpr (R == CANVAS_OR)
        return d | s;
    else if constexpr (R == CANVAS_XOR)
        return d ^ s;
    else
        return ~d & RGB_BITS;
}

// source(column, row) gives the source pixel, in source coordinates.
template <CanvasRop R, typename Source>
void blit_rows(Canvas *c, const Box &b, int64_t ox, int64_t oy, const Source &source)
{
    // The source is asked for a pixel even under CANVAS_INVERT_DEST, which ignores the answer, so
    // the box must lie within the source for that operation too.
    for (int y = b.y0; y < b.y1; ++y) {
        uint32_t *row = row_of(c, y);
        const int64_t sy = y - oy;
        for (int x = b.x0; x < b.x1; ++x)
            row[x] = combine<R>(row[x], source(x - ox, sy));
    }
}

template <typename Source>
void blit_with(Canvas *c, const Box &b, int64_t ox, int64_t oy, CanvasRop rop, const Source &source)
{
    // Chosen once per blit; a value without a case draws nothing.
    switch (rop) {
    case CANVAS_COPY: blit_rows<CANVAS_COPY>(c, b, ox, oy, source); break;
    case CANVAS_AND: blit_rows<CANVAS_AND>(c, b, ox, oy, source); break;
    case CANVAS_OR: blit_rows<CANVAS_OR>(c, b, ox, oy, source); break;
    case CANVAS_XOR: blit_rows<CANVAS_XOR>(c, b, ox, oy, source); break;
    case CANVAS_INVERT_DEST: blit_rows<CANVAS_INVERT_DEST>(c, b, ox, oy, source); break;
    }
}

}  // namespace

void canvas_blit_mono(Canvas *c, int x, int y, int w, int h, const uint8_t *bits, int stride,
                      int src_w, int src_h, int sx, int sy, uint32_t fg, uint32_t bg,
                      CanvasRop rop)
{
    if (!c || !bits || stride <= 0)
        return;
    // A row holds no more pixels than its bytes provide: a stride of 2 limits a claimed width of
    // 20 to 16.
    const int64_t width = std::min<int64_t>(src_w, static_cast<int64_t>(stride) * 8);
    const Box b = blit_box(c, x, y, w, h, width, src_h, sx, sy);
    if (b.empty())
        return;
    fg &= RGB_BITS;
    bg &= RGB_BITS;
    const size_t row_bytes = static_cast<size_t>(stride);
    blit_with(c, b, static_cast<int64_t>(x) - sx, static_cast<int64_t>(y) - sy, rop,
              [&](int64_t col, int64_t row) {
                  // The high bit is the leftmost pixel: column 10 is bit 5 of byte 1.
                  const uint8_t byte = bits[static_cast<size_t>(row) * row_bytes + static_cast<size_t>(col >> 3)];
                  return (byte >> (7 - (col & 7))) & 1 ? fg : bg;
              });
}

void canvas_blit_rgb(Canvas *c, int x, int y, int w, int h, const uint32_t *src, int src_stride,
                     int src_w, int src_h, int sx, int sy, CanvasRop rop)
{
    if (!c || !src || src_stride <= 0)
        return;
    // The stride counts pixels, not bytes, and limits the width so that a row does not run into
    // the next.
    const Box b = blit_box(c, x, y, w, h, std::min(src_w, src_stride), src_h, sx, sy);
    if (b.empty())
        return;
    const size_t row_pixels = static_cast<size_t>(src_stride);
    blit_with(c, b, static_cast<int64_t>(x) - sx, static_cast<int64_t>(y) - sy, rop,
              [&](int64_t col, int64_t row) {
                  return src[static_cast<size_t>(row) * row_pixels + static_cast<size_t>(col)] & RGB_BITS;
              });
}

// A plain copy, limited by the destination's clip; the source's own clip plays no part.
void canvas_blit_canvas(Canvas *dst, int x, int y, const Canvas *src, int sx, int sy, int w, int h)
{
    if (!dst || !src)
        return;
    const Box b = blit_box(dst, x, y, w, h, src->width, src->height, sx, sy);
    if (b.empty())
        return;
    const int64_t ox = static_cast<int64_t>(x) - sx, oy = static_cast<int64_t>(y) - sy;
    const size_t bytes = static_cast<size_t>(b.x1 - b.x0) * sizeof(uint32_t);
    // Within one canvas a copy downwards must read each source row before it is overwritten.
    const bool upwards = src == dst && oy > 0;
    for (int k = 0; k < b.y1 - b.y0; ++k) {
        const int row = upwards ? b.y1 - 1 - k : b.y0 + k;
        // When a canvas is copied sideways onto itself, both ranges can lie in the same row and
        // overlap, which memmove allows.
        memmove(row_of(dst, row) + b.x0, row_of(src, static_cast<int>(row - oy)) + (b.x0 - ox), bytes);
    }
}

// Uses a temporary surface over the same pixels, so the canvas and its own cairo context stay
// unchanged. The result is 1 only if the file was written completely.
int canvas_write_png(const Canvas *c, const char *path)
{
    if (!c || !path)
        return 0;
    // cairo only reads the pixels here; its interface has no const.
    cairo_surface_t *surface = cairo_image_surface_create_for_data(
        reinterpret_cast<unsigned char *>(c->pixels), CAIRO_FORMAT_RGB24, c->width, c->height,
        c->stride * 4);
    const bool written = cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS &&
                         cairo_surface_write_to_png(surface, path) == CAIRO_STATUS_SUCCESS;
    cairo_surface_destroy(surface);
    return written ? 1 : 0;
}

Canvas *canvas_read_png(const char *path)
{
    if (!path)
        return nullptr;
    // Cairo reports a failed load through the surface's status rather than NULL, so the surface is
    // destroyed at the end in either case.
    cairo_surface_t *image = cairo_image_surface_create_from_png(path);
    Canvas *c = nullptr;
    if (cairo_surface_status(image) == CAIRO_STATUS_SUCCESS)
        c = canvas_new(cairo_image_surface_get_width(image), cairo_image_surface_get_height(image));
    cairo_t *cr = c ? canvas_cairo_begin(c) : nullptr;
    if (cr) {
        // Painted over the white of the new canvas, so transparent parts of the picture come out
        // white.
        cairo_set_source_surface(cr, image, 0, 0);
        cairo_paint(cr);
        canvas_cairo_done(c, 0, 0, c->width, c->height);
    } else {
        // Also reached when loading or canvas_new failed; canvas_free accepts the NULL.
        canvas_free(c);
        c = nullptr;
    }
    cairo_surface_destroy(image);
    return c;
}

// A successful call must be matched by canvas_cairo_done, which undoes the cairo_save made here.
// The context stays the canvas's property, so the caller must not destroy it.
cairo_t *canvas_cairo_begin(Canvas *c)
{
    if (!c)
        return nullptr;
    if (!c->cr) {
        c->surface = cairo_image_surface_create_for_data(reinterpret_cast<unsigned char *>(c->pixels),
                                                         CAIRO_FORMAT_RGB24, c->width, c->height,
                                                         c->stride * 4);
        // A context made on a failed surface takes over its error, so a single status check covers
        // both.
        c->cr = cairo_create(c->surface);
        if (cairo_status(c->cr) != CAIRO_STATUS_SUCCESS) {
            release_cairo(c);
            return nullptr;
        }
        c->cairo_clip_stale = true;
    }
    // The canvas's own functions wrote behind cairo's back.
    cairo_surface_mark_dirty(c->surface);
    // Set outside the save and restore pair, so the clip survives canvas_cairo_done and is passed
    // on again only after a change.
    if (c->cairo_clip_stale) {
        // cairo_clip can only narrow the present clip, so the old one has to go first.
        cairo_reset_clip(c->cr);
        cairo_rectangle(c->cr, c->clip.x0, c->clip.y0, c->clip.x1 - c->clip.x0,
                        c->clip.y1 - c->clip.y0);
        cairo_clip(c->cr);
        c->cairo_clip_stale = false;
    }
    // Each user starts from cairo's defaults within the clip and leaves nothing behind.
    cairo_save(c->cr);
    return c->cr;
}

// The rectangle must cover what was drawn, because the top bytes are cleared only there and within
// the clip.
void canvas_cairo_done(Canvas *c, int x, int y, int w, int h)
{
    if (!c || !c->cr)
        return;
    cairo_restore(c->cr);
    // Cairo must finish its pending drawing before the pixels are touched directly.
    cairo_surface_flush(c->surface);
    const Box b = rect_box(c, x, y, w, h);
    // Cairo leaves the top byte of this format undefined, while the rest of the canvas code
    // expects it to be zero.
    for (int row = b.y0; row < b.y1; ++row) {
        uint32_t *p = row_of(c, row);
        for (int col = b.x0; col < b.x1; ++col)
            p[col] &= RGB_BITS;
    }
}
