#include "pictures/gif.h"

#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

struct FreeDeleter {
    void operator()(unsigned char *p) const { free(p); }
};
using Buffer = std::unique_ptr<unsigned char, FreeDeleter>;

constexpr int LZW_CODES = 4096;  // codes of at most 12 bits
constexpr int LZW_MAX_BITS = 12;

// The 8-plane colour order: GIF index i is plane value R(i), plane value v is index W(v).
struct ColourOrder {
    unsigned char r[256];
    unsigned char w[256];
};
constexpr ColourOrder make_colour_order()
{
    constexpr unsigned char low[16] = {255, 0, 1, 2, 4, 6, 3, 5, 7, 8, 9, 10, 12, 14, 11, 13};
    ColourOrder o{};
    for (int i = 0; i < 256; ++i)
        o.r[i] = static_cast<unsigned char>(i < 16 ? low[i] : i == 255 ? 15 : i);
    for (int i = 0; i < 256; ++i)
        o.w[o.r[i]] = static_cast<unsigned char>(i);
    return o;
}
constexpr ColourOrder ORDER = make_colour_order();

// All numbers of the format are little-endian; callers check that the bytes lie inside the data.
int get_le16(const unsigned char *p) { return p[0] | p[1] << 8; }

bool is_black(const unsigned char *rgb) { return rgb[0] == 0 && rgb[1] == 0 && rgb[2] == 0; }
bool is_white(const unsigned char *rgb) { return rgb[0] == 255 && rgb[1] == 255 && rgb[2] == 255; }

bool has_signature(const unsigned char *bytes, int64_t length)
{
    return length >= 6 && (memcmp(bytes, "GIF87a", 6) == 0 || memcmp(bytes, "GIF89a", 6) == 0);
}

// Every index of a table of this many entries has its planes.
int planes_for_table(int entries) { return entries <= 2 ? 1 : entries <= 16 ? 4 : 8; }

// The palette for pictures of planes whose colours come from a GIF table (entries colours of
// 3 bytes); colours the table lacks keep their defaults. One plane is white and black whatever
// the table says, as its plane bit stands for black.
void take_colour_table(unsigned char palette[][3], const unsigned char *table, int entries,
                       int planes)
{
    pic_default_palette(palette, planes);
    if (planes == 1)
        return;
    for (int i = 0; i < entries && i < 256; ++i)
        memcpy(palette[planes == 8 ? ORDER.r[i] : i], table + 3 * i, 3);
}

// The plane value under which GIF index holds its colour, -1 when the table has no such entry.
int plane_value(int index, const unsigned char *table, int entries, int planes)
{
    if (index < 0 || index >= entries)
        return -1;
    if (planes == 1)
        return is_black(table + 3 * index) ? 1 : 0;
    return planes == 8 ? ORDER.r[index] : index;
}

// The GIF index of plane value v.
int gif_index(int value, int planes)
{
    if (planes == 1)
        return value ? 0 : 1;
    return planes == 8 ? ORDER.w[value] : value;
}

// Interleaved layout: per line, per 16 pixels one word of each plane.
uint64_t line_length(int width, int planes)
{
    return (static_cast<uint64_t>(width) + 15) / 16 * 2 * static_cast<uint64_t>(planes);
}
uint64_t bit_offset(int x, int planes, int plane)
{
    return (static_cast<uint64_t>(x) >> 4) * static_cast<uint64_t>(planes) * 2 +
           static_cast<uint64_t>(plane) * 2 + ((static_cast<uint64_t>(x) >> 3) & 1);
}
int get_pixel(const unsigned char *line, int x, int planes)
{
    int value = 0;
    for (int k = 0; k < planes; ++k)
        if (line[bit_offset(x, planes, k)] & (0x80 >> (x & 7)))
            value |= 1 << k;
    return value;
}
void set_pixel(unsigned char *line, int x, int planes, int value)
{
    for (int k = 0; k < planes; ++k)
        if (value & (1 << k))
            line[bit_offset(x, planes, k)] |= static_cast<unsigned char>(0x80 >> (x & 7));
}

