// The one reading of a page line's bytes that layout, drawing and the hit tests share: text runs,
// attribute changes, links and literal escapes, with the fonts and colours they are shown in.
#pragma once

// Main thread only.

#include <cstddef>
#include <cstdint>

struct QdxDocument;

enum PageItemType : int {
    PAGE_ITEM_END,        // the NUL that ends the line, or the end of the data
    PAGE_ITEM_TEXT,       // plain bytes [begin, end) in the document's charset
    PAGE_ITEM_ESC,        // ESC ESC: one escape character, shown as text
    PAGE_ITEM_ATTRIBUTE,  // attribute becomes the current text attributes
    PAGE_ITEM_LINK,       // a link (codes 36..39)
    PAGE_ITEM_SKIP,       // any other escape sequence: shows nothing
};

struct PageItem {
    int type;
    const char *begin, *end;  // text bytes; for a link its own text, empty when it has none
    const char *next;         // where the next item starts
    int attribute;            // PAGE_ITEM_ATTRIBUTE
    unsigned code;            // links: the escape code
    unsigned target;          // links: the target entry
    unsigned line;            // links 37 and 39: the stored line word
};

// The item at p, never reading at or beyond end (a NUL is always there in page data).
void page_read_item(const char *p, const char *end, PageItem *item);

// The text a link shows, in UTF-8: its own text, else the target entry's name, else the text that
// stands for an invalid target. A new string (free()); NULL without memory.
char *page_link_text(const QdxDocument *doc, const PageItem *link);
// The colour slot of a link to target (ViewerColorSlot), by the kind of the target entry.
int link_color_slot(const QdxDocument *doc, unsigned target);
// The font index of a link in text of attribute: (attribute OR link_effect) AND 63.
int link_font_index(int attribute);
