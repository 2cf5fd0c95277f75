// The text of a laid-out hypertext page: hit tests, row texts, searching, writing a selection.
#pragma once

// Main thread only.

struct LoadedNode;
struct TextPosition;
struct TextSelection;
struct ViewerWindow;

// x and y relative to the text area's top left corner.
void page_hit_test(ViewerWindow *window, int x, int y, TextPosition *out);
// The text of row (links as their texts) in UTF-8: a new string, or NULL when there is no such row.
char *page_row_text(ViewerWindow *window, LoadedNode *page, int row);
// The first row from start_row on (search_direction > 0) or down to row 0 whose text holds the
// UTF-8 pattern; -1 when none does.
int page_search(ViewerWindow *window, int start_row, const char *pattern, bool case_sensitive);
// Writes the selected text in the host charset to fd; test_only only answers whether it could.
bool page_write_block(ViewerWindow *window, bool test_only, const TextSelection *selection, int fd);
