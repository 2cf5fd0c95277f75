/*
 * Keeps the process-wide list of main windows and carries a file from its name to a shown page.
 * open_in_window finds the file, picks or creates a window, gives it one document reference, jumps
 * to the node and calls redisplay_window, which turns the document's line_to_show into a scroll
 * offset. Windows may share a document, so a reload notes the place of each holder, reads the data
 * once and then restores the places. Destroying a frame ends in viewer_window_destroyed, which
 * frees the record, so the record must not be used after that.
 */
#include "viewer/window_list.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <glib.h>

#include "document/qdx_document.h"
#include "document/qdx_node.h"
#include "foundation/catalog.h"
#include "foundation/config.h"
#include "foundation/errors.h"
#include "foundation/files.h"
#include "foundation/messages.h"
#include "foundation/pathlist.h"
#include "foundation/paths.h"
#include "foundation/startup.h"
#include "foundation/strings.h"
#include "platform/gui/canvas_text.h"
#include "viewer/commands.h"
#include "viewer/document.h"
#include "viewer/document_qdx.h"
#include "viewer/events.h"
#include "viewer/fonts_colours.h"
#include "viewer/geometry.h"
#include "viewer/history.h"
#include "viewer/layout.h"
#include "viewer/report.h"
#include "viewer/resources.h"
#include "viewer/scrolling.h"
#include "viewer/search_bar.h"
#include "viewer/window.h"
#include "viewer/window_state.h"

namespace {

// The main windows, newest first.
std::vector<ViewerWindow *> windows;
// Owned copy of the geometry text, or NULL. main_frame_rect uses it up, so it affects one main
// window.
char *pending_geometry = nullptr;

// Rows and characters of a window whose font cannot be measured.
constexpr int FALLBACK_CHAR_WIDTH = 8;
constexpr int FALLBACK_LINE_HEIGHT = 16;

// The caller frees the result. Call it right after the failure, because errno is read here and a
// later library call may change it.
char *error_text_now()
{
    char *text = errno_text(errno);
    return text ? text : strdup("");
}

GuiRect main_frame_rect()
{
    GuiRect r = {config.winsize_x, config.winsize_y, config.winsize_w, config.winsize_h};
    // The configured rectangle is the starting value that parse_geometry may overwrite. Clearing
    // the text afterwards gives the next main window the configured rectangle again.
    if (pending_geometry) {
        parse_geometry(pending_geometry, &r.x, &r.y, &r.w, &r.h);
        set_pending_geometry(nullptr);
    }
    return keep_on_screen(r, gui_work_area());
}

// Two names are one file when they are equal or, where both exist, share device and inode.
bool same_file(const char *a, const char *b)
{
    if (strcmp(a, b) == 0)
        return true;
    FileStat sa, sb;
    return file_stat(a, &sa) == 0 && file_stat(b, &sb) == 0 && sa.device == sb.device && sa.inode == sb.inode;
}

// Looks at main windows only, newest first: a file open just in a pop-up is not found, and the
// newest window wins when several show it.
ViewerWindow *window_showing(const char *path)
{
    for (ViewerWindow *w : windows)
        if (w->document && w->document->path && same_file(w->document->path, path))
            return w;
    return nullptr;
}

// Where a name given in a window is looked for: beside its document first, then as the file
// layer locates names.
char *find_file(ViewerWindow *window, const char *expanded)
{
    // For a window on /docs/a.qdx the name b.qdx is tried as /docs/b.qdx. The joined name is
    // returned for the caller to free.
    if (window && window->document && window->document->path && !path_is_absolute(expanded)) {
        char *folder = path_dirname(window->document->path);
        char *joined = folder ? path_join(folder, expanded, nullptr) : nullptr;
        free(folder);
        FileStat st;
        if (joined && file_stat(joined, &st) == 0)
            return joined;
        free(joined);
    }
    return locate_file(expanded);
}

// Gives -1 when there is no document or its operations lack current_node; node_number turns that
// into 0xffff.
int current_node_of(ViewerWindow *window)
{
    ViewerDocument *doc = window->document;
    return doc && doc->ops && doc->ops->current_node ? doc->ops->current_node(window) : -1;
}

bool goto_node(ViewerWindow *window, const char *name, unsigned number)
{
    ViewerDocument *doc = window->document;
    return doc && doc->ops && doc->ops->goto_node && doc->ops->goto_node(window, name, number);
}

// Node 3 stays 3, while -1 becomes 0xffff, the number open_in_window also passes when it falls
// back from a wanted node.
unsigned node_number(int node) { return node < 0 ? 0xffffu : static_cast<unsigned>(node); }

// Every window that shows the document, main windows and their pop-ups.
std::vector<ViewerWindow *> holders_of(const ViewerDocument *doc)
{
    std::vector<ViewerWindow *> found;
    for (ViewerWindow *w : windows) {
        if (w->document == doc)
            found.push_back(w);
        if (w->popup && w->popup->document == doc)
            found.push_back(w->popup);
    }
    return found;
}

// Reloads the document and shows every window that held it at its page and row again: the old
// data is gone for all of them.
void reload_shown(ViewerDocument *doc)
{
    struct Place {
        ViewerWindow *window;
        int node, row;
    };
    // The places must be collected before vdoc_reload, since node and row refer to the data it
    // replaces.
    std::vector<Place> places;
    for (ViewerWindow *w : holders_of(doc))
        places.push_back({w, current_node_of(w), top_row(w)});
    vdoc_reload(doc);
    for (const Place &p : places) {
        // line_to_show belongs to the document, not the window, so it is set just before each
        // window's own redisplay. With two windows at rows 10 and 40, the first has scrolled to 10
        // before 40 overwrites it.
        if (doc->data && goto_node(p.window, nullptr, node_number(p.node)))
            doc->line_to_show = p.row;
        redisplay_window(p.window, false);
    }
}

}  // namespace

