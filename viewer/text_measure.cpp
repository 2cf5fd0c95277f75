// Text in a window's fonts: conversion to valid UTF-8, measuring, drawing a run in the text area,
// and finding the character boundary nearest a point.
#include "viewer/text_measure.h"

#include <cstdlib>
#include <cstring>

#include <glib.h>

#include "foundation/charset.h"
#include "foundation/utf8.h"
#include "platform/gui/canvas.h"
#include "platform/gui/canvas_text.h"
#include "viewer/window.h"

namespace {

// The text's own bytes when they are valid UTF-8, else GLib's repair of them; NUL bytes (which
// a link's counted text may hold) end the text, as they would end it on the screen.
char *make_valid(char *text, size_t n, size_t *length)
{
    n = strnlen(text, n);
    if (g_utf8_validate(text, static_cast<gssize>(n), nullptr)) {
        *length = n;
        return text;
    }
    gchar *valid = g_utf8_make_valid(text, static_cast<gssize>(n));
    free(text);
    if (!valid)
        return nullptr;
    // GLib's block goes back through g_free: hand the caller one of ours.
    size_t valid_length = strlen(valid);
    char *copy = static_cast<char *>(malloc(valid_length + 1));
    if (copy)
        memcpy(copy, valid, valid_length + 1);
    g_free(valid);
    *length = copy ? valid_length : 0;
    return copy;
}

}  // namespace

char *viewer_text_utf8(int charset, const char *bytes, size_t n, size_t *length)
{
    size_t ignored;
    if (!length)
        length = &ignored;
    *length = 0;
    if (!bytes || n > PTRDIFF_MAX)
        return nullptr;
    char *text = charset_to_utf8(charset, bytes, static_cast<ptrdiff_t>(n));
    if (!text)
        return nullptr;
    // A conversion from a table never grows a byte beyond three, and UTF-8 is copied as it is:
    // the converted text is at most 3n bytes.
    return make_valid(text, n > SIZE_MAX / 3 ? SIZE_MAX : 3 * n, length);
}

CanvasFont *viewer_font(ViewerWindow *window, int index)
{
    if (!window)
        return nullptr;
    CanvasFont *font = window->fonts[index & (VIEWER_FONT_COUNT - 1)];
    return font ? font : window->fonts[0];
}

int viewer_text_width(ViewerWindow *window, int font, const char *utf8, size_t n)
{
    if (!window || !utf8 || n == 0)
        return 0;
    if (const CanvasFont *f = viewer_font(window, font))
        return canvas_text_width(f, utf8, n);
    int width = window->char_width > 0 ? window->char_width : 1;
    size_t count = utf8_strlen(utf8, static_cast<ptrdiff_t>(n));
    return count > static_cast<size_t>(INT32_MAX / width) ? INT32_MAX : static_cast<int>(count) * width;
}

void viewer_draw_text(ViewerWindow *window, int font, int x, int y, const char *utf8, size_t n,
                      uint32_t rgb)
{
    if (!window || !window->paint_canvas || !utf8 || n == 0)
        return;
    if (const CanvasFont *f = viewer_font(window, font))
        canvas_draw_text(window->paint_canvas, f, x, y, utf8, n, rgb);
}

int viewer_text_left(const ViewerWindow *window)
{
    const int64_t x = int64_t{window->text_x} - window->scroll_x;
    return static_cast<int>(x < INT32_MIN ? INT32_MIN : x > INT32_MAX ? INT32_MAX : x);
}

void viewer_clip_text_area(ViewerWindow *window, int saved[4])
{
    Canvas *canvas = window->paint_canvas;
    canvas_get_clip(canvas, &saved[0], &saved[1], &saved[2], &saved[3]);
    // The intersection of the old clip and the text area, in 64 bits: the area may be anywhere.
    int64_t left = saved[0] > window->text_x ? saved[0] : window->text_x;
    int64_t top = saved[1] > window->text_y ? saved[1] : window->text_y;
    int64_t right = int64_t{saved[0]} + saved[2];
    int64_t bottom = int64_t{saved[1]} + saved[3];
    int64_t area_right = int64_t{window->text_x} + window->text_width;
    int64_t area_bottom = int64_t{window->text_y} + window->text_height;
    if (area_right < right)
        right = area_right;
    if (area_bottom < bottom)
        bottom = area_bottom;
    if (right <= left || bottom <= top)
        canvas_set_clip(canvas, 0, 0, 0, 0);
    else
        canvas_set_clip(canvas, static_cast<int>(left), static_cast<int>(top),
                        static_cast<int>(right - left), static_cast<int>(bottom - top));
}

void viewer_restore_clip(ViewerWindow *window, const int saved[4])
{
    canvas_set_clip(window->paint_canvas, saved[0], saved[1], saved[2], saved[3]);
}

TextBoundary viewer_text_boundary(ViewerWindow *window, int font, const char *utf8, size_t n, int x,
                                  bool ties_right)
{
    TextBoundary result{0, 0, false};
    if (!utf8 || n == 0 || x <= 0)
        return result;
    // Widths grow with every character (the canvas measures a text as the sum of its
    // characters), so the first prefix that reaches x is found by bisection over character
    // boundaries: low never reaches x, high always does.
    const int total = viewer_text_width(window, font, utf8, n);
    if (total < x) {
        result.offset = n;
        result.x = total;
        return result;
    }
    size_t low = 0, high = n;
    int low_width = 0, high_width = total;
    auto next_boundary = [&](size_t at) {
        size_t after = static_cast<size_t>(utf8_next_char(utf8 + at) - utf8);
        return after > n ? n : after;
    };
    while (true) {
        size_t at = next_boundary(low);
        if (at >= high)
            break;  // one character left
        // The last boundary before high that does not pass the middle (at least the first).
        const size_t middle = low + (high - low) / 2;
        for (size_t after = next_boundary(at); after < high && after <= middle; after = next_boundary(at))
            at = after;
        int width = viewer_text_width(window, font, utf8, at);
        if (width >= x) {
            high = at;
            high_width = width;
        } else {
            low = at;
            low_width = width;
        }
    }
    // The character [low, high) lies under the point.
    result.inside = true;
    const int to_left = x - low_width;
    const int to_right = high_width - x;
    bool take = ties_right ? to_right <= to_left : to_right < to_left;
    result.offset = take ? high : low;
    result.x = take ? high_width : low_width;
    return result;
}
