#include "viewer/events.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <iterator>

#include "foundation/catalog.h"
#include "foundation/config.h"
#include "foundation/errors.h"
#include "foundation/locale.h"
#include "foundation/profile.h"
#include "foundation/strings.h"
#include "platform/gui/canvas.h"
#include "viewer/commands.h"
#include "viewer/document.h"
#include "viewer/fonts_colours.h"
#include "viewer/history.h"
#include "viewer/keys.h"
#include "viewer/links.h"
#include "viewer/programs.h"
#include "viewer/report.h"
#include "viewer/resources.h"
#include "viewer/scrolling.h"
#include "viewer/search_bar.h"
#include "viewer/window.h"
#include "viewer/window_list.h"

namespace {

using EventHandler = void (*)(ViewerWindow *window, GuiEvent *event);

struct EventRow {
    int type;  // GuiEventType
    EventHandler handle;
};

// A press that only closed a pop-up: its release belongs to nothing, so that closing a pop-up
// by a click never follows a link under the pointer as well.
ViewerWindow *press_closed_popup = nullptr;

// --- The text area

void draw_frame(Canvas *canvas, uint32_t rgb)
{
    int w = canvas_width(canvas), h = canvas_height(canvas);
    canvas_fill_rect(canvas, 0, 0, w, 1, rgb);
    canvas_fill_rect(canvas, 0, h - 1, w, 1, rgb);
    canvas_fill_rect(canvas, 0, 0, 1, h, rgb);
    canvas_fill_rect(canvas, w - 1, 0, 1, h, rgb);
}

void paint(ViewerWindow *window, GuiEvent *)
{
    Canvas *canvas = gui_window_canvas(window->frame);
    if (!canvas)
        return;
    // A back end may size the drawing area only once the frame is on the screen: the text area
    // is always taken from the area as it is now.
    int width = window->text_width, height = window->text_height;
    layout_child_windows(window);
    if (width != window->text_width || height != window->text_height) {
        window->scroll_x = std::min(window->scroll_x, max_scroll_x(window));
        window->scroll_y = std::min(window->scroll_y, max_scroll_y(window));
        // The bars' page sizes changed with the area, whatever the positions do.
        window->last_hpos = window->last_hmax = window->last_vpos = window->last_vmax = -1;
        update_scroll_bars(window);
    }
    canvas_reset_clip(canvas);
    canvas_fill_rect(canvas, 0, 0, canvas_width(canvas), canvas_height(canvas), viewer_colors[COLOR_BACKGROUND]);
    canvas_set_clip(canvas, window->text_x, window->text_y, window->text_width, window->text_height);
    window->paint_canvas = canvas;
    ViewerDocument *doc = window->document;
    if (doc && doc->data && doc->ops && doc->ops->draw)
        doc->ops->draw(window);
    window->paint_canvas = nullptr;
    canvas_reset_clip(canvas);
    // A pop-up lies on a page of the same colours: its border sets it apart.
    if (window->is_popup)
        draw_frame(canvas, viewer_colors[COLOR_TEXT]);
}

void mouse_move(ViewerWindow *window, GuiEvent *event)
{
    LinkHit hit;
    bool over = link_hit_test(window, event->x, event->y, &hit, false);
    link_hit_free(&hit);
    if (over != window->over_link) {
        window->over_link = over;
        gui_window_set_cursor(window->frame, over ? GUI_CURSOR_HAND : GUI_CURSOR_ARROW);
    }
}

void context_menu(ViewerWindow *window, GuiEvent *event)
{
    const MenuTemplate *t = menu_template(messages_langid(), MENU_CONTEXT);
    if (!t || t->count < 1 || !t->items[0].submenu)
        return;
    GuiMenu *menu = gui_menu_new(t->items[0].submenu, t->items[0].submenu_count);
    if (!menu)
        return;
    update_menu_state(menu, window->document);
    int command = gui_menu_track(window->frame, menu, event->screen_x, event->screen_y);
    gui_menu_free(menu);
    if (command)
        run_command(window, command);
}

void button_down(ViewerWindow *window, GuiEvent *event)
{
    if (window->popup) {
        destroy_viewer_window(window->popup);
        press_closed_popup = window;
        return;
    }
    press_closed_popup = nullptr;
    search_bar_close(window);
    if (event->button == 1) {
        reload_if_changed(window);
    } else if (event->button == 3 && !window->is_popup) {
        if (config.rightback > 0)
            navigate_page(window, NAVIGATE_BACK);
        else
            context_menu(window, event);
    }
}

void button_up(ViewerWindow *window, GuiEvent *event)
{
    if (window->is_popup) {
        destroy_viewer_window(window);
        return;
    }
    if (press_closed_popup == window) {
        press_closed_popup = nullptr;
        return;
    }
    if (event->button != 1)
        return;
    reload_if_changed(window);
    if (window->selection.valid)
        return;
    LinkHit hit;
    if (link_hit_test(window, event->x, event->y, &hit, config.refonly <= 0))
        follow_link(window, &hit, event->modifiers);
    link_hit_free(&hit);
}

// A notch is 120; less than a notch scrolls nothing.
void wheel(ViewerWindow *window, GuiEvent *event)
{
    gui_window_update(window->frame);
    if (event->wheel_dy / 120)
        scroll_by(window, 0, -(event->wheel_dy / 120) * window->line_height);
    if (event->wheel_dx / 120)
        scroll_by(window, (event->wheel_dx / 120) * window->char_width, 0);
}

const EventRow text_area_events[] = {
    {GUI_EVENT_PAINT, paint},
    {GUI_EVENT_MOUSE_MOVE, mouse_move},
    {GUI_EVENT_BUTTON_DOWN, button_down},
    {GUI_EVENT_BUTTON_UP, button_up},
    {GUI_EVENT_WHEEL, wheel},
};

// --- The frame

bool is_modifier_key(int key)
{
    return key == GUI_KEY_SHIFT || key == GUI_KEY_CONTROL || key == GUI_KEY_ALT || key == GUI_KEY_NUM_LOCK ||
           key == GUI_KEY_SCROLL_LOCK;
}

void key(ViewerWindow *window, GuiEvent *event)
{
    if (is_modifier_key(event->key))
        return;
    // Any other key only closes a pop-up: the one it was typed in, or the one open from here.
    if (window->is_popup) {
        destroy_viewer_window(window);
        event->handled = true;
        return;
    }
    if (window->popup) {
        destroy_viewer_window(window->popup);
        event->handled = true;
        return;
    }
    static const AcceleratorTable *accelerators = load_accelerators(ACCELERATORS_MAIN);
    if (int command = accelerator_command(accelerators, event->key, event->modifiers)) {
        run_command(window, command);
        event->handled = true;
        return;
    }
    event->handled = viewer_key(window, event->key, event->modifiers);
}

// What a key typed that no key of the table took: the search bar's, in a main window.
void character(ViewerWindow *window, GuiEvent *event)
{
    if (!window->is_popup)
        event->handled = search_bar_char(window, event->ch);
}

void command(ViewerWindow *window, GuiEvent *event) { run_command(window, event->command); }

void close_request(ViewerWindow *window, GuiEvent *)
{
    if (!window->is_popup && window_count_except(window) == 0 && !viewer_save_settings(window))
        return;
    destroy_viewer_window(window);
}

void destroyed(ViewerWindow *window, GuiEvent *) { viewer_window_destroyed(window); }

void configure(ViewerWindow *window, GuiEvent *event)
{
    // The search bar changes the area without moving the frame: only a move or a new size is
    // a setting.
    const GuiRect &f = event->frame;
    if (!window->is_popup && (config.winsize_x != f.x || config.winsize_y != f.y || config.winsize_w != f.w ||
                              config.winsize_h != f.h)) {
        config.winsize_x = f.x;
        config.winsize_y = f.y;
        config.winsize_w = f.w;
        config.winsize_h = f.h;
        config_mark_changed();
    }
    layout_child_windows(window);
    window->last_hpos = window->last_hmax = window->last_vpos = window->last_vmax = -1;
    // A larger area may show more than the old offset allows: scroll_by keeps it in range.
    scroll_by(window, 0, 0);
    update_scroll_bars(window);
    invalidate_text(window);
}

int scroll_delta(const ViewerWindow *window, const GuiEvent *event, bool vertical)
{
    int offset = vertical ? window->scroll_y : window->scroll_x;
    int line = vertical ? window->line_height : window->char_width;
    int page = vertical ? window->text_height : window->text_width;
    switch (event->action) {
    case GUI_SCROLL_LINE_BACK:
        return -line;
    case GUI_SCROLL_LINE_ON:
        return line;
    case GUI_SCROLL_PAGE_BACK:
        return -page;
    case GUI_SCROLL_PAGE_ON:
        return page;
    case GUI_SCROLL_TO:
        return event->position - offset;
    case GUI_SCROLL_START:
        return -offset;
    case GUI_SCROLL_END:
        return (vertical ? window->content_height : window->content_width) - page - offset;
    }
    return 0;
}

void scroll_bar(ViewerWindow *window, GuiEvent *event)
{
    gui_window_update(window->frame);
    if (event->bar == 0) {
        scroll_by(window, scroll_delta(window, event, false), 0);
        return;
    }
    int dx = 0;
    // The vertical bar's ends also go back to the left edge.
    if (event->action == GUI_SCROLL_START || event->action == GUI_SCROLL_END)
        dx = -window->scroll_x;
    int dy = scroll_delta(window, event, true);
    // The bottom end shows the last row whole, which can lie beyond content - area.
    if (event->action == GUI_SCROLL_END)
        dy = max_scroll_y(window) - window->scroll_y;
    scroll_by(window, dx, dy);
}

const EventRow frame_events[] = {
    {GUI_EVENT_KEY, key},
    {GUI_EVENT_CHAR, character},
    {GUI_EVENT_COMMAND, command},
    {GUI_EVENT_CLOSE, close_request},
    {GUI_EVENT_DESTROY, destroyed},
    {GUI_EVENT_CONFIGURE, configure},
    {GUI_EVENT_SCROLL, scroll_bar},
};

EventHandler handler_for(int type)
{
    for (const EventRow &row : text_area_events)
        if (row.type == type)
            return row.handle;
    for (const EventRow &row : frame_events)
        if (row.type == type)
            return row.handle;
    return nullptr;
}

}  // namespace

void install_viewer_event_handler(void) { gui_set_event_handler(viewer_event); }

void viewer_event(GuiWindow *frame, GuiEvent *event)
{
    // The timers of the program, not of a window: the watch over the programs it started.
    if (!frame) {
        if (event->type == GUI_EVENT_TIMER)
            programs_timer(event->timer);
        return;
    }
    auto *window = static_cast<ViewerWindow *>(gui_window_user(frame));
    if (!window)
        return;
    // Events can come while the back end is still making the frame.
    if (!window->frame)
        window->frame = frame;
    if (EventHandler handle = handler_for(event->type))
        handle(window, event);
}

bool viewer_save_settings(ViewerWindow *window)
{
    if (config_save(1))
        return true;
    char *reason = errno_text(errno);
    const char *path = config_profile ? profile_get_path(config_profile) : nullptr;
    char *text = string_printf(msg_translate("lumora", "Can't write Settings:\n%s\n%s\nQuit anyway?"),
                               path ? path : "", reason ? reason : "");
    bool quit = viewer_ask(window, text);
    free(text);
    free(reason);
    return quit;
}