ViewerWindow *create_viewer_window(ViewerDocument *document, bool is_popup)
{
    // Zeroed memory leaves the pointers NULL and the selection invalid, so only fields with
    // another starting value are set below.
    auto *w = static_cast<ViewerWindow *>(calloc(1, sizeof(ViewerWindow)));
    if (!w) {
        vdoc_release(document);
        return nullptr;
    }
    w->document = document;
    w->is_popup = is_popup;
    w->title = strdup(document && document->path ? document->path : "");
    w->last_hpos = w->last_hmax = w->last_vpos = w->last_vmax = -1;
    w->char_width = FALLBACK_CHAR_WIDTH;
    w->line_height = FALLBACK_LINE_HEIGHT;
    GuiRect rect;
    if (is_popup) {
        rect = {config.winsize_x, config.winsize_y, config.winsize_w, config.winsize_h};
    } else {
        w->menu = load_menu_by_language(MENU_MAIN);
        rect = main_frame_rect();
    }
    install_viewer_event_handler();
    w->frame = gui_window_new(is_popup ? GUI_WINDOW_POPUP : GUI_WINDOW_MAIN, &rect, w->menu, w);
    if (!w->frame) {
        char *reason = error_text_now();
        viewer_log("can't create %s window: %s", "main", reason);
        free(reason);
        // Without a frame there is no destruction event to free the record, so its parts are
        // released by hand, including the document reference taken over from the caller.
        if (w->menu)
            gui_menu_free(w->menu);
        free(w->title);
        vdoc_release(document);
        free(w);
        return nullptr;
    }
    if (!is_popup)
        search_bar_create(w);
    w->margin_left = w->margin_right = config.txtxoffset;
    w->margin_top = w->margin_bottom = config.txtyoffset;
    update_text_metrics(w);
    set_window_title(w, w->title);
    layout_child_windows(w);
    update_scroll_bars(w);
    // Only main windows enter the list; a pop-up is reached through the popup field of the window
    // it was opened from. Inserting at the front keeps the newest first.
    if (!is_popup) {
        windows.insert(windows.begin(), w);
        update_window_menu(w);
    }
    return w;
}

void destroy_viewer_window(ViewerWindow *window)
{
    if (!window)
        return;
    // The menu bar's menu stays ours until its window is gone.
    GuiMenu *menu = window->menu;
    // The record is freed along with the frame, which is why the menu pointer was copied out
    // before this call.
    gui_window_destroy(window->frame);
    if (menu)
        gui_menu_free(menu);
}

void viewer_window_destroyed(ViewerWindow *window)
{
    // The pop-up goes first, while this record still exists, because its own teardown writes to
    // parent->popup.
    if (window->popup)
        destroy_viewer_window(window->popup);
    if (window->is_popup && window->parent && window->parent->popup == window)
        window->parent->popup = nullptr;
    vdoc_release(window->document);
    window->document = nullptr;
    // Remembered here because the record is already freed when the quit is decided at the end.
    bool was_main = !window->is_popup;
    if (was_main) {
        history_clear(window);
        windows.erase(std::remove(windows.begin(), windows.end(), window), windows.end());
    }
    free_attribute_fonts(window->fonts);
    free(window->title);
    free(window);
    if (was_main && windows.empty())
        gui_quit();
}

