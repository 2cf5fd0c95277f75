// The in-memory compiled hypertext: header values, strings, index entries, special pages, reader.
#pragma once

// Each document keeps its own state (cache, reference count without atomics): one thread at a time
// per document; none of it runs on the compiler's worker threads.

#include <cstddef>
#include <cstdint>

#include "foundation/strings.h"

struct RefFile;

// One index-table entry. The name holds the stored name bytes (entry length - 14 bytes, in the
// document character set) and one NUL after them; it is owned and never NULL.
struct IndexEntry {
    uint8_t length;
    uint8_t kind;
    uint32_t offset;
    uint16_t size_diff;
    uint16_t next;
    uint16_t prev;
    uint16_t toc;
    char *name;
};

struct QdxDocument {
    uint16_t count;  // entries, the end-of-file entry included
    int32_t index_size;
    uint8_t compiler_version;
    int os;
    int charset;
    uint16_t flags;
    uint16_t width;
    char *database;
    ListCell *hostnames;  // owned UTF-8 strings, in file order
    char *author;
    char *version;
    char *options;
    char *subject;
    char *help_name;
    char *default_name;
    IndexEntry **entries;  // count + 1: the last is a zeroed sentinel whose offset is the file size
    void **cache;          // count item pointers, or NULL when caching is off (qdx_node.h)
    const char *filename;  // borrowed
    int fd;                // -1 when closed
    uint16_t index_page;
    uint16_t default_page;
    uint16_t help_page;
    uint16_t main_page;
    RefFile *ref_file;                     // owned, attached with qdx_attach_ref
    void (*ref_file_free)(RefFile *file);  // how the attached index is freed
    uint16_t first_text_page;
    uint16_t last_text_page;
    int ref_count;
    uint16_t tree_header_length;
    unsigned char *tree_header;
    char *language;
    int language_missing;
};

// Status results of qdx_open.
constexpr int QDX_OPEN_OK = 2;
constexpr int QDX_OPEN_NOT_QDX = -1;
constexpr int QDX_OPEN_DAMAGED = -2;

QdxDocument *qdx_new(void);
QdxDocument *qdx_addref(QdxDocument *doc);
QdxDocument *qdx_release(QdxDocument *doc);
void qdx_destroy(QdxDocument *doc);
QdxDocument *qdx_open(const char *path, int fd, int *status);

// The document owns the attached reference index from here on and frees it with free_file
// (the previous one, if any, is freed first). NULL detaches nothing and frees the old one.
void qdx_attach_ref(QdxDocument *doc, RefFile *file, void (*free_file)(RefFile *file));

uint16_t qdx_find_node(const QdxDocument *doc, const char *name, int want_last);
int qdx_first_text_page(const QdxDocument *doc);
int qdx_last_text_page(const QdxDocument *doc);

// New strings the caller frees.
char *qdx_read_ext_string(int charset, int fd, size_t n);
char *qdx_invalid_page_text(unsigned index);

// An entry record with a copy of n name bytes (and the NUL); NULL when memory runs out.
IndexEntry *qdx_index_entry_new(int kind, const char *name, size_t n);
void qdx_index_entry_free(IndexEntry *entry);
