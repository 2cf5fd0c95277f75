/*
 * Sets the document's navigation and mode flags for the window, then refreshes the search bar and,
 * for main windows, the menu.
 */
#include "viewer/window_state.h"

#include "viewer/commands.h"
#include "viewer/document.h"
#include "viewer/search_bar.h"
#include "viewer/window.h"

void window_state_refresh(ViewerWindow *window)
{
    ViewerDocument *doc = window->document;
    if (!doc)
        return;
    doc->nav_flags |= NAV_INFO | NAV_BACK | NAV_HISTORY | NAV_BOOKMARKS | NAV_SAVE;
    doc->mode_flags |= MODE_TOOL_ENABLED;
    // No annotation tool is ever started yet.
    doc->mode_flags &= static_cast<uint8_t>(~MODE_TOOL_RUNNING);
    // Back and history were switched on above and are withdrawn when the back stack is empty.
    if (!window->history)
        doc->nav_flags &= static_cast<uint8_t>(~(NAV_BACK | NAV_HISTORY));
    search_bar_refresh(window);
    if (!window->is_popup)
        update_window_menu(window);
}
