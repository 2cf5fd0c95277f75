// The document a viewer window shows: the shared record, opening and loading by kind, its
// references, and the page-name lookup with the reference index beside the file.
#include "viewer/document.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>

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
#include "foundation/strings.h"
#include "viewer/document_qdx.h"
#include "viewer/document_text.h"

namespace {

// Process-wide, so that no two data of any two documents ever share a number.
uint64_t last_generation = 0;

// Asked of the descriptor, so the time belongs to the file actually read, whatever the path names
// by now.
int64_t modification_time_of(int fd)
{
    FileStat info;
    return file_fstat(fd, &info) == 0 ? info.modification_time : 0;
}

// The reference index of the same base name as the compiled hypertext, read without messages;
// NULL when there is none.
RefFile *read_ref_beside(const char *path)
{
    char *ref_path = path_replace_ext(path, nullptr, ".ref");
    if (!ref_path)
        return nullptr;
    RefFile *file = nullptr;
    int fd = file_open(ref_path, O_RDONLY, 0);
    if (fd >= 0) {
        file = ref_open(ref_path, fd, 0);
        file_close(fd);
    }
    free(ref_path);
    return file;
}

}  // namespace

// Incrementing before the assignment makes 1 the first number handed out, so the 0 of a freshly
// zeroed record never stands for real data.
void vdoc_data_changed(ViewerDocument *doc)
{
    if (doc)
        doc->data_generation = ++last_generation;
}

ViewerDocument *vdoc_new(const char *path)
{
    auto *doc = static_cast<ViewerDocument *>(calloc(1, sizeof(ViewerDocument)));
    if (!doc)
        return nullptr;
    doc->path = string_dup(path ? path : "");
    if (!doc->path) {
        free(doc);
        return nullptr;
    }
    doc->kind = VDOC_NOT_LOADED;
    doc->refcount = 1;
    doc->nav_flags = NAV_OPEN;
    doc->search_direction = 1;
    vdoc_data_changed(doc);
    return doc;
}

// Only -1 from the hypertext loader passes the file on to the text loader; another negative
// status, such as -2 when no page cache could be made, is final. A .ref file with no .qdx beside
// it thus ends up as text or binary.
int vdoc_load(ViewerDocument *doc, int fd, int flags)
{
    if (!doc || fd < 0)
        return -2;
    int kind = vdoc_load_qdx(doc, fd, flags);
    if (kind == -1)
        kind = vdoc_load_text(doc, fd);
    return kind;
}

ViewerDocument *vdoc_open(const char *path, int flags)
{
    if (!path)
        return nullptr;
    int fd = file_open(path, O_RDONLY, 0);
    if (fd < 0) {
        print_last_errno(path);
        return nullptr;
    }
    ViewerDocument *doc = vdoc_new(path);
    if (!doc) {
        file_close(fd);
        errno = ENOMEM;
        print_last_errno(path);
        return nullptr;
    }
    if (vdoc_load(doc, fd, flags) < 0) {
        print_error_line(path_basename(path), msg_translate("lumora", "format not recognized"));
        file_close(fd);
        vdoc_release(doc);
        return nullptr;
    }
    doc->mtime = modification_time_of(fd);
    file_close(fd);
    return doc;
}

void vdoc_drop_data(ViewerDocument *doc)
{
    if (!doc || !doc->data)
        return;
    if (doc->kind == VDOC_HYPERTEXT) {
        // Whatever references the holders carry, the data goes now: they all get the new data.
        qdx_destroy(static_cast<QdxDocument *>(doc->data));
        doc->data = nullptr;
    } else if (doc->ops && doc->ops->release) {
        doc->ops->release(doc);
    }
    doc->data = nullptr;
    // With the kind reset, vdoc_qdx and the record_of helpers answer NULL, so operations still
    // reached through the old ops table find no data.
    doc->kind = VDOC_NOT_LOADED;
    vdoc_data_changed(doc);
}

