// The back stack of a main window: the pages it showed, newest first.
#pragma once

// Main thread only. Each entry holds one reference of its document.

struct ViewerWindow;
struct ViewerDocument;

struct HistoryEntry {
    HistoryEntry *next;        // the older entry
    ViewerDocument *document;  // one reference
    int top_row;               // the row at the top of the view then
    int node;                  // the node shown then, -1 for documents without nodes
    char *title;               // owned copy of the window's title then
};

// A new entry for the document as the window shows it now (nothing when either is NULL).
void history_push(ViewerWindow *window, ViewerDocument *document);
// Removes the newest entry; its document reference goes to the caller. NULL when empty.
ViewerDocument *history_pop(ViewerWindow *window, int *node, int *top_row);
// Pops every entry and releases its document.
void history_clear(ViewerWindow *window);

// Navigation codes of navigate_page; only back moves in this version, the others do nothing.
enum NavigationCode : int {
    NAVIGATE_BACK = 0,
    NAVIGATE_FIRST = 3,
    NAVIGATE_PREV_PHYSICAL = 4,
    NAVIGATE_PREV_LOGICAL = 5,
    NAVIGATE_CONTENTS = 6,
    NAVIGATE_NEXT_LOGICAL = 7,
    NAVIGATE_NEXT_PHYSICAL = 8,
    NAVIGATE_LAST = 9,
    NAVIGATE_INDEX = 10,
    NAVIGATE_CATALOG = 11,
    NAVIGATE_HELP = 13,
};
void navigate_page(ViewerWindow *window, int code);

// Back: the window shows the newest entry's page again at its row (nothing when empty).
void go_back(ViewerWindow *window);
// Shows node number at row in the window's document and redisplays it.
void goto_node_line(ViewerWindow *window, int node, int row);