// ---- reading ----

// The file's bytes with a read position; every read checks against length and counts a
// missing byte as an irregularity.
struct Input {
    const unsigned char *bytes;
    int64_t length;
    int64_t pos;
    int errors;
};

const unsigned char *take(Input &in, int64_t n)
{
    if (n > in.length - in.pos) {
        ++in.errors;
        in.pos = in.length;
        return nullptr;
    }
    const unsigned char *p = in.bytes + in.pos;
    in.pos += n;
    return p;
}

int take_byte(Input &in)
{
    const unsigned char *p = take(in, 1);
    return p ? *p : -1;
}

// Skips data sub-blocks up to and including their terminator.
void skip_blocks(Input &in)
{
    for (;;) {
        int n = take_byte(in);
        if (n <= 0)
            return;
        if (!take(in, n))
            return;
    }
}

// LZW codes from the image's data sub-blocks, least significant bit first.
struct CodeInput {
    Input *in;
    int block_left;  // bytes of the current sub-block not yet read
    uint32_t bits;
    int bit_count;
    bool ended;      // the terminating empty sub-block was read
};

// The next code of width bits, -1 when the data end first (counted unless a terminator ended
// them).
int next_code(CodeInput &c, int width)
{
    while (c.bit_count < width) {
        if (c.ended)
            return -1;
        if (c.block_left == 0) {
            int n = take_byte(*c.in);
            if (n < 0)
                return -1;
            if (n == 0) {
                c.ended = true;
                return -1;
            }
            c.block_left = n;
        }
        int b = take_byte(*c.in);
        if (b < 0)
            return -1;
        --c.block_left;
        c.bits |= static_cast<uint32_t>(b) << c.bit_count;
        c.bit_count += 8;
    }
    int code = static_cast<int>(c.bits & ((1u << width) - 1));
    c.bits >>= width;
    c.bit_count -= width;
    return code;
}

// Where the pixels of the image go, row by row in the file's order (interlaced or not).
struct Raster {
    unsigned char *screen;
    int screen_width, screen_height, planes;
    uint64_t line;
    int left, top, width, height;
    bool interlaced;
    int pass;
    int row;      // the image row being filled
    int x;
    int64_t rows_done;
    const unsigned char *table;
    int entries;
    int errors;
};

bool raster_full(const Raster &r) { return r.rows_done >= r.height; }

void put_index(Raster &r, int index)
{
    if (raster_full(r))
        return;  // surplus pixels of the last code
    int value = plane_value(index, r.table, r.entries, r.planes);
    if (value < 0)
        ++r.errors;
    int sx = r.left + r.x;
    int sy = r.top + r.row;
    if (value > 0 && sx < r.screen_width && sy < r.screen_height)
        set_pixel(r.screen + static_cast<uint64_t>(sy) * r.line, sx, r.planes, value);
    if (++r.x < r.width)
        return;
    r.x = 0;
    ++r.rows_done;
    if (!r.interlaced) {
        ++r.row;
        return;
    }
    static constexpr int START[4] = {0, 4, 2, 1};
    static constexpr int STEP[4] = {8, 8, 4, 2};
    r.row += STEP[r.pass];
    while (r.row >= r.height && r.pass < 3) {
        ++r.pass;
        r.row = START[r.pass];
    }
}

