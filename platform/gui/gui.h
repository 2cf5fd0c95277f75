// The windowing interface the viewer is written against: windows with one drawing area and
// scroll bars, menus, timers, message boxes, dialogs from templates, a strip across a main
// window, file dialogs and the clipboard. Two back ends
// implement it, GTK 3 for the program (platform/gui/gtk/) and a scriptable fake for tests
// (platform/gui/fake/); a program links exactly one of them.
#pragma once

// Everything here runs on the thread of the main loop. Events reach the one handler the viewer
// installs; the back end never calls into the viewer otherwise.

#include <cstddef>
#include <cstdint>

struct Canvas;

struct GuiRect {
    int x, y, w, h;
};

// A frame with a drawing area (the "text area") and, for main windows, a menu bar and both
// scroll bars. Pop-ups have neither caption, menu nor scroll bars and are placed on the screen.
struct GuiWindow;
struct GuiMenu;

enum GuiWindowKind : int {
    GUI_WINDOW_MAIN = 0,
    GUI_WINDOW_POPUP = 1,
};

// Modifier bits, as key_modifiers reports them: each set while that key is down.
enum GuiModifier : unsigned {
    GUI_MOD_RSHIFT = 1,
    GUI_MOD_LSHIFT = 2,
    GUI_MOD_CTRL = 4,
    GUI_MOD_ALT = 8,
    GUI_MOD_CAPS = 16,
    GUI_MOD_SHIFT = GUI_MOD_RSHIFT | GUI_MOD_LSHIFT,
};

// Keys by what they are, not by keyboard position. Letters and digits are their upper-case
// ASCII codes ('A'..'Z', '0'..'9'); the rest are the values below.
enum GuiKey : int {
    GUI_KEY_NONE = 0,
    GUI_KEY_BACKSPACE = 0x100,
    GUI_KEY_TAB,
    GUI_KEY_RETURN,
    GUI_KEY_ESCAPE,
    GUI_KEY_SPACE,
    GUI_KEY_HOME,
    GUI_KEY_END,
    GUI_KEY_LEFT,
    GUI_KEY_RIGHT,
    GUI_KEY_UP,
    GUI_KEY_DOWN,
    GUI_KEY_PAGE_UP,
    GUI_KEY_PAGE_DOWN,
    GUI_KEY_INSERT,
    GUI_KEY_DELETE,
    GUI_KEY_HELP,
    GUI_KEY_KP_SUBTRACT,
    GUI_KEY_KP_ADD,
    GUI_KEY_KP_DIVIDE,
    GUI_KEY_KP_MULTIPLY,
    GUI_KEY_F1,  // GUI_KEY_F1 + n - 1 for Fn, up to F12
    GUI_KEY_F12 = GUI_KEY_F1 + 11,
    // The modifier and lock keys themselves: the viewer leaves them to the default handling.
    GUI_KEY_SHIFT,
    GUI_KEY_CONTROL,
    GUI_KEY_ALT,
    GUI_KEY_NUM_LOCK,
    GUI_KEY_SCROLL_LOCK,
    GUI_KEY_CAPS_LOCK,
    GUI_KEY_OTHER,  // any key without a value of its own
};

enum GuiEventType : int {
    GUI_EVENT_PAINT,          // draw the text area into gui_window_canvas
    GUI_EVENT_MOUSE_MOVE,     // x, y in the text area
    GUI_EVENT_BUTTON_DOWN,    // button 1 left, 2 middle, 3 right; x, y, screen_x, screen_y
    GUI_EVENT_BUTTON_UP,
    GUI_EVENT_DOUBLE_CLICK,   // button 1 pressed twice: follows the second press's BUTTON_DOWN
    GUI_EVENT_WHEEL,          // wheel_dx, wheel_dy in units of 120 a notch (dy > 0: away from the
                              // user, dx > 0: to the right)
    GUI_EVENT_KEY,            // key, modifiers; the viewer's accelerators are looked up first
    GUI_EVENT_CHAR,           // ch: the character a key typed, when GUI_EVENT_KEY was not handled
                              // and the toolkit's own keys (menu mnemonics) did not take it:
                              // printable characters, and 8, 9, 13, 27 for Backspace, Tab,
                              // Return and Escape; none for a key with Ctrl or Alt
    GUI_EVENT_SCROLL,         // bar 0 horizontal, 1 vertical; action, position
    GUI_EVENT_CLOSE,          // the user or gui_post_close asks the window to close
    GUI_EVENT_CONFIGURE,      // the frame moved or changed size: frame on the screen
    GUI_EVENT_COMMAND,        // a menu item was chosen: command
    GUI_EVENT_MENU_OPENS,     // the submenu command is about to be shown
    GUI_EVENT_TIMER,          // timer fired
    GUI_EVENT_DESTROY,        // the window is going away; its last event
};

enum GuiScrollAction : int {
    GUI_SCROLL_LINE_BACK,   // up or left
    GUI_SCROLL_LINE_ON,     // down or right
    GUI_SCROLL_PAGE_BACK,
    GUI_SCROLL_PAGE_ON,
    GUI_SCROLL_TO,          // the thumb was moved to position
    GUI_SCROLL_START,       // top or left end
    GUI_SCROLL_END,         // bottom or right end
};

