#include "viewer/history.h"

#include <cstdlib>
#include <cstring>

#include "viewer/document.h"
#include "viewer/scrolling.h"
#include "viewer/window.h"
#include "viewer/window_list.h"

void history_push(ViewerWindow *window, ViewerDocument *document)
{
    if (!window || !document)
        return;
    auto *entry = static_cast<HistoryEntry *>(calloc(1, sizeof(HistoryEntry)));
    if (!entry)
        return;
    entry->document = vdoc_addref(document);
    entry->node = document->ops && document->ops->current_node ? document->ops->current_node(window) : -1;
    entry->top_row = top_row(window);
    entry->title = strdup(window->title ? window->title : "");
    entry->next = window->history;
    window->history = entry;
}

ViewerDocument *history_pop(ViewerWindow *window, int *node, int *top_row_out)
{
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
    while (window && window->history)
        vdoc_release(history_pop(window, nullptr, nullptr));
}

void goto_node_line(ViewerWindow *window, int node, int row)
{
    ViewerDocument *doc = window->document;
    unsigned number = node < 0 ? 0xffffu : static_cast<unsigned>(node);
    if (doc && doc->ops && doc->ops->goto_node && doc->ops->goto_node(window, nullptr, number))
        doc->line_to_show = row;
    redisplay_window(window, false);
}

void go_back(ViewerWindow *window)
{
    int node = -1, row = 0;
    ViewerDocument *doc = history_pop(window, &node, &row);
    if (!doc)
        return;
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

void navigate_page(ViewerWindow *window, int code)
{
    if (code == NAVIGATE_BACK)
        go_back(window);
}
