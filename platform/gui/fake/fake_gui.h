// Control of the scriptable window back end, for tests: the windows it holds, injected input, a
// fake clock, scripted answers to the modal boxes and dialogs, and a fake clipboard.
#pragma once

// The fake has no display. A window is a record: a frame on a pretend screen and a drawing area
// inside it, with a canvas of the area's size. Injected input reaches the event handler at once,
// in the calling thread; what the program posts (gui_post_close, gui_quit) waits for
// fake_gui_pump. Time stands still until fake_gui_advance_ms moves it, and only then do timers
// fire. Coordinates of injected pointer events are in the drawing area, as the events carry them.
//
// The injection functions return false, delivering nothing, for a window that is not live or
// was never shown, since no user could reach it.

#include <cstdint>
#include <string>
#include <vector>

#include "platform/gui/gui.h"

// The fixed parts of a main window's frame around its drawing area: a menu bar across the top
// (only when the window has a menu), the vertical scroll bar on the right and the horizontal
// one at the bottom. A frame has no caption or border; a pop-up's drawing area is its whole frame.
constexpr int FAKE_GUI_MENU_BAR_HEIGHT = 24;
constexpr int FAKE_GUI_SCROLL_BAR_SIZE = 16;
// The frame size of a window made with a width or height of 0.
constexpr int FAKE_GUI_DEFAULT_WIDTH = 640;
constexpr int FAKE_GUI_DEFAULT_HEIGHT = 480;

// Back to the start: no windows, timers, queued events, scripted answers or log entries, no
// handler, the clock at 0, an empty clipboard, no modifiers, the pointer at (0, 0), a display
// that gui_init finds, and the default screen (24 bits, work area 0, 0, 1280, 1024). Windows
// still open are dropped without events; menus stay their owners'.
void fake_gui_reset(void);
// Whether gui_init finds a display (it returns 0 when not).
void fake_gui_set_display(bool present);

// --- The windows

struct FakeGuiScrollBar {
    int max, page, position;  // as last set; all 0 before
};

struct FakeGuiWindowInfo {
    GuiWindow *window;
    GuiWindowKind kind;
    std::string title;
    GuiRect frame;
    int area_width, area_height;
    bool visible;
    bool invalid;               // a paint is due
    FakeGuiScrollBar bars[2];   // 0 horizontal, 1 vertical
    GuiCursor cursor;
    GuiMenu *menu;
};

// The live windows in the order they were made.
std::vector<FakeGuiWindowInfo> fake_gui_windows(void);
// One live window; false when window is not one.
bool fake_gui_window_info(GuiWindow *window, FakeGuiWindowInfo *info);

// Delivers GUI_EVENT_PAINT when the window is invalid (shown or not) and returns its canvas; NULL
// for a window that is not live.
Canvas *fake_gui_paint(GuiWindow *window);

// --- Input

// The modifier keys held and the pointer's screen position, as gui_modifiers and
// gui_pointer_position report them. While an injected event is delivered, gui_modifiers reports
// that event's modifiers instead, and a pointer event moves the pointer to its point.
void fake_gui_set_modifiers(unsigned modifiers);
void fake_gui_set_pointer(int screen_x, int screen_y);

