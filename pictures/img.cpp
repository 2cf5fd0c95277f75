#include "pictures/img.h"

#include <cstdlib>
#include <cstring>

namespace {

constexpr int HEADER_WORDS = 8;         // the plain header
constexpr int XIMG_WORDS = 11;          // the plain header, "XIMG" and the colour model
constexpr uint64_t MAX_HEADER_BYTES = 22 + 6 * 256;

uint16_t get16(const unsigned char *p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }

void put16(unsigned char *p, unsigned value)
{
    p[0] = static_cast<unsigned char>(value >> 8);
    p[1] = static_cast<unsigned char>(value);
}

bool is_planar(int planes) { return planes == 1 || planes == 2 || planes == 4 || planes == 8; }

bool dimension_ok(int value) { return value >= 1 && value <= PIC_MAX_DIMENSION; }

// The VDI intensity of each palette byte: steps of 4, with 20 steps of 3 spread over the range so
// that 255 lands on 1000 and every value converts back to its own byte.
struct VdiTable {
    uint16_t value[256];
};

VdiTable make_vdi_table()
{
    static const int short_steps[] = {11,  22,  33,  43,  54,  65,  77,  90,  103, 115,
                                      128, 141, 154, 166, 179, 192, 205, 217, 230, 243};
    VdiTable t{};
    size_t next_short = 0;
    for (int i = 1; i < 256; ++i) {
        int step = 4;
        if (next_short < sizeof short_steps / sizeof short_steps[0] &&
            short_steps[next_short] == i) {
            step = 3;
            ++next_short;
        }
        t.value[i] = static_cast<uint16_t>(t.value[i - 1] + step);
    }
    return t;
}

const VdiTable &vdi_table()
{
    static const VdiTable table = make_vdi_table();
    return table;
}

unsigned char byte_from_vdi(int16_t v)
{
    // Values outside the scale are clamped: a file may hold anything in these words.
    const int32_t clamped = v < 0 ? 0 : v > 1000 ? 1000 : v;
    return static_cast<unsigned char>(clamped * 25599 / 100000);
}

// The packed-data bound of one plane line of n bytes: each bit string costs two bytes beyond its
// contents except where a following run pays for them; one uncovered pair per 128 bytes is more
// than the 255-byte splits and the final flush can use.
size_t pack_bound(size_t n) { return n + 2 * ((n + 127) / 128); }

// The bytes of one scan line's packed data at worst (a replication record included, which
// never costs more than the rows it saves).
uint64_t row_bound(const PictureInfo *pic)
{
    const uint64_t b = (static_cast<uint64_t>(pic->width) + 7) / 8;
    return pack_bound(b) * static_cast<uint64_t>(pic->planes);
}

uint64_t header_bytes(int planes) { return planes == 1 || planes > 8 ? 16 : 22 + 6 * (1u << planes); }

bool writer_covers(const PictureInfo *pic)
{
    return is_planar(pic->planes) && dimension_ok(pic->width) && dimension_ok(pic->height);
}

// Where decoded bytes go: the interleaved layout seen one plane line at a time. Stores never
// reach limit; a byte beyond the plane line is dropped.
struct Output {
    unsigned char *dest;
    uint64_t limit;       // bytes the destination holds (at most the picture's plane_size)
    uint64_t g;           // next byte
    uint64_t column;      // bytes of the current plane line done
    uint64_t line_bytes;  // B: bytes of a plane line
    uint64_t skip;        // 2P - 2: from one word of a plane to its next
    unsigned char last_mask;
};

bool put_byte(Output &o, unsigned char b)
{
    if (o.column >= o.line_bytes)
        return true;  // a run past its plane line is cut there
    if (o.column + 1 == o.line_bytes)
        b &= o.last_mask;
    if (o.g >= o.limit)
        return false;
    o.dest[o.g] = b;
    if ((o.g & 1) == 0) {
        if (o.g + 1 >= o.limit)
            return false;
        o.dest[o.g + 1] = 0;  // the pad byte of a plane line of odd length
    }
    ++o.g;
    if ((o.g & 1) == 0)
        o.g += o.skip;
    ++o.column;
    return true;
}

// Stores count bytes of the pattern of k bytes; a run reaching past the plane line stores only
// what fits, so no run costs more than a line.
bool put_run(Output &o, const unsigned char *pattern, size_t k, uint64_t count)
{
    const uint64_t room = o.column < o.line_bytes ? o.line_bytes - o.column : 0;
    if (count > room)
        count = room;
    for (uint64_t i = 0; i < count; ++i)
        if (!put_byte(o, pattern[i % k]))
            return false;
    return true;
}

}  // namespace

