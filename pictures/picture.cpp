/*
 * Fills in the picture record that the codecs share and moves pixel data between the
 * plane-after-plane and the word-interleaved layout. The line length, plane size and MFDB are
 * derived from width, height and planes, so code that changes one of those three must call
 * pic_calc_sizes again before it relies on them; pic_set_standard_size and pic_normalise_planes do
 * that themselves. The default palette is computed at its first use, kept as a constant and copied
 * from there into records. The two layout converters work on buffers the caller provides and
 * allocate nothing.
 */
#include "pictures/picture.h"

#include <cstdlib>
#include <cstring>
#include <initializer_list>

namespace {

// The sixteen grey levels from light to dark; the colour rings step through them too.
constexpr unsigned char GREY_LEVELS[16] = {253, 236, 219, 202, 185, 168, 151, 135,
                                           118, 101, 84,  67,  50,  33,  16,  0};

struct DefaultPalette {
    unsigned char rgb[PIC_PALETTE_SIZE][3];
};

// Appends one ring of colours at top level top: its levels are the grey levels up to top, read
// from dark (0) to top.
void add_ring(DefaultPalette &p, int &next, unsigned char top)
{
    // Each top passed in is itself a grey level, so the largest level kept equals top. For top 185
    // the levels 0 to 185 are 12 entries and m ends as 11.
    unsigned char levels[16];
    int m = 0;
    for (int i = 15; i >= 0; --i)
        if (GREY_LEVELS[i] <= top)
            levels[m++] = GREY_LEVELS[i];
    --m;  // levels[0] is 0, levels[m] is top
    auto put = [&](unsigned char r, unsigned char g, unsigned char b) {
        p.rgb[next][0] = r;
        p.rgb[next][1] = g;
        p.rgb[next][2] = b;
        ++next;
    };
    // Six sides of a colour hexagon follow: red to magenta, blue, cyan, green, yellow and back
    // towards red. The later sides start at 1 because their first corner is already written, and
    // the last stops at m - 1 so as not to repeat pure red. That makes 6 * m entries.
    for (int j = 0; j <= m; ++j)
        put(top, 0, levels[j]);
    for (int j = 1; j <= m; ++j)
        put(levels[m - j], 0, top);
    for (int j = 1; j <= m; ++j)
        put(0, levels[j], top);
    for (int j = 1; j <= m; ++j)
        put(0, top, levels[m - j]);
    for (int j = 1; j <= m; ++j)
        put(levels[j], top, 0);
    for (int j = 1; j <= m - 1; ++j)
        put(top, levels[m - j], 0);
}

DefaultPalette make_default_palette()
{
    static const unsigned char system[16][3] = {
        {255, 255, 255}, {255, 0, 0},     {0, 255, 0},   {255, 255, 0},
        {0, 0, 255},     {255, 0, 255},   {0, 255, 255}, {204, 204, 204},
        {136, 136, 136}, {136, 0, 0},     {0, 136, 0},   {136, 136, 0},
        {0, 0, 136},     {136, 0, 136},   {0, 136, 136}, {0, 0, 0},
    };
    DefaultPalette p{};
    // Entries 0 to 15 are the fixed system colours, 16 to 31 the grey levels.
    memcpy(p.rgb, system, sizeof system);
    for (int i = 0; i < 16; ++i)
        p.rgb[16 + i][0] = p.rgb[16 + i][1] = p.rgb[16 + i][2] = GREY_LEVELS[i];
    int next = 32;
    for (unsigned char top : {253, 185, 118, 67})
        add_ring(p, next, top);
    // The rings fill 32..253 exactly: 6 * (15 + 11 + 7 + 4) = 222 entries.
    p.rgb[254][0] = p.rgb[254][1] = p.rgb[254][2] = 253;
    p.rgb[255][0] = p.rgb[255][1] = p.rgb[255][2] = 0;
    return p;
}

const DefaultPalette &default_palette()
{
    // A function-local static is initialised exactly once even when several threads arrive
    // together, which lets worker threads share it.
    static const DefaultPalette palette = make_default_palette();
    return palette;
}

void standard_size(int planes, int16_t *width, int16_t *height)
{
    switch (planes) {
    case 4:
        *width = 320;
        *height = 200;
        return;
    case 2:
        *width = 640;
        *height = 200;
        return;
    case 8:
        *width = 640;
        *height = 480;
        return;
    // One plane lands here, and so does a count with no case of its own, such as 24.
    default:
        *width = 640;
        *height = 400;
        return;
    }
}

bool is_planar(int planes) { return planes == 1 || planes == 2 || planes == 4 || planes == 8; }

}  // namespace

// Overwrites the whole record without freeing data, so a record that still owns pixels needs
// pic_free_data first.
void pic_init(PictureInfo *pic)
{
    memset(pic, 0, sizeof *pic);
    // Must precede pic_set_standard_size, which reads it: one plane gives 640x400, 80 bytes per
    // line and a plane_size of 32000.
    pic->planes = 1;
    pic->pattern_length = 2;
    pic->top_down = 1;
    pic->transparent = -1;
    pic_default_palette(pic->palette, 1);
    pic_set_standard_size(pic);
}

void pic_free_data(PictureInfo *pic)
{
    if (!pic)
        return;
    free(pic->data);
    // Cleared so that a second call frees nothing; the other fields keep their values.
    pic->data = nullptr;
}

