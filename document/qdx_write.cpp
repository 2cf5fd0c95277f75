// Writing entry data, recording offsets and sizes, and the title bitmap of the tree header.
#include "document/qdx_write.h"

#include <cstdlib>
#include <cstring>

#include "document/lh5.h"
#include "document/qdx_format.h"
#include "document/qdx_node.h"

namespace {

IndexEntry *entry_at(QdxDocument *doc, unsigned index)
{
    if (!doc || !doc->entries || index >= doc->count)
        return nullptr;
    return doc->entries[index];
}

// Where the bit of page lies in the tree header; false when outside the bitmap.
bool title_bit_position(const QdxDocument *doc, unsigned page, size_t *byte, unsigned *bit)
{
    // The first 4 bytes hold the total title length and the bitmap follows as big-endian 16-bit
    // words: page 0 is bit 0 of byte 5, page 8 is bit 0 of byte 4, page 19 is bit 3 of byte 7.
    if (!doc || !doc->tree_header || doc->tree_header_length <= 4)
        return false;
    if (doc->last_text_page == QDX_NOINDEX || page > doc->last_text_page)
        return false;
    *byte = 4 + 2 * (page / 16) + (page % 16 >= 8 ? 0 : 1);
    *bit = page % 8;
    return *byte < doc->tree_header_length;
}

}  // namespace

// Scrambles the caller's buffer in place, so writing the same buffer twice would undo the
// scrambling. With compress, *length comes back as the count reported by the encoder; otherwise it
// is unchanged.
int qdx_entry_write(QdxDocument *doc, unsigned index, unsigned char *data, size_t *length,
                    FILE *out, int compress)
{
    if (!entry_at(doc, index) || !length || !out || (*length && !data))
        return 0;
    if (*length == 0)
        return 1;
    if (doc->flags & QDX_FLAG_SCRAMBLED)
        qdx_scramble(data, *length);
    if (!compress)
        return fwrite(data, 1, *length, out) == *length;
    size_t written = 0;
    int result = lh5_encode(out, data, *length, 0, &written);
    *length = written;
    return result;
}

void qdx_entry_set_offsets(QdxDocument *doc, unsigned index, uint32_t offset, uint32_t next_offset)
{
    IndexEntry *entry = entry_at(doc, index);
    if (!entry)
        return;
    entry->offset = offset;
    // The next offset goes to the following entry, or to the sentinel after the last one, since a
    // stored size is the distance between two neighbours.
    if (IndexEntry *following = doc->entries[index + 1])
        following->offset = next_offset;
}

// The offsets must be set first. With 1000 stored bytes, a picture of 67036 keeps the difference
// 66036 as size_diff 500 and next 1; a page would read back as 1500 and give 0, with size_diff
// already changed. Equal sizes leave 0, which qdx_entry_decode takes as stored plain.
int qdx_entry_set_size(QdxDocument *doc, unsigned index, uint64_t uncompressed)
{
    IndexEntry *entry = entry_at(doc, index);
    const IndexEntry *following = entry ? doc->entries[index + 1] : nullptr;
    if (!entry || !following || following->offset < entry->offset)
        return 0;
    uint64_t stored = following->offset - entry->offset;
    // The difference is kept modulo the width of its fields; reading it back tells whether
    // it fitted.
    uint64_t diff = uncompressed - stored;
    entry->size_diff = static_cast<uint16_t>(diff);
    if (entry->kind == QDX_ENTRY_IMAGE)
        entry->next = static_cast<uint16_t>(diff >> 16);
    uint64_t back = stored + entry->size_diff;
    if (entry->kind == QDX_ENTRY_IMAGE)
        back += uint64_t{entry->next} << 16;
    return back == uncompressed;
}

void qdx_title_bit_set(QdxDocument *doc, unsigned page)
{
    size_t byte;
    unsigned bit;
    if (title_bit_position(doc, page, &byte, &bit))
        doc->tree_header[byte] = static_cast<unsigned char>(doc->tree_header[byte] | (1u << bit));
}

int qdx_title_bit_test(const QdxDocument *doc, unsigned page)
{
    size_t byte;
    unsigned bit;
    if (!title_bit_position(doc, page, &byte, &bit))
        return 0;
    return (doc->tree_header[byte] >> bit) & 1;
}

// Works only while the document has no tree header, and needs entry data that qdx_node_load can
// already read; a page that fails to load counts as untitled.
int qdx_title_bitmap_build(QdxDocument *doc)
{
    if (!doc || doc->tree_header)
        return 0;
    doc->first_text_page = static_cast<uint16_t>(qdx_first_text_page(doc));
    doc->last_text_page = static_cast<uint16_t>(qdx_last_text_page(doc));
    bool has_pages = doc->last_text_page != QDX_NOINDEX;
    // For last page 19 this is 1 * 2 + 6 = 8: the total and two words covering pages 0 to 31.
    size_t length = has_pages ? (doc->last_text_page / 16u) * 2 + 6 : 4;
    auto *block = static_cast<unsigned char *>(calloc(1, length));
    if (!block)
        return 0;
    // qdx_title_bit_set works through these fields, so they must be in place before the loop.
    doc->tree_header = block;
    doc->tree_header_length = static_cast<uint16_t>(length);
    uint64_t total = 0;
    // Only pages carry window titles; pictures and the other entries are never loaded here.
    for (unsigned i = 0; has_pages && i <= doc->last_text_page; ++i) {
        if (!qdx_kind_is_page(doc->entries[i]->kind))
            continue;
        LoadedNode *node = qdx_node_load(doc, i);
        if (node && qdx_node_find_title(node)) {
            qdx_title_bit_set(doc, i);
            total += strlen(node->title) + 1;
        }
        qdx_node_free(node);
    }
    if (total == 0) {
        // A length of 4 turns the bitmap off for both bit functions; the block itself is kept.
        doc->tree_header_length = 4;
    }
    qdx_put_be32(doc->tree_header, static_cast<uint32_t>(total > UINT32_MAX ? UINT32_MAX : total));
    return 1;
}