int pic_palette_from_vdi(unsigned char palette[][3], const unsigned char *entries, size_t length,
                         int count, int stride)
{
    if (count > PIC_PALETTE_SIZE)
        count = PIC_PALETTE_SIZE;
    if (stride < 3)
        stride = 3;
    int read = 0;
    for (int i = 0; i < count; ++i) {
        const uint64_t at = static_cast<uint64_t>(i) * static_cast<uint64_t>(stride) * 2;
        if (at + 6 > length)
            break;
        for (int c = 0; c < 3; ++c)
            palette[i][c] = byte_from_vdi(static_cast<int16_t>(get16(entries + at + 2 * c)));
        ++read;
    }
    return read;
}

void pic_palette_to_vdi(unsigned char *out, const unsigned char palette[][3], int count)
{
    if (count > PIC_PALETTE_SIZE)
        count = PIC_PALETTE_SIZE;
    for (int i = 0; i < count; ++i)
        for (int c = 0; c < 3; ++c)
            put16(out + 6 * i + 2 * c, vdi_table().value[palette[i][c]]);
}

int pic_img_detect(PictureInfo *pic, const unsigned char *bytes, int64_t length)
{
    if (length <= 16 || get16(bytes) != 1)
        return 0;
    const uint64_t file_length = static_cast<uint64_t>(length);
    const uint16_t header_words = get16(bytes + 2);
    const uint64_t header_length = 2 * static_cast<uint64_t>(header_words);
    // The header must lie in the file: its colour table is read from there.
    if (header_words < HEADER_WORDS || header_length > file_length)
        return 0;
    const int planes = get16(bytes + 4);
    const int pattern_length = get16(bytes + 6);
    const int width = get16(bytes + 12);
    const int height = get16(bytes + 14);
    if (pattern_length != 1 && pattern_length != 2)
        return 0;
    if (!dimension_ok(width) || !dimension_ok(height))
        return 0;
    const bool planar = is_planar(planes);
    const bool odd_planes = planes == 3 || planes == 5 || planes == 6 || planes == 7;
    // True colour is not bit planes: recognised, so that no other reader takes the file, but
    // left to no decoder.
    const bool true_colour = planes == 24 || planes == 32;
    if (!planar && !odd_planes && !true_colour)
        return 0;

    pic->data_offset = static_cast<int64_t>(header_length);
    pic->planes = static_cast<int16_t>(planes);
    pic->pattern_length = static_cast<int16_t>(pattern_length);
    pic->pixel_width = static_cast<int16_t>(get16(bytes + 8));
    pic->pixel_height = static_cast<int16_t>(get16(bytes + 10));
    pic->width = static_cast<int16_t>(width);
    pic->height = static_cast<int16_t>(height);
    pic->compression = 1;
    pic_default_palette(pic->palette, planes);
    pic->format = PIC_FORMAT_IMG;

    if (header_words >= XIMG_WORDS && planes <= 8 && memcmp(bytes + 16, "XIMG", 4) == 0 &&
        get16(bytes + 20) == 0) {
        const uint64_t table = 2 * static_cast<uint64_t>(XIMG_WORDS);
        pic_palette_from_vdi(pic->palette, bytes + table, header_length - table, 1 << planes, 3);
    }

    if (planar) {
        pic->data_size = file_length - header_length;
    } else {
        pic->unsupported = 1;
        pic->data_size = 0;
    }
    pic_calc_sizes(pic);
    return 1;
}

