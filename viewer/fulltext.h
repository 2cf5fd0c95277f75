// The full-text search: zendra started on the shown hypertext or on all of them, watched until it
// ends, and the hit list it compiled opened afresh.
#pragma once

// Main thread only. At most one search runs at a time, for the whole process: it outlives the
// window that started it.

struct ViewerWindow;

// Starts zendra for the pattern (nothing for an empty one) on the window's document, or on every
// hypertext along Pathlist; reports a missing setting or a program that cannot be started.
void launch_search_tool(ViewerWindow *window, bool all_hypertexts, const char *pattern);
// A search started here has not ended yet.
bool search_tool_running(void);