// Decodes the image data into the raster; false on a code the table cannot hold.
bool decode_lzw(Input &in, int code_size, Raster &r)
{
    uint16_t prefix[LZW_CODES];
    unsigned char suffix[LZW_CODES];
    unsigned char stack[LZW_CODES + 1];
    const int clear = 1 << code_size;
    const int end = clear + 1;
    int width = code_size + 1;
    int next = clear + 2;
    int old = -1;
    int first = 0;  // the first index of old's string
    CodeInput c{&in, 0, 0, 0, false};
    while (!raster_full(r)) {
        int code = next_code(c, width);
        if (code < 0) {
            ++in.errors;  // the data end inside the raster
            return false;
        }
        if (code == clear) {
            width = code_size + 1;
            next = clear + 2;
            old = -1;
            continue;
        }
        if (code == end)
            return false;  // the raster is not complete
        if (old < 0) {
            if (code > end)
                return false;  // no string yet
            put_index(r, code);
            old = first = code;
            continue;
        }
        int in_code = code;
        int depth = 0;  // stack entries in use, never above LZW_CODES
        if (code > next)
            return false;
        if (code == next) {
            stack[depth++] = static_cast<unsigned char>(first);
            code = old;
        }
        // Invariant: prefix[k] < k for every table code k, so the chain ends at a root.
        while (code > end) {
            if (depth >= LZW_CODES)
                return false;
            stack[depth++] = suffix[code];
            code = prefix[code];
        }
        first = code;
        stack[depth++] = static_cast<unsigned char>(first);
        if (first >= clear)
            return false;  // the clear or end code inside a string
        while (depth > 0)
            put_index(r, stack[--depth]);
        if (next < LZW_CODES) {
            prefix[next] = static_cast<uint16_t>(old);
            suffix[next] = static_cast<unsigned char>(first);
            ++next;
            if (next == 1 << width && width < LZW_MAX_BITS)
                ++width;
        }
        old = in_code;
    }
    next_code(c, width);  // the end code, or surplus data: either is ignored
    return true;
}

}  // namespace

int pic_gif_detect(PictureInfo *pic, const unsigned char *bytes, int64_t length)
{
    if (length < 13 || !has_signature(bytes, length))
        return 0;
    int width = get_le16(bytes + 6);
    int height = get_le16(bytes + 8);
    if (width < 1 || width > PIC_MAX_DIMENSION || height < 1 || height > PIC_MAX_DIMENSION)
        return 0;
    int packed = bytes[10];
    int entries = packed & 0x80 ? 2 << (packed & 7) : 0;
    int resolution = (packed >> 4) & 7;
    int planes = entries ? planes_for_table(entries) : resolution == 0 ? 1 : resolution & 4 ? 8 : 4;
    int64_t table_end = 13 + 3 * int64_t{entries};
    int64_t present = table_end <= length ? entries : (length - 13) / 3;
    pic->format = PIC_FORMAT_GIF;
    pic->width = static_cast<int16_t>(width);
    pic->height = static_cast<int16_t>(height);
    pic->planes = static_cast<int16_t>(planes);
    take_colour_table(pic->palette, bytes + 13, static_cast<int>(present), planes);
    if (table_end <= length - 4 && bytes[table_end] == 0x21 && bytes[table_end + 1] == 0xF9 &&
        bytes[table_end + 2] > 3 && table_end + 6 < length && (bytes[table_end + 3] & 1))
        pic->transparent =
            plane_value(bytes[table_end + 6], bytes + 13, static_cast<int>(present), planes);
    pic->compression = 1;
    pic->data_offset = 0;
    pic_calc_sizes(pic);
    return 1;
}

