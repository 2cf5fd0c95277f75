// The GTK back end's modal boxes, file dialog, clipboard and screen.

#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/gui/gtk/gtk_internal.h"

namespace {

GtkWindow *parent_of(GuiWindow *owner)
{
    // An owner that is null or gone gives a dialog without a parent rather than a failure.
    return gtkgui_window_live(owner) ? GTK_WINDOW(owner->toplevel) : nullptr;
}

int run_message(GuiWindow *owner, const char *caption, const char *text, GtkMessageType type, GtkButtonsType buttons)
{
    // The text goes through "%s", so a percent sign in it is shown and not read as a format.
    GtkWidget *dialog = gtk_message_dialog_new(parent_of(owner), GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
                                               type, buttons, "%s", text ? text : "");
    gtk_window_set_title(GTK_WINDOW(dialog), caption ? caption : "");
    // Runs a loop of its own until the user answers, so other events are handled meanwhile and the
    // owner may be gone afterwards. It isn't touched again here.
    const int response = gtk_dialog_run(GTK_DIALOG(dialog));
    gtk_widget_destroy(dialog);
    return response;
}

// "name|*.qdx;*.ref" as a filter of that name with each pattern.
void add_filter(GtkFileChooser *chooser, const char *spec)
{
    const char *bar = strchr(spec, '|');
    // Without a bar the whole spec serves as both the name and the pattern list.
    const std::string name = bar ? std::string(spec, size_t(bar - spec)) : std::string(spec);
    const std::string patterns = bar ? std::string(bar + 1) : std::string(spec);
    GtkFileFilter *filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, name.c_str());
    size_t start = 0;
    // For "*.qdx;*.ref", 11 characters long, the first pass takes 0 to 5 and moves start to 6. The
    // second finds no semicolon, takes 6 to 11 and sets start to 12, which ends the loop.
    while (start <= patterns.size()) {
        const size_t end = std::min(patterns.find(';', start), patterns.size());
        // Leaves out empty pieces, as from a doubled or trailing semicolon.
        if (end > start)
            gtk_file_filter_add_pattern(filter, patterns.substr(start, end - start).c_str());
        start = end + 1;
    }
    // The chooser takes over the filter's floating reference, so there is nothing to release here.
    gtk_file_chooser_add_filter(chooser, filter);
}

}  // namespace

void gui_message_box(GuiWindow *owner, const char *caption, const char *text, int kind)
{
    if (!gtkgui_state().display)
        return;
    // 0 is an error and 1 a warning; any other kind shows as information.
    const GtkMessageType type = kind == 0 ? GTK_MESSAGE_ERROR : kind == 1 ? GTK_MESSAGE_WARNING : GTK_MESSAGE_INFO;
    run_message(owner, caption, text, type, GTK_BUTTONS_OK);
}

bool gui_ask_yes_no(GuiWindow *owner, const char *caption, const char *text)
{
    if (!gtkgui_state().display)
        return false;
    // Closing the box without a button gives another response, which counts as no.
    return run_message(owner, caption, text, GTK_MESSAGE_QUESTION, GTK_BUTTONS_YES_NO) == GTK_RESPONSE_YES;
}

char *gui_file_dialog(GuiWindow *owner, const char *title, const char *folder, const char *name,
                      const char *const *patterns, int save)
{
    if (!gtkgui_state().display)
        return nullptr;
    // save picks the action, the label of the accept button, the overwrite question and the way
    // the name is preset.
    const GtkFileChooserAction action = save ? GTK_FILE_CHOOSER_ACTION_SAVE : GTK_FILE_CHOOSER_ACTION_OPEN;
    GtkWidget *dialog = gtk_file_chooser_dialog_new(title ? title : "", parent_of(owner), action, "_Cancel",
                                                    GTK_RESPONSE_CANCEL, save ? "_Save" : "_Open",
                                                    GTK_RESPONSE_ACCEPT, nullptr);
    GtkFileChooser *chooser = GTK_FILE_CHOOSER(dialog);
    gtk_file_chooser_set_local_only(chooser, TRUE);
    // With this set, GTK asks about an existing file itself, before the dialog returns.
    gtk_file_chooser_set_do_overwrite_confirmation(chooser, save ? TRUE : FALSE);
    if (folder && *folder)
        gtk_file_chooser_set_current_folder(chooser, folder);
    if (name && *name) {
        if (save) {
            // When saving, the name is only typed into the entry, so the file needn't exist.
            // Opening selects an actual file, which takes a path; without a folder it is built
            // from ".".
            gtk_file_chooser_set_current_name(chooser, name);
        } else {
            gchar *path = g_build_filename(folder && *folder ? folder : ".", name, nullptr);
            gtk_file_chooser_select_filename(chooser, path);
            g_free(path);
        }
    }
    for (const char *const *p = patterns; p && *p; p++)
        add_filter(chooser, *p);
    char *chosen = nullptr;
    if (gtk_dialog_run(GTK_DIALOG(dialog)) == GTK_RESPONSE_ACCEPT) {
        // File names are bytes, taken as UTF-8 like every other name the programs handle.
        if (gchar *path = gtk_file_chooser_get_filename(chooser)) {
            // Copied with strdup so that the caller can release it with free; GLib's own string
            // goes back through g_free.
            chosen = strdup(path);
            g_free(path);
        }
    }
    // Only now, as the chosen name is read from the dialog's chooser.
    gtk_widget_destroy(dialog);
    return chosen;
}

char *gui_clipboard_text(void)
{
    if (!gtkgui_state().display)
        return nullptr;
    // Waits in a main loop until the clipboard's owner answers, so other events may be handled
    // during the call. Null means there is no text to be had.
    gchar *text = gtk_clipboard_wait_for_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD));
    if (!text)
        return nullptr;
    char *copy = strdup(text);
    g_free(text);
    return copy;
}

void gui_clipboard_set_text(const char *utf8, size_t n)
{
    if (!gtkgui_state().display || !utf8)
        return;
    // GTK takes the length as a gint and reads -1 as "up to the zero byte", so a larger n is cut
    // to G_MAXINT instead of turning negative.
    gtk_clipboard_set_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), utf8, gint(std::min<size_t>(n, G_MAXINT)));
}

int gui_screen_depth(void)
{
    GdkScreen *screen = gdk_screen_get_default();
    // 0 means there is no screen, and gui_screen_colors then reports 2 colours.
    return screen ? gdk_visual_get_depth(gdk_screen_get_system_visual(screen)) : 0;
}

long gui_screen_colors(void)
{
    const int depth = gui_screen_depth();
    if (depth <= 1)
        return 2;
    if (depth <= 4)
        return 16;
    if (depth <= 8)
        return 256;
    // Depths above 8 are all reported as 16777216 colours, 16 bits included.
    return 1L << 24;
}

GuiRect gui_work_area(void)
{
    GdkDisplay *display = gdk_display_get_default();
    GdkMonitor *monitor = display ? gdk_display_get_primary_monitor(display) : nullptr;
    // A display need not name a primary monitor; the first one then stands in.
    if (!monitor && display)
        monitor = gdk_display_get_monitor(display, 0);
    // Without a display or a monitor the area is empty, so callers must allow for a width and
    // height of 0.
    if (!monitor)
        return GuiRect{0, 0, 0, 0};
    GdkRectangle r;
    gdk_monitor_get_workarea(monitor, &r);
    return GuiRect{r.x, r.y, r.width, r.height};
}
