/*
 * Maps command numbers to handlers and derives the state of the menus from the same table.
 * run_command finds the row whose range holds the number and calls its handler with the window and
 * the number, so that one handler can serve several commands. For the menus, update_menu_state
 * walks all the rows and enables an item if it has a handler and its entry in menu_state_table,
 * where there is one, is satisfied by the document's flags or the configuration. The toggles
 * change the shared config, from which the check marks are read.
 */
#include "viewer/commands.h"

#include <iterator>

#include "foundation/config.h"
#include "platform/gui/gui.h"
#include "viewer/command_ids.h"
#include "viewer/document.h"
#include "viewer/file_dialogs.h"
#include "viewer/find.h"
#include "viewer/history.h"
#include "viewer/layout.h"
#include "viewer/scrolling.h"
#include "viewer/search_bar.h"
#include "viewer/window.h"
#include "viewer/window_list.h"
#include "viewer/window_state.h"

namespace {

using CommandHandler = void (*)(ViewerWindow *window, int command);

void open_hypertext(ViewerWindow *window, int) { file_selector(window); }

void close_this(ViewerWindow *window, int) { close_window(window); }

void quit_all(ViewerWindow *, int) { close_all_windows(); }

void back(ViewerWindow *window, int) { navigate_page(window, NAVIGATE_BACK); }

void catalog(ViewerWindow *window, int) { navigate_page(window, NAVIGATE_CATALOG); }

void default_file(ViewerWindow *window, int) { open_default_file(window); }

// 301 to 307 in the order of the menu: previous and next logical, previous and next physical,
// first, last, contents.
void page_move(ViewerWindow *window, int command)
{
    // There is no range check: the handler relies on its table row, which lets through just the
    // seven numbers from CMD_PREV_LOGICAL to CMD_CONTENTS. CMD_LAST_PAGE, 306, picks codes[5].
    static const int codes[] = {NAVIGATE_PREV_LOGICAL,  NAVIGATE_NEXT_LOGICAL, NAVIGATE_PREV_PHYSICAL,
                                NAVIGATE_NEXT_PHYSICAL, NAVIGATE_FIRST,        NAVIGATE_LAST,
                                NAVIGATE_CONTENTS};
    navigate_page(window, codes[command - CMD_PREV_LOGICAL]);
}

void index_page(ViewerWindow *window, int) { goto_index_page(window); }

// Pasting a document of its own comes with the clipboard's other commands; into an active
// search bar it goes now.
void paste(ViewerWindow *window, int) { search_bar_paste(window); }

// Serves both numbers of its row; the flag passed on is true for CMD_FIND_NEXT.
void find(ViewerWindow *window, int command) { find_command(window, command == CMD_FIND_NEXT); }

void help_page(ViewerWindow *window, int) { goto_help_page(window); }

// The toolbar's history button opens the menu under the pointer that pressed it.
void history_menu(ViewerWindow *window, int)
{
    int x = 0, y = 0;
    gui_pointer_position(&x, &y);
    show_history_menu(window, x, y, 1);
}

void clear_history(ViewerWindow *window, int)
{
    // The history is emptied first so that the refresh sees the new state.
    history_clear(window);
    window_state_refresh(window);
}

void toggle_alternative_font(ViewerWindow *window, int)
{
    // Any value above 0 counts as on, as it does for the check mark in update_menu_state; zero and
    // negative values both turn to 1.
    config.use_xfont = config.use_xfont > 0 ? 0 : 1;
    relayout_all_windows(window, false);
}

void toggle_expand_spaces(ViewerWindow *window, int)
{
    config.expand_spaces = config.expand_spaces > 0 ? 0 : 1;
    config_mark_changed();
    update_window_menu(window);
    if (page_of_window(window)) {
        // The top row is noted before the redisplay, while it still describes the view the user
        // had. A window without a page has nothing to note or redraw.
        window->document->line_to_show = top_row(window);
        redisplay_window(window, true);
    }
}

void toggle_scale_bitmaps(ViewerWindow *, int)
{
    config.scale_bitmaps = config.scale_bitmaps > 0 ? 0 : 1;
    config_mark_changed();
    // The setting is shared by all windows, so the menus of all of them are brought up to date,
    // not just that of the window the command came from.
    update_all_menus();
}

// A range of command numbers with its handler. The ranges must not overlap, because command_row
// takes the first that fits.
struct CommandRow {
    int first, last;     // the command numbers the row covers
    CommandHandler run;  // NULL: not available in this version; the menus disable it
};

// Every command number the menus, the context menu, the accelerators and the keys can send.
const CommandRow command_table[] = {
    {CMD_OPEN, CMD_OPEN, open_hypertext},
    {CMD_SAVE_TEXT, CMD_SAVE_TEXT, nullptr},
    {CMD_RECOMPILE, CMD_RECOMPILE, nullptr},
    {CMD_CATALOG, CMD_CATALOG, catalog},
    {CMD_DEFAULT_FILE, CMD_DEFAULT_FILE, default_file},
    {CMD_ANNOTATION_TOOL, CMD_ANNOTATION_TOOL, nullptr},
    {CMD_RECENT_MENU, CMD_RECENT_MENU, nullptr},
    {CMD_FILE_INFO, CMD_FILE_INFO, nullptr},
    {CMD_CLOSE, CMD_CLOSE, close_this},
    {CMD_QUIT, CMD_QUIT, quit_all},
    {CMD_PRINT, CMD_PRINT, nullptr},
    {CMD_RECENT_FIRST, CMD_RECENT_LAST, nullptr},
    {CMD_SELECT_ALL, CMD_SELECT_ALL, nullptr},
    {CMD_COPY, CMD_COPY, nullptr},
    {CMD_PASTE, CMD_PASTE, paste},
    {CMD_FIND, CMD_FIND_NEXT, find},
    {CMD_PREV_LOGICAL, CMD_CONTENTS, page_move},
    {CMD_INDEX, CMD_INDEX, index_page},
    {CMD_XREFS, CMD_XREFS, nullptr},
    {CMD_HELP_PAGE, CMD_HELP_PAGE, help_page},
    {CMD_BOOKMARKS, CMD_BOOKMARKS, nullptr},
    {CMD_BACK, CMD_BACK, back},
    {CMD_CLEAR_HISTORY, CMD_CLEAR_HISTORY, clear_history},
    {CMD_HISTORY, CMD_HISTORY, history_menu},
    {CMD_BOOKMARK_FIRST, CMD_BOOKMARK_LAST, nullptr},
    {CMD_FONT, CMD_FONT, nullptr},
    {CMD_COLOURS, CMD_COLOURS, nullptr},
    {CMD_OUTPUT_SETTINGS, CMD_OUTPUT_SETTINGS, nullptr},
    {CMD_ALTERNATIVE_FONT, CMD_ALTERNATIVE_FONT, toggle_alternative_font},
    {CMD_EXPAND_SPACES, CMD_EXPAND_SPACES, toggle_expand_spaces},
    {CMD_SCALE_BITMAPS, CMD_SCALE_BITMAPS, toggle_scale_bitmaps},
    {CMD_PREFERENCES, CMD_PREFERENCES, nullptr},
    {CMD_HELP_CONTENTS, CMD_HELP_CONTENTS, nullptr},
    {CMD_HELP_INDEX, CMD_HELP_INDEX, nullptr},
    {CMD_ABOUT, CMD_ABOUT, nullptr},
};

// Both ends of a range belong to it: 326 still finds the bookmark row. A row without a handler is
// returned too, so callers must test run as well as the result.
const CommandRow *command_row(int command)
{
    for (const CommandRow &row : command_table)
        if (command >= row.first && command <= row.last)
            return &row;
    return nullptr;
}

// What an item needs of the shown document to be enabled.
enum Need : int {
    NEED_NAV,      // a bit of nav_flags
    NEED_PAGE,     // a bit of page_flags
    NEED_MODE,     // a bit of mode_flags
    NEED_CATALOG,  // CATALOG is set
    NEED_SAVE_HYPERTEXT,  // nav_save, and the document is a compiled hypertext
};

// Ties a menu item to one condition. The bit is read against the flag set that need names, and is
// ignored for NEED_CATALOG.
struct MenuStateRow {
    int item;
    int need;
    uint8_t bit;
};

// An item with a handler but no row here, such as CMD_CLOSE or CMD_FIND, is enabled at all times.
// Only the first row for an item counts, so two conditions need a Need of their own, as
// NEED_SAVE_HYPERTEXT shows.
const MenuStateRow menu_state_table[] = {
    {CMD_OPEN, NEED_NAV, NAV_OPEN},
    {CMD_SAVE_TEXT, NEED_NAV, NAV_SAVE},
    {CMD_RECOMPILE, NEED_SAVE_HYPERTEXT, NAV_SAVE},
    {CMD_CATALOG, NEED_CATALOG, 0},
    {CMD_ANNOTATION_TOOL, NEED_MODE, MODE_TOOL_ENABLED},
    {CMD_FILE_INFO, NEED_NAV, NAV_INFO},
    {CMD_PASTE, NEED_MODE, MODE_SEARCH_BAR},
    {CMD_PREV_LOGICAL, NEED_PAGE, PAGE_PREV_LOGICAL},
    {CMD_NEXT_LOGICAL, NEED_PAGE, PAGE_NEXT_LOGICAL},
    {CMD_PREV_PHYSICAL, NEED_PAGE, PAGE_PREV_PHYSICAL},
    {CMD_NEXT_PHYSICAL, NEED_PAGE, PAGE_NEXT_PHYSICAL},
    {CMD_FIRST_PAGE, NEED_PAGE, PAGE_FIRST},
    {CMD_LAST_PAGE, NEED_PAGE, PAGE_LAST},
    {CMD_CONTENTS, NEED_PAGE, PAGE_CONTENTS},
    {CMD_INDEX, NEED_NAV, NAV_INDEX},
    {CMD_HELP_PAGE, NEED_NAV, NAV_HELP},
    {CMD_BOOKMARKS, NEED_NAV, NAV_BOOKMARKS},
    {CMD_BACK, NEED_NAV, NAV_BACK},
    {CMD_CLEAR_HISTORY, NEED_NAV, NAV_HISTORY},
    {CMD_HISTORY, NEED_NAV, NAV_HISTORY},
};

// Without a document every need fails except NEED_CATALOG, which looks at the configuration alone.
bool need_met(const MenuStateRow &row, const ViewerDocument *doc)
{
    switch (row.need) {
    case NEED_NAV:
        return doc && (doc->nav_flags & row.bit);
    case NEED_PAGE:
        return doc && (doc->page_flags & row.bit);
    case NEED_MODE:
        return doc && (doc->mode_flags & row.bit);
    case NEED_CATALOG:
        // A null pointer and an empty string both mean that no catalog is set.
        return config.catalog && *config.catalog;
    case NEED_SAVE_HYPERTEXT:
        return doc && (doc->nav_flags & row.bit) && doc->kind == VDOC_HYPERTEXT;
    }
    return false;
}

bool item_enabled(int command, const ViewerDocument *doc)
{
    // This comes first, so a row in menu_state_table cannot enable a command that has no handler:
    // CMD_SAVE_TEXT stays disabled whatever nav_flags says.
    if (!command_available(command))
        return false;
    for (const MenuStateRow &row : menu_state_table)
        if (row.item == command)
            return need_met(row, doc);
    return true;
}

}  // namespace