bool fake_gui_mouse_move(GuiWindow *window, int x, int y, unsigned modifiers);
bool fake_gui_button_down(GuiWindow *window, int button, int x, int y, unsigned modifiers);
bool fake_gui_button_up(GuiWindow *window, int button, int x, int y, unsigned modifiers);
// Button down, then up unless the window went away meanwhile.
bool fake_gui_click(GuiWindow *window, int button, int x, int y, unsigned modifiers);
// GUI_EVENT_DOUBLE_CLICK alone; a whole double click is click, button down, this, button up.
bool fake_gui_double_click(GuiWindow *window, int x, int y, unsigned modifiers);
// dx, dy in units of 120 a notch, as GUI_EVENT_WHEEL carries them.
bool fake_gui_wheel(GuiWindow *window, int x, int y, int dx, int dy, unsigned modifiers);
// GUI_EVENT_KEY, then, when ch is not 0, the window is still there and the key was not handled,
// GUI_EVENT_CHAR with ch. Returns whether the key was handled.
bool fake_gui_key(GuiWindow *window, int key, unsigned modifiers, uint32_t ch);
// Types UTF-8 text: per character a key (letters and digits as themselves, with the left Shift
// for capitals; the space bar; GUI_KEY_OTHER for the rest) and its character. False when the
// text is not UTF-8 or the window went away.
bool fake_gui_type(GuiWindow *window, const char *utf8);
// A user action on a main window's scroll bar; position counts for GUI_SCROLL_TO, the others
// carry the bar's position.
bool fake_gui_scroll(GuiWindow *window, int bar, GuiScrollAction action, int position);
// The user asks to close the window (the close box): GUI_EVENT_CLOSE at once.
bool fake_gui_close(GuiWindow *window);
// The user moves or resizes the frame: it becomes frame (pop-ups kept in the work area) and
// GUI_EVENT_CONFIGURE follows when it changed.
bool fake_gui_move(GuiWindow *window, const GuiRect *frame);
// The user chooses the item id of the window's menu bar: GUI_EVENT_COMMAND, only for an enabled
// item without a submenu whose menus on the way are enabled too.
bool fake_gui_menu_choose(GuiWindow *window, int id);
// The user opens the submenu of item id of the window's menu bar: GUI_EVENT_MENU_OPENS.
bool fake_gui_menu_open(GuiWindow *window, int id);

// --- Posted events, the clock and timers

// Delivers what was posted, in order (closes to windows still live, then the quit), then, unless
// it met the quit, paints every shown window that is invalid, as a main loop would with no input
// waiting. Returns the number of events delivered, the quit counted; gui_main_loop runs this
// until the quit or until it delivers nothing.
int fake_gui_pump(void);
// A gui_quit has been pumped and no gui_main_loop has returned for it yet.
bool fake_gui_quit_requested(void);

// Moves the clock on: every timer fires at each of its due times up to the new time, in the
// order of those times (timers due together in the order they were started).
void fake_gui_advance_ms(uint64_t ms);

struct FakeGuiTimer {
    int id;
    GuiWindow *window;  // NULL for a timer of the program
    int interval_ms;
    uint64_t due_ms;    // the next time it fires
};
std::vector<FakeGuiTimer> fake_gui_timers(void);

// gui_block_until calls since the reset. The fake sleeps for real between its questions and
// paints the shown windows that are invalid.
int fake_gui_blocks(void);

// --- Modal boxes and dialogs

// Answers for the next questions, file dialogs and tracked menus, each used once in order. Without
// one, a question is answered No, a file dialog cancelled and a menu dismissed.
void fake_gui_answer_yes_no(bool yes);
void fake_gui_answer_file(const char *path);  // NULL: cancel
// A menu answer is the chosen id; it is returned only when the tracked menu has an enabled item
// of that id (without a submenu), as a user could not pick any other: else 0.
void fake_gui_answer_menu(int id);

// What a user does in a modal dialog from a template.
enum FakeGuiDialogActionKind : int {
    FAKE_DIALOG_TYPE,    // an edit field's text becomes text
    FAKE_DIALOG_CHECK,   // a check box or radio button becomes checked (a radio's group follows)
    FAKE_DIALOG_PRESS,   // a button is pressed
    FAKE_DIALOG_RETURN,  // Return: the default button is pressed
    FAKE_DIALOG_CLOSE,   // the close box, or Escape: 2 is pressed
};

struct FakeGuiDialogAction {
    FakeGuiDialogActionKind kind;
    int control;
    std::string text;
    bool checked;
};

