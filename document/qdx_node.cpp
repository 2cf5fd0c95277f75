// Reading, decoding and caching the data of index entries, and the decoded page record.
#include "document/qdx_node.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <sys/types.h>
#include <unistd.h>

#include "document/fd_io.h"
#include "document/lh5.h"
#include "document/qdx_format.h"
#include "document/qdx_graphics.h"
#include "foundation/files.h"
#include "foundation/startup.h"

namespace {

const IndexEntry *entry_at(const QdxDocument *doc, unsigned index)
{
    if (!doc || !doc->entries || index >= doc->count)
        return nullptr;
    return doc->entries[index];
}

// The offset where entry index ends: the next entry's offset (the sentinel's for the last).
bool span_of(const QdxDocument *doc, unsigned index, uint64_t *begin, uint64_t *size)
{
    // The entries array has count + 1 slots, so index + 1 is readable even for the last entry.
    // With offsets 100 and 340 the span begins at 100 and has 240 bytes.
    const IndexEntry *entry = entry_at(doc, index);
    const IndexEntry *following = entry ? doc->entries[index + 1] : nullptr;
    const IndexEntry *sentinel = entry ? doc->entries[doc->count] : nullptr;
    if (!entry || !following)
        return false;
    // Nothing of the file lies beyond the sentinel, which holds the file size of an opened
    // document (never 0: there is a header); a document still being written has no size yet.
    uint64_t limit = sentinel && sentinel->offset ? sentinel->offset : UINT32_MAX;
    // Equal offsets pass and give an empty span. A following offset below this one must be
    // refused, or the subtraction would yield a huge size.
    if (following->offset < entry->offset || following->offset > limit)
        return false;
    *begin = entry->offset;
    *size = following->offset - entry->offset;
    return true;
}

// An entry whose stored and decoded sizes are equal counts as stored plain. Pictures keep the
// upper 16 bits of the difference in next, so a difference of 65536 has size_diff 0 and next 1.
bool is_compressed(const IndexEntry *entry)
{
    return entry->size_diff != 0 || (entry->kind == QDX_ENTRY_IMAGE && entry->next != 0);
}

// The cache holds untyped pointers, so the kind in the index decides how to free them. The entries
// must therefore still exist, with their kinds unchanged, while items are cached.
void free_cached_item(const QdxDocument *doc, unsigned index, void *item)
{
    int kind = doc->entries && doc->entries[index] ? doc->entries[index]->kind : -1;
    if (qdx_kind_is_page(kind))
        qdx_node_free(static_cast<LoadedNode *>(item));
    else if (kind == QDX_ENTRY_IMAGE)
        qdx_image_free(static_cast<ImageData *>(item));
    else
        abort();  // only pages and pictures are ever cached
}

}  // namespace

int qdx_entry_span_valid(const QdxDocument *doc, unsigned index)
{
    uint64_t begin, size;
    return span_of(doc, index, &begin, &size) ? 1 : 0;
}

uint64_t qdx_entry_stored_size(const QdxDocument *doc, unsigned index)
{
    uint64_t begin, size;
    return span_of(doc, index, &begin, &size) ? size : 0;
}

// A picture with 1000 stored bytes, size_diff 500 and next 1 has 67036 bytes. For a damaged span
// the difference alone is returned, which is why qdx_node_load also asks qdx_entry_decodable.
uint64_t qdx_entry_data_size(const QdxDocument *doc, unsigned index)
{
    const IndexEntry *entry = entry_at(doc, index);
    if (!entry)
        return 0;
    uint64_t size = entry->size_diff + qdx_entry_stored_size(doc, index);
    if (entry->kind == QDX_ENTRY_IMAGE)
        size += uint64_t{entry->next} << 16;
    return size;
}

// For a compressed entry, 10 stored bytes allow n up to 2621440. A damaged span gives 0 even when
// n is 0.
int qdx_entry_decodable(const QdxDocument *doc, unsigned index, uint64_t n)
{
    uint64_t begin, size;
    if (!span_of(doc, index, &begin, &size))
        return 0;
    if (!is_compressed(doc->entries[index]))
        return n <= size;
    return n <= size * QDX_LH5_MAX_RATIO;
}