int pic_gif_decode_mem(unsigned char **out, uint64_t out_capacity, const unsigned char *bytes,
                       int64_t length, PictureInfo *pic)
{
    Input in{bytes, length, 0, 0};
    const unsigned char *header = take(in, 13);
    if (!header || !has_signature(bytes, length))
        return 0;
    int screen_width = get_le16(header + 6);
    int screen_height = get_le16(header + 8);
    if (screen_width < 1 || screen_width > PIC_MAX_DIMENSION || screen_height < 1 ||
        screen_height > PIC_MAX_DIMENSION)
        return 0;
    const unsigned char *global = nullptr;
    int global_entries = 0;
    if (header[10] & 0x80) {
        global_entries = 2 << (header[10] & 7);
        global = take(in, 3 * int64_t{global_entries});
        if (!global)
            return 0;
    }
    int transparent_index = -1;
    for (;;) {
        int b = take_byte(in);
        if (b < 0 || b == ';')
            return 0;  // no image
        if (b == '!') {
            int label = take_byte(in);
            if (label == 0xF9) {
                int n = take_byte(in);
                const unsigned char *control = n > 0 ? take(in, n) : nullptr;
                if (n < 4 || !control)
                    return 0;
                transparent_index = control[0] & 1 ? control[3] : -1;
            }
            skip_blocks(in);
            if (in.errors)
                return 0;
            continue;
        }
        if (b == ',')
            break;
        // any other byte between blocks is ignored
    }
    const unsigned char *descriptor = take(in, 9);
    if (!descriptor)
        return 0;
    const unsigned char *table = global;
    int entries = global_entries;
    if (descriptor[8] & 0x80) {
        entries = 2 << (descriptor[8] & 7);
        table = take(in, 3 * int64_t{entries});
        if (!table)
            return 0;
    }
    int code_size = take_byte(in);
    // Codes are at most 12 bits wide, and the first code after a clear is one bit wider.
    if (!table || code_size < 1 || code_size >= LZW_MAX_BITS)
        return 0;

    PictureInfo result = *pic;
    result.format = PIC_FORMAT_GIF;
    result.width = static_cast<int16_t>(screen_width);
    result.height = static_cast<int16_t>(screen_height);
    result.planes = static_cast<int16_t>(planes_for_table(entries));
    pic_normalise_planes(&result);
    result.compression = 1;
    result.data_offset = 0;
    const int planes = result.planes;
    const uint64_t line = line_length(screen_width, planes);
    const uint64_t size = line * static_cast<uint64_t>(screen_height);
    Buffer owned;
    unsigned char *screen = *out;
    if (!screen) {
        owned.reset(static_cast<unsigned char *>(calloc(size, 1)));
        if (!owned)
            return 0;
        screen = owned.get();
    } else {
        if (out_capacity < size)
            return 0;
        memset(screen, 0, size);
    }
    Raster r{screen, screen_width, screen_height, planes, line,
             get_le16(descriptor), get_le16(descriptor + 2), get_le16(descriptor + 4),
             get_le16(descriptor + 6), (descriptor[8] & 0x40) != 0, 0, 0, 0, 0, table, entries, 0};
    if (r.width == 0)
        r.rows_done = r.height;  // an empty raster
    if (!decode_lzw(in, code_size, r) || r.errors || in.errors)
        return 0;
    take_colour_table(result.palette, table, entries, planes);
    result.transparent = plane_value(transparent_index, table, entries, planes);
    *pic = result;
    if (owned)
        *out = owned.release();
    return 1;
}

int pic_gif_find_transparent(const PictureInfo *pic, const unsigned char *planes,
                             uint64_t planes_length)
{
    int n = pic->planes;
    if (n == 1) {
        if (is_white(pic->palette[0]))
            return 0;
        return is_white(pic->palette[1]) ? 1 : -1;
    }
    if ((n != 2 && n != 4 && n != 8) || pic->width < 1 || planes_length < line_length(pic->width, n))
        return -1;
    int value = get_pixel(planes, 0, n);
    return is_white(pic->palette[value]) ? value : -1;
}

namespace {

// ---- writing ----

// A growing output; once growing fails further bytes are dropped and the encode fails.
struct Output {
    unsigned char *data = nullptr;
    size_t length = 0;
    size_t capacity = 0;
    bool failed = false;

