// Escape-sequence lengths, the graphics objects of a page and the decoded picture entries.
#include "document/qdx_graphics.h"

#include <cstdlib>
#include <cstring>

#include "document/bitmap_hooks.h"
#include "document/qdx_format.h"
#include "document/qdx_node.h"
#include "foundation/catalog.h"
#include "foundation/messages.h"
#include "pictures/picture_depth.h"

namespace {

const unsigned char *bytes_of(const char *p) { return reinterpret_cast<const unsigned char *>(p); }

// Total length of the sequence at p (ESC included) as its code and length byte give it; a
// length byte past end counts as the shortest form, so the cursor always moves forwards.
size_t sequence_length(const unsigned char *p, const unsigned char *end)
{
    size_t available = static_cast<size_t>(end - p);
    if (available < 2)
        return available;
    int code = p[1];
    auto length_byte = [&](size_t at) -> int { return at < available ? p[at] : -1; };
    auto link_text = [&](size_t at) -> size_t {
        int n = length_byte(at);
        return n > QDX_LINK_TEXT_BIAS ? static_cast<size_t>(n - QDX_LINK_TEXT_BIAS) : 0;
    };
    if (code == QDX_ESC || (code >= QDX_ESC_TEXTATTR && code <= QDX_ESC_TEXTATTR_LAST))
        return 2;
    switch (code) {
    case QDX_ESC_WINDOWTITLE: {
        const void *nul = memchr(p + 2, '\0', available - 2);
        return nul ? static_cast<size_t>(static_cast<const unsigned char *>(nul) - p) + 1 : available;
    }
    case QDX_ESC_LINK:
    case QDX_ESC_ALINK:
        return 5 + link_text(4);
    case QDX_ESC_LINK_LINE:
    case QDX_ESC_ALINK_LINE:
        return 7 + link_text(6);
    case QDX_ESC_XREF: {
        int n = length_byte(2);
        return n < 5 ? 5 : static_cast<size_t>(n);
    }
    case QDX_ESC_OBJTREE:
        return 10;
    case QDX_ESC_IMAGE:
        return 9;
    case QDX_ESC_LINE:
    case QDX_ESC_BOX:
    case QDX_ESC_RBOX:
        return 8;
    default:
        break;
    }
    if (code >= QDX_ESC_DATA && code <= QDX_ESC_DATA_LAST) {
        int n = length_byte(2);
        return n < 3 ? 3 : static_cast<size_t>(n);
    }
    return 1;
}

// The entry at index when it is a picture entry; NULL for any other entry and out of range.
const IndexEntry *picture_entry(const QdxDocument *doc, unsigned index)
{
    const IndexEntry *entry =
        doc && doc->entries && index < doc->count ? doc->entries[index] : nullptr;
    return entry && entry->kind == QDX_ENTRY_IMAGE ? entry : nullptr;
}

// format is a translated text with one %u for the entry index.
void print_message(FILE *errors, const char *format, unsigned index)
{
    if (errors)
        message_printf(errors, MESSAGE_CONSOLE, format, index);
}

// Reads the picture entry for its header and caches it; the object takes its sizes.
void read_picture(QdxDocument *doc, unsigned index, GraphicsObject *object, FILE *errors,
                  int verbose)
{
    ImageData *image = qdx_image_new(index);
    if (!image)
        return;
    unsigned char *stored = qdx_entry_read_raw(doc, index);
    if (!stored) {
        print_message(errors, msg_translate("lumora", "failed to load image node %u\n"), index);
        qdx_image_free(image);
        return;
    }
    unsigned char header[QDX_IMAGE_HEADER_SIZE];
    uint64_t size = qdx_entry_data_size(doc, index);
    if (size < QDX_IMAGE_HEADER_SIZE ||
        !qdx_entry_decode(doc, index, stored, header, sizeof header)) {
        print_message(errors, msg_translate("lumora", "failed to decode image header for %u\n"), index);
        free(stored);
        qdx_image_free(image);
        return;
    }
    image->stored_size = size;
    image->data = stored;
    if (!qdx_image_header_decode(image, header, errors)) {
        qdx_image_free(image);
        return;
    }
    object->pixel_width = image->width;
    object->pixel_height = image->height;
    object->planes = static_cast<uint8_t>(image->planes);
    if (!qdx_cache_set(doc, index, image)) {
        qdx_image_free(image);
        if (verbose)
            print_message(errors, msg_translate("lumora", "failed to cache compressed image data for %u\n"), index);
    }
}

// Decodes a cached picture into expanded planes and hands them to the program's hook. On any
// failure the picture leaves the cache, so that no half-made record is ever drawn.
void decode_picture(QdxDocument *doc, unsigned index)
{
    auto *image = static_cast<ImageData *>(qdx_cache_get(doc, index));
    if (!image || !image->data || image->decoded)
        return;
    uint64_t n = image->stored_size < image->expanded_size ? image->stored_size : image->expanded_size;
    unsigned char *block = nullptr;
    if (image->expanded_size >= QDX_IMAGE_HEADER_SIZE && image->expanded_size <= SIZE_MAX &&
        qdx_entry_decodable(doc, index, n))
        block = static_cast<unsigned char *>(malloc(static_cast<size_t>(image->expanded_size)));
    void *pixels = nullptr;
    int kept = 0;
    if (block && qdx_entry_decode(doc, index, static_cast<unsigned char *>(image->data), block,
                                  static_cast<size_t>(n))) {
        if (image->planes <= 8)
            qdx_image_expand_planes(image, block);
        pixels = block + QDX_IMAGE_HEADER_SIZE;
        kept = W_Fix_Bitmap(&pixels, image->width, image->height, image->planes);
    }
    if (!pixels) {
        free(block);
        qdx_image_free(image);
        qdx_cache_set(doc, index, nullptr);
        return;
    }
    free(image->data);
    image->decoded = 1;
    image->data = pixels;
    // A hook that says it made its own copy but still points into the planes keeps them:
    // freeing them would leave the record pointing at freed memory.
    if (kept || pixels == block + QDX_IMAGE_HEADER_SIZE) {
        image->planes_block = block;
    } else {
        free(block);
        image->planes_block = nullptr;
    }
}

}  // namespace

