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
    // A number no other data of any document ever had: it changes whenever the data is loaded
    // or dropped, so that a window whose page came from older data can tell (page_of_window).
    uint64_t data_generation;
};

// A new record for path with one reference, nothing loaded (kind -1), nav_open set; NULL
// without memory.
ViewerDocument *vdoc_new(const char *path);
// Opens and loads the file; reports and answers NULL when it cannot be read or recognised. The
// second argument is reserved and must be 0.
ViewerDocument *vdoc_open(const char *path, int flags);
// Loads the data from the open descriptor, as a compiled hypertext when it is one (a reference
// index stands for the compiled hypertext beside it), else as text or binary: the kind, or a
// negative status (-1 not recognised, -2 unreadable). flags must be 0.
int vdoc_load(ViewerDocument *doc, int fd, int flags);
// Drops the data (the kind's release, or the whole core object of a compiled hypertext, whatever
// references it carries), then opens and loads the file of the same path again. Every holder
// sees the new data; windows that showed a page of the old data find no page until their next
// goto. The kind, or a negative status after a report (the document then has no data).
int vdoc_reload(ViewerDocument *doc);
// Frees the kind's data, whoever else refers to it; the record keeps its path and references.
void vdoc_drop_data(ViewerDocument *doc);
ViewerDocument *vdoc_addref(ViewerDocument *doc);
// Drops one reference (and one of the core object); the record is freed at the last one. The
// record when it lives on, else NULL.
ViewerDocument *vdoc_release(ViewerDocument *doc);
void vdoc_free(ViewerDocument *doc);
// Gives the document a new data_generation: the loaders call it whenever the data changes.
void vdoc_data_changed(ViewerDocument *doc);

// The entry index of the page named name (UTF-8), also when only an alias or label of the
// reference index beside the file knows it (line_to_show then takes the label's line); 0xffff
// when there is none or the document is not a compiled hypertext.
unsigned vdoc_find_node(ViewerDocument *doc, const char *name);
// Cross-reference records among the escape sequences that lead the page.
int count_xrefs(const struct LoadedNode *node);
// Where the target text of an external link splits into file and page: its last separator when
// the document says so (flag 0x0001), else its first; NULL when it has none.
const char *vdoc_external_separator(const ViewerDocument *doc, const char *text);

