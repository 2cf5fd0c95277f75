// A window's state after each page display: the navigation and mode flags of its document and
// the menu items they enable.
#pragma once

// Main thread only.

struct ViewerWindow;

void window_state_refresh(ViewerWindow *window);
