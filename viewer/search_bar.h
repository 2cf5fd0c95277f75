// The search bar: a strip across a main window that searches the shown page as the user types,
// from the top line on, and says "not found!" when nothing below holds the text.
#pragma once

// Main thread only. Whether the bar is active belongs to the shown document (mode_search_bar);
// its text is the strip's control SEARCH_BAR_TEXT.

#include <cstdint>

struct ViewerWindow;

// Makes the hidden strip of a new main window.
void search_bar_create(ViewerWindow *window);
bool search_bar_active(const ViewerWindow *window);
// The text searched for (new string, free()); "" without a bar.
char *search_bar_text(ViewerWindow *window);

// A character typed into the window: a printable one is added to the text (a blank only after
// some text) and searched for; false, leaving it alone, for any other.
bool search_bar_char(ViewerWindow *window, uint32_t ch);
// Backspace, Return and Escape while the bar is active: Backspace removes the last character,
// Return searches on below the top line (with Shift above it), Escape clears the text or, when
// there is none, closes the bar. true when taken.
bool search_bar_key(ViewerWindow *window, int key, unsigned modifiers);
// Searches the text from start_line on (or back from it): the line found goes to the top.
void search_bar_search(ViewerWindow *window, int start_line);
// Adds the clipboard's text up to its first line end.
void search_bar_paste(ViewerWindow *window);
void search_bar_close(ViewerWindow *window);
// Shows the bar when it is active and has text, hides it otherwise (window_state_refresh).
void search_bar_refresh(ViewerWindow *window);
