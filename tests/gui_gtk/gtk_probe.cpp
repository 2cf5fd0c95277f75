// A small program on the GTK back end for its test under Xvfb: one main window whose text area
// shows a known picture, with a menu bar, scroll bars, a pop-up and a tracked menu; every event
// it receives is written to standard output, one line each, for the test to read.

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <unistd.h>

#include "platform/gui/canvas.h"
#include "platform/gui/gui.h"
#include "probe_pattern.h"

namespace {

constexpr GuiMenuItem RECENT_NONE[] = {{0, nullptr, nullptr, 0}};
constexpr GuiMenuItem RECENT_FILES[] = {{112, "&1 first.qdx", nullptr, 0}, {113, "&2 second.qdx", nullptr, 0}};
constexpr GuiMenuItem FILE_MENU[] = {
    {101, "&Open...\tCtrl+O", nullptr, 0},
    {107, "&Recent files", RECENT_NONE, 1},
    {0, nullptr, nullptr, 0},
    {109, "&Close\tCtrl+U", nullptr, 0},
    {110, "&Quit\tCtrl+Q", nullptr, 0},
};
constexpr GuiMenuItem NAVIGATE_MENU[] = {
    {312, "&Back", nullptr, 0},
    {308, "&Index\tAlt+X", nullptr, 0},
};
constexpr GuiMenuItem OPTIONS_MENU[] = {
    {404, "Alternative &font\tCtrl+Z", nullptr, 0},
};
constexpr GuiMenuItem MENU_BAR[] = {
    {1, "&File", FILE_MENU, 5},
    {3, "&Navigate", NAVIGATE_MENU, 2},
    {4, "&Options", OPTIONS_MENU, 1},
};
constexpr GuiMenuItem CONTEXT_ITEMS[] = {
    {202, "&Copy", nullptr, 0},
    {312, "&Back", nullptr, 0},
};

// The probe's own accelerators, looked up before GTK sees the key, as the viewer's are.
struct Accelerator {
    int key;
    unsigned modifiers;
    int command;
};
constexpr Accelerator ACCELERATORS[] = {
    {'O', GUI_MOD_CTRL, 101}, {'U', GUI_MOD_CTRL, 109}, {'Q', GUI_MOD_CTRL, 110},
    {'X', GUI_MOD_ALT, 308},  {'Z', GUI_MOD_CTRL, 404}, {'M', GUI_MOD_CTRL, 900},
    {'B', GUI_MOD_CTRL, 901}, {'Y', GUI_MOD_CTRL, 902}, {'S', GUI_MOD_CTRL, 903},
    {'P', GUI_MOD_CTRL, 904}, {'W', GUI_MOD_CTRL, 905}, {'D', GUI_MOD_CTRL, 906},
    {'T', GUI_MOD_CTRL, 907},
};

// A dialog of every kind of control, and a strip like the viewer's search bar.
constexpr GuiControl DIALOG_CONTROLS[] = {
    {GUI_CONTROL_LABEL, -1, "Text :", 6, 8, 30, 8, false},
    {GUI_CONTROL_EDIT, 10, "", 40, 6, 120, 12, false},
    {GUI_CONTROL_CHECK, 11, "&Marked", 6, 24, 60, 10, false},
    {GUI_CONTROL_RADIO, 12, "&Left", 6, 38, 40, 10, false},
    {GUI_CONTROL_RADIO, 13, "&Right", 50, 38, 40, 10, false},
    {GUI_CONTROL_LABEL, 14, "hidden", 100, 38, 40, 10, true},
    {GUI_CONTROL_DEFAULT_BUTTON, 1, "OK", 40, 56, 50, 14, false},
    {GUI_CONTROL_BUTTON, 2, "&Cancel", 100, 56, 50, 14, false},
};
constexpr GuiDialogTemplate DIALOG = {"Probe dialog", 170, 76, "MS Sans Serif", 8, DIALOG_CONTROLS, 8};
constexpr GuiControl STRIP_CONTROLS[] = {
    {GUI_CONTROL_LABEL, -1, "Search :", 4, 6, 30, 8, false},
    {GUI_CONTROL_LABEL, 900, "", 36, 6, 110, 8, false},
    {GUI_CONTROL_LABEL, 901, "not found!", 150, 6, 54, 8, true},
};
constexpr GuiDialogTemplate STRIP = {nullptr, 208, 20, "MS Sans Serif", 8, STRIP_CONTROLS, 3};
GuiDialog *strip;

GuiMenu *menu_bar;
GuiMenu *context_menu;
GuiWindow *main_window;
GuiWindow *popup;
const char *save_folder = "/tmp";
bool alternative_font;
int bar_max[2] = {1999, 9999}, bar_page[2] = {600, 400}, bar_pos[2] = {0, 0};

void log_line(const char *format, ...) __attribute__((format(printf, 1, 2)));
void log_line(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    vprintf(format, args);
    va_end(args);
    putchar('\n');
    fflush(stdout);
}

void paint_pattern(Canvas *c)
{
    uint32_t *pixels = canvas_pixels(c);
    for (int y = 0; y < canvas_height(c); y++)
        for (int x = 0; x < canvas_width(c); x++)
            pixels[size_t(y) * size_t(canvas_stride(c)) + size_t(x)] = probe_pixel(x, y);
}

void open_popup(int screen_x, int screen_y)
{
    if (popup)
        gui_window_destroy(popup);
    const GuiRect frame{screen_x, screen_y, 200, 100};
    popup = gui_window_new(GUI_WINDOW_POPUP, &frame, nullptr, nullptr);
    gui_window_show(popup);
    const GuiRect placed = gui_window_frame(popup);
    log_line("popup %d %d %d %d", placed.x, placed.y, placed.w, placed.h);
}

// The probe waits, as for a program it started, until the file "unblock" appears in the save
// folder; the first question asks for a repaint, which must come while it waits.
bool unblocked(void *)
{
    static bool asked = false;
    if (!asked) {
        asked = true;
        gui_window_invalidate(main_window);
    }
    const std::string path = std::string(save_folder) + "/unblock";
    return access(path.c_str(), F_OK) == 0;
}

void dialog_proc(GuiDialog *dialog, int event, int control, void *)
{
    if (event == GUI_DIALOG_INIT) {
        gui_dialog_set_text(dialog, 10, "start");
        gui_dialog_set_checked(dialog, 13, true);
        const GuiRect f = gui_dialog_frame(dialog);
        gui_dialog_move(dialog, 200, 150);
        log_line("dialog size %d %d", f.w, f.h);
        return;
    }
    if (control == 1) {
        char *text = gui_dialog_text(dialog, 10);
        log_line("dialog text=%s check=%d radio=%d", text, gui_dialog_checked(dialog, 11),
                 gui_dialog_checked(dialog, 12) ? 12 : gui_dialog_checked(dialog, 13) ? 13 : 0);
        free(text);
    }
    gui_dialog_end(dialog, control);
}

void run_command(GuiWindow *window, int id)
{
    if (id == 109)
        gui_post_close(window);
    if (id == 404) {
        alternative_font = !alternative_font;
        gui_menu_set_checked(menu_bar, 404, alternative_font);
    }
    if (id == 900) {
        int x, y;
        gui_pointer_position(&x, &y);
        log_line("tracked %d", gui_menu_track(window, context_menu, x, y));
    }
    if (id == 901) {
        gui_message_box(window, "Probe box", "A message", 2);
        log_line("box closed");
    }
    if (id == 902)
        log_line("answer %s", gui_ask_yes_no(window, "Probe question", "Yes or no?") ? "yes" : "no");
    if (id == 903) {
        const char *const patterns[] = {"Text files|*.txt", "All files|*", nullptr};
        char *path = gui_file_dialog(window, "Probe save", save_folder, "out.txt", patterns, 1);
        log_line("file %s", path ? path : "(none)");
        free(path);
    }
    if (id == 905) {
        log_line("blocked");
        gui_block_until(unblocked, nullptr, 50);
        log_line("unblocked");
    }
    if (id == 906)
        log_line("dialog ended %d", gui_dialog_run(window, &DIALOG, dialog_proc, nullptr));
    if (id == 907) {
        if (!strip)
            strip = gui_strip_new(window, &STRIP);
        gui_dialog_set_text(strip, 900, "strip text");
        gui_dialog_show_control(strip, 901, true);
        gui_dialog_set_text_color(strip, 901, 0xff0000);
        gui_strip_show(strip, !gui_strip_visible(strip));
        log_line("strip %d", gui_strip_visible(strip));
    }
    if (id == 904) {
        const GuiRect frame{100, 80, 500, 400};
        gui_window_place(window, &frame);
    }
}

void scroll(int bar, int action, int position)
{
    const int top = bar_max[bar] - bar_page[bar] + 1;
    int to = bar_pos[bar];
    switch (action) {
    case GUI_SCROLL_LINE_BACK: to -= 10; break;
    case GUI_SCROLL_LINE_ON: to += 10; break;
    case GUI_SCROLL_PAGE_BACK: to -= bar_page[bar]; break;
    case GUI_SCROLL_PAGE_ON: to += bar_page[bar]; break;
    case GUI_SCROLL_TO: to = position; break;
    case GUI_SCROLL_START: to = 0; break;
    case GUI_SCROLL_END: to = top; break;
    }
    bar_pos[bar] = to < 0 ? 0 : to > top ? top : to;
    gui_window_set_scroll(main_window, bar, bar_max[bar], bar_page[bar], bar_pos[bar]);
}

void on_event(GuiWindow *window, GuiEvent *e)
{
    const bool in_popup = window && window == popup;
    const char *where = in_popup ? "popup-" : "";
    switch (e->type) {
    case GUI_EVENT_PAINT: {
        Canvas *c = gui_window_canvas(window);
        if (in_popup) {
            canvas_fill_rect(c, 0, 0, canvas_width(c), canvas_height(c), PROBE_POPUP_RGB);
            log_line("popup-paint %d %d", canvas_width(c), canvas_height(c));
            break;
        }
        paint_pattern(c);
        int w, h;
        gui_window_area_size(window, &w, &h);
        const GuiRect f = gui_window_frame(window);
        log_line("paint %d %d canvas %d %d frame %d %d %d %d", w, h, canvas_width(c), canvas_height(c), f.x, f.y,
                 f.w, f.h);
        break;
    }
    case GUI_EVENT_MOUSE_MOVE:
        log_line("%smove %d %d %u", where, e->x, e->y, e->modifiers);
        break;
    case GUI_EVENT_BUTTON_DOWN:
        log_line("%sdown %d %d %d %d %d %u", where, e->button, e->x, e->y, e->screen_x, e->screen_y, e->modifiers);
        if (!in_popup && e->button == 3)
            open_popup(e->screen_x + 10, e->screen_y + 10);
        if (!in_popup && e->button == 2)
            open_popup(1200, 1000);
        break;
    case GUI_EVENT_BUTTON_UP:
        log_line("%sup %d %d %d %u", where, e->button, e->x, e->y, e->modifiers);
        if (in_popup) {
            gui_window_destroy(popup);
            popup = nullptr;
        }
        break;
    case GUI_EVENT_DOUBLE_CLICK:
        log_line("%sdouble %d %d %d %u", where, e->button, e->x, e->y, e->modifiers);
        break;
    case GUI_EVENT_WHEEL:
        log_line("wheel %d %d %u", e->wheel_dx, e->wheel_dy, e->modifiers);
        break;
    case GUI_EVENT_KEY:
        log_line("%skey %d %u", where, e->key, e->modifiers);
        for (const Accelerator &a : ACCELERATORS)
            if (a.key == e->key && a.modifiers == e->modifiers) {
                e->handled = true;
                log_line("accel %d", a.command);
                run_command(window, a.command);
                return;
            }
        break;
    case GUI_EVENT_CHAR:
        log_line("char %u", e->ch);
        break;
    case GUI_EVENT_SCROLL:
        log_line("scroll %d %d %d", e->bar, e->action, e->position);
        scroll(e->bar, e->action, e->position);
        break;
    case GUI_EVENT_CLOSE:
        log_line("%sclose", where);
        gui_window_destroy(window);
        break;
    case GUI_EVENT_CONFIGURE: {
        int w, h;
        gui_window_area_size(window, &w, &h);
        log_line("%sconfigure %d %d %d %d area %d %d", where, e->frame.x, e->frame.y, e->frame.w, e->frame.h, w, h);
        break;
    }
    case GUI_EVENT_COMMAND:
        log_line("command %d", e->command);
        run_command(window, e->command);
        break;
    case GUI_EVENT_MENU_OPENS:
        log_line("opens %d", e->command);
        if (e->command == 107)
            gui_menu_set_items(menu_bar, 107, RECENT_FILES, 2);
        break;
    case GUI_EVENT_TIMER:
        log_line("timer %s", window == main_window ? "main" : "other");
        gui_timer_stop(e->timer);
        break;
    case GUI_EVENT_DESTROY:
        log_line("%sdestroy", where);
        if (window == main_window) {
            main_window = nullptr;
            gui_quit();
        }
        break;
    }
}

}  // namespace

