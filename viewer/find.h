// Finding text: the find dialog and Find Next on the shown page (by the document's search
// operation), the pattern as a page name or a reference.
#pragma once

// Main thread only. The last pattern and whether a search may go on are process-wide.

struct ViewerWindow;
struct GuiDialog;

// Commands 204 (next false) and 205 (next true). Find Next goes on below the top line after a
// search that moved the view; otherwise the find dialog asks.
void find_command(ViewerWindow *window, bool next);
// The dialog's check boxes into the settings, its text into the pattern.
void find_take_dialog_values(GuiDialog *dialog);
// Scrolls the first line from start_line on that holds the pattern to the top; beeps when
// there is none.
void find_in_page(ViewerWindow *window, const char *pattern, int start_line);

// The pattern last taken from the dialog (NULL before), and whether Find Next goes on.
const char *find_last_pattern(void);
bool find_goes_on(void);
// Forgets the pattern, as at start-up.
void find_reset(void);