unsigned char *qdx_entry_read_raw(QdxDocument *doc, unsigned index)
{
    uint64_t begin, size;
    if (!span_of(doc, index, &begin, &size) || size > SIZE_MAX - 1)
        return nullptr;
    // A descriptor that is already open is reused and left open, with its position moved; one
    // opened here is closed again before returning.
    bool opened_here = doc->fd < 0;
    if (opened_here) {
        if (!doc->filename) {
            errno = EBADF;
            print_last_errno("");
            return nullptr;
        }
        doc->fd = file_open(doc->filename, O_RDONLY, 0);
        if (doc->fd < 0) {
            print_last_errno(doc->filename);
            return nullptr;
        }
    }
    // malloc(0) may return NULL, which would look like a failure for an empty entry.
    auto *bytes = static_cast<unsigned char *>(malloc(size ? size : 1));
    bool ok = bytes != nullptr;
    if (ok) {
        errno = 0;
        if (lseek(doc->fd, static_cast<off_t>(begin), SEEK_SET) == -1 ||
            fd_read_fully(doc->fd, bytes, size) != size) {
            // A file that ends early sets no error number of its own.
            if (errno == 0)
                errno = EIO;
            print_last_errno(doc->filename ? doc->filename : "");
            ok = false;
        }
    }
    if (opened_here) {
        // Closing can change errno, so the value left by a failed read is kept for the caller.
        int saved = errno;
        file_close(doc->fd);
        doc->fd = -1;
        errno = saved;
    }
    if (!ok) {
        free(bytes);
        return nullptr;
    }
    return bytes;
}

// Undoes qdx_entry_write in reverse order: decompress first, then unscramble. For a plain entry n
// may be less than the stored size, which copies just its beginning.
int qdx_entry_decode(const QdxDocument *doc, unsigned index, const unsigned char *stored,
                     unsigned char *destination, size_t n)
{
    const IndexEntry *entry = entry_at(doc, index);
    uint64_t begin, size;
    if (!entry || !span_of(doc, index, &begin, &size))
        return 0;
    if (n > 0 && (!stored || !destination))
        return 0;
    if (!is_compressed(entry)) {
        // Stored bytes are copied as they are, and there are only size of them.
        if (n > size)
            return 0;
        if (n)
            memcpy(destination, stored, n);
    } else if (!lh5_decode(destination, n, stored, static_cast<size_t>(size))) {
        return 0;
    }
    if (doc->flags & QDX_FLAG_SCRAMBLED)
        qdx_scramble(destination, n);
    return 1;
}

// XOR with one fixed byte is its own inverse, so the same call scrambles before writing and
// unscrambles after reading, in place.
void qdx_scramble(unsigned char *bytes, size_t n)
{
    for (size_t i = 0; i < n; ++i)
        bytes[i] ^= QDX_SCRAMBLE_BYTE;
}

LoadedNode *qdx_node_new(size_t n)
{
    if (n > SIZE_MAX - sizeof(LoadedNode) - 1)
        return nullptr;
    auto *node = static_cast<LoadedNode *>(malloc(sizeof(LoadedNode) + n + 1));
    if (!node)
        return nullptr;
    // Only the head is cleared; the data bytes stay uninitialised until the caller fills them.
    memset(node, 0, sizeof *node);
    node->index = QDX_NOINDEX;
    node->data_begin = reinterpret_cast<char *>(node + 1);
    node->data_end = node->data_begin + n;
    *node->data_end = '\0';
    return node;
}

// The node belongs to the caller and is not entered in the cache; a failure gives NULL and leaves
// nothing allocated.
LoadedNode *qdx_node_load(QdxDocument *doc, unsigned index)
{
    if (!entry_at(doc, index))
        return nullptr;
    uint64_t size = qdx_entry_data_size(doc, index);
    if (size > SIZE_MAX || !qdx_entry_decodable(doc, index, size))
        return nullptr;
    LoadedNode *node = qdx_node_new(static_cast<size_t>(size));
    if (!node)
        return nullptr;
    node->index = static_cast<uint16_t>(index);
    unsigned char *stored = qdx_entry_read_raw(doc, index);
    bool ok = stored && qdx_entry_decode(doc, index, stored,
                                         reinterpret_cast<unsigned char *>(node->data_begin),
                                         static_cast<size_t>(size));
    free(stored);
    if (!ok) {
        qdx_node_free(node);
        return nullptr;
    }
    *node->data_end = '\0';
    return node;
}