const char *qdx_esc_skip(const char *pos, const char *end)
{
    if (!pos || pos >= end || *pos != QDX_ESC)
        return pos;
    size_t length = sequence_length(bytes_of(pos), bytes_of(end));
    size_t available = static_cast<size_t>(end - pos);
    return pos + (length < available ? length : available);
}

int qdx_gfx_parse(QdxDocument *doc, const char *code, const char *end, GraphicsObject *object,
                  FILE *errors, int verbose)
{
    if (!object || !code || code >= end)
        return 0;
    const unsigned char *p = bytes_of(code);
    size_t available = static_cast<size_t>(end - code);
    object->kind = p[0];
    switch (p[0]) {
    case QDX_ESC_IMAGE: {
        // code, word index, x, word line, limage marker, 0
        if (available < 8)
            return 0;
        object->image_index = qdx_get_word(p + 1);
        object->x = p[3];
        object->line = qdx_get_word(p + 4);
        object->width = p[6];
        object->height = p[7];
        object->limage = doc && doc->compiler_version >= 3 && p[6] == 1;
        object->pixel_width = p[6] * 8;
        object->pixel_height = p[7] * 16;
        object->planes = 1;
        unsigned index = object->image_index;
        const IndexEntry *entry = picture_entry(doc, index);
        if (!entry)
            return 1;
        object->source_format = entry->toc;
        if (auto *cached = static_cast<ImageData *>(qdx_cache_get(doc, index))) {
            object->pixel_width = cached->width;
            object->pixel_height = cached->height;
            object->planes = static_cast<uint8_t>(cached->planes);
        } else {
            read_picture(doc, index, object, errors, verbose);
        }
        return 1;
    }
    case QDX_ESC_LINE: {
        // code, x, word line, width + 128, height + 1, attribute + 1
        if (available < 7)
            return 0;
        object->x = p[1];
        object->line = qdx_get_word(p + 2);
        object->width = static_cast<int16_t>(p[4] - 128);
        object->height = static_cast<int16_t>(p[5] - 1);
        object->attribute = static_cast<uint8_t>(p[6] - 1);
        object->arrow_ends = object->attribute & 7;
        object->style = static_cast<uint8_t>(object->attribute > 47 ? 7 : object->attribute / 8 + 1);
        return 1;
    }
    case QDX_ESC_BOX:
    case QDX_ESC_RBOX: {
        // code, x, word line, width, height, pattern + 1
        if (available < 7)
            return 0;
        object->x = p[1];
        object->line = qdx_get_word(p + 2);
        object->width = p[4];
        object->height = p[5];
        object->attribute = static_cast<uint8_t>(p[6] - 1);
        object->style = object->attribute;
        return 1;
    }
    default:
        return 1;
    }
}

