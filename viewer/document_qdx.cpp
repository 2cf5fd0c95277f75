// Compiled-hypertext documents: loading one (also through its reference index), going to a page
// with the navigation flags that follow, and releasing the core object.
#include "viewer/document_qdx.h"

#include <cerrno>
#include <cstdlib>

#include <fcntl.h>
#include <unistd.h>

#include "document/qdx_document.h"
#include "document/qdx_format.h"
#include "document/qdx_graphics.h"
#include "document/qdx_node.h"
#include "document/ref_file.h"
#include "foundation/catalog.h"
#include "foundation/files.h"
#include "foundation/messages.h"
#include "foundation/paths.h"
#include "foundation/startup.h"
#include "viewer/layout.h"
#include "viewer/page_draw.h"
#include "viewer/page_text.h"
#include "viewer/window.h"

const DocumentOps hypertext_ops = {
    page_draw,   page_release, page_goto_node,   page_current_node,
    page_search, page_hit_test, page_write_block, page_layout,
};

namespace {

bool valid_index(const QdxDocument *qdx, unsigned index) { return index < qdx->count; }

// The entry index the go-to operation asks for; QDX_NOINDEX when there is none (reported when
// the first text page was wanted and the document has none).
unsigned wanted_index(ViewerDocument *doc, const QdxDocument *qdx, const char *name, unsigned number)
{
    if (name && *name)
        return vdoc_find_node(doc, name);
    if (number >= 1 && number <= 0xfffe)
        return number;
    if (number == 0xffff && qdx->default_page >= 1 && qdx->default_page <= 0xfffe)
        return qdx->default_page;
    if (number != 0 && number != 0xffff)
        return QDX_NOINDEX;
    if (!valid_index(qdx, qdx->first_text_page)) {
        print_error_line(path_basename(doc->path), msg_translate("lumora", "no start page found."));
        return QDX_NOINDEX;
    }
    return qdx->first_text_page;
}

// The page of entry index from the cache, loaded and cached first when it is not there yet.
LoadedNode *cached_page(QdxDocument *qdx, unsigned index)
{
    if (!valid_index(qdx, index) || !qdx->entries[index] || !qdx_kind_is_page(qdx->entries[index]->kind))
        return nullptr;
    if (auto *node = static_cast<LoadedNode *>(qdx_cache_get(qdx, index)))
        return node;
    // Node data is read through a descriptor of its own each time.
    qdx->fd = -1;
    errno = 0;
    LoadedNode *node = qdx_node_load(qdx, index);
    if (!node) {
        // A failed read has been reported by the reader (and set errno); data that does not
        // decode has not.
        if (errno == 0) {
            errno = EIO;
            print_last_errno(qdx->filename ? qdx->filename : "");
        }
        return nullptr;
    }
    if (!qdx_cache_set(qdx, index, node)) {
        qdx_node_free(node);
        return nullptr;
    }
    qdx_node_find_title(node);
    qdx_node_load_graphics(qdx, node);
    return node;
}

uint8_t bit_if(bool condition, uint8_t bit) { return condition ? bit : 0; }

// The navigation flags for the page current (-1 for none).
void set_flags(ViewerDocument *doc, const QdxDocument *qdx, int current, const LoadedNode *page)
{
    auto other = [&](unsigned index) { return valid_index(qdx, index) && static_cast<int>(index) != current; };
    doc->nav_flags &= static_cast<uint8_t>(~(NAV_HELP | NAV_INDEX));
    doc->nav_flags |= bit_if(other(qdx->help_page), NAV_HELP) | bit_if(other(qdx->index_page), NAV_INDEX);

    uint8_t flags = 0;
    if (current >= 0) {
        const IndexEntry *entry = qdx->entries[current];
        flags |= bit_if(other(entry->prev), PAGE_PREV_LOGICAL) | bit_if(other(entry->next), PAGE_NEXT_LOGICAL) |
                 bit_if(other(entry->toc), PAGE_CONTENTS);
    }
    const bool first = valid_index(qdx, qdx->first_text_page);
    const bool last = valid_index(qdx, qdx->last_text_page);
    flags |= bit_if(first && current >= 0 && qdx->first_text_page < current, PAGE_PREV_PHYSICAL);
    flags |= bit_if(last && current >= 0 && qdx->last_text_page > current, PAGE_NEXT_PHYSICAL);
    flags |= bit_if(first && qdx->first_text_page != current, PAGE_FIRST);
    flags |= bit_if(last && qdx->last_text_page != current, PAGE_LAST);
    flags |= bit_if(page && count_xrefs(page) > 0, PAGE_XREFS);
    doc->page_flags = flags;
    doc->mode_flags &= static_cast<uint8_t>(~MODE_TOOL_ENABLED);
}

}  // namespace

