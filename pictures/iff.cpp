/*
 * Reads and writes planar pictures stored as big-endian IFF ILBM chunks. Detection checks the
 * chunk structure and fills the caller's PictureInfo, whose data_offset and data_size then locate
 * the BODY for the decoder. A BODY stores each scan line as one whole row per plane, while the
 * program's planes alternate 16-bit words; the decoder interleaves the rows and the encoder
 * separates them again. When writing, the encoder has to run before the header is built, because
 * the header needs the BODY length the encoder leaves in data_size.
 */
#include "pictures/iff.h"

#include <cstdlib>
#include <cstring>
#include <memory>

#include "pictures/byterun1.h"

namespace {

constexpr int64_t BMHD_OFFSET = 20;  // BMHD data, right behind FORM size ILBM BMHD size
constexpr int64_t BMHD_LENGTH = 20;
constexpr int64_t CHUNK_HEAD = 8;

// Buffers come from malloc, so they must go back through free; a pointer released to the caller
// follows the same rule.
struct FreeDeleter {
    void operator()(unsigned char *p) const { free(p); }
};
using Buffer = std::unique_ptr<unsigned char, FreeDeleter>;

// All numbers of the format are big-endian; callers check that the bytes lie inside the data.
uint32_t get_be16(const unsigned char *p) { return uint32_t{p[0]} << 8 | p[1]; }
uint32_t get_be32(const unsigned char *p)
{
    // The casts come before the shifts because a byte promotes to int, and 0x80 or more shifted by
    // 24 would not fit one.
    return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
}
void put_be16(unsigned char *p, uint32_t v)
{
    p[0] = static_cast<unsigned char>(v >> 8);
    p[1] = static_cast<unsigned char>(v);
}
void put_be32(unsigned char *p, uint32_t v)
{
    put_be16(p, v >> 16);
    // Passes v whole: put_be16 drops everything above the low 16 bits.
    put_be16(p + 2, v);
}
bool has_id(const unsigned char *p, const char *id) { return memcmp(p, id, 4) == 0; }

// A chunk's data are followed by a pad byte when their size is odd.
int64_t padded(int64_t size) { return size + (size & 1); }

// Bytes of one plane row, rounded up to whole 16-bit words: 320 pixels give 40 bytes, 321 give 42.
int64_t row_bytes(int width) { return (static_cast<int64_t>(width) + 15) / 16 * 2; }

}  // namespace

int pic_iff_detect(PictureInfo *pic, const unsigned char *bytes, int64_t length)
{
    // The length test comes first, so the fixed offsets read below lie inside the data. The FORM
    // size must match the file exactly, so a file with bytes appended is refused.
    if (length < BMHD_OFFSET + BMHD_LENGTH || !has_id(bytes, "FORM") ||
        get_be32(bytes + 4) != static_cast<uint64_t>(length - 8) || !has_id(bytes + 8, "ILBM") ||
        !has_id(bytes + 12, "BMHD"))
        return 0;
    int64_t bmhd_size = get_be32(bytes + 16);
    // A BMHD longer than 20 bytes is accepted; its extra bytes are skipped when pos is computed.
    if (bmhd_size < BMHD_LENGTH || bmhd_size > length - BMHD_OFFSET)
        return 0;
    const unsigned char *bmhd = bytes + BMHD_OFFSET;
    int width = static_cast<int>(get_be16(bmhd));
    int height = static_cast<int>(get_be16(bmhd + 2));
    int planes = bmhd[8];
    if (width < 1 || width > PIC_MAX_DIMENSION || height < 1 || height > PIC_MAX_DIMENSION ||
        planes < 1)
        return 0;

    // Only a CMAP right behind BMHD is the picture's palette.
    int64_t pos = BMHD_OFFSET + padded(bmhd_size);
    const unsigned char *cmap = nullptr;
    int64_t cmap_entries = 0;
    if (pos <= length - CHUNK_HEAD && has_id(bytes + pos, "CMAP")) {
        int64_t size = get_be32(bytes + pos + 4);
        int64_t inside = length - (pos + CHUNK_HEAD);  // what the file holds of the chunk
        cmap = bytes + pos + CHUNK_HEAD;
        cmap_entries = (size < inside ? size : inside) / 3;
    }
    // Invariant: pos <= length, so length - pos never wraps; sizes are 32-bit in 64-bit sums.
    while (pos <= length - CHUNK_HEAD) {
        int64_t size = get_be32(bytes + pos + 4);
        int64_t data = pos + CHUNK_HEAD;
        if (size > length - data)
            return 0;  // no chunk reaches past the file, the BODY least of all
        if (has_id(bytes + pos, "BODY")) {
            pic->format = PIC_FORMAT_IFF;
            pic->width = static_cast<int16_t>(width);
            pic->height = static_cast<int16_t>(height);
            pic->planes = static_cast<int16_t>(planes);
            pic->compression = bmhd[10];
            pic->extra = bmhd[9];
            pic->unsupported = planes > 8 || pic->compression > 1;
            pic->data_offset = data;
            pic->data_size = static_cast<uint64_t>(size);
            pic_default_palette(pic->palette, planes <= 8 ? planes : 8);
            int64_t colours = planes <= 8 ? int64_t{1} << planes : PIC_PALETTE_SIZE;
            // Entries the CMAP lacks keep their default colour and surplus ones are ignored: with
            // 5 planes and a 48-byte CMAP, 16 of the 32 colours are replaced.
            for (int64_t i = 0; i < cmap_entries && i < colours; ++i)
                memcpy(pic->palette[i], cmap + 3 * i, 3);
            pic_calc_sizes(pic);
            return 1;
        }
        if (padded(size) > length - data)
            return 0;  // the pad byte of a last chunk is missing: nothing can follow
        pos = data + padded(size);
    }
    return 0;
}

