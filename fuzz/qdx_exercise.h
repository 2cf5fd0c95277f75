// Opens a compiled hypertext and reads everything in it the way the programs do; shared by the
// fuzz target and the tests that replay its corpus and regressions.
#pragma once

#include <cstdio>
#include <cstring>
#include <string>

#include "document/qdx_document.h"
#include "document/qdx_format.h"
#include "document/qdx_graphics.h"
#include "document/qdx_node.h"
#include "document/qdx_write.h"

// Walks the page text as the converters do, sequence by sequence, to its end.
inline size_t qdx_exercise_walk(const LoadedNode *node)
{
    size_t steps = 0;
    const char *end = node->data_end;
    for (const char *p = node->data_begin; p < end; ++steps)
        p = *p == QDX_ESC ? qdx_esc_skip(p, end) : p + 1;
    return steps;
}

// Every page with its title and graphics, every picture decoded through a one-image page, the
// title bitmap and its bits. errors receives the readers' messages. Pages are read without a
// cache (their pictures' headers are read, not decoded) and pictures are decoded one at a time:
// a valid file may describe many blank pictures of a gigabyte each, and holding them all at
// once would measure the machine, not the reader. The result is the document's open status.
inline int qdx_exercise_file(const char *path, int fd, FILE *errors)
{
    int status = 0;
    QdxDocument *doc = qdx_open(path, fd, &status);
    if (!doc)
        return status;
    qdx_find_node(doc, "Main", 0);
    for (unsigned i = 0; i < doc->count; ++i) {
        if (!qdx_kind_is_page(doc->entries[i]->kind))
            continue;
        LoadedNode *node = qdx_node_load(doc, i);
        if (!node)
            continue;
        qdx_node_find_title(node);
        qdx_node_load_graphics(doc, node);
        qdx_exercise_walk(node);
        qdx_node_free(node);
    }
    qdx_cache_create(doc);
    for (unsigned i = 0; i < doc->count && i <= QDX_WORD_MAX; ++i) {
        if (doc->entries[i]->kind != QDX_ENTRY_IMAGE)
            continue;
        unsigned char sequence[9] = {QDX_ESC, QDX_ESC_IMAGE, 0, 0, 0, 1, 1, 1, 0};
        qdx_put_word(sequence + 2, i);
        GraphicsObject object = {};
        qdx_gfx_parse(doc, reinterpret_cast<const char *>(sequence + 1),
                      reinterpret_cast<const char *>(sequence + sizeof sequence), &object, errors, 1);
        if (LoadedNode *page = qdx_node_new(sizeof sequence)) {
            memcpy(page->data_begin, sequence, sizeof sequence);
            qdx_node_load_graphics(doc, page);
            qdx_node_free(page);
        }
        qdx_cache_drop_images(doc, 0);
    }
    if (!doc->tree_header)
        qdx_title_bitmap_build(doc);
    for (unsigned i = 0; i < doc->count; ++i)
        qdx_title_bit_test(doc, i);
    qdx_release(doc);
    return status;
}
