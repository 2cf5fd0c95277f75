// The viewer's command numbers, shared by the menus, the context menu, the accelerators and the
// commands' dispatch table.
#pragma once

// Constants only.

enum ViewerCommand : int {
    CMD_OPEN = 101,
    CMD_SAVE_TEXT = 102,
    CMD_RECOMPILE = 103,
    CMD_CATALOG = 104,
    CMD_DEFAULT_FILE = 105,
    CMD_ANNOTATION_TOOL = 106,
    CMD_RECENT_MENU = 107,
    CMD_FILE_INFO = 108,
    CMD_CLOSE = 109,
    CMD_QUIT = 110,
    CMD_PRINT = 111,
    // The recent files and the bookmarks are ranges that one table row covers from first to last,
    // both ends included.
    CMD_RECENT_FIRST = 112,  // recent file 1 .. 10: 112 .. 121
    CMD_RECENT_LAST = 121,
    CMD_SELECT_ALL = 201,
    CMD_COPY = 202,
    CMD_PASTE = 203,
    // One table row spans this and CMD_FIND_NEXT, so no other number may come between them.
    CMD_FIND = 204,
    CMD_FIND_NEXT = 205,
    // From here to CMD_CONTENTS the numbers must stay consecutive and in this order: page_move
    // subtracts CMD_PREV_LOGICAL to index its array, so CMD_FIRST_PAGE gives 305 - 301 = 4.
    CMD_PREV_LOGICAL = 301,
    CMD_NEXT_LOGICAL = 302,
    CMD_PREV_PHYSICAL = 303,
    CMD_NEXT_PHYSICAL = 304,
    CMD_FIRST_PAGE = 305,
    CMD_LAST_PAGE = 306,
    CMD_CONTENTS = 307,
    CMD_INDEX = 308,
    CMD_XREFS = 309,
    CMD_HELP_PAGE = 310,
    CMD_BOOKMARKS = 311,
    CMD_BACK = 312,
    CMD_CLEAR_HISTORY = 313,
    CMD_HISTORY = 314,
    CMD_BOOKMARK_FIRST = 315,  // bookmark 1 .. 12: 315 .. 326
    CMD_BOOKMARK_LAST = 326,
    CMD_FONT = 401,
    CMD_COLOURS = 402,
    CMD_OUTPUT_SETTINGS = 403,
    CMD_ALTERNATIVE_FONT = 404,
    CMD_EXPAND_SPACES = 405,
    CMD_SCALE_BITMAPS = 406,
    CMD_PREFERENCES = 407,
    CMD_HELP_CONTENTS = 501,
    CMD_HELP_INDEX = 502,
    CMD_ABOUT = 503,
};
