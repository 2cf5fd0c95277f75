// The file dialogs of the viewer: open, save and folder choosers, and its "open hypertext"
// selector.
#pragma once

// Main thread only.

struct ViewerWindow;

enum FileDialogKind : int {
    FILE_DIALOG_OPEN = 0,    // the file must exist
    FILE_DIALOG_SAVE = 1,    // asks before replacing a file
    FILE_DIALOG_FOLDER = 2,  // any file in the wanted folder: the answer is its folder
};

// *path is where the dialog starts (its folder, and its base name unless that starts with '*');
// on a choice it is replaced by the chosen path (freed and newly allocated). filter: lines of
// "pattern|description", a line without '|' serving as both; NULL for none. false when cancelled.
bool file_dialog(const ViewerWindow *owner, char **path, int kind, const char *title, const char *filter);

// Asks for a hypertext and opens it in the window (a new one without): the window that shows it,
// NULL when the open failed; the window given when the dialog was cancelled.
ViewerWindow *file_selector(ViewerWindow *window);
