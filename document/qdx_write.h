// Writing entry data, recording offsets and sizes, and the title bitmap of the tree header.
#pragma once

// Keeps no state; writes from the thread that owns the output (the compiler's main thread).

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "document/qdx_document.h"

// Writes length bytes of data as the data of entry index (scrambled in place first when the
// document asks for it, LH5-compressed with compress); *length becomes the stored length.
int qdx_entry_write(QdxDocument *doc, unsigned index, unsigned char *data, size_t *length,
                    FILE *out, int compress);
void qdx_entry_set_offsets(QdxDocument *doc, unsigned index, uint32_t offset, uint32_t next_offset);
// 0 when the size difference does not fit the entry's fields.
int qdx_entry_set_size(QdxDocument *doc, unsigned index, uint64_t uncompressed);

void qdx_title_bit_set(QdxDocument *doc, unsigned page);
int qdx_title_bit_test(const QdxDocument *doc, unsigned page);
int qdx_title_bitmap_build(QdxDocument *doc);