struct GuiEvent {
    GuiEventType type;
    int x, y;                 // in the text area
    int screen_x, screen_y;   // the same point on the screen
    int button;
    unsigned modifiers;       // GuiModifier bits at the time of the event
    int key;                  // GuiKey
    uint32_t ch;              // Unicode code point
    int wheel_dx, wheel_dy;
    int bar;
    int action;               // GuiScrollAction
    int position;
    int command;
    int timer;
    GuiRect frame;
    bool handled;             // the handler sets it when it took a key
};

// The viewer's one handler for every window's events.
using GuiEventHandler = void (*)(GuiWindow *window, GuiEvent *event);

// Start-up of the back end; 0 when there is no display. The argument vector is the program's.
int gui_init(int *argc, char ***argv);
void gui_set_event_handler(GuiEventHandler handler);
// Runs until gui_quit; events are dispatched meanwhile.
void gui_main_loop(void);
// Ends the main loop; asked before the loop runs, the loop returns at once.
void gui_quit(void);
// While the program waits for something outside (a program it started): done is asked every
// interval_ms until it answers true. Meanwhile the windows repaint and follow changes of their
// size, but no input, command, close or timer reaches the handler; only GUI_EVENT_PAINT,
// GUI_EVENT_CONFIGURE and GUI_EVENT_DESTROY are delivered.
void gui_block_until(bool (*done)(void *data), void *data, int interval_ms);

// A window. frame: position and size on the screen (w or h 0: the back end's default). user is
// handed back by gui_window_user. A main window gets the menu bar menu (may be NULL; without it
// the window has no menu bar); the menu stays the caller's, who frees it after the window, and
// shows in one window's menu bar at a time. NULL when the window cannot be made.
GuiWindow *gui_window_new(GuiWindowKind kind, const GuiRect *frame, GuiMenu *menu, void *user);
// Destroys the window at once: GUI_EVENT_DESTROY is delivered before this returns. The window's
// timers stop with it. A close (from the user or gui_post_close) only asks: the window goes
// only through this call.
void gui_window_destroy(GuiWindow *window);
void *gui_window_user(GuiWindow *window);
void gui_window_set_title(GuiWindow *window, const char *utf8);
void gui_window_show(GuiWindow *window);       // shows the frame and brings it to the top
// Places the frame on the screen; pop-ups are kept inside the work area.
void gui_window_place(GuiWindow *window, const GuiRect *frame);
GuiRect gui_window_frame(GuiWindow *window);   // on the screen
// Size of the drawing area in pixels (0 before the window is shown by a back end that lays out late).
void gui_window_area_size(GuiWindow *window, int *width, int *height);
// The canvas of the drawing area, sized to it (at least 1 x 1, so never NULL for a window);
// what is drawn there reaches the screen after the paint event that asked for it. A canvas made
// anew (a new size) is white and asks for a paint; an area only uncovered shows the canvas as
// it is, without one.
Canvas *gui_window_canvas(GuiWindow *window);
void gui_window_invalidate(GuiWindow *window);   // a paint event will follow
void gui_window_update(GuiWindow *window);       // paint now when something is invalid
// Scroll bar bar (0 horizontal, 1 vertical): range 0..max, page size, position. The bars of a
// main window always stay; one whose page covers its whole range is disabled.
void gui_window_set_scroll(GuiWindow *window, int bar, int max, int page, int position);
enum GuiCursor : int { GUI_CURSOR_ARROW, GUI_CURSOR_HAND };
void gui_window_set_cursor(GuiWindow *window, GuiCursor cursor);
// Queues GUI_EVENT_CLOSE for the window (delivered from the main loop).
void gui_post_close(GuiWindow *window);

// Menus: built from the viewer's tables, by language. An item with id 0 and no label is a
// separator; an item with a submenu opens it (its id is that of GUI_EVENT_MENU_OPENS).
struct GuiMenuItem {
    int id;
    const char *label;      // UTF-8; "&" marks the mnemonic, "\t" starts the accelerator text
    const GuiMenuItem *submenu;
    int submenu_count;
};
GuiMenu *gui_menu_new(const GuiMenuItem *items, int count);
void gui_menu_free(GuiMenu *menu);
void gui_menu_set_enabled(GuiMenu *menu, int id, bool enabled);
void gui_menu_set_checked(GuiMenu *menu, int id, bool checked);
// Items of a submenu made at run time (recent files, bookmarks, history): replaces its items.
void gui_menu_set_items(GuiMenu *menu, int submenu_id, const GuiMenuItem *items, int count);
// Shows the menu at the screen point and waits for a choice: its id, or 0 when none was made.
// Its submenus open without GUI_EVENT_MENU_OPENS: their items are set before.
int gui_menu_track(GuiWindow *owner, GuiMenu *menu, int screen_x, int screen_y);

