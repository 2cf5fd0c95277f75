// The records and the shared state behind the fake window back end, for its own sources only.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "platform/gui/fake/fake_gui.h"
#include "platform/gui/gui.h"

struct FakeMenuNode {
    int id = 0;
    std::string label;  // "" for a separator
    bool enabled = true;
    bool checked = false;
    bool has_submenu = false;
    std::vector<FakeMenuNode> children;
};

struct GuiMenu {
    std::vector<FakeMenuNode> items;
};

struct FakeControl {
    int kind;
    int id;
    std::string text;
    bool checked = false;
    bool visible = true;
    uint32_t color = 0;  // of the text; 0 until set (black)
};

struct GuiDialog {
    bool strip = false;
    GuiWindow *owner = nullptr;
    uint64_t owner_serial = 0;
    std::string caption;
    std::vector<FakeControl> controls;
    GuiRect frame{0, 0, 0, 0};  // pixels: on the screen, or for a strip in its window
    bool visible = false;       // a strip
    bool ended = false;
    int code = 0;
};

struct GuiWindow {
    // Unique for the process: an event queued for a window that is gone must not reach a new
    // window that happens to get the same address.
    uint64_t serial;
    GuiWindowKind kind;
    GuiMenu *menu;
    void *user;
    std::string title;
    GuiRect frame;
    int area_width, area_height;
    Canvas *canvas;
    bool visible;
    bool invalid;
    FakeGuiScrollBar bars[2];
    GuiCursor cursor;
    GuiDialog *strip = nullptr;  // owned
};

struct FakeTimerRecord {
    int id;
    uint64_t window_serial;  // 0 for a timer of the program
    GuiWindow *window;
    int interval_ms;
    uint64_t due_ms;
};

struct FakeState {
    GuiEventHandler handler = nullptr;
    bool display = true;
    std::vector<GuiWindow *> windows;  // live, in creation order
    uint64_t next_serial = 1;
    std::deque<uint64_t> posted_closes;  // window serials
    bool quit_posted = false;
    bool quit_seen = false;
    uint64_t now_ms = 0;
    std::vector<FakeTimerRecord> timers;  // in start order
    int next_timer = 1;
    unsigned modifiers = 0;
    bool event_modifiers_active = false;
    unsigned event_modifiers = 0;
    int pointer_x = 0, pointer_y = 0;
    long colors = 1L << 24;
    int depth = 24;
    GuiRect work_area{0, 0, 1280, 1024};
    std::deque<bool> yes_no_answers;
    std::deque<std::vector<FakeGuiDialogAction>> dialog_answers;
    std::vector<GuiDialog *> running_dialogs;  // modal, innermost last
    int beeps = 0;
    std::deque<std::optional<std::string>> file_answers;
    std::deque<int> menu_answers;
    std::vector<FakeGuiDialog> dialogs;
    std::optional<std::string> clipboard;
    int blocks = 0;  // gui_block_until calls
};

FakeState &fake_state(void);

// The live window with this serial, or NULL.
GuiWindow *fake_window_by_serial(uint64_t serial);
bool fake_window_live(const GuiWindow *window);
// Hands the event to the handler (when there is one) for window; returns event->handled. The
// handler may destroy the window: callers look it up by serial before touching it again.
bool fake_deliver(GuiWindow *window, GuiEvent *event);
// The window's drawing area origin on the screen.
void fake_area_origin(const GuiWindow *window, int *x, int *y);
// Paints the window when it is invalid; returns whether a paint event was delivered.
bool fake_paint_if_invalid(GuiWindow *window);
// Drops every window and timer without events (the reset).
void fake_drop_windows(void);

void fake_free_strip(GuiWindow *window);
// The window's area from its frame, the menu bar, the scroll bars and a shown strip.
void fake_compute_area(GuiWindow *window);
// A new area size: the canvas follows, and a changed area needs a paint.
void fake_area_changed(GuiWindow *window, int old_width, int old_height);

// The first node with id, depth first, or NULL.
FakeMenuNode *fake_menu_find(std::vector<FakeMenuNode> &items, int id);
// The first node with id whose item and every menu on the way to it are enabled, or NULL.
const FakeMenuNode *fake_menu_find_enabled(const std::vector<FakeMenuNode> &items, int id);
