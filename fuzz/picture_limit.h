// Which picture entries the fuzz targets export: a valid file may describe blank pictures of a
// gigabyte, and exporting them would measure the machine, not the code.
#pragma once

#include <cstdint>
#include <cstdlib>

#include "document/qdx_document.h"
#include "document/qdx_format.h"
#include "document/qdx_node.h"

// The limit is on what the entry and its header claim.
constexpr uint64_t FUZZ_MAX_PLANE_BYTES = uint64_t{1} << 20;

inline bool fuzz_small_picture(QdxDocument *doc, unsigned index)
{
    if (qdx_entry_data_size(doc, index) > FUZZ_MAX_PLANE_BYTES + QDX_IMAGE_HEADER_SIZE)
        return false;
    unsigned char *stored = qdx_entry_read_raw(doc, index);
    unsigned char header[QDX_IMAGE_HEADER_SIZE] = {};
    const bool read = stored && qdx_entry_data_size(doc, index) >= sizeof header &&
                      qdx_entry_decode(doc, index, stored, header, sizeof header);
    free(stored);
    if (!read)
        return true;  // refused before any picture is made
    const uint64_t width = header[0] << 8 | header[1];
    const uint64_t height = header[2] << 8 | header[3];
    return (width + 15) / 16 * 2 * height * header[4] <= FUZZ_MAX_PLANE_BYTES;
}

// Whether every picture entry of doc is small enough to export.
inline bool fuzz_small_pictures(QdxDocument *doc)
{
    for (unsigned i = 0; i < doc->count; ++i)
        if (doc->entries[i]->kind == QDX_ENTRY_IMAGE && !fuzz_small_picture(doc, i))
            return false;
    return true;
}
