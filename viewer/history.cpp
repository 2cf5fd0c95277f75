/*
 * Keeps a linked stack of visited pages on each window and carries out the page moves that
 * navigate_page dispatches by code. A move within a hypertext finds a target index, checks that it
 * is a page and shows it through goto_node_line. Moves to the contents, index and help pages push
 * the present page first, because an entry records the window's title, node and row as they are at
 * that moment. Going back pops an entry, gives its document reference to the window and shows the
 * saved place.
 */
#include "viewer/history.h"

#include <cstdlib>
#include <cstring>
#include <vector>

#include "document/qdx_document.h"
#include "document/qdx_format.h"
#include "foundation/config.h"
#include "platform/gui/gui.h"
#include "viewer/document.h"
#include "viewer/document_qdx.h"
#include "viewer/scrolling.h"
#include "viewer/window.h"
#include "viewer/window_list.h"

namespace {

// A page of the document: an entry that is shown as a page, the end entry and beyond never.
bool is_page(const QdxDocument *qdx, unsigned index)
{
    // With a count of 10, index 8 can pass and 9 cannot; an empty slot fails too.
    return index + 1 < qdx->count && qdx->entries[index] && qdx_kind_is_page(qdx->entries[index]->kind);
}

int current_node(ViewerWindow *window)
{
    ViewerDocument *doc = window->document;
    return doc && doc->ops && doc->ops->current_node ? doc->ops->current_node(window) : -1;
}

// The document that came off the stack becomes the window's; the window's own goes.
void show_popped(ViewerWindow *window, ViewerDocument *doc, int node, int row)
{
    // The popped reference passes to the window without another vdoc_addref. If both are the same
    // document, that reference keeps it alive through this release.
    vdoc_release(window->document);
    window->document = doc;
    // A reload that failed left the document without data: its file is tried once more, and
    // vdoc_reload reports what stands in the way.
    if (!doc->data && vdoc_reload(doc) < 0) {
        redisplay_window(window, false);
        return;
    }
    goto_node_line(window, node, row);
}

// The page a move by physical order reaches from cur, QDX_NOINDEX when there is none: entries
// that are no pages (pictures, external targets, programs) are stepped over.
unsigned physical_neighbour(const QdxDocument *qdx, int cur, int step)
{
    if (step < 0) {
        // The signed 64-bit index can fall below 0 and end the scan, where an unsigned one would
        // wrap round.
        for (int64_t i = int64_t{cur} - 1; i >= 0; --i)
            if (is_page(qdx, static_cast<unsigned>(i)))
                return static_cast<unsigned>(i);
        return QDX_NOINDEX;
    }
    // With cur at -1, no node known, the scan starts at entry 0. The bound against QDX_NOINDEX
    // keeps a found page distinct from the answer for none.
    for (int64_t i = int64_t{cur} + 1; i + 1 < int64_t{qdx->count} && i < QDX_NOINDEX; ++i)
        if (is_page(qdx, static_cast<unsigned>(i)))
            return static_cast<unsigned>(i);
    return QDX_NOINDEX;
}

// The target of the moves 3 to 9, QDX_NOINDEX for none.
unsigned move_target(const QdxDocument *qdx, int code, int cur)
{
    // For a cur of -1 or past the count the entry stays null, so the moves by link find no target,
    // while first, last and next physical still can.
    const IndexEntry *entry = cur >= 0 && static_cast<unsigned>(cur) < qdx->count ? qdx->entries[cur] : nullptr;
    switch (code) {
    case NAVIGATE_FIRST:
        return qdx->first_text_page;
    case NAVIGATE_LAST:
        return qdx->last_text_page;
    case NAVIGATE_PREV_LOGICAL:
        return entry ? entry->prev : QDX_NOINDEX;
    case NAVIGATE_NEXT_LOGICAL:
        return entry ? entry->next : QDX_NOINDEX;
    case NAVIGATE_CONTENTS:
        return entry ? entry->toc : QDX_NOINDEX;
    case NAVIGATE_PREV_PHYSICAL:
        return cur > 0 ? physical_neighbour(qdx, cur, -1) : QDX_NOINDEX;
    case NAVIGATE_NEXT_PHYSICAL:
        return physical_neighbour(qdx, cur, 1);
    }
    return QDX_NOINDEX;
}

void move(ViewerWindow *window, int code)
{
    QdxDocument *qdx = vdoc_qdx(window->document);
    if (!qdx)
        return;
    const int cur = current_node(window);
    const unsigned target = move_target(qdx, code, cur);
    // A target may come straight from an entry's link, so it is checked here for every code.
    // Stopping at the page already shown also keeps a contents move from pushing a useless entry.
    if (target == QDX_NOINDEX || static_cast<int>(target) == cur || !is_page(qdx, target))
        return;
    // The other moves handled here leave the stack alone, so going back after several of them
    // returns to the page pushed last, not to the page before.
    if (code == NAVIGATE_CONTENTS)
        history_push(window, window->document);
    goto_node_line(window, static_cast<int>(target), 0);
}

}  // namespace

void history_push(ViewerWindow *window, ViewerDocument *document)
{
    if (!window || !document)
        return;
    auto *entry = static_cast<HistoryEntry *>(calloc(1, sizeof(HistoryEntry)));
    if (!entry)
        return;
    // The entry needs its own copy because laying out a page frees the window's title. Copying
    // before vdoc_addref means a failure here has no reference to give back.
    entry->title = strdup(window->title ? window->title : "");
    if (!entry->title) {
        free(entry);
        return;
    }
    entry->document = vdoc_addref(document);
    // The node is asked of the document passed in, but title and row come from the window, so the
    // push must happen before the window shows anything else.
    entry->node = document->ops && document->ops->current_node ? document->ops->current_node(window) : -1;
    entry->top_row = top_row(window);
    entry->next = window->history;
    window->history = entry;
}

