// Scrolling a window's view over its laid-out content, and the scroll bars that show it.
#pragma once

// Main thread only.

struct ViewerWindow;

// The row at the top of the view (scroll_y / line_height).
int top_row(const ViewerWindow *window);
// The largest scroll_y: the last row lies wholly inside the text area there (a multiple of
// line_height, never below 0). Likewise the largest scroll_x in whole characters.
int max_scroll_y(const ViewerWindow *window);
int max_scroll_x(const ViewerWindow *window);
// Moves the view by (dx, dy) pixels within its limits, in whole rows and characters; false when
// nothing moved. Any int, however large, is a valid request.
bool scroll_by(ViewerWindow *window, int dx, int dy);
void scroll_to_row(ViewerWindow *window, int row);
// Sends the scroll bars the range and position when they differ from what they were last sent.
void update_scroll_bars(ViewerWindow *window);
