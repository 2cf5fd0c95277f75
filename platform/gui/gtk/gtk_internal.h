// The records and the shared state behind the GTK window back end, for its own sources only.
#pragma once

#include <gtk/gtk.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/gui/gui.h"

struct GtkMenuNode;
using GtkMenuNodes = std::vector<std::unique_ptr<GtkMenuNode>>;

// A menu's items as the program gave them, and the widgets of the one menu bar that shows them.
// Tracked (pop-up) menus are built afresh from the items each time.
struct GuiMenu {
    GtkMenuNodes items;
    GuiWindow *window = nullptr;  // whose menu bar shows it
};

struct GtkMenuNode {
    GuiMenu *menu = nullptr;
    int id = 0;
    std::string label;  // as given; "" for a separator
    bool enabled = true;
    bool checked = false;
    // An item becomes a check item the first time it is checked or unchecked, since the menu
    // tables do not say which items carry a mark.
    bool checkable = false;
    bool has_submenu = false;
    GtkMenuNodes children;
    GtkWidget *item = nullptr;     // in the menu bar, while it shows the menu
    GtkWidget *submenu = nullptr;  // the GtkMenu of a submenu there
};

struct GuiDialog;

struct GuiWindow {
    // Unique for the process: a posted close or a timer for a window that is gone must not
    // reach a new window that happens to get the same address.
    uint64_t serial;
    GuiWindowKind kind;
    void *user;
    GuiMenu *menu;
    GtkWidget *toplevel;
    GtkWidget *menubar;   // NULL without a menu
    GtkWidget *area;      // the drawing area
    GtkWidget *bars[2];   // main windows: 0 horizontal, 1 vertical
    GtkWidget *arrows[2][2];  // per bar: back, on
    std::vector<GtkWidget *> bar_widgets;  // the bars and their arrows, whose signals carry the record
    guint repeat_source;  // an arrow held down steps again while this timer runs
    int repeat_bar, repeat_action;
    GtkIMContext *im;
    Canvas *canvas;
    // The program asked for a paint, or the canvas was made anew: a draw of the area that comes
    // only from an exposure shows the canvas as it is, without a paint event.
    bool needs_paint;
    int area_width, area_height;
    GuiRect frame;         // asked for, until the window is on the screen
    GuiRect reported;      // the frame of the last GUI_EVENT_CONFIGURE (or as asked)
    bool resize_pending;   // a new size waits for the area's allocation
    GuiCursor cursor;
    unsigned key_modifiers;  // of the key that is being typed, for its characters
    double wheel_x, wheel_y; // smooth scrolling not yet making a whole notch, in units of 120
    GtkWidget *column;       // main windows: the menu bar, the strip, the area with its bars
    GuiDialog *strip;        // owned; its widgets go with the window's
    int dialogs;             // modal dialogs it owns that run now: it takes no close meanwhile
};

struct GtkDialogControl {
    int kind;  // GuiControlKind
    int id;
    GtkWidget *widget;
    GtkCssProvider *color;  // of its text, once set
};

// A modal dialog or a strip made from a template.
struct GuiDialog {
    bool strip;
    GuiWindow *owner;            // NULL once it went away
    GtkWidget *toplevel;         // modal dialogs
    GtkWidget *fixed;            // the controls at their places
    GtkCssProvider *font;        // the template's font, for the whole dialog
    std::vector<GtkDialogControl> controls;
    GtkWidget *first_edit;       // has the focus first
    GuiDialogProc proc;
    void *data;
    GMainLoop *loop;
    bool ended;
    int code;
    GuiRect frame;               // until the window system has it
    bool moved;
};

struct GtkTimer {
    int id;
    uint64_t window_serial;  // 0 for a timer of the program
    guint source;
};

struct GtkGuiState {
    GuiEventHandler handler = nullptr;
    bool initialized = false;
    bool display = false;
    std::vector<GuiWindow *> windows;  // live, in creation order
    uint64_t next_serial = 1;
    bool quit_pending = false;
    // Which Shift keys are down, from their own key events: the state mask does not tell left
    // from right.
    bool left_shift = false, right_shift = false;
    std::vector<GtkTimer> timers;
    int next_timer = 1;
    // Inside gui_block_until: only paints, size changes and destructions reach the handler;
    // closes posted meanwhile wait here (window serials) for its end.
    int blocked = 0;
    std::vector<uint64_t> deferred_closes;
    std::vector<GuiDialog *> running_dialogs;  // modal, innermost last
};

GtkGuiState &gtkgui_state(void);
GuiWindow *gtkgui_window_by_serial(uint64_t serial);
bool gtkgui_window_live(const GuiWindow *window);
// Hands the event to the handler for window; returns event->handled. The handler may destroy
// the window: callers look it up by serial before touching it again.
bool gtkgui_deliver(GuiWindow *window, GuiEvent *event);

// gtk_input.cpp
unsigned gtkgui_modifiers_from(guint state);
int gtkgui_key_from(guint keyval);
void gtkgui_connect_input(GuiWindow *window);

// gtk_menus.cpp
GtkWidget *gtkgui_menu_bar_new(GuiMenu *menu, GuiWindow *window);
// The window's menu bar goes away (with the window, or before the menu is freed).
void gtkgui_menu_detach(GuiMenu *menu);

// gtk_loop.cpp
void gtkgui_timers_stop_for(uint64_t window_serial);
// Delivers the closes that waited for the end of a block or of a dialog, unless one still runs.
void gtkgui_flush_deferred_closes(void);

// gtk_templates.cpp
// The window goes: its running dialogs end with -1, its strip is freed.
void gtkgui_dialogs_window_gone(GuiWindow *window);
void gtkgui_strip_free(GuiWindow *window);

// gtk_scrollbars.cpp
// A bar (0 horizontal, 1 vertical) with an arrow at each end, for the window's grid.
GtkWidget *gtkgui_scroll_bar_new(GuiWindow *window, int bar);
void gtkgui_scroll_repeat_stop(GuiWindow *window);

// gtk_windows.cpp
GuiRect gtkgui_work_area_at(int x, int y);