ViewerDocument *history_pop(ViewerWindow *window, int *node, int *top_row_out)
{
    // A null window counts as an empty stack; in both cases the caller's node and row keep their
    // values.
    HistoryEntry *entry = window ? window->history : nullptr;
    if (!entry)
        return nullptr;
    window->history = entry->next;
    ViewerDocument *doc = entry->document;
    if (node)
        *node = entry->node;
    if (top_row_out)
        *top_row_out = entry->top_row;
    free(entry->title);
    free(entry);
    return doc;
}

void history_clear(ViewerWindow *window)
{
    // Each entry is unlinked and freed before its document is released, so window->history does
    // not point at a dead entry meanwhile.
    while (window && window->history)
        vdoc_release(history_pop(window, nullptr, nullptr));
}

void goto_node_line(ViewerWindow *window, int node, int row)
{
    ViewerDocument *doc = window->document;
    // The -1 that history_push stores for documents without nodes becomes 0xffff here; node 7
    // stays 7.
    unsigned number = node < 0 ? 0xffffu : static_cast<unsigned>(node);
    // The row is set only when goto_node succeeds, and before the redisplay, which follows either
    // way.
    if (doc && doc->ops && doc->ops->goto_node && doc->ops->goto_node(window, nullptr, number))
        doc->line_to_show = row;
    redisplay_window(window, false);
}

void go_back(ViewerWindow *window)
{
    int node = -1, row = 0;
    ViewerDocument *doc = history_pop(window, &node, &row);
    if (doc)
        show_popped(window, doc, node, row);
}

void goto_special_page(ViewerWindow *window, unsigned node)
{
    QdxDocument *qdx = vdoc_qdx(window->document);
    if (!qdx || !is_page(qdx, node) || current_node(window) == static_cast<int>(node))
        return;
    // Must come before goto_node_line, or the entry would record the page being opened instead of
    // the one being left.
    history_push(window, window->document);
    goto_node_line(window, static_cast<int>(node), 0);
}

void goto_help_page(ViewerWindow *window)
{
    // help_page needs no check of its own, since goto_special_page ignores an index that is no
    // page.
    if (QdxDocument *qdx = vdoc_qdx(window->document))
        goto_special_page(window, qdx->help_page);
}

void goto_index_page(ViewerWindow *window)
{
    if (QdxDocument *qdx = vdoc_qdx(window->document))
        goto_special_page(window, qdx->index_page);
}

void show_history_menu(ViewerWindow *window, int screen_x, int screen_y, int)
{
    // The toolkit's tracked menus answer to either button.
    if (!window || window->is_popup || !window->history || !window->document ||
        !(window->document->nav_flags & NAV_HISTORY))
        return;
    std::vector<GuiMenuItem> items;
    int number = 0;
    // Numbers start at 1 with the newest entry, so the number chosen is also the count of entries
    // to pop.
    for (const HistoryEntry *e = window->history; e; e = e->next)
        items.push_back(GuiMenuItem{++number, e->title, nullptr, 0});
    GuiMenu *menu = gui_menu_new(items.data(), static_cast<int>(items.size()));
    if (!menu)
        return;
    const int chosen = gui_menu_track(window->frame, menu, screen_x, screen_y);
    // The menu goes before any entry is popped, because its items were built from the titles the
    // entries own.
    gui_menu_free(menu);
    if (chosen < 1 || chosen > number)
        return;
    int node = -1, row = 0;
    ViewerDocument *doc = nullptr;
    // Every page between goes the way back would take it: each document one reference.
    for (int i = 0; i < chosen; ++i) {
        // Choosing 3 gives the window the documents of entries 1 and 2 in turn, each releasing the
        // one before, and leaves the third for show_popped. The pages between are not displayed.
        if (doc) {
            vdoc_release(window->document);
            window->document = doc;
        }
        doc = history_pop(window, &node, &row);
    }
    if (doc)
        show_popped(window, doc, node, row);
}

void open_catalog(ViewerWindow *window)
{
    // open_in_window expands the variables of the setting, as of every name it is given.
    if (config.catalog && *config.catalog)
        open_in_window(window, config.catalog, nullptr, 0xffff, false, OPEN_THIS_WINDOW, false);
}

void open_default_file(ViewerWindow *window)
{
    // An unset or empty setting does nothing. Unlike the catalog, this has no navigation code, so
    // callers reach it directly.
    if (config.default_file && *config.default_file)
        open_in_window(window, config.default_file, "Main", 0xffff, true, OPEN_THIS_WINDOW, false);
}

void navigate_page(ViewerWindow *window, int code)
{
    if (!window)
        return;
    switch (code) {
    case NAVIGATE_BACK:
        go_back(window);
        return;
    case NAVIGATE_CATALOG:
        open_catalog(window);
        return;
    case NAVIGATE_INDEX:
        goto_index_page(window);
        return;
    case NAVIGATE_HELP:
        goto_help_page(window);
        return;
    default:
        // Codes 3 to 9 share move, so NAVIGATE_FIRST and NAVIGATE_LAST must remain the ends of
        // that range; 1, 2 and 12 are ignored.
        if (code >= NAVIGATE_FIRST && code <= NAVIGATE_LAST)
            move(window, code);
        return;
    }
}