// Works through the BODY row by row, unpacking each into a scratch buffer before spreading its
// words over the output line. On a failure midway the lines already decoded stay in destination;
// bytes left over after the last row are ignored.
int pic_iff_decode(unsigned char *destination, uint64_t destination_size,
                   const unsigned char *body, uint64_t body_length, const PictureInfo *pic)
{
    int planes = pic->planes;
    if (planes < 1 || planes > 8 || pic->compression < 0 || pic->compression > 1 ||
        pic->width < 1 || pic->height < 1)
        return 0;
    uint64_t row = static_cast<uint64_t>(row_bytes(pic->width));
    // One line of all planes: 320 pixels in 4 planes take 4 * 40 = 160 bytes.
    uint64_t line = row * static_cast<uint64_t>(planes);
    if (destination_size < line * static_cast<uint64_t>(pic->height))
        return 0;
    int rows_per_line = planes + (pic->extra == 1 ? 1 : 0);  // the mask row comes last
    Buffer work(static_cast<unsigned char *>(malloc(row)));
    if (!work)
        return 0;
    uint64_t used = 0;  // body bytes consumed, never above body_length
    for (int y = 0; y < pic->height; ++y) {
        unsigned char *out = destination + static_cast<uint64_t>(y) * line;
        for (int k = 0; k < rows_per_line; ++k) {
            if (pic->compression == 0) {
                // Compares against the remainder instead of adding to used; the subtraction cannot
                // wrap while used stays within body_length.
                if (row > body_length - used)
                    return 0;
                memcpy(work.get(), body + used, row);
                used += row;
            } else {
                int64_t n = pic_byterun1_unpack(work.get(), row, body + used, body_length - used);
                if (n < 0)
                    return 0;
                used += static_cast<uint64_t>(n);
            }
            // Dropped only after being read, since used has to move past it to reach the next
            // line's first row.
            if (k >= planes)
                continue;  // the mask row
            // Word j of plane k lands at word j * planes + k: with 4 planes, word 1 of plane 2
            // goes to byte (4 + 2) * 2 = 12.
            for (uint64_t j = 0; j < row / 2; ++j)
                memcpy(out + (j * static_cast<uint64_t>(planes) + static_cast<uint64_t>(k)) * 2,
                       work.get() + j * 2, 2);
        }
    }
    return 1;
}

int64_t pic_iff_header_length(int planes)
{
    // 56 is FORM with its type (12), BMHD with its head (28) and the heads of CMAP and BODY (8
    // each). Four planes add 48 palette bytes, 104 in all. The palette's size is even for every
    // accepted count, so CMAP needs no pad byte.
    return planes >= 1 && planes <= 8 ? 56 + 3 * (int64_t{1} << planes) : 0;
}

