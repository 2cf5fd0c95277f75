// The fake back end's windows: records with a frame, a drawing area and its canvas.

#include <algorithm>
#include <climits>

#include "platform/gui/canvas.h"
#include "platform/gui/fake/fake_internal.h"

namespace {

// A canvas has at least one pixel each way and at most what the canvas allows, whatever the
// area: the viewer may draw before its window has any room.
constexpr int CANVAS_LIMIT = 32767;

int canvas_side(int n)
{
    // An area of 0 gives a side of 1, and one of 40000 gives 32767.
    return std::clamp(n, 1, CANVAS_LIMIT);
}

// Width and height are defaulted each on its own, and the position is kept as given, negative
// values included.
GuiRect with_defaults(const GuiRect *frame)
{
    GuiRect r = frame ? *frame : GuiRect{0, 0, 0, 0};
    if (r.w <= 0)
        r.w = FAKE_GUI_DEFAULT_WIDTH;
    if (r.h <= 0)
        r.h = FAKE_GUI_DEFAULT_HEIGHT;
    return r;
}

// Moves a pop-up's frame into the work area; one larger than the area keeps its top left corner
// in it.
GuiRect keep_in_work_area(GuiRect r)
{
    const GuiRect &a = fake_state().work_area;
    // Sums are taken in long, since a position plus a size can pass the range of int.
    const long right = long(a.x) + a.w, bottom = long(a.y) + a.h;
    // The far edges come first and the near ones last, so the near ones win. In an area 1280 wide
    // from 0, a frame at 1200 of width 200 moves to 1080; one of width 1500 goes to -220 and then
    // back to 0.
    if (long(r.x) + r.w > right)
        r.x = int(std::max(right - r.w, long(INT_MIN)));
    if (r.x < a.x)
        r.x = a.x;
    if (long(r.y) + r.h > bottom)
        r.y = int(std::max(bottom - r.h, long(INT_MIN)));
    if (r.y < a.y)
        r.y = a.y;
    return r;
}

// Takes a new frame: the area and its canvas follow, and a changed area needs a paint.
void set_frame(GuiWindow *w, GuiRect frame)
{
    // The old size has to be read before fake_compute_area overwrites it, or no change would ever
    // be seen.
    const int old_width = w->area_width, old_height = w->area_height;
    w->frame = frame;
    fake_compute_area(w);
    fake_area_changed(w, old_width, old_height);
}

}  // namespace

// Only a main window gives up room. Both scroll bars take theirs whether or not a range was set,
// while the menu bar and the strip count only when there is one. fake_area_origin must follow the
// same layout.
void fake_compute_area(GuiWindow *w)
{
    int width = w->frame.w, height = w->frame.h;
    if (w->kind == GUI_WINDOW_MAIN) {
        width -= FAKE_GUI_SCROLL_BAR_SIZE;
        height -= FAKE_GUI_SCROLL_BAR_SIZE + (w->menu ? FAKE_GUI_MENU_BAR_HEIGHT : 0);
        if (w->strip && w->strip->visible)
            height -= w->strip->frame.h;
    }
    // A frame smaller than its bars leaves an area of 0, never a negative one;
    // fake_paint_if_invalid relies on that in its test for an empty area.
    w->area_width = std::max(width, 0);
    w->area_height = std::max(height, 0);
}

void fake_area_changed(GuiWindow *w, int old_width, int old_height)
{
    // Compares areas and not canvas sides: going from 0 to 1 wide keeps a one-pixel canvas but
    // still needs a paint.
    if (w->area_width != old_width || w->area_height != old_height) {
        canvas_resize(w->canvas, canvas_side(w->area_width), canvas_side(w->area_height));
        w->invalid = true;
    }
}

FakeState &fake_state(void)
{
    // Made on the first call and kept for the whole run. fake_gui_reset assigns over it, so
    // references to the state stay good across a reset.
    static FakeState state;
    return state;
}

GuiWindow *fake_window_by_serial(uint64_t serial)
{
    // Serials count from 1, so 0, the mark of a timer without a window, finds nothing.
    for (GuiWindow *w : fake_state().windows)
        if (w->serial == serial)
            return w;
    return nullptr;
}

