// Laying out a hypertext page: its row table, the rows its pictures take, its content size.
#pragma once

// Main thread only.

#include <cstdint>

struct GraphicsObject;
struct LoadedNode;
struct ViewerWindow;

// Makes page the window's page and builds its row table and content size with the window's
// fonts; the title becomes the page's. NULL only clears the window's page.
void page_layout(ViewerWindow *window, LoadedNode *page);

// The y of line's text when its rows start at y: each decoded limage picture of that line takes
// line_height x ceil(its height / line_height) pixels above it.
int limage_row_offset(ViewerWindow *window, const GraphicsObject *graphics, unsigned line, int y);

// The window's page while it belongs to the data the document holds now and has a row table;
// NULL otherwise (the window's page is then cleared). Every use of window->page goes through it.
LoadedNode *page_of_window(ViewerWindow *window);

// One row of the laid-out page.
struct PageRow {
    const char *begin;  // its text: from here up to end, or the NUL before it
    const char *end;    // the next row's entry
    int line;           // the page line (0 = first) it belongs to
    int attribute;      // the text attributes in force where it starts
    bool text;          // false for the rows a line's pictures take above its text
};

// Rows of the page's row table (0 without one).
int page_row_count(const LoadedNode *page);
// false when the row does not exist.
bool page_row(const LoadedNode *page, int row, PageRow *out);
// The first row of line (its first picture row, else its text row); -1 when the line has none.
int page_line_first_row(const LoadedNode *page, int line);
