/*
 * Runs searches from the find dialog or straight from Find Next. find_command either searches on
 * below the top row or shows the dialog, whose procedure stores pattern and options before it ends
 * with the button's number; act then starts the search that button stands for. find_in_page sets
 * find_continues when it moves the view, and that flag lets the next Find Next skip the dialog.
 */
#include "viewer/find.h"

#include <cstdlib>
#include <cstring>

#include "foundation/catalog.h"
#include "foundation/config.h"
#include "platform/gui/gui.h"
#include "viewer/dialogs.h"
#include "viewer/document.h"
#include "viewer/fulltext.h"
#include "viewer/report.h"
#include "viewer/scrolling.h"
#include "viewer/window.h"
#include "viewer/window_list.h"

namespace {

// Owned here and replaced whenever the dialog's values are taken, so a pointer from
// find_last_pattern does not outlive the next search from the dialog or find_reset.
char *find_pattern = nullptr;
// A search from the dialog or from Find Next moved the view: Find Next goes on from there.
bool find_continues = false;

void find_dialog_proc(GuiDialog *dialog, int event, int control, void *)
{
    if (event == GUI_DIALOG_INIT) {
        center_dialog(dialog);
        dlg_set_text(dialog, FIND_PATTERN, find_pattern ? find_pattern : "");
        dlg_check(dialog, FIND_CASE_SENSITIVE, config.find_casesensitive > 0);
        dlg_check(dialog, FIND_WHOLE_WORDS, config.find_word > 0);
        return;
    }
    switch (control) {
    case FIND_IN_PAGE:
    case FIND_AS_PAGE:
    case FIND_AS_REFERENCE:
    case FIND_IN_ALL_PAGES:
    case FIND_IN_ALL_HYPERTEXTS:
        // Stored before the dialog ends, because act works from find_pattern and config alone.
        // Cancel skips this, so edits in the dialog are dropped.
        find_take_dialog_values(dialog);
        gui_dialog_end(dialog, control);
        break;
    case DIALOG_CANCEL:
        gui_dialog_end(dialog, DIALOG_CANCEL);
        break;
    default:
        break;
    }
}

bool have_pattern() { return find_pattern && *find_pattern; }

// What the chosen button does, once the dialog is gone.
void act(ViewerWindow *window, int button)
{
    switch (button) {
    case FIND_IN_PAGE:
        find_in_page(window, find_pattern, top_row(window));
        break;
    case FIND_AS_PAGE:
        if (have_pattern() && window->document && window->document->path)
            open_in_window(window, window->document->path, find_pattern, 0xffff, true, OPEN_THIS_WINDOW, false);
        break;
    case FIND_AS_REFERENCE:
        if (have_pattern())
            viewer_error(window, msg_translate("lumora", "Searching the reference index is not available yet."));
        break;
    case FIND_IN_ALL_PAGES:
        // No have_pattern test here: launch_search_tool turns down an empty pattern itself.
        launch_search_tool(window, false, find_pattern);
        break;
    case FIND_IN_ALL_HYPERTEXTS:
        launch_search_tool(window, true, find_pattern);
        break;
    // Cancel and the -1 of a vanished owner end here, without touching window.
    default:
        break;
    }
}

}  // namespace

void find_command(ViewerWindow *window, bool next)
{
    // One full-text search at a time: its own dialog waits for it.
    if (!window || search_tool_running())
        return;
    // One row below the top, so the hit just shown is not found again: with it at row 40 the
    // search starts at 41. A miss keeps find_continues set.
    if (next && find_continues) {
        find_in_page(window, find_pattern, top_row(window) + 1);
        return;
    }
    find_continues = false;
    // The owner takes no close while the dialog runs; one that went away anyhow answers -1.
    act(window, show_dialog(DIALOG_FIND, window, find_dialog_proc, window));
}

void find_take_dialog_values(GuiDialog *dialog)
{
    config.find_casesensitive = dlg_is_checked(dialog, FIND_CASE_SENSITIVE) ? 1 : 0;
    config.find_word = dlg_is_checked(dialog, FIND_WHOLE_WORDS) ? 1 : 0;
    free(find_pattern);
    find_pattern = dlg_get_text(dialog, FIND_PATTERN);
    config_mark_changed();
}

void find_in_page(ViewerWindow *window, const char *pattern, int start_line)
{
    ViewerDocument *doc = window ? window->document : nullptr;
    // No beep here: it is kept for a search that ran and found nothing.
    if (!pattern || !*pattern || !doc || !doc->ops || !doc->ops->search)
        return;
    doc->search_direction = 1;
    const int line = doc->ops->search(window, start_line, pattern, config.find_casesensitive > 0);
    if (line < 0) {
        gui_beep();
        return;
    }
    // A hit already in the top row leaves find_continues alone, so after a dialog search Find Next
    // asks again.
    if (line == top_row(window))
        return;
    find_continues = true;
    scroll_to_row(window, line);
}

const char *find_last_pattern(void) { return find_pattern; }

bool find_goes_on(void) { return find_continues; }

void find_reset(void)
{
    free(find_pattern);
    find_pattern = nullptr;
    find_continues = false;
}