ImageData *qdx_image_new(unsigned index)
{
    auto *image = static_cast<ImageData *>(calloc(1, sizeof(ImageData)));
    if (image)
        image->index = static_cast<uint16_t>(index);
    return image;
}

void qdx_image_free(ImageData *image)
{
    if (!image)
        return;
    if (image->decoded) {
        W_Release_Bitmap(&image->data, image->width, image->height, image->planes);
        // Whatever the hook handed back points at planes that are freed here or were freed
        // when the picture was fixed; it is never used.
        image->data = nullptr;
        free(image->planes_block);
    } else {
        free(image->data);
    }
    free(image);
}

namespace {

constexpr uint64_t PICTURE_FILL_RATIO = uint64_t{1} << 16;

}  // namespace

int qdx_image_header_decode(ImageData *image, const unsigned char *header, FILE *errors)
{
    if (!image || !header)
        return 0;
    int width = static_cast<int16_t>(qdx_get_be16(header));
    int height = static_cast<int16_t>(qdx_get_be16(header + 2));
    int planes = header[4];
    image->width = static_cast<int16_t>(width);
    image->height = static_cast<int16_t>(height);
    image->planes = static_cast<uint16_t>(planes);
    image->plane_mask = header[5];
    image->onoff_mask = header[6];
    image->words_per_line = static_cast<int16_t>((width + 15) / 16);
    image->decoded = 0;

    bool known_planes = planes == 1 || planes == 2 || planes == 4 || planes == 8 || planes == 15 ||
                        planes == 16 || planes == 24 || planes == 32;
    if (!known_planes || width < 1 || height < 1) {
        if (errors) {
            char *depth = pic_depth_text(planes);
            message_printf(
                errors, MESSAGE_CONSOLE,
                msg_translate("lumora", "unsupported picture format %dx%d%s in node %u\n"), width,
                height, depth ? depth : "", static_cast<unsigned>(image->index));
            free(depth);
        }
        return 0;
    }

    uint64_t line_bytes = uint64_t{static_cast<unsigned>(image->words_per_line)} * 2;
    uint64_t plane_size = line_bytes * static_cast<unsigned>(height);
    uint64_t expected;
    if (planes > 8) {
        // Direct colour: every line holds planes bits for each pixel of the padded width.
        image->planes_missing = 0;
        expected = QDX_IMAGE_HEADER_SIZE + plane_size * static_cast<unsigned>(planes);
    } else {
        auto all = static_cast<uint8_t>((1u << planes) - 1);
        image->plane_mask &= all;
        image->onoff_mask &= all;
        image->planes_missing = image->plane_mask != all;
        expected = QDX_IMAGE_HEADER_SIZE +
                   static_cast<unsigned>(__builtin_popcount(image->plane_mask)) * plane_size;
    }
    // Planes the entry does not store are filled in; but more than this many bytes of them for
    // each stored byte make a picture nobody draws (a blank one of 32767 x 32767 pixels from a
    // header), which only costs memory and time wherever it is shown or exported.
    const uint64_t full = QDX_IMAGE_HEADER_SIZE + plane_size * static_cast<unsigned>(planes);
    if (planes <= 8 && full / PICTURE_FILL_RATIO > image->stored_size) {
        if (errors && !image->size_warned)
            message_printf(errors, MESSAGE_CONSOLE,
                           msg_translate("lumora", "wrong image size for node %u: %lu, should be %lu%s\n"),
                           static_cast<unsigned>(image->index), static_cast<unsigned long>(image->stored_size),
                           static_cast<unsigned long>(full), msg_translate("lumora", " (corrupted)"));
        image->size_warned = 1;
        return 0;
    }
    if (image->stored_size != expected) {
        bool smaller = image->stored_size < expected;
        if (!image->size_warned) {
            if (errors)
                message_printf(
                    errors, MESSAGE_CONSOLE,
                    msg_translate("lumora", "wrong image size for node %u: %lu, should be %lu%s\n"),
                    static_cast<unsigned>(image->index),
                    static_cast<unsigned long>(image->stored_size),
                    static_cast<unsigned long>(expected),
                    smaller ? msg_translate("lumora", " (corrupted)") : "");
            image->size_warned = 1;
        }
        if (smaller)
            return 0;
        image->stored_size = expected;
    }
    image->expanded_size = planes > 8 ? image->stored_size
                                      : QDX_IMAGE_HEADER_SIZE + static_cast<unsigned>(planes) * plane_size;
    return 1;
}

