// Helpers of the picture codec tests: fixtures, PNM pictures of other tools, and running them.
#pragma once

#include <cstdint>
#include <cctype>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "pictures/picture.h"
#include "support/external_tool.h"
#include "support/test_support.h"

using Bytes = std::vector<unsigned char>;

struct Freer {
    void operator()(unsigned char *p) const { free(p); }
};
// A buffer a codec allocated.
using Owned = std::unique_ptr<unsigned char, Freer>;

inline Bytes to_bytes(const std::string &s) { return Bytes(s.begin(), s.end()); }

// A record of this size and depth, its palette as pic_init leaves it.
inline PictureInfo sized_record(int planes, int width, int height)
{
    PictureInfo pic;
    pic_init(&pic);
    pic.planes = static_cast<int16_t>(planes);
    pic.width = static_cast<int16_t>(width);
    pic.height = static_cast<int16_t>(height);
    pic_calc_sizes(&pic);
    return pic;
}

// A record of this size and depth in the default palette.
inline PictureInfo palette_record(int planes, int width, int height)
{
    PictureInfo pic = sized_record(planes, width, height);
    pic_default_palette(pic.palette, planes);
    return pic;
}

// A record for writing a picture of this size and depth in the default palette.
inline PictureInfo picture_record(int width, int height, int planes, int compression)
{
    PictureInfo pic = palette_record(planes, width, height);
    pic.compression = static_cast<int16_t>(compression);
    return pic;
}

// Pixel values that vary without a pattern, so that packers meet many strings.
inline int varied(int x, int y, int planes)
{
    uint32_t h = uint32_t(x) * 2654435761u ^ uint32_t(y) * 40503u;
    h ^= h >> 13;
    return int(h % (1u << planes));
}

inline std::string fixture_path(const std::string &name)
{
    return std::string(LUMORA_SOURCE_DIR) + "/tests/pictures/fixtures/" + name;
}

inline std::string picture_fixture(const std::string &name) { return read_file(fixture_path(name)); }

inline Bytes read_bytes(const std::string &path) { return to_bytes(read_file(path)); }

inline Bytes fixture_bytes(const std::string &name) { return read_bytes(fixture_path(name)); }

inline uint32_t rgb_value(const unsigned char *c)
{
    return uint32_t{c[0]} << 16 | uint32_t{c[1]} << 8 | c[2];
}

// A netpbm picture as its samples: PBM (1 = black), PGM, PPM and PAM.
struct Pnm {
    char kind = 0;  // the digit after the P; 0 when there is none
    int width = 0;
    int height = 0;
    int depth = 0;  // samples per pixel
    int maxval = 1;
    bool bitmap = false;
    // Whether the header's numbers read and the raster holds at least the samples they name.
    bool complete = false;
    // PBM: one per pixel (a short raster reads as 0); others: every byte after the header.
    std::vector<int> samples;
    int at(int x, int y, int c) const { return samples[(static_cast<size_t>(y) * width + x) * depth + c]; }
    size_t needed() const { return static_cast<size_t>(width) * height * depth; }
};

inline Pnm parse_pnm(const std::string &text)
{
    Pnm p;
    if (text.size() < 2 || text[0] != 'P')
        return p;
    size_t pos = 2;
    auto token = [&]() {
        while (pos < text.size() && (isspace(static_cast<unsigned char>(text[pos])) || text[pos] == '#')) {
            if (text[pos] == '#')
                while (pos < text.size() && text[pos] != '\n')
                    ++pos;
            else
                ++pos;
        }
        size_t start = pos;
        while (pos < text.size() && !isspace(static_cast<unsigned char>(text[pos])))
            ++pos;
        return text.substr(start, pos - start);
    };
    bool numbers = true;
    auto number = [&](const std::string &t) {
        if (t.empty() || t.size() > 9 || t.find_first_not_of("0123456789") != std::string::npos) {
            numbers = false;
            return 0;
        }
        return std::stoi(t);
    };
    p.kind = text[1];
    if (p.kind == '7') {
        for (std::string t = token(); t != "ENDHDR" && !t.empty(); t = token()) {
            if (t == "WIDTH") p.width = number(token());
            else if (t == "HEIGHT") p.height = number(token());
            else if (t == "DEPTH") p.depth = number(token());
            else if (t == "MAXVAL") p.maxval = number(token());
            else if (t == "TUPLTYPE") token();
        }
    } else {
        p.width = number(token());
        p.height = number(token());
        p.depth = p.kind == '6' ? 3 : 1;
        if (p.kind != '4')
            p.maxval = number(token());
    }
    ++pos;  // the one white-space byte before the raster
    const auto *raster = reinterpret_cast<const unsigned char *>(text.data());
    if (p.kind == '4') {
        p.bitmap = true;
        const size_t row = (static_cast<size_t>(p.width) + 7) / 8;
        for (int y = 0; y < p.height; ++y)
            for (int x = 0; x < p.width; ++x) {
                const size_t at = pos + y * row + x / 8;
                p.samples.push_back(at < text.size() ? raster[at] >> (7 - x % 8) & 1 : 0);
            }
        p.complete = numbers && pos + row * p.height <= text.size();
    } else {
        for (size_t i = pos; i < text.size(); ++i)
            p.samples.push_back(raster[i]);
        p.complete = numbers && p.samples.size() >= p.needed();
    }
    return p;
}