bool fake_window_live(const GuiWindow *window)
{
    const std::vector<GuiWindow *> &all = fake_state().windows;
    // Compares addresses and never reads through the pointer, so it may be asked about a window
    // already freed. It can't tell a new window at the same address from the old one; that takes
    // the serial.
    return window && std::find(all.begin(), all.end(), window) != all.end();
}

bool fake_deliver(GuiWindow *window, GuiEvent *event)
{
    // Cleared first so that the result is the handler's alone; without a handler the event counts
    // as not handled.
    event->handled = false;
    if (GuiEventHandler handler = fake_state().handler)
        handler(window, event);
    return event->handled;
}

void fake_area_origin(const GuiWindow *window, int *x, int *y)
{
    *x = window->frame.x;
    *y = window->frame.y;
    // The menu bar and the strip lie above the area and push it down. The scroll bars take room
    // without moving the origin.
    if (window->kind == GUI_WINDOW_MAIN && window->menu)
        *y += FAKE_GUI_MENU_BAR_HEIGHT;
    if (window->kind == GUI_WINDOW_MAIN && window->strip && window->strip->visible)
        *y += window->strip->frame.h;
}

bool fake_paint_if_invalid(GuiWindow *window)
{
    if (!window->invalid)
        return false;
    // Cleared before the event, so a handler that invalidates the window while painting gets
    // another paint later. An empty area loses the flag without an event; fake_area_changed sets
    // it again once there is room.
    window->invalid = false;
    if (window->area_width == 0 || window->area_height == 0)
        return false;
    GuiEvent event{};
    event.type = GUI_EVENT_PAINT;
    fake_deliver(window, &event);
    // The handler may have destroyed the window, so nothing of it is read after the delivery.
    return true;
}

namespace {

void free_window(GuiWindow *w)
{
    // The strip and the canvas belong to the window. The menu doesn't and is left to whoever made
    // it.
    fake_free_strip(w);
    canvas_free(w->canvas);
    delete w;
}

}  // namespace

void fake_drop_windows(void)
{
    FakeState &s = fake_state();
    for (GuiWindow *w : s.windows)
        free_window(w);
    s.windows.clear();
    // Timers of the program go as well, not only those of the windows.
    s.timers.clear();
    s.posted_closes.clear();
}

GuiWindow *gui_window_new(GuiWindowKind kind, const GuiRect *frame, GuiMenu *menu, void *user)
{
    FakeState &s = fake_state();
    auto *w = new GuiWindow{};
    w->serial = s.next_serial++;
    w->kind = kind;
    // A menu shows in one menu bar at a time: a second window gets none.
    w->menu = kind == GUI_WINDOW_MAIN ? menu : nullptr;
    for (const GuiWindow *other : s.windows)
        if (w->menu && other->menu == w->menu)
            w->menu = nullptr;
    w->user = user;
    w->cursor = GUI_CURSOR_ARROW;
    w->frame = with_defaults(frame);
    if (kind == GUI_WINDOW_POPUP)
        w->frame = keep_in_work_area(w->frame);
    // The area depends on the kind, the menu and the final frame, so all three are settled before
    // it, and the canvas takes its size from it.
    fake_compute_area(w);
    w->canvas = canvas_new(canvas_side(w->area_width), canvas_side(w->area_height));
    // The window isn't on the list yet, so deleting the record is enough. Its serial is simply
    // skipped.
    if (!w->canvas) {
        delete w;
        return nullptr;
    }
    w->invalid = true;
    s.windows.push_back(w);
    return w;
}

void gui_window_destroy(GuiWindow *window)
{
    if (!fake_window_live(window))
        return;
    FakeState &s = fake_state();
    // Off the list first: the handler of the destroy event may look at the windows, and must not
    // find this one among the live ones or destroy it a second time.
    s.windows.erase(std::find(s.windows.begin(), s.windows.end(), window));
    // Closes already posted can stay queued: fake_gui_pump finds no window for the serial and
    // drops them.
    std::erase_if(s.timers, [&](const FakeTimerRecord &t) { return t.window_serial == window->serial; });
    GuiEvent event{};
    event.type = GUI_EVENT_DESTROY;
    fake_deliver(window, &event);
    // Freed only after the event, so the handler can still read the window's user pointer and
    // canvas.
    free_window(window);
}