int64_t pic_iff_write_header(unsigned char *buffer, size_t capacity, PictureInfo *pic)
{
    int64_t header = pic_iff_header_length(pic->planes);
    if (header == 0 || static_cast<uint64_t>(header) > capacity || pic->width < 1 ||
        pic->height < 1)
        return 0;
    int64_t cmap_size = header - 56;
    // FORM counts everything behind its own 8-byte head, the BODY's pad byte included: 4 planes
    // and 1001 BODY bytes give 96 + 1001 + 1 = 1098.
    uint64_t form_size = static_cast<uint64_t>(header - 8) + pic->data_size + (pic->data_size & 1);
    if (form_size > 0xFFFFFFFFu)
        return 0;
    unsigned char *p = buffer;
    memcpy(p, "FORM", 4);
    put_be32(p + 4, static_cast<uint32_t>(form_size));
    memcpy(p + 8, "ILBMBMHD", 8);
    put_be32(p + 16, BMHD_LENGTH);
    unsigned char *bmhd = p + BMHD_OFFSET;
    // Fields not set below stay zero, among them the masking byte, which matches an encoder that
    // emits no mask rows.
    memset(bmhd, 0, BMHD_LENGTH);
    put_be16(bmhd, static_cast<uint32_t>(pic->width));
    put_be16(bmhd + 2, static_cast<uint32_t>(pic->height));
    bmhd[8] = static_cast<unsigned char>(pic->planes);
    bmhd[10] = pic->compression != 0 ? 1 : 0;
    bmhd[14] = 10;  // the pixel aspect of the Amiga's low resolution
    bmhd[15] = 11;
    put_be16(bmhd + 16, static_cast<uint32_t>(pic->width));
    put_be16(bmhd + 18, static_cast<uint32_t>(pic->height));
    unsigned char *cmap = bmhd + BMHD_LENGTH;
    memcpy(cmap, "CMAP", 4);
    put_be32(cmap + 4, static_cast<uint32_t>(cmap_size));
    memcpy(cmap + CHUNK_HEAD, pic->palette, static_cast<size_t>(cmap_size));
    unsigned char *body = cmap + CHUNK_HEAD + cmap_size;
    memcpy(body, "BODY", 4);
    // The chunk's own size leaves out the pad byte, unlike the FORM size.
    put_be32(body + 4, static_cast<uint32_t>(pic->data_size));
    pic->data_offset = header;
    return header;
}

unsigned char *pic_iff_encode(const unsigned char *planes, uint64_t planes_length,
                              PictureInfo *pic)
{
    int n = pic->planes;
    if (n < 1 || n > 8 || pic->width < 1 || pic->height < 1)
        return nullptr;
    size_t row = static_cast<size_t>(row_bytes(pic->width));
    size_t line = row * static_cast<size_t>(n);
    if (planes_length < static_cast<uint64_t>(line) * static_cast<uint64_t>(pic->height))
        return nullptr;
    size_t packed_row = pic->compression != 0 ? pic_byterun1_worst(row) : row;
    // Room for every row at its worst packed length, plus one byte for the pad.
    size_t capacity = packed_row * static_cast<size_t>(n) * static_cast<size_t>(pic->height) + 1;
    Buffer work(static_cast<unsigned char *>(malloc(row)));
    Buffer out(static_cast<unsigned char *>(malloc(capacity)));
    if (!work || !out)
        return nullptr;
    size_t written = 0;  // never above capacity - 1: the pad byte's room stays free
    for (int y = 0; y < pic->height; ++y) {
        const unsigned char *in = planes + static_cast<size_t>(y) * line;
        for (int k = 0; k < n; ++k) {
            // Gathers plane k's words from the interleaved line, the inverse of the decoder's
            // loop.
            for (size_t j = 0; j < row / 2; ++j)
                memcpy(work.get() + j * 2, in + (j * static_cast<size_t>(n) + static_cast<size_t>(k)) * 2,
                       2);
            if (pic->compression == 0) {
                memcpy(out.get() + written, work.get(), row);
                written += row;
            } else {
                // Each row is packed by itself, because the decoder unpacks exactly one row per
                // call.
                size_t m = pic_byterun1_pack(out.get() + written, capacity - 1 - written,
                                             work.get(), row);
                if (m == 0)
                    return nullptr;  // cannot happen: the buffer holds the worst case
                written += m;
            }
        }
    }
    // Stored even when the length is even; data_size leaves it out, so callers round up to an even
    // length themselves.
    out.get()[written] = 0;  // the pad byte of an odd BODY
    pic->data_size = written;
    return out.release();
}

unsigned char *pic_iff_write_mem(const unsigned char *planes, uint64_t planes_length,
                                 PictureInfo *pic)
{
    // Has to come first: it sets data_size, from which the file length and the header's sizes
    // follow. It also refuses bad plane counts, so the header length below is never 0.
    Buffer body(pic_iff_encode(planes, planes_length, pic));
    if (!body)
        return nullptr;
    int64_t header = pic_iff_header_length(pic->planes);
    size_t body_length = static_cast<size_t>(pic->data_size + (pic->data_size & 1));
    size_t total = static_cast<size_t>(header) + body_length;
    Buffer file(static_cast<unsigned char *>(malloc(total)));
    if (!file || pic_iff_write_header(file.get(), total, pic) != header)
        return nullptr;
    // The rounded-up length takes the encoder's zero byte along as the pad of an odd BODY.
    memcpy(file.get() + header, body.get(), body_length);
    // From here data_size means the whole file, no longer the BODY, so the record must be encoded
    // again before another header is written from it.
    pic->data_size = total;
    return file.release();
}
