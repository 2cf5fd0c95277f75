// The document a viewer window shows: a reference-counted record for one file that knows its
// kind (compiled hypertext, plain text, binary file) and carries the table of operations the
// windows call without knowing the kind.
#pragma once

// Main thread only; a document is shared by every window and history entry that holds it.

#include <cstdint>

struct ViewerWindow;
struct TextPosition;
struct TextSelection;

enum ViewerDocKind : int {
    VDOC_NOT_LOADED = -1,
    VDOC_BINARY = 0,
    VDOC_TEXT = 1,
    VDOC_HYPERTEXT = 2,
};

// nav_flags
enum : uint8_t {
    NAV_INFO = 1 << 0,
    NAV_OPEN = 1 << 1,
    NAV_BACK = 1 << 2,
    NAV_HISTORY = 1 << 3,
    NAV_BOOKMARKS = 1 << 4,
    NAV_SAVE = 1 << 5,
    NAV_HELP = 1 << 6,
    NAV_INDEX = 1 << 7,
};

// page_flags
enum : uint8_t {
    PAGE_PREV_PHYSICAL = 1 << 0,
    PAGE_PREV_LOGICAL = 1 << 1,
    PAGE_NEXT_LOGICAL = 1 << 2,
    PAGE_NEXT_PHYSICAL = 1 << 3,
    PAGE_FIRST = 1 << 4,
    PAGE_LAST = 1 << 5,
    PAGE_CONTENTS = 1 << 6,
    PAGE_XREFS = 1 << 7,
};

// mode_flags
enum : uint8_t {
    MODE_SEARCH_BAR = 1 << 1,
    MODE_TOOL_RUNNING = 1 << 3,
    MODE_TOOL_ENABLED = 1 << 4,
};

struct ViewerDocument;

// The operations of one kind of document.
struct DocumentOps {
    void (*draw)(ViewerWindow *window);
    void (*release)(ViewerDocument *doc);
    bool (*goto_node)(ViewerWindow *window, const char *name, unsigned number);
    int (*current_node)(ViewerWindow *window);
    int (*search)(ViewerWindow *window, int start_row, const char *pattern, bool case_sensitive);
    void (*hit_test)(ViewerWindow *window, int x, int y, TextPosition *out);
    bool (*write_block)(ViewerWindow *window, bool test_only, const TextSelection *selection, int fd);
    void (*layout)(ViewerWindow *window, struct LoadedNode *page);
};

struct ViewerDocument {
    int kind;              // ViewerDocKind
    int refcount;
    char *path;            // owned UTF-8; for a reference index, its compiled hypertext's path
    int line_to_show;      // the row the next redisplay scrolls to
    uint8_t nav_flags;
    uint8_t page_flags;
    uint8_t mode_flags;
    void *data;            // QdxDocument (hypertext) or the text record (text, binary)
    int64_t mtime;         // of the file when it was loaded, 0 when unknown
    const DocumentOps *ops;
    int search_direction;  // > 0 forward
};