int pic_img_decode(unsigned char *destination, uint64_t destination_size,
                   const unsigned char *data, uint64_t length, const PictureInfo *pic)
{
    const int planes = pic->planes;
    const int k = pic->pattern_length;
    if (!is_planar(planes) || !dimension_ok(pic->width) || !dimension_ok(pic->height) ||
        (k != 1 && k != 2))
        return 0;
    // The sizes come from the dimensions, not from the record's own size fields.
    const uint64_t p = static_cast<uint64_t>(planes);
    const uint64_t b = (static_cast<uint64_t>(pic->width) + 7) / 8;
    const uint64_t w2 = 2 * ((b + 1) / 2);
    const uint64_t plane_size = w2 * p * static_cast<uint64_t>(pic->height);
    if (destination_size < plane_size)
        return 0;

    Output o{};
    o.dest = destination;
    o.limit = plane_size;
    o.line_bytes = b;
    o.skip = 2 * p - 2;
    o.last_mask = pic->width % 8 == 0 ? 0xFF : static_cast<unsigned char>(0xFF00 >> (pic->width % 8));

    uint64_t pos = 0;
    uint64_t plane = 0;
    int lines_left = pic->height;
    int replication = 0;
    uint64_t replay = 0;
    bool replay_set = false;
    // Invariant: pos <= length; every operand read below checks its last byte against length.
    while (lines_left > 0) {
        if (pos >= length)
            return 0;
        const unsigned char op = data[pos];
        if (op == 0x00) {
            if (pos + 1 >= length)
                return 0;
            const unsigned char n = data[pos + 1];
            if (n != 0) {
                if (pos + 2 + static_cast<uint64_t>(k) > length)
                    return 0;
                if (!put_run(o, data + pos + 2, static_cast<size_t>(k), uint64_t{n} * k))
                    return 0;
                pos += 2 + static_cast<uint64_t>(k);
            } else {
                if (pos + 2 >= length)
                    return 0;
                if (data[pos + 2] == 0xFF) {
                    if (pos + 3 >= length)
                        return 0;
                    replication = data[pos + 3];
                    pos += 4;
                    replay = pos;
                    replay_set = true;
                } else {
                    pos += 2;  // two stray zero bytes; the next byte is an opcode again
                }
            }
        } else if (op == 0x80) {
            if (pos + 1 >= length)
                return 0;
            const uint64_t n = data[pos + 1];
            if (pos + 2 + n > length)
                return 0;
            for (uint64_t i = 0; i < n; ++i)
                if (!put_byte(o, data[pos + 2 + i]))
                    return 0;
            pos += 2 + n;
        } else {
            const unsigned char fill = op & 0x80 ? 0xFF : 0x00;
            if (!put_run(o, &fill, 1, op & 0x7F))
                return 0;
            pos += 1;
        }

        if (o.column < b)
            continue;
        // The plane line is complete: on to the next plane, or to the next scan line.
        if (o.g & 1) {
            if (o.g >= o.limit)
                return 0;
            destination[o.g] = 0;
            o.g += 2 * p - 1;
        }
        o.column = 0;
        if (plane + 1 < p) {
            o.g = o.g + 2 - w2 * p;
            ++plane;
            continue;
        }
        o.g = o.g + 2 - 2 * p;
        plane = 0;
        if (--lines_left == 0)
            return 1;
        if (replication > 0)
            --replication;
        if (replication > 0 && replay_set)
            pos = replay;
    }
    return 1;
}

size_t pic_img_pack_bound(size_t length) { return pack_bound(length); }

unsigned char *pic_img_pack_line(unsigned char *out, const unsigned char *line, size_t length)
{
    size_t literal_start = 0;
    size_t literal_length = 0;
    auto flush = [&]() {
        while (literal_length > 0) {
            const size_t n = literal_length > 255 ? 255 : literal_length;
            *out++ = 0x80;
            *out++ = static_cast<unsigned char>(n);
            memcpy(out, line + literal_start, n);
            out += n;
            literal_start += n;
            literal_length -= n;
        }
    };
    size_t p = 0;
    while (p < length) {
        // K: the stretch from p that repeats the two bytes at p and p + 1.
        size_t run = 1;
        if (p + 1 < length) {
            run = 2;
            while (p + run < length && line[p + run] == line[p + (run & 1)])
                ++run;
        }
        const unsigned char first = line[p];
        const bool solid = run >= 3 && first == line[p + 1] && (first == 0x00 || first == 0xFF);
        const size_t even = run & ~size_t{1};
        if (solid) {
            flush();
            for (size_t left = run; left > 0;) {
                const size_t n = left > 127 ? 127 : left;
                *out++ = static_cast<unsigned char>(first == 0xFF ? 0x80 | n : n);
                left -= n;
            }
            p += run;
        } else if (even >= 6) {
            flush();
            for (size_t repeats = even / 2; repeats > 0;) {
                const size_t n = repeats > 255 ? 255 : repeats;
                *out++ = 0x00;
                *out++ = static_cast<unsigned char>(n);
                *out++ = line[p];
                *out++ = line[p + 1];
                repeats -= n;
            }
            p += even;
        } else {
            if (literal_length == 0)
                literal_start = p;
            ++literal_length;
            ++p;
        }
    }
    flush();
    return out;
}