inline FakeGuiDialogAction fake_dialog_type(int control, const std::string &text)
{
    return {FAKE_DIALOG_TYPE, control, text, false};
}
inline FakeGuiDialogAction fake_dialog_check(int control, bool checked)
{
    return {FAKE_DIALOG_CHECK, control, "", checked};
}
inline FakeGuiDialogAction fake_dialog_press(int control) { return {FAKE_DIALOG_PRESS, control, "", false}; }
inline FakeGuiDialogAction fake_dialog_return() { return {FAKE_DIALOG_RETURN, 0, "", false}; }
inline FakeGuiDialogAction fake_dialog_close() { return {FAKE_DIALOG_CLOSE, 2, "", false}; }

// What the user does in the next modal dialog, each script used once in order: the actions in
// their order, each only where a user could (a visible control of the right kind), until the
// dialog ends. A dialog that is still open after its script, or that has none, is closed.
void fake_gui_answer_dialog(const std::vector<FakeGuiDialogAction> &actions);

// Dialog units in the fake's pixels: as the templates' 8-point font has them, 6 by 13
// pixels a character.
constexpr int fake_gui_dialog_x(int units) { return units * 6 / 4; }
constexpr int fake_gui_dialog_y(int units) { return units * 13 / 8; }

struct FakeGuiControlState {
    int kind;  // GuiControlKind
    int id;
    std::string text;
    bool checked, visible;
    uint32_t color;  // of the text, 0xRRGGBB
};

// The controls of a running dialog or of a strip, in template order.
std::vector<FakeGuiControlState> fake_gui_dialog_controls(GuiDialog *dialog);
// The state of one; false when the dialog has no such control.
bool fake_gui_dialog_control(GuiDialog *dialog, int id, FakeGuiControlState *state);
// The strip of a main window, NULL without one.
GuiDialog *fake_gui_strip(GuiWindow *window);

// Beeps since the reset.
int fake_gui_beeps(void);

enum FakeGuiDialogKind : int {
    FAKE_GUI_MESSAGE_BOX,  // caption, text, box_kind (0 error, 1 warning, 2 information)
    FAKE_GUI_QUESTION,     // caption, text, answer
    FAKE_GUI_FILE_DIALOG,  // caption (title), folder, name, patterns, save, answer
    FAKE_GUI_MENU_TRACK,   // menu, items, screen_x, screen_y, answer
    FAKE_GUI_DIALOG,       // caption, controls (when shown) and end_controls, frame, answer
};

struct FakeGuiMenuEntry {
    int id;
    std::string label;  // as given, "&" and "\t" included; "" for a separator
    bool enabled, checked, has_submenu;
};

struct FakeGuiDialog {
    FakeGuiDialogKind kind;
    GuiWindow *owner;
    std::string caption;
    std::string text;
    int box_kind;
    std::string folder, name;
    std::vector<std::string> patterns;
    int save;
    GuiMenu *menu;                        // may be freed by now
    std::vector<FakeGuiMenuEntry> items;  // its top level as it was shown
    int screen_x, screen_y;
    std::vector<FakeGuiControlState> controls, end_controls;
    GuiRect frame;       // where the dialog was shown
    bool scripted;       // an answer was queued for it
    // "yes"/"no", the path ("" when cancelled), the menu id ("0": none), or the dialog's end
    // code
    std::string answer;
};

// Every box, question, file dialog, tracked menu and modal dialog shown since the reset, in the
// order they were shown (a dialog's end_controls and answer are filled in when it ends).
std::vector<FakeGuiDialog> fake_gui_dialogs(void);

// --- Menus

// The items of the menu's top level (submenu_id 0) or of the submenu of the first item with
// submenu_id; empty when there is none.
std::vector<FakeGuiMenuEntry> fake_gui_menu_items(GuiMenu *menu, int submenu_id);
// The state of the first item with id (searched depth first); false when there is none.
bool fake_gui_menu_enabled(GuiMenu *menu, int id);
bool fake_gui_menu_checked(GuiMenu *menu, int id);

// --- Clipboard and screen

// Sets the clipboard's text (NULL: empty), as another program would.
void fake_gui_set_clipboard(const char *utf8);
// The clipboard's text; false when it holds none.
bool fake_gui_clipboard(std::string *text);

void fake_gui_set_screen(long colors, int depth);
void fake_gui_set_work_area(const GuiRect *area);