// Timers: id > 0, GUI_EVENT_TIMER every interval (at least 1 ms) until stopped. window may be
// NULL for a timer of the program rather than of a window: its events come with window NULL.
int gui_timer_start(GuiWindow *window, int interval_ms);
void gui_timer_stop(int timer);
uint64_t gui_now_ms(void);

// The screen: colour count (2, 16, 256, or 1 << 24 for any depth above 8 bits), depth in bits,
// the work area, the pointer and the modifier keys now.
long gui_screen_colors(void);
int gui_screen_depth(void);
GuiRect gui_work_area(void);
void gui_pointer_position(int *screen_x, int *screen_y);
unsigned gui_modifiers(void);

// Modal boxes. kind: 0 error, 1 warning, 2 information.
void gui_message_box(GuiWindow *owner, const char *caption, const char *text, int kind);
bool gui_ask_yes_no(GuiWindow *owner, const char *caption, const char *text);

// A file to open (save 0: it must exist) or to write (save 1: asks before replacing a file): a
// new UTF-8 path (free()), or NULL when cancelled. It starts in folder with name in the name
// field (either may be NULL or empty). patterns: "name|*.qdx;*.ref" pairs, NULL-terminated.
char *gui_file_dialog(GuiWindow *owner, const char *title, const char *folder, const char *name,
                      const char *const *patterns, int save);

// The display's bell.
void gui_beep(void);

// Dialogs from a typed template. Controls are placed in dialog units: a quarter of the average
// character width across and an eighth of the line height down, in the template's font.
enum GuiControlKind : int {
    GUI_CONTROL_LABEL,
    GUI_CONTROL_EDIT,            // one line of text
    GUI_CONTROL_CHECK,
    GUI_CONTROL_RADIO,           // radio buttons that follow one another form a group
    GUI_CONTROL_BUTTON,
    GUI_CONTROL_DEFAULT_BUTTON,  // Return in the dialog presses it
};

struct GuiControl {
    int kind;          // GuiControlKind
    int id;            // what the program asks for it by; -1 for a label nobody reads
    const char *text;  // UTF-8; in buttons and boxes "&" marks the mnemonic ("&&" is an "&")
    int x, y, w, h;    // dialog units
    bool hidden;       // made hidden
};

struct GuiDialogTemplate {
    const char *caption;  // UTF-8
    int width, height;    // dialog units
    const char *font;     // face
    int font_size;        // points
    const GuiControl *controls;
    int count;
};

struct GuiDialog;

enum GuiDialogEvent : int {
    GUI_DIALOG_INIT,     // once, before the dialog is shown: fill in its controls
    GUI_DIALOG_COMMAND,  // a button was pressed: control is its id; closing the dialog and
                         // Escape press 2
};
using GuiDialogProc = void (*)(GuiDialog *dialog, int event, int control, void *data);

// A modal dialog over owner (may be NULL): runs until the procedure ends it, and answers the
// code it was ended with; -1 when it cannot be made, or when its owner went away meanwhile.
// The owner takes no input and no close while the dialog runs.
int gui_dialog_run(GuiWindow *owner, const GuiDialogTemplate *dialog_template, GuiDialogProc proc, void *data);
// Ends a running modal dialog; it goes once its procedure returns.
void gui_dialog_end(GuiDialog *dialog, int code);
GuiWindow *gui_dialog_owner(GuiDialog *dialog);
// The controls by id; an id the dialog lacks gives "" and false, and is not changed.
char *gui_dialog_text(GuiDialog *dialog, int id);  // new UTF-8 string (free())
void gui_dialog_set_text(GuiDialog *dialog, int id, const char *utf8);
bool gui_dialog_checked(GuiDialog *dialog, int id);
void gui_dialog_set_checked(GuiDialog *dialog, int id, bool checked);
void gui_dialog_show_control(GuiDialog *dialog, int id, bool visible);
// The colour of a control's text (0xRRGGBB).
void gui_dialog_set_text_color(GuiDialog *dialog, int id, uint32_t rgb);
// The frame of a modal dialog on the screen, of a strip in its window; its size is known from
// the template on, its place once it is moved or shown.
GuiRect gui_dialog_frame(GuiDialog *dialog);
// A modal dialog's frame to (x, y) on the screen (during GUI_DIALOG_INIT: where it shows).
void gui_dialog_move(GuiDialog *dialog, int x, int y);

// A strip of controls across a main window, under its menu bar: a modeless dialog from a
// template whose caption is ignored, made hidden. While it shows, the drawing area is smaller
// by its height (GUI_EVENT_CONFIGURE tells). It goes with its window. NULL when it cannot be
// made or the window has one already.
GuiDialog *gui_strip_new(GuiWindow *window, const GuiDialogTemplate *strip_template);
void gui_strip_show(GuiDialog *strip, bool visible);
bool gui_strip_visible(GuiDialog *strip);

// The clipboard's text, UTF-8: a new string (free()) or NULL; setting copies the text.
char *gui_clipboard_text(void);
void gui_clipboard_set_text(const char *utf8, size_t n);