QdxDocument *vdoc_qdx(const ViewerDocument *doc)
{
    if (!doc || doc->kind != VDOC_HYPERTEXT)
        return nullptr;
    return static_cast<QdxDocument *>(doc->data);
}

int vdoc_load_qdx(ViewerDocument *doc, int fd, int flags)
{
    if (!doc || lseek(fd, 0, SEEK_SET) != 0)
        return -1;
    int status = QDX_OPEN_NOT_QDX;
    RefFile *ref = nullptr;
    QdxDocument *qdx = nullptr;
    switch (file_kind_from_ext(doc->path)) {
    case FILEKIND_REF: {
        ref = ref_open(doc->path, fd, 0);
        char *qdx_path = path_replace_ext(doc->path, nullptr, ".qdx");
        int qdx_fd = qdx_path ? file_open(qdx_path, O_RDONLY, 0) : -1;
        if (qdx_fd < 0) {
            // The index alone is shown as the file it is.
            free(qdx_path);
            ref_free(ref);
            return -1;
        }
        qdx = qdx_open(qdx_path, qdx_fd, &status);
        file_close(qdx_fd);
        if (!qdx) {
            free(qdx_path);
            ref_free(ref);
            return status;
        }
        free(doc->path);
        doc->path = qdx_path;
        break;
    }
    case FILEKIND_QDX:
        qdx = qdx_open(doc->path, fd, &status);
        if (!qdx)
            return status;
        break;
    default:
        return -1;
    }
    // The core object borrows its file name: the record's path lives as long as it does.
    qdx->filename = doc->path;
    qdx->fd = -1;
    qdx_cache_create(qdx);
    if (!qdx->cache) {
        ref_free(ref);
        qdx_destroy(qdx);
        return -2;
    }
    if (ref)
        qdx_attach_ref(qdx, ref, ref_free);
    // One reference of the core object for each of the record, so that both go together.
    qdx->ref_count = doc->refcount > 0 ? doc->refcount : 1;
    doc->data = qdx;
    doc->kind = VDOC_HYPERTEXT;
    doc->ops = &hypertext_ops;
    doc->line_to_show = 0;
    vdoc_data_changed(doc);
    return VDOC_HYPERTEXT;
}

bool page_goto_node(ViewerWindow *window, const char *name, unsigned number)
{
    ViewerDocument *doc = window ? window->document : nullptr;
    QdxDocument *qdx = vdoc_qdx(doc);
    if (!qdx)
        return false;
    unsigned index = wanted_index(doc, qdx, name, number);
    LoadedNode *page = cached_page(qdx, index);
    set_flags(doc, qdx, page ? static_cast<int>(index) : -1, page);
    if (!page)
        return false;
    if (doc->ops && doc->ops->layout)
        doc->ops->layout(window, page);
    return true;
}

int page_current_node(ViewerWindow *window)
{
    LoadedNode *page = page_of_window(window);
    return page ? page->index : -1;
}

void page_release(ViewerDocument *doc)
{
    if (!doc || !doc->data)
        return;
    qdx_release(static_cast<QdxDocument *>(doc->data));
    doc->data = nullptr;
    vdoc_data_changed(doc);
}