void pic_calc_sizes(PictureInfo *pic)
{
    // Negative values count as zero in the derived sizes, while the MFDB below receives the fields
    // as they are.
    const int width = pic->width > 0 ? pic->width : 0;
    const int height = pic->height > 0 ? pic->height : 0;
    const int planes = pic->planes > 0 ? pic->planes : 0;
    // Lines are padded to whole 16-pixel words: width 321 needs 21 words, hence 42 bytes.
    pic->line_bytes = static_cast<int16_t>((width + 15) / 16 * 2);
    // Each factor is widened before multiplying, since 32767 lines of 4096 bytes in 32 planes
    // exceed an int.
    pic->plane_size = static_cast<uint64_t>(height) * static_cast<uint64_t>(pic->line_bytes) *
                      static_cast<uint64_t>(planes);
    pic->mfdb.address = nullptr;
    pic->mfdb.width = pic->width;
    pic->mfdb.height = pic->height;
    pic->mfdb.words_per_line = static_cast<int16_t>((width + 15) / 16);
    pic->mfdb.standard_format = 0;
    pic->mfdb.planes = pic->planes;
    pic->mfdb.reserved[0] = pic->mfdb.reserved[1] = pic->mfdb.reserved[2] = 0;
}

void pic_set_standard_size(PictureInfo *pic)
{
    standard_size(pic->planes, &pic->width, &pic->height);
    pic->detected_planes = pic->planes;
    pic->detected_width = pic->width;
    pic->detected_height = pic->height;
    pic_calc_sizes(pic);
}

// Maps a file's plane count to one of 1, 2, 4, 8, 16, 24 or 32. Only the description changes;
// pixels already in data are not converted.
void pic_normalise_planes(PictureInfo *pic)
{
    switch (pic->planes) {
    case 1:
    case 24:
    case 32:
        break;
    // Two planes survive for the two medium-resolution formats; other pictures are widened to
    // four.
    case 2:
        if (pic->format != PIC_FORMAT_DEGAS_MEDIUM && pic->format != PIC_FORMAT_IMAGIC_MEDIUM)
            pic->planes = 4;
        break;
    case 3:
    case 4:
        pic->planes = 4;
        break;
    case 15:
    case 16:
        pic->planes = 16;
        break;
    // Counts of 5 to 7 round up to 8 here, and zero or negative counts end as 8 too.
    default:
        pic->planes = 8;
        break;
    }
    pic_calc_sizes(pic);
}

int pic_line_stride(const PictureInfo *pic, int n) { return pic->line_bytes * n; }

void pic_default_palette(unsigned char palette[][3], int planes)
{
    // Four planes copy 16 entries, zero or fewer copy one, and more than eight copy all 256; the
    // caller's array must have that many rows.
    const int count = planes > 8 ? PIC_PALETTE_SIZE : 1 << (planes > 0 ? planes : 0);
    memcpy(palette, default_palette().rgb, static_cast<size_t>(count) * 3);
    // The last index of a small palette is made black. With one plane, index 1 would otherwise be
    // the red of the system colours.
    if (planes < 8)
        palette[count - 1][0] = palette[count - 1][1] = palette[count - 1][2] = 0;
}

void pic_planes_to_interleaved(unsigned char *destination, const unsigned char *source,
                               const PictureInfo *pic)
{
    const int planes = pic->planes;
    if (!is_planar(planes))
        return;
    // With a single plane both layouts are identical, so the whole block is copied; plane_size
    // must be up to date.
    if (planes == 1) {
        memcpy(destination, source, pic->plane_size);
        return;
    }
    const size_t line_bytes = static_cast<size_t>(pic->line_bytes);
    const size_t plane_bytes = line_bytes * static_cast<size_t>(pic->height > 0 ? pic->height : 0);
    const size_t words = line_bytes / 2;
    unsigned char *out = destination;
    // Invariant: out is where the group of word x of line y begins, every earlier group written.
    for (size_t y = 0; y < static_cast<size_t>(pic->height > 0 ? pic->height : 0); ++y) {
        for (size_t x = 0; x < words; ++x) {
            for (int plane = 0; plane < planes; ++plane) {
                const unsigned char *word = source + plane * plane_bytes + y * line_bytes + 2 * x;
                *out++ = word[0];
                *out++ = word[1];
            }
        }
    }
}

void pic_interleaved_to_planes(unsigned char *destination, const unsigned char *source, int width,
                               int height, int planes)
{
    if (!is_planar(planes) || width <= 0 || height <= 0)
        return;
    // Must round as pic_calc_sizes does, or the planes would not line up with the record's
    // line_bytes.
    const size_t line_bytes = static_cast<size_t>((width + 15) / 16 * 2);
    const size_t plane_bytes = line_bytes * static_cast<size_t>(height);
    if (planes == 1) {
        memcpy(destination, source, plane_bytes);
        return;
    }
    const size_t words = line_bytes / 2;
    const unsigned char *in = source;
    for (size_t y = 0; y < static_cast<size_t>(height); ++y) {
        for (size_t x = 0; x < words; ++x) {
            for (int plane = 0; plane < planes; ++plane) {
                // The source is read strictly in sequence and the destination address jumps
                // between planes, the mirror image of pic_planes_to_interleaved. The buffers must
                // not overlap.
                unsigned char *word = destination + plane * plane_bytes + y * line_bytes + 2 * x;
                word[0] = *in++;
                word[1] = *in++;
            }
        }
    }
}