void qdx_image_expand_planes(const ImageData *image, unsigned char *buffer)
{
    if (!image || !buffer || image->planes < 1 || image->planes > 8)
        return;
    unsigned planes = image->planes;
    size_t plane_size = static_cast<size_t>(image->words_per_line) * 2 * static_cast<size_t>(image->height);
    unsigned char *data = buffer + QDX_IMAGE_HEADER_SIZE;
    if (image->planes_missing) {
        // Walking down from the last plane, source holds the end of the stored planes not yet
        // moved and every plane above p already sits in its own slot. Stored planes keep their
        // order, so source never passes the slot's end; once they meet, planes 0 to p are in
        // place already.
        size_t source = static_cast<size_t>(__builtin_popcount(image->plane_mask)) * plane_size;
        for (unsigned p = planes; p-- > 0;) {
            size_t slot = p * plane_size;
            if (source == slot + plane_size)
                break;
            if (!(image->plane_mask & (1u << p))) {
                memset(data + slot, 0, plane_size);
                continue;
            }
            source -= plane_size;
            memmove(data + slot, data + source, plane_size);
            // The moved-from bytes that no plane slot above has taken over are cleared.
            size_t clear_end = source + plane_size < slot ? source + plane_size : slot;
            if (clear_end > source)
                memset(data + source, 0, clear_end - source);
        }
    }
    if (image->onoff_mask)
        for (unsigned p = 0; p < planes; ++p)
            if (image->onoff_mask & (1u << p))
                memset(data + p * plane_size, 0xFF, plane_size);
}

void qdx_graphics_free(GraphicsObject *list)
{
    while (list) {
        GraphicsObject *next = list->next;
        free(list);
        list = next;
    }
}

int qdx_node_load_graphics(QdxDocument *doc, LoadedNode *node)
{
    if (!node)
        return 1;
    GraphicsObject **tail = &node->graphics;
    while (*tail)
        tail = &(*tail)->next;
    uint16_t pending_mask = 0;
    const char *end = node->data_end;
    for (const char *p = node->data_begin; p < end && *p == QDX_ESC; p = qdx_esc_skip(p, end)) {
        if (end - p < 2)
            break;
        int code = static_cast<unsigned char>(p[1]);
        if (code == QDX_ESC_DITHERMASK) {
            if (end - p >= 5 && static_cast<unsigned char>(p[2]) == 5)
                pending_mask = qdx_get_be16(bytes_of(p + 3));
            continue;
        }
        if (code < QDX_ESC_IMAGE || code > QDX_ESC_RBOX)
            continue;
        auto *object = static_cast<GraphicsObject *>(calloc(1, sizeof(GraphicsObject)));
        if (!object)
            return 0;
        *tail = object;
        tail = &object->next;
        qdx_gfx_parse(doc, p + 1, end, object, nullptr, 0);
        if (code == QDX_ESC_IMAGE) {
            object->dither_mask = pending_mask;
            pending_mask = 0;
            if (picture_entry(doc, object->image_index))
                decode_picture(doc, object->image_index);
        }
    }
    return 1;
}
