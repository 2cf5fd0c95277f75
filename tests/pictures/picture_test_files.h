// Helpers of the picture codec tests: fixtures, PNM pictures of other tools, and running them.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "pictures/picture.h"
#include "support/test_support.h"

using Bytes = std::vector<unsigned char>;

struct Freer {
    void operator()(unsigned char *p) const { free(p); }
};
// A buffer a codec allocated.
using Owned = std::unique_ptr<unsigned char, Freer>;

inline Bytes to_bytes(const std::string &s) { return Bytes(s.begin(), s.end()); }

// A record for writing a picture of this size and depth in the default palette.
inline PictureInfo picture_record(int width, int height, int planes, int compression)
{
    PictureInfo pic;
    pic_init(&pic);
    pic.planes = static_cast<int16_t>(planes);
    pic.width = static_cast<int16_t>(width);
    pic.height = static_cast<int16_t>(height);
    pic.compression = static_cast<int16_t>(compression);
    pic_calc_sizes(&pic);
    pic_default_palette(pic.palette, planes);
    return pic;
}

// Pixel values that vary without a pattern, so that packers meet many strings.
inline int varied(int x, int y, int planes)
{
    uint32_t h = uint32_t(x) * 2654435761u ^ uint32_t(y) * 40503u;
    h ^= h >> 13;
    return int(h % (1u << planes));
}

struct RgbPicture {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> pixels;  // 0xRRGGBB, line after line
};

inline std::string picture_fixture(const std::string &name)
{
    return read_file(std::string(LUMORA_SOURCE_DIR) + "/tests/pictures/fixtures/" + name);
}

inline uint32_t rgb_value(const unsigned char *c)
{
    return uint32_t{c[0]} << 16 | uint32_t{c[1]} << 8 | c[2];
}

// A binary PBM, PGM or PPM (maxval 255) as the netpbm tools write them; width 0 when unreadable.
inline RgbPicture parse_pnm(const std::string &bytes)
{
    RgbPicture pic;
    size_t pos = 2;
    auto number = [&]() {
        while (pos < bytes.size() && (isspace(static_cast<unsigned char>(bytes[pos])) || bytes[pos] == '#')) {
            if (bytes[pos] == '#')
                while (pos < bytes.size() && bytes[pos] != '\n')
                    ++pos;
            else
                ++pos;
        }
        int v = 0;
        while (pos < bytes.size() && isdigit(static_cast<unsigned char>(bytes[pos])))
            v = v * 10 + (bytes[pos++] - '0');
        return v;
    };
    if (bytes.size() < 3 || bytes[0] != 'P')
        return pic;
    char kind = bytes[1];
    int w = number();
    int h = number();
    if (kind != '4' && number() != 255)
        return pic;
    ++pos;  // the one white space before the raster
    const unsigned char *raster = reinterpret_cast<const unsigned char *>(bytes.data()) + pos;
    size_t left = bytes.size() - pos;
    size_t need = kind == '4' ? size_t((w + 7) / 8) * h : size_t(w) * h * (kind == '6' ? 3 : 1);
    if (left < need || (kind != '4' && kind != '5' && kind != '6'))
        return pic;
    pic.width = w;
    pic.height = h;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            if (kind == '4') {
                bool black = raster[size_t(y) * ((w + 7) / 8) + x / 8] & (0x80 >> (x & 7));
                pic.pixels.push_back(black ? 0 : 0xFFFFFF);
            } else if (kind == '5') {
                uint32_t g = raster[size_t(y) * w + x];
                pic.pixels.push_back(g << 16 | g << 8 | g);
            } else {
                pic.pixels.push_back(rgb_value(raster + (size_t(y) * w + x) * 3));
            }
        }
    return pic;
}

inline bool tool_installed(const std::string &name)
{
    return std::system(("command -v " + name + " >/dev/null 2>&1").c_str()) == 0;
}

// Runs "tool input > output" quietly in the test's folder; the output's bytes, "" on failure.
inline std::string run_tool(const std::string &tool, const std::string &input_bytes,
                            const std::string &suffix)
{
    std::string dir = test_temp_dir();
    std::string in = dir + "/in" + suffix;
    std::string out = dir + "/out";
    write_file(in, input_bytes);
    if (std::system((tool + " " + in + " > " + out + " 2>/dev/null").c_str()) != 0)
        return "";
    return read_file(out);
}

// Value of pixel x in an interleaved line of planes planes.
inline int interleaved_pixel(const unsigned char *line, int x, int planes)
{
    int v = 0;
    for (int k = 0; k < planes; ++k)
        if (line[(x / 16 * planes + k) * 2 + (x / 8 & 1)] & (0x80 >> (x & 7)))
            v |= 1 << k;
    return v;
}

// Interleaved planes of a width x height picture whose pixel values come from value(x, y).
template <typename F>
std::vector<unsigned char> make_interleaved(int width, int height, int planes, F value)
{
    size_t line = size_t((width + 15) / 16) * 2 * planes;
    std::vector<unsigned char> out(line * height, 0);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            int v = value(x, y);
            for (int k = 0; k < planes; ++k)
                if (v & (1 << k))
                    out[y * line + (x / 16 * planes + k) * 2 + (x / 8 & 1)] |= 0x80 >> (x & 7);
        }
    return out;
}

// The colours of interleaved planes, line after line, colour(value) naming a plane value's.
template <typename F>
std::vector<uint32_t> interleaved_colours(const Bytes &planes, int width, int height, int depth,
                                          F colour)
{
    std::vector<uint32_t> c;
    size_t line = size_t((width + 15) / 16) * 2 * depth;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            c.push_back(colour(interleaved_pixel(planes.data() + y * line, x, depth)));
    return c;
}

// The bytes of a buffer a codec allocated (freed here); empty for NULL.
inline Bytes owned_bytes(unsigned char *buffer, uint64_t length)
{
    Owned owned(buffer);
    return buffer ? Bytes(buffer, buffer + length) : Bytes();
}
