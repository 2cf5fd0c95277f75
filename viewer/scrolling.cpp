#include "viewer/scrolling.h"

#include <algorithm>
#include <cstdint>

#include "viewer/window.h"
#include "viewer/window_list.h"

namespace {

// The furthest offset that still shows content: the content less the area, rounded up to whole
// units, so that the last row (column) is not cut off at the edge. Rounding down instead would
// leave part of the last row below the area.
int max_offset(int content, int area, int unit)
{
    int64_t over = int64_t{content} - area;
    if (over <= 0 || unit <= 0)
        return 0;
    int64_t rounded = (over + unit - 1) / unit * unit;
    return static_cast<int>(std::min<int64_t>(rounded, INT32_MAX / unit * unit));
}

int limited(int64_t wanted, int high, int unit)
{
    int64_t v = std::min<int64_t>(wanted, high);
    v = std::max<int64_t>(v, 0);
    if (unit > 0)
        v = v / unit * unit;
    return static_cast<int>(v);
}

}  // namespace

int top_row(const ViewerWindow *window)
{
    return window->line_height > 0 ? window->scroll_y / window->line_height : 0;
}

int max_scroll_y(const ViewerWindow *window)
{
    return max_offset(window->content_height, window->text_height, window->line_height);
}

int max_scroll_x(const ViewerWindow *window)
{
    return max_offset(window->content_width, window->text_width, window->char_width);
}

bool scroll_by(ViewerWindow *window, int dx, int dy)
{
    // In 64 bits, so that a request of any size reaches the end instead of wrapping around.
    int y = limited(int64_t{window->scroll_y} + dy, max_scroll_y(window), window->line_height);
    int x = limited(int64_t{window->scroll_x} + dx, max_scroll_x(window), window->char_width);
    if (x == window->scroll_x && y == window->scroll_y)
        return false;
    window->scroll_x = x;
    window->scroll_y = y;
    update_scroll_bars(window);
    invalidate_text(window);
    return true;
}

void scroll_to_row(ViewerWindow *window, int row)
{
    scroll_by(window, 0, static_cast<int>(std::clamp<int64_t>(
                             int64_t{row} * window->line_height - window->scroll_y, INT32_MIN, INT32_MAX)));
}

void update_scroll_bars(ViewerWindow *window)
{
    if (window->is_popup || !window->frame)
        return;
    // The range reaches the furthest offset plus one area, which can lie a little beyond the
    // content when the last row is rounded in.
    int hmax = std::max({window->content_width - 1, max_scroll_x(window) + window->text_width - 1, 0});
    int vmax = std::max({window->content_height - 1, max_scroll_y(window) + window->text_height - 1, 0});
    if (window->scroll_x != window->last_hpos || hmax != window->last_hmax) {
        gui_window_set_scroll(window->frame, 0, hmax, window->text_width, window->scroll_x);
        window->last_hpos = window->scroll_x;
        window->last_hmax = hmax;
    }
    if (window->scroll_y != window->last_vpos || vmax != window->last_vmax) {
        gui_window_set_scroll(window->frame, 1, vmax, window->text_height, window->scroll_y);
        window->last_vpos = window->scroll_y;
        window->last_vmax = vmax;
    }
}
