// Reading, decoding and caching the data of index entries, and the decoded page record.
#pragma once

// The cache is the document's; reports go through the process-wide message route: not for the
// compiler's worker threads.

#include <cstddef>
#include <cstdint>

#include "document/qdx_document.h"

struct GraphicsObject;

// One decoded page, allocated as one block: this head, then the data bytes and one NUL.
struct LoadedNode {
    uint16_t index;          // QDX_NOINDEX until loaded
    char *data_begin;        // first decoded byte, directly behind the head
    char *data_end;          // one past the last decoded byte; a NUL is stored there
    int line_count;          // the viewer's layout fills these two
    int page_height;
    const char *title;       // into the data, set by qdx_node_find_title
    char **line_table;       // owned (free()), the viewer's table of line starts
    GraphicsObject *graphics;  // owned list, built by qdx_node_load_graphics
};

// An LH5 stream cannot hold more output than this many bytes per stored byte: every block
// costs at least its 52-bit head, and the compiler's encoder puts at most some 5500 codes of
// at most 256 bytes each into one block, which stays below 2^18 bytes per stored byte. A
// compressed entry that claims more than this is damaged, and is refused before anything of
// its claimed size is allocated.
constexpr uint64_t QDX_LH5_MAX_RATIO = uint64_t{1} << 18;

// Sizes and raw access. Index arguments out of range give 0 or NULL.
uint64_t qdx_entry_data_size(const QdxDocument *doc, unsigned index);
// The stored span of the entry; 0 also when the span is damaged (see qdx_entry_span_valid).
uint64_t qdx_entry_stored_size(const QdxDocument *doc, unsigned index);
// 1 when the entry's span lies in order and within the file as the index describes it.
int qdx_entry_span_valid(const QdxDocument *doc, unsigned index);
// 1 when n decoded bytes can come out of the entry's stored bytes at all.
int qdx_entry_decodable(const QdxDocument *doc, unsigned index, uint64_t n);
// The stored bytes (at least one byte allocated), or NULL; the caller frees them with free().
unsigned char *qdx_entry_read_raw(QdxDocument *doc, unsigned index);
int qdx_entry_decode(const QdxDocument *doc, unsigned index, const unsigned char *stored,
                     unsigned char *destination, size_t n);
void qdx_scramble(unsigned char *bytes, size_t n);

// Pages.
LoadedNode *qdx_node_new(size_t n);
LoadedNode *qdx_node_load(QdxDocument *doc, unsigned index);
int qdx_node_find_title(LoadedNode *node);
void qdx_node_free_graphics(LoadedNode *node);
void qdx_node_free(LoadedNode *node);

// The per-document cache: a LoadedNode for pages, an ImageData (qdx_graphics.h) for pictures.
void qdx_cache_create(QdxDocument *doc);
void qdx_cache_destroy(QdxDocument *doc);
int qdx_cache_set(QdxDocument *doc, unsigned index, void *item);
void *qdx_cache_get(const QdxDocument *doc, unsigned index);
void qdx_cache_drop_nodes(QdxDocument *doc);
void qdx_cache_drop_images(QdxDocument *doc, int rebuild);