ViewerWindow *open_in_window(ViewerWindow *window, const char *path, const char *node_name,
                             unsigned node_number_wanted, bool retry, int mode, bool quiet)
{
    if (!path || !*path)
        return nullptr;
    // Drops a leading "*:\" or "*:/": "*:\docs\a.qdx" goes on as "docs\a.qdx".
    if (path[0] == '*' && path[1] == ':' && (path[2] == '\\' || path[2] == '/'))
        path += 3;
    char *expanded = path_expand_vars(path);
    char *found = expanded ? find_file(window, expanded) : nullptr;
    free(expanded);
    if (!found) {
        if (!quiet)
            print_error_line(path, msg_translate("lumora", "not found"));
        return nullptr;
    }

    ViewerWindow *target = nullptr;
    ViewerDocument *doc = nullptr;
    ViewerWindow *showing = window_showing(found);
    // OPEN_THIS_WINDOW without a window falls through to the next branch and acts like
    // OPEN_EXISTING_OR_NEW. A document already shown in a main window is shared by taking another
    // reference, except with OPEN_NEW_WINDOW.
    if (mode == OPEN_THIS_WINDOW && window) {
        target = window;
        doc = showing ? vdoc_addref(showing->document) : vdoc_open(found, 0);
    } else if (mode != OPEN_NEW_WINDOW && showing) {
        target = showing;
        doc = vdoc_addref(showing->document);
    } else {
        doc = vdoc_open(found, 0);
    }
    free(found);
    if (!doc)
        return nullptr;

    bool file_failed = false;
    // A failed load is only noted: the window is still set up, the node jumps are skipped, and the
    // "could not find" message below is held back.
    if (!doc->data && vdoc_reload(doc) < 0)
        file_failed = true;

    bool is_new = target == nullptr;
    if (is_new) {
        target = create_viewer_window(doc, false);
        if (!target)
            return nullptr;
    } else {
        // The new reference was taken before the old one is released, so a window reopening its
        // own document never drops the last reference in between. history_push has to run while
        // target still holds the previous document.
        ViewerDocument *previous = target->document;
        history_push(target, previous);
        target->document = doc;
        vdoc_release(previous);
    }
    // A shared document may still carry the row of an earlier display.
    doc->line_to_show = 0;

    bool ok = !file_failed && goto_node(target, node_name, node_number_wanted);
    // With retry, a missing node falls back to no name and number 0xffff. A wanted "Main" counts
    // as found even if that fails too, so no error appears for it.
    if (!ok && retry) {
        ok = !file_failed && goto_node(target, nullptr, 0xffff);
        if (node_name && strcmp(node_name, "Main") == 0)
            ok = true;
    }
    ViewerWindow *result = target;
    // With retry the window is shown whatever was found. Without it, a failure destroys a new
    // window, while an existing one stays on the new document; both cases return NULL.
    if (ok || retry) {
        redisplay_window(target, false);
        show_window(target);
    } else if (is_new) {
        destroy_viewer_window(target);
        result = nullptr;
    } else {
        redisplay_window(target, false);
        result = nullptr;
    }
    if (!ok && !quiet && !file_failed) {
        char *text = string_printf(msg_translate("lumora", "%s: could not find\n'%s'"), "Lumora",
                                   node_name && *node_name ? node_name : "Main");
        viewer_error(window, text);
        free(text);
    }
    return result;
}

void reload_if_changed(ViewerWindow *window)
{
    if (!config.check_time || !window || !window->document || !window->document->path)
        return;
    ViewerDocument *doc = window->document;
    FileStat st;
    // Any difference in time counts, an older file too. If the file cannot be examined, the loaded
    // data stays.
    if (file_stat(doc->path, &st) != 0 || st.modification_time == doc->mtime)
        return;
    reload_shown(doc);
    // Also after a failed reload, so that it is reported once, not at every click.
    doc->mtime = st.modification_time;
}

void reload_file_everywhere(const char *path)
{
    if (!path)
        return;
    // Each document is listed once, so three windows sharing one cause a single reload. Collecting
    // first also keeps the reloads out of the walk over the windows.
    std::vector<ViewerDocument *> documents;
    for (ViewerWindow *w : windows)
        for (ViewerWindow *holder : {w, w->popup})
            if (holder && holder->document && holder->document->path && same_file(holder->document->path, path) &&
                std::find(documents.begin(), documents.end(), holder->document) == documents.end())
                documents.push_back(holder->document);
    for (ViewerDocument *doc : documents)
        reload_shown(doc);
}