    ~Output() { free(data); }
    void put(const unsigned char *p, size_t n)
    {
        if (failed)
            return;
        if (n > capacity - length) {
            size_t wanted = length + n + 1024;
            wanted += wanted / 2;  // grow geometrically so big pictures stay linear
            auto *grown = static_cast<unsigned char *>(realloc(data, wanted));
            if (!grown) {
                failed = true;
                return;
            }
            data = grown;
            capacity = wanted;
        }
        memcpy(data + length, p, n);
        length += n;
    }
    void put_byte(int b)
    {
        unsigned char c = static_cast<unsigned char>(b);
        put(&c, 1);
    }
    void put_le16(int v)
    {
        put_byte(v & 0xFF);
        put_byte(v >> 8 & 0xFF);
    }
};

constexpr int BLOCK_BYTES = 254;  // bytes of every data sub-block but the last

// LZW codes packed least significant bit first into data sub-blocks.
struct CodeOutput {
    Output *out;
    unsigned char block[BLOCK_BYTES];
    int block_length = 0;
    uint32_t bits = 0;
    int bit_count = 0;
    int initial_width;
    int width;
    int max_code;        // the largest code of the current width
    bool grows;          // false: fixed-width codes
    bool clear_pending = false;
    int free_code;       // the next code the table will take

    void flush_block()
    {
        if (block_length == 0)
            return;
        out->put_byte(block_length);
        out->put(block, static_cast<size_t>(block_length));
        block_length = 0;
    }
    void put_code(int code)
    {
        bits |= static_cast<uint32_t>(code) << bit_count;
        bit_count += width;
        while (bit_count >= 8) {
            block[block_length++] = static_cast<unsigned char>(bits);
            if (block_length == BLOCK_BYTES)
                flush_block();
            bits >>= 8;
            bit_count -= 8;
        }
        if (clear_pending) {
            width = initial_width;
            max_code = (1 << width) - 1;
            clear_pending = false;
        } else if (grows && free_code > max_code) {
            ++width;
            max_code = width == LZW_MAX_BITS ? LZW_CODES : (1 << width) - 1;
        }
    }
    void finish()
    {
        if (bit_count > 0) {
            block[block_length++] = static_cast<unsigned char>(bits);
            if (block_length == BLOCK_BYTES)
                flush_block();
        }
        bits = 0;
        bit_count = 0;
        flush_block();
    }
};

constexpr int HASH_SLOTS = 5003;

// The pixels of the picture as GIF indices, line by line, left to right.
struct Pixels {
    const unsigned char *planes;
    uint64_t line;
    int width, height, depth;
    int index(int64_t n) const
    {
        int y = static_cast<int>(n / width);
        int x = static_cast<int>(n % width);
        return gif_index(get_pixel(planes + static_cast<uint64_t>(y) * line, x, depth), depth);
    }
};

void encode_lzw(CodeOutput &c, const Pixels &p, int clear)
{
    int32_t keys[HASH_SLOTS];
    uint16_t codes[HASH_SLOTS];
    memset(keys, 0xFF, sizeof keys);  // -1: empty
    const int64_t count = static_cast<int64_t>(p.width) * p.height;
    int prefix = p.index(0);
    c.put_code(clear);
    for (int64_t n = 1; n < count; ++n) {
        int x = p.index(n);
        int32_t key = (x << LZW_MAX_BITS) + prefix;
        int i = (x << 4) ^ prefix;
        bool found = false;
        if (keys[i] == key) {
            found = true;
        } else if (keys[i] >= 0) {
            int step = i == 0 ? 1 : HASH_SLOTS - i;
            // Probe until the key or an empty slot; the table is never full (at most 4096 of
            // 5003 slots), so an empty one comes.
            do {
                i -= step;
                if (i < 0)
                    i += HASH_SLOTS;
                if (keys[i] == key) {
                    found = true;
                    break;
                }
            } while (keys[i] >= 0);
        }
        if (found) {
            prefix = codes[i];
            continue;
        }
        c.put_code(prefix);
        prefix = x;
        if (c.free_code < LZW_CODES) {
            codes[i] = static_cast<uint16_t>(c.free_code++);
            keys[i] = key;
        } else {
            memset(keys, 0xFF, sizeof keys);
            c.free_code = clear + 2;
            c.clear_pending = true;
            c.put_code(clear);
        }
    }
    c.put_code(prefix);
    c.put_code(clear + 1);
}

// Codes of fixed width without a table: a clear before the decoder's table would make the
// codes wider.
void encode_plain(CodeOutput &c, const Pixels &p, int clear)
{
    const int64_t count = static_cast<int64_t>(p.width) * p.height;
    const int limit = (1 << c.initial_width) - 1;
    c.put_code(clear);
    int since_clear = 0;
    for (int64_t n = 0; n < count; ++n) {
        c.put_code(p.index(n));
        if (clear + 1 + ++since_clear == limit) {
            c.put_code(clear);
            since_clear = 0;
        }
    }
    c.put_code(clear + 1);
}

}  // namespace