uint64_t pic_img_buffer_size(const PictureInfo *pic)
{
    if (!writer_covers(pic))
        return 0;
    return header_bytes(pic->planes) + row_bound(pic) * static_cast<uint64_t>(pic->height);
}

size_t pic_img_write_header(unsigned char **buffer, size_t capacity, PictureInfo *pic)
{
    if (!writer_covers(pic))
        return 0;
    const uint64_t h = header_bytes(pic->planes);
    if (*buffer == nullptr) {
        const uint64_t size = pic_img_buffer_size(pic);
        if (size > SIZE_MAX)
            return 0;
        *buffer = static_cast<unsigned char *>(malloc(static_cast<size_t>(size)));
        if (*buffer == nullptr)
            return 0;
        capacity = static_cast<size_t>(size);
    }
    if (capacity < h || h > MAX_HEADER_BYTES)
        return 0;
    unsigned char *out = *buffer;
    put16(out + 0, 1);
    put16(out + 2, static_cast<unsigned>(h / 2));
    put16(out + 4, static_cast<unsigned>(pic->planes));
    put16(out + 6, 2);
    put16(out + 8, static_cast<uint16_t>(pic->pixel_width));
    put16(out + 10, static_cast<uint16_t>(pic->pixel_height));
    put16(out + 12, static_cast<unsigned>(pic->width));
    put16(out + 14, static_cast<unsigned>(pic->height));
    if (pic->planes > 1) {
        memcpy(out + 16, "XIMG", 4);
        put16(out + 20, 0);
        pic_palette_to_vdi(out + 22, pic->palette, 1 << pic->planes);
    }
    pic->data_offset = static_cast<int64_t>(h);
    return static_cast<size_t>(h);
}

size_t pic_img_encode(unsigned char *buffer, size_t capacity, const unsigned char *planes,
                      uint64_t planes_size, PictureInfo *pic)
{
    if (!writer_covers(pic) || pic->data_offset < 0 ||
        static_cast<uint64_t>(pic->data_offset) > capacity)
        return 0;
    const uint64_t p = static_cast<uint64_t>(pic->planes);
    const uint64_t b = (static_cast<uint64_t>(pic->width) + 7) / 8;
    const uint64_t w2 = 2 * ((b + 1) / 2);
    const uint64_t row = w2 * p;
    const uint64_t rows = static_cast<uint64_t>(pic->height);
    if (planes_size < row * rows)
        return 0;
    unsigned char *line = static_cast<unsigned char *>(malloc(static_cast<size_t>(w2)));
    if (line == nullptr)
        return 0;
    unsigned char *const start = buffer + pic->data_offset;
    unsigned char *out = start;
    const unsigned char *const end = buffer + capacity;
    // A row packs into at most pic_img_buffer_size's share of it; a replication record (4 bytes)
    // covers at least two rows, whose shares hold it too.
    const uint64_t worst = pack_bound(static_cast<size_t>(b)) * p;
    bool ok = true;
    for (uint64_t y = 0; y < rows;) {
        const unsigned char *current = planes + y * row;
        uint64_t repeats = 1;
        while (repeats < 255 && y + repeats < rows &&
               memcmp(current, current + repeats * row, static_cast<size_t>(row)) == 0)
            ++repeats;
        if (static_cast<uint64_t>(end - out) < worst + (repeats > 1 ? 4 : 0)) {
            ok = false;
            break;
        }
        if (repeats > 1) {
            *out++ = 0x00;
            *out++ = 0x00;
            *out++ = 0xFF;
            *out++ = static_cast<unsigned char>(repeats);
        }
        for (uint64_t plane = 0; plane < p; ++plane) {
            const unsigned char *packed = current;
            if (p > 1) {
                for (uint64_t word = 0; word < w2 / 2; ++word) {
                    const unsigned char *from = current + (word * p + plane) * 2;
                    line[2 * word] = from[0];
                    line[2 * word + 1] = from[1];
                }
                packed = line;
            }
            out = pic_img_pack_line(out, packed, static_cast<size_t>(b));
        }
        y += repeats;
    }
    free(line);
    if (!ok)
        return 0;
    const size_t written = static_cast<size_t>(out - start);
    pic->data_size = static_cast<uint64_t>(pic->data_offset) + written;
    return written;
}
