// The viewer's messages: lines on the console when there is one, message boxes, questions.
#pragma once

// Main thread only; whether a console is attached is process-wide.

struct ViewerWindow;

// Set once at start-up: standard error is a terminal.
void viewer_set_console(bool attached);
bool viewer_console_attached(void);

// Prints the text (standard error when is_error, else standard output) when a console is
// attached; then, with show_box, a box captioned "Error" or "Warning".
void viewer_report(const char *text, bool show_box, bool is_error);
void viewer_error_box(const ViewerWindow *owner, const char *caption, const char *text);
// A Yes/No question captioned "Lumora": true for Yes.
bool viewer_ask(const ViewerWindow *owner, const char *text);
// The error box "Error" with the text, owned by the window.
void viewer_error(const ViewerWindow *owner, const char *text);

// A diagnostic line of the window code on standard error, untranslated and never in a box.
void viewer_log(const char *format, ...) __attribute__((format(printf, 1, 2)));

// The viewer's error lines: "File '%s'\n%s" in an error box (and on the console). Installed at
// start-up; tests install it too.
void viewer_error_line(const char *context, const char *text);
