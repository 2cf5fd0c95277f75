// Escape-sequence lengths, the graphics objects of a page and the decoded picture entries.
#pragma once

// Keeps no state of its own; its messages go through the process-wide message route, so it is
// not for the compiler's worker threads.

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "document/qdx_document.h"

struct LoadedNode;

// One line, box, rounded box or picture of a page (allocated zeroed, kept in sequence order).
struct GraphicsObject {
    GraphicsObject *next;
    uint16_t kind;      // QDX_ESC_IMAGE, _LINE, _BOX or _RBOX
    uint16_t x;         // column; 0 = centred (pictures)
    uint16_t line;      // 0-based text line
    int16_t width;      // pictures: the limage marker byte
    int16_t height;     // pictures: the byte after it
    uint8_t attribute;  // lines: attribute; boxes: pattern
    uint8_t arrow_ends;
    uint8_t style;
    uint16_t dither_mask;
    int limage;
    uint16_t image_index;
    int pixel_width;
    int pixel_height;
    uint8_t planes;
    int source_format;  // the picture entry's toc word
    int used;           // set by the source writer
};

// One picture entry, cached in the document (qdx_node.h).
struct ImageData {
    uint16_t index;
    int decoded;        // 0: data holds the stored bytes; 1: planes or the hook's device data
    int planes_missing;
    int size_warned;
    uint8_t plane_mask;
    uint8_t onoff_mask;
    uint64_t stored_size;    // uncompressed size, header included, limited to the expected size
    uint64_t expanded_size;  // what the decoded, plane-expanded data needs, header included
    void *data;
    int16_t width;
    int16_t height;
    int16_t words_per_line;
    int16_t reserved;
    uint16_t planes;
    // The block of header and planes while the picture hook keeps pointing into it (owned).
    unsigned char *planes_block;
};

// The position after the escape sequence at pos, never beyond end and never before pos + 1
// when pos holds an ESC; a position that holds no ESC (or is end) comes back unchanged.
const char *qdx_esc_skip(const char *pos, const char *end);

// Fills object from the sequence whose code byte is at code; 0 (with only the kind set) when
// the sequence does not fit before end. Messages go to errors when it is not NULL.
int qdx_gfx_parse(QdxDocument *doc, const char *code, const char *end, GraphicsObject *object,
                  FILE *errors, int verbose);

ImageData *qdx_image_new(unsigned index);
void qdx_image_free(ImageData *image);
int qdx_image_header_decode(ImageData *image, const unsigned char *header, FILE *errors);
// buffer holds the header and the decoded stored planes, with room for the expanded size.
void qdx_image_expand_planes(const ImageData *image, unsigned char *buffer);

int qdx_node_load_graphics(QdxDocument *doc, LoadedNode *node);
void qdx_graphics_free(GraphicsObject *list);