void *gui_window_user(GuiWindow *window)
{
    return window ? window->user : nullptr;
}

void gui_window_set_title(GuiWindow *window, const char *utf8)
{
    if (window)
        window->title = utf8 ? utf8 : "";
}

void gui_window_show(GuiWindow *window)
{
    if (!window)
        return;
    // A new window is invalid from the start, so its first showing paints it.
    window->visible = true;
}

void gui_window_place(GuiWindow *window, const GuiRect *frame)
{
    // Goes the same way as a move by the user, so the program gets a configure event for its own
    // placing too.
    fake_gui_move(window, frame);
}

GuiRect gui_window_frame(GuiWindow *window)
{
    return window ? window->frame : GuiRect{0, 0, 0, 0};
}

void gui_window_area_size(GuiWindow *window, int *width, int *height)
{
    *width = window ? window->area_width : 0;
    *height = window ? window->area_height : 0;
}

Canvas *gui_window_canvas(GuiWindow *window)
{
    return window ? window->canvas : nullptr;
}

void gui_window_invalidate(GuiWindow *window)
{
    // Only sets the flag, so several calls before the next paint lead to a single paint event.
    if (window)
        window->invalid = true;
}

void gui_window_update(GuiWindow *window)
{
    if (window && window->visible)
        fake_paint_if_invalid(window);
}

void gui_window_set_scroll(GuiWindow *window, int bar, int max, int page, int position)
{
    // A main window has two bars, 0 and 1; anything else is ignored. The values are stored as
    // given.
    if (!window || window->kind != GUI_WINDOW_MAIN || bar < 0 || bar > 1)
        return;
    window->bars[bar] = FakeGuiScrollBar{max, page, position};
}

void gui_window_set_cursor(GuiWindow *window, GuiCursor cursor)
{
    if (window)
        window->cursor = cursor;
}

void gui_post_close(GuiWindow *window)
{
    if (fake_window_live(window))
        fake_state().posted_closes.push_back(window->serial);
}

// --- Control

bool fake_gui_move(GuiWindow *window, const GuiRect *frame)
{
    if (!fake_window_live(window))
        return false;
    GuiRect r = with_defaults(frame);
    if (window->kind == GUI_WINDOW_POPUP)
        r = keep_in_work_area(r);
    // A copy, as set_frame replaces the window's frame.
    const GuiRect old = window->frame;
    set_frame(window, r);
    // Compares the adjusted frame, so a pop-up pushed back to where it was sends nothing. This
    // also ends the recursion when a handler answers the event by placing the window at the frame
    // it already has.
    if (old.x == r.x && old.y == r.y && old.w == r.w && old.h == r.h)
        return true;
    GuiEvent event{};
    event.type = GUI_EVENT_CONFIGURE;
    event.frame = r;
    fake_deliver(window, &event);
    return true;
}

namespace {

FakeGuiWindowInfo info_of(const GuiWindow *w)
{
    FakeGuiWindowInfo info{};
    info.window = const_cast<GuiWindow *>(w);
    info.kind = w->kind;
    info.title = w->title;
    info.frame = w->frame;
    info.area_width = w->area_width;
    info.area_height = w->area_height;
    info.visible = w->visible;
    info.invalid = w->invalid;
    info.bars[0] = w->bars[0];
    info.bars[1] = w->bars[1];
    info.cursor = w->cursor;
    info.menu = w->menu;
    return info;
}

}  // namespace

std::vector<FakeGuiWindowInfo> fake_gui_windows(void)
{
    std::vector<FakeGuiWindowInfo> all;
    for (const GuiWindow *w : fake_state().windows)
        all.push_back(info_of(w));
    return all;
}

bool fake_gui_window_info(GuiWindow *window, FakeGuiWindowInfo *info)
{
    if (!fake_window_live(window))
        return false;
    *info = info_of(window);
    return true;
}

Canvas *fake_gui_paint(GuiWindow *window)
{
    if (!fake_window_live(window))
        return nullptr;
    // The handler may destroy the window, and a new one may get its address, so it is looked up
    // again by serial. A hidden window is painted as well, since visible isn't checked here.
    const uint64_t serial = window->serial;
    fake_paint_if_invalid(window);
    window = fake_window_by_serial(serial);
    return window ? window->canvas : nullptr;
}