void redisplay_window(ViewerWindow *window, bool relayout)
{
    window->over_link = false;
    gui_window_set_cursor(window->frame, GUI_CURSOR_ARROW);
    update_text_metrics(window);
    layout_child_windows(window);
    ViewerDocument *doc = window->document;
    // The document's layout comes after the fonts and the text area have been updated.
    if (relayout && doc && doc->ops && doc->ops->layout)
        doc->ops->layout(window, page_of_window(window));
    set_window_title(window, window->title);
    window->selection.valid = false;
    window->scroll_x = 0;
    // The product is taken in 64 bits so that a huge row cannot overflow before the clamp. Row 5
    // at 16 pixels a line gives 80, or max_scroll_y if that is smaller; max_scroll_y must not be
    // negative here.
    int64_t wanted = int64_t{window->line_height} * (doc ? doc->line_to_show : 0);
    window->scroll_y = static_cast<int>(std::clamp<int64_t>(wanted, 0, max_scroll_y(window)));
    update_scroll_bars(window);
    window_state_refresh(window);
    invalidate_text(window);
}

void relayout_all_windows(ViewerWindow *window, bool drop_images)
{
    // Without a name for the alternative font the switch is turned off.
    if (!config.xfont || !*config.xfont)
        config.use_xfont = 0;
    update_all_menus();
    for (ViewerWindow *w : windows) {
        update_text_metrics(w);
        int row = top_row(w);
        int node = current_node_of(w);
        QdxDocument *qdx = vdoc_qdx(w->document);
        if (drop_images && qdx)
            qdx_cache_drop_images(qdx, 1);
        // goto_node fails for a window without a document, so the document can be used inside this
        // block.
        if (goto_node(w, nullptr, node_number(node))) {
            w->document->line_to_show = row;
            redisplay_window(w, true);
        }
    }
    config_mark_changed();
}

int window_count(void) { return static_cast<int>(windows.size()); }

ViewerWindow *window_at(int index)
{
    return index >= 0 && index < window_count() ? windows[static_cast<size_t>(index)] : nullptr;
}

// A window that is not in the list, such as a pop-up or NULL, leaves the full count.
int window_count_except(const ViewerWindow *window)
{
    return static_cast<int>(std::count_if(windows.begin(), windows.end(),
                                          [window](const ViewerWindow *w) { return w != window; }));
}

ViewerWindow *first_window(void) { return windows.empty() ? nullptr : windows.front(); }

void layout_child_windows(ViewerWindow *window)
{
    int width = 0, height = 0;
    gui_window_area_size(window->frame, &width, &height);
    window->text_x = window->margin_left;
    window->text_y = window->margin_top;
    // A frame narrower than its margins gets width 0: 10 pixels with margins of 8 and 8 would
    // otherwise give -6.
    window->text_width = std::max(0, width - window->margin_left - window->margin_right);
    window->text_height = std::max(0, height - window->margin_top - window->margin_bottom);
}

void update_text_metrics(ViewerWindow *window)
{
    free_attribute_fonts(window->fonts);
    create_attribute_fonts(config.use_xfont && config.xfont && *config.xfont ? config.xfont : config.font,
                           window->fonts);
    // The earlier metrics stay when font 0 is missing. For a new window these are the fallback 8
    // and 16, so neither becomes 0.
    if (!window->fonts[0]) {
        viewer_log("GetTextMetrics: %s", "no font");
        return;
    }
    window->char_width = canvas_font_char_width(window->fonts[0]);
    window->line_height = canvas_font_line_height(window->fonts[0]);
}

void set_window_title(ViewerWindow *window, const char *title)
{
    if (!title)
        title = "";
    // Callers may pass window->title itself to refresh just the caption; copying is then skipped.
    // Otherwise the old title is freed only once the copy exists.
    if (title != window->title) {
        char *copy = strdup(title);
        if (copy) {
            free(window->title);
            window->title = copy;
        }
    }
    // A page title is the document's bytes: whatever they hold, the caption gets valid UTF-8.
    gchar *valid = g_utf8_make_valid(window->title ? window->title : "", -1);
    gui_window_set_title(window->frame, valid);
    g_free(valid);
}

void invalidate_text(ViewerWindow *window) { gui_window_invalidate(window->frame); }

void close_window(ViewerWindow *window) { gui_post_close(window->frame); }

void close_all_windows(void)
{
    // This walk relies on the close being posted: a frame destroyed at once would erase its entry
    // from the list during the loop.
    for (ViewerWindow *w : windows)
        close_window(w);
}

void show_window(ViewerWindow *window) { gui_window_show(window->frame); }

void set_pending_geometry(const char *text)
{
    // The old text is freed before the new one is copied, so the argument must not be
    // pending_geometry itself.
    free(pending_geometry);
    pending_geometry = text ? strdup(text) : nullptr;
}