// The old data goes before the file is opened, so a failure leaves every holder with an empty
// document. The reference count is untouched: with three holders, vdoc_load_qdx gives the new core
// object a count of three as well.
int vdoc_reload(ViewerDocument *doc)
{
    if (!doc)
        return -2;
    vdoc_drop_data(doc);
    int fd = file_open(doc->path, O_RDONLY, 0);
    if (fd < 0) {
        print_last_errno(path_basename(doc->path));
        return -2;
    }
    int kind = vdoc_load(doc, fd, 0);
    if (kind < 0)
        print_error_line(path_basename(doc->path), msg_translate("lumora", "format not recognized"));
    else
        doc->mtime = modification_time_of(fd);
    file_close(fd);
    return kind;
}

ViewerDocument *vdoc_addref(ViewerDocument *doc)
{
    if (!doc)
        return nullptr;
    ++doc->refcount;
    // Only the core object of a compiled hypertext keeps a count of its own, which must move in
    // step with the record's; a text record belongs to the document alone.
    if (doc->kind == VDOC_HYPERTEXT && doc->data)
        qdx_addref(static_cast<QdxDocument *>(doc->data));
    return doc;
}

ViewerDocument *vdoc_release(ViewerDocument *doc)
{
    if (!doc)
        return nullptr;
    if (doc->kind == VDOC_HYPERTEXT && doc->data) {
        // Storing the answer clears data once the core object is gone, so that vdoc_free below
        // does not release it a second time.
        doc->data = qdx_release(static_cast<QdxDocument *>(doc->data));
        if (!doc->data)
            vdoc_data_changed(doc);
    }
    if (--doc->refcount > 0)
        return doc;
    vdoc_free(doc);
    return nullptr;
}

void vdoc_free(ViewerDocument *doc)
{
    if (!doc)
        return;
    // The data goes before the path, because a compiled hypertext's core object borrows the path
    // as its file name.
    if (doc->data && doc->ops && doc->ops->release)
        doc->ops->release(doc);
    free(doc->path);
    free(doc);
}

unsigned vdoc_find_node(ViewerDocument *doc, const char *name)
{
    QdxDocument *qdx = vdoc_qdx(doc);
    if (!qdx || !name)
        return QDX_NOINDEX;
    unsigned index = qdx_find_node(qdx, name, 0);
    if (index < qdx->count)
        return index;
    // The index is read only after a plain name lookup has missed, and stays attached for later
    // ones. Without one, each further miss looks for the file again.
    if (!qdx->ref_file)
        if (RefFile *file = read_ref_beside(doc->path))
            qdx_attach_ref(qdx, file, ref_free);
    if (!qdx->ref_file)
        return QDX_NOINDEX;
    uint16_t line = 0;
    int owned = 0;
    char *page = ref_find_name(qdx->ref_file, name, &line, 1, &owned);
    if (!page)
        return QDX_NOINDEX;
    // An alias or label leads to a page name, which needs a second lookup for its entry index. The
    // string is freed only after that, and line_to_show changes only when the page exists.
    index = qdx_find_node(qdx, page, 0);
    if (owned)
        free(page);
    if (index >= qdx->count)
        return QDX_NOINDEX;
    doc->line_to_show = line;
    return index;
}

int count_xrefs(const LoadedNode *node)
{
    if (!node)
        return 0;
    int count = 0;
    const char *end = node->data_end;
    // The walk stops at the first byte that is no escape; p + 1 < end keeps the type byte
    // readable.
    for (const char *p = node->data_begin; p + 1 < end && *p == QDX_ESC; p = qdx_esc_skip(p, end))
        if (static_cast<unsigned char>(p[1]) == QDX_ESC_XREF)
            ++count;
    return count;
}

const char *vdoc_external_separator(const ViewerDocument *doc, const char *text)
{
    const QdxDocument *qdx = vdoc_qdx(doc);
    bool last = qdx && (qdx->flags & QDX_FLAG_LAST_SEPARATOR);
    return last ? path_find_last_separator(text) : path_find_separator(text);
}