struct RgbPicture {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> pixels;  // 0xRRGGBB, line after line
};

// A binary PBM, PGM or PPM (maxval 255) as 0xRRGGBB pixels; width 0 when unreadable.
inline RgbPicture rgb_picture(const Pnm &p)
{
    RgbPicture pic;
    if ((p.kind != '4' && p.kind != '5' && p.kind != '6') || (!p.bitmap && p.maxval != 255) ||
        !p.complete)
        return pic;
    pic.width = p.width;
    pic.height = p.height;
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x) {
            if (p.bitmap) {
                pic.pixels.push_back(p.at(x, y, 0) ? 0 : 0xFFFFFF);
            } else if (p.depth == 1) {
                const uint32_t g = p.at(x, y, 0);
                pic.pixels.push_back(g << 16 | g << 8 | g);
            } else {
                pic.pixels.push_back(uint32_t(p.at(x, y, 0)) << 16 | uint32_t(p.at(x, y, 1)) << 8 |
                                     uint32_t(p.at(x, y, 2)));
            }
        }
    return pic;
}

inline RgbPicture parse_rgb_pnm(const std::string &bytes) { return rgb_picture(parse_pnm(bytes)); }

inline bool tool_installed(const std::string &name) { return external_tool_installed(name.c_str()); }

// Runs "tool input > output" quietly in the test's folder; the output's bytes, "" on failure.
inline std::string run_tool(const std::string &tool, const std::string &input_bytes,
                            const std::string &suffix)
{
    std::string dir = test_temp_dir();
    std::string in = dir + "/in" + suffix;
    std::string out = dir + "/out";
    write_file(in, input_bytes);
    if (external_tool_run({tool, in}, out) != 0)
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

// Sets pixel x of an interleaved line of planes planes to value v (its bits were clear).
inline void set_interleaved_pixel(unsigned char *line, int x, int planes, int v)
{
    for (int k = 0; k < planes; ++k)
        if (v & (1 << k))
            line[(x / 16 * planes + k) * 2 + (x / 8 & 1)] |= static_cast<unsigned char>(0x80 >> (x & 7));
}

// The colour index of pixel (x, y) of interleaved planes laid out as pic says.
inline int plane_index(const Bytes &planes, const PictureInfo &pic, int x, int y)
{
    const size_t line = static_cast<size_t>(pic.line_bytes) * pic.planes;
    return interleaved_pixel(planes.data() + y * line, x, pic.planes);
}

// Interleaved planes of a width x height picture whose pixel values come from value(x, y).
template <typename F>
std::vector<unsigned char> make_interleaved(int width, int height, int planes, F value)
{
    size_t line = size_t((width + 15) / 16) * 2 * planes;
    std::vector<unsigned char> out(line * height, 0);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            set_interleaved_pixel(out.data() + y * line, x, planes, value(x, y));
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

// What a test keeps of a decode: whether it was detected and decoded, the record and the planes.
struct Decoded {
    int detected = 0;
    int ok = 0;
    PictureInfo pic;
    Bytes planes;
};

template <typename F> std::vector<uint32_t> interleaved_colours(const Decoded &d, F colour)
{
    return interleaved_colours(d.planes, d.pic.width, d.pic.height, d.pic.planes, colour);
}

// Runs a detector on a fresh record.
inline int detect_picture(PictureDetector detect, PictureInfo *pic, const unsigned char *data, size_t length)
{
    pic_init(pic);
    return detect(pic, data, static_cast<int64_t>(length));
}

inline int detect_picture(PictureDetector detect, PictureInfo *pic, const Bytes &file)
{
    return detect_picture(detect, pic, file.data(), file.size());
}

inline int detect_picture(PictureDetector detect, PictureInfo *pic, const std::string &text)
{
    return detect_picture(detect, pic, reinterpret_cast<const unsigned char *>(text.data()), text.size());
}

// The file a writer allocated, which must be there.
inline Bytes written_bytes(unsigned char *out, const PictureInfo &pic)
{
    EXPECT_NE(out, nullptr);
    return owned_bytes(out, pic.data_size);
}