void run_command(ViewerWindow *window, int command)
{
    const CommandRow *row = command_row(command);
    // Only the handler and the window are tested, not item_enabled, so a handler can be reached
    // while its menu item is disabled and must cope with that. With a null window even CMD_QUIT
    // does nothing.
    if (row && row->run && window)
        row->run(window, command);
}

bool command_available(int command)
{
    const CommandRow *row = command_row(command);
    return row && row->run;
}

void update_menu_state(GuiMenu *menu, const ViewerDocument *document)
{
    if (!menu)
        return;
    gui_menu_set_checked(menu, CMD_ALTERNATIVE_FONT, config.use_xfont > 0);
    gui_menu_set_checked(menu, CMD_EXPAND_SPACES, config.expand_spaces > 0);
    // Each number in a range is set on its own, so the bookmark row alone makes twelve calls.
    for (const CommandRow &row : command_table)
        for (int command = row.first; command <= row.last; command++)
            gui_menu_set_enabled(menu, command, item_enabled(command, document));
}

void update_window_menu(ViewerWindow *window)
{
    // Popup windows are passed over; a window without a menu is caught by update_menu_state.
    if (window && !window->is_popup)
        update_menu_state(window->menu, window->document);
}

void update_all_menus(void)
{
    for (int i = 0; i < window_count(); i++)
        update_window_menu(window_at(i));
}