unsigned char *pic_gif_encode(const unsigned char *planes, uint64_t planes_length,
                              PictureInfo *pic)
{
    const int depth = pic->planes;
    if ((depth != 1 && depth != 2 && depth != 4 && depth != 8) || pic->width < 1 ||
        pic->height < 1)
        return nullptr;
    const uint64_t line = line_length(pic->width, depth);
    if (planes_length < line * static_cast<uint64_t>(pic->height))
        return nullptr;
    const int colours = 1 << depth;
    const bool transparent = pic->transparent >= 0 && pic->transparent < colours;

    Output out;
    out.put(reinterpret_cast<const unsigned char *>(transparent ? "GIF89a" : "GIF87a"), 6);
    out.put_le16(pic->width);
    out.put_le16(pic->height);
    out.put_byte(0x80 | (depth - 1) << 4 | (depth - 1));
    out.put_byte(0);  // background
    out.put_byte(0);  // aspect
    for (int j = 0; j < colours; ++j) {
        static const unsigned char MONO[2][3] = {{0, 0, 0}, {255, 255, 255}};
        out.put(depth == 1 ? MONO[j] : pic->palette[depth == 8 ? ORDER.r[j] : j], 3);
    }
    if (transparent) {
        static const unsigned char CONTROL[] = {0x21, 0xF9, 0x04, 0x01, 0x00, 0x00};
        out.put(CONTROL, sizeof CONTROL);
        out.put_byte(gif_index(pic->transparent, depth));
        out.put_byte(0);
    }
    out.put_byte(0x2C);
    out.put_le16(0);
    out.put_le16(0);
    out.put_le16(pic->width);
    out.put_le16(pic->height);
    out.put_byte(0);
    const int code_size = depth < 2 ? 2 : depth;
    out.put_byte(code_size);

    const int clear = 1 << code_size;
    CodeOutput c;
    c.out = &out;
    c.initial_width = c.width = code_size + 1;
    c.max_code = (1 << c.width) - 1;
    c.grows = pic->compression != 0;
    c.free_code = clear + 2;
    Pixels p{planes, line, pic->width, pic->height, depth};
    if (c.grows)
        encode_lzw(c, p, clear);
    else
        encode_plain(c, p, clear);
    c.finish();
    out.put_byte(0x00);
    out.put_byte(0x3B);
    if (out.failed)
        return nullptr;
    pic->data_size = out.length;
    unsigned char *result = out.data;
    out.data = nullptr;
    return result;
}

unsigned char *pic_gif_write_mem(const unsigned char *planes, uint64_t planes_length,
                                 PictureInfo *pic)
{
    return pic_gif_encode(planes, planes_length, pic);
}

int pic_gif_write_file(unsigned char **file, const unsigned char *planes, uint64_t planes_length,
                       PictureInfo *pic)
{
    *file = pic_gif_encode(planes, planes_length, pic);
    return *file != nullptr;
}
