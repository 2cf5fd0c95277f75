// The record of a viewer window (a main window or a pop-up) and the positions and selections on
// its page.
#pragma once

// Main thread only.

#include <cstdint>

#include "platform/gui/gui.h"

struct Canvas;
struct CanvasFont;
struct LoadedNode;
struct ViewerDocument;
struct HistoryEntry;
struct GuiMenu;
struct GuiDialog;

// A point of the laid-out page.
struct TextPosition {
    int32_t line;    // line (row) of the page, 0 = first
    int32_t y;       // top of that line in page pixels
    int32_t column;  // byte index within the line's text
    int32_t x;       // pixel position of that boundary within the text area
};

struct TextSelection {
    bool valid;
    TextPosition start, end;  // start before end when valid
};

constexpr int VIEWER_FONT_COUNT = 64;  // one per combination of the six text-attribute bits

struct ViewerWindow {
    GuiWindow *frame;
    char *title;                  // owned UTF-8: the page title or the file path
    int char_width;               // average character width of font 0, never 0
    int line_height;              // height of every text row, never 0
    int margin_left, margin_right, margin_top, margin_bottom;
    int text_x, text_y, text_width, text_height;  // the text area inside the drawing area
    ViewerDocument *document;     // one reference
    bool is_popup;
    ViewerWindow *popup;          // the pop-up open from this window
    HistoryEntry *history;        // the back stack, main windows only
    // The laid-out page of a hypertext, borrowed from the document's cache; its line_table is
    // the row table of the last layout (row r's text runs from entry r to entry r + 1).
    LoadedNode *page;
    // The document's data_generation when page was laid out: page counts only while they agree
    // (page_of_window), so a page of released data is never used.
    uint64_t page_generation;
    GuiMenu *menu;                // the menu bar's menu (main windows)
    GuiDialog *search_bar;        // the strip of the search bar (main windows); goes with frame
    CanvasFont *fonts[VIEWER_FONT_COUNT];
    int scroll_x, scroll_y;       // offset of the view into the content, pixels
    int content_width, content_height;
    int last_hpos, last_hmax, last_vpos, last_vmax;  // scroll-bar values last sent, -1 unknown
    TextSelection selection;
    bool over_link;
    ViewerWindow *parent;         // of a pop-up
    // The canvas of the drawing area while a paint event is handled (else NULL): the documents'
    // draw operations draw into it.
    Canvas *paint_canvas;
};