// The one argument: the folder the save dialog starts in.
int main(int argc, char **argv)
{
    if (!gui_init(&argc, &argv)) {
        log_line("no display");
        return 2;
    }
    if (argc > 1)
        save_folder = argv[1];
    gui_set_event_handler(on_event);
    const GuiRect work = gui_work_area();
    log_line("screen %d %ld %d %d %d %d", gui_screen_depth(), gui_screen_colors(), work.x, work.y, work.w, work.h);
    menu_bar = gui_menu_new(MENU_BAR, 3);
    context_menu = gui_menu_new(CONTEXT_ITEMS, 2);
    gui_menu_set_enabled(menu_bar, 312, false);
    const GuiRect frame{40, 30, 640, 480};
    main_window = gui_window_new(GUI_WINDOW_MAIN, &frame, menu_bar, nullptr);
    if (!main_window) {
        log_line("no window");
        return 1;
    }
    gui_window_set_title(main_window, "gtk probe");
    for (int bar = 0; bar < 2; bar++)
        gui_window_set_scroll(main_window, bar, bar_max[bar], bar_page[bar], bar_pos[bar]);
    gui_window_show(main_window);
    gui_timer_start(main_window, 50);
    gui_clipboard_set_text("probe clipboard", 15);
    char *clip = gui_clipboard_text();
    log_line("clipboard %s", clip ? clip : "(none)");
    free(clip);
    gui_main_loop();
    gui_menu_free(menu_bar);
    gui_menu_free(context_menu);
    log_line("end");
    return 0;
}
