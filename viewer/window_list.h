// The viewer's windows: creating and destroying them, the list of main windows, opening a file
// into a window, reloading changed files and redisplaying pages.
#pragma once

// Main thread only. The list and the pending geometry of the first main window are
// process-wide.

struct ViewerWindow;
struct ViewerDocument;

// How open_in_window picks its window.
enum OpenMode : int {
    OPEN_THIS_WINDOW = 0,    // the given window (a document another window shows is shared)
    OPEN_EXISTING_OR_NEW = 1,// a window that shows the file, else a new one
    OPEN_NEW_WINDOW = 2,
};

// A main window or a pop-up for the document, which takes over the caller's reference (also
// when NULL is returned: the reference is then released). The window is not shown yet.
ViewerWindow *create_viewer_window(ViewerDocument *document, bool is_popup);
// Destroys the frame at once; the record is freed with it (the pop-up open from it too).
void destroy_viewer_window(ViewerWindow *window);
// What a frame's destruction tears down: pop-up, document, history, list entry, record. The
// event handler calls it for the window's last event; the window list empties into a quit.
void viewer_window_destroyed(ViewerWindow *window);

// The one way a file is opened: the window that shows it, or NULL.
ViewerWindow *open_in_window(ViewerWindow *window, const char *path, const char *node_name,
                             unsigned node_number, bool retry, int mode, bool quiet);

// With CHECK_TIME: when the document's file changed, reloads it and shows every window that held
// it at its page and row again.
void reload_if_changed(ViewerWindow *window);
// The documents of that file that windows show are read again, whether it changed or not.
void reload_file_everywhere(const char *path);
void redisplay_window(ViewerWindow *window, bool relayout);
void relayout_all_windows(ViewerWindow *window, bool drop_images);

// The main windows, newest first; index 0 .. window_count() - 1.
int window_count(void);
ViewerWindow *window_at(int index);
int window_count_except(const ViewerWindow *window);
ViewerWindow *first_window(void);

void layout_child_windows(ViewerWindow *window);
void update_text_metrics(ViewerWindow *window);
void set_window_title(ViewerWindow *window, const char *title);
void invalidate_text(ViewerWindow *window);
void close_window(ViewerWindow *window);  // asks it to close, as its close box does
void close_all_windows(void);             // every main window: the quit of a link or the menu
void show_window(ViewerWindow *window);
// "WxH+X+Y" for the next main window made (NULL clears it).
void set_pending_geometry(const char *text);
