// The back stack of a main window (the pages it showed, newest first) and the page moves: by the
// links of the index entries, by their physical order, to the special pages of the document and
// to the catalog and default file of the settings.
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

// Navigation codes of navigate_page; the codes between them do nothing.
enum NavigationCode : int {
    NAVIGATE_BACK = 0,
    NAVIGATE_FIRST = 3,
    NAVIGATE_PREV_PHYSICAL = 4,
    NAVIGATE_PREV_LOGICAL = 5,
    NAVIGATE_CONTENTS = 6,      // with a history entry
    NAVIGATE_NEXT_LOGICAL = 7,
    NAVIGATE_NEXT_PHYSICAL = 8,
    NAVIGATE_LAST = 9,
    NAVIGATE_INDEX = 10,        // with a history entry
    NAVIGATE_CATALOG = 11,
    NAVIGATE_HELP = 13,         // with a history entry
};
// The one dispatcher of page moves (menu, keys, toolbar). Every code but back and the catalog
// acts only on a window that shows a compiled hypertext.
void navigate_page(ViewerWindow *window, int code);

// Back: the window shows the newest entry's page again at its row (nothing when empty).
void go_back(ViewerWindow *window);
// Shows node number at row in the window's document and redisplays it.
void goto_node_line(ViewerWindow *window, int node, int row);
// With a history entry, when node is a page of the document that the window does not show yet.
void goto_special_page(ViewerWindow *window, unsigned node);
void goto_help_page(ViewerWindow *window);
void goto_index_page(ViewerWindow *window);
// The history as a menu of the entries' titles, newest first, at the screen point; choosing
// entry n goes back n times at once. how 1 tracks with the left button, else the right.
void show_history_menu(ViewerWindow *window, int screen_x, int screen_y, int how);
// CATALOG and DEFAULT of the settings, opened in this window with a history entry.
void open_catalog(ViewerWindow *window);
void open_default_file(ViewerWindow *window);