// Looks only at the run of escape sequences at the start of the data and stops at the first other
// byte. The title points into the node's block, so it must not outlive the node.
int qdx_node_find_title(LoadedNode *node)
{
    if (!node)
        return 0;
    const char *end = node->data_end;
    for (const char *p = node->data_begin; p < end && *p == QDX_ESC; p = qdx_esc_skip(p, end)) {
        if (p + 1 < end && p[1] == QDX_ESC_WINDOWTITLE) {
            // The data always ends with a NUL, so the title is a terminated string.
            node->title = p + 2;
            return 1;
        }
    }
    return 0;
}

// The pointer is cleared so that a later qdx_node_free does not free the list twice.
void qdx_node_free_graphics(LoadedNode *node)
{
    if (!node)
        return;
    qdx_graphics_free(node->graphics);
    node->graphics = nullptr;
}

void qdx_node_free(LoadedNode *node)
{
    if (!node)
        return;
    free(node->line_table);
    qdx_graphics_free(node->graphics);
    free(node);
}

// Does nothing when a cache exists. If calloc fails the document has no cache: qdx_cache_set then
// returns 0 and qdx_cache_get NULL. The table is sized by count, which must not grow afterwards.
void qdx_cache_create(QdxDocument *doc)
{
    if (!doc || doc->cache)
        return;
    doc->cache = static_cast<void **>(calloc(doc->count ? doc->count : 1, sizeof(void *)));
}

void qdx_cache_destroy(QdxDocument *doc)
{
    if (!doc || !doc->cache)
        return;
    for (unsigned i = 0; i < doc->count; ++i)
        if (doc->cache[i])
            free_cached_item(doc, i, doc->cache[i]);
    free(doc->cache);
    doc->cache = nullptr;
}

// On 1 the cache owns item; on 0 it stays with the caller. An item already in the slot is replaced
// without being freed.
int qdx_cache_set(QdxDocument *doc, unsigned index, void *item)
{
    if (!doc || !doc->cache || index >= doc->count)
        return 0;
    doc->cache[index] = item;
    return 1;
}

// The pointer is borrowed and becomes invalid when its slot is dropped or the cache is destroyed.
void *qdx_cache_get(const QdxDocument *doc, unsigned index)
{
    if (!doc || !doc->cache || index >= doc->count)
        return nullptr;
    return doc->cache[index];
}

void qdx_cache_drop_nodes(QdxDocument *doc)
{
    if (!doc || !doc->cache)
        return;
    for (unsigned i = 0; i < doc->count; ++i)
        if (doc->cache[i] && doc->entries[i] && qdx_kind_is_page(doc->entries[i]->kind)) {
            qdx_node_free(static_cast<LoadedNode *>(doc->cache[i]));
            doc->cache[i] = nullptr;
        }
}

void qdx_cache_drop_images(QdxDocument *doc, int rebuild)
{
    if (!doc || !doc->cache)
        return;
    for (unsigned i = 0; i < doc->count; ++i)
        if (doc->cache[i] && doc->entries[i] && doc->entries[i]->kind == QDX_ENTRY_IMAGE) {
            qdx_image_free(static_cast<ImageData *>(doc->cache[i]));
            doc->cache[i] = nullptr;
        }
    if (!rebuild)
        return;
    // Runs only after the pictures have gone, so no rebuilt list can pick up an old one from the
    // cache.
    for (unsigned i = 0; i < doc->count; ++i)
        if (doc->cache[i] && doc->entries[i] && qdx_kind_is_page(doc->entries[i]->kind)) {
            auto *node = static_cast<LoadedNode *>(doc->cache[i]);
            qdx_node_free_graphics(node);
            qdx_node_load_graphics(doc, node);
        }
}
