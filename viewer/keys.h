// The keys of a main window's text: scrolling, back and the page moves, as a table.
#pragma once

// Main thread only.

struct ViewerWindow;

// What a key does in the window (after the accelerators had their turn); false when it is left
// to the default handling.
bool viewer_key(ViewerWindow *window, int key, unsigned modifiers);
