// The PNG recogniser: netpbm's files of every colour type, and chunk walks over damaged files.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "pictures/png.h"
#include "pictures/picture_test_files.h"

namespace {

Bytes fixture(const std::string &name) { return fixture_bytes("png/" + name); }

std::vector<int> rgb(const PictureInfo &pic, int entry)
{
    return {pic.palette[entry][0], pic.palette[entry][1], pic.palette[entry][2]};
}

void put_be32(Bytes &b, uint32_t v)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        b.push_back(static_cast<unsigned char>(v >> shift));
}

// One chunk; its length field is the data's unless claimed says otherwise. The CRC is not
// checked by the recogniser, so it is left zero.
void chunk(Bytes &png, const char *type, const Bytes &data, int64_t claimed = -1)
{
    const int64_t length = claimed < 0 ? static_cast<int64_t>(data.size()) : claimed;
    put_be32(png, static_cast<uint32_t>(length));
    png.insert(png.end(), type, type + 4);
    png.insert(png.end(), data.begin(), data.end());
    put_be32(png, 0);
}

Bytes ihdr(uint32_t width, uint32_t height, unsigned depth, unsigned colour_type,
           unsigned compression = 0)
{
    Bytes d;
    put_be32(d, width);
    put_be32(d, height);
    d.push_back(static_cast<unsigned char>(depth));
    d.push_back(static_cast<unsigned char>(colour_type));
    d.push_back(static_cast<unsigned char>(compression));
    d.push_back(0);
    d.push_back(0);
    return d;
}

Bytes signature() { return {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A}; }

// A signature, IHDR and the chunks after it, then IEND.
Bytes png_with(const Bytes &header, const std::vector<std::pair<const char *, Bytes>> &more = {})
{
    Bytes png = signature();
    chunk(png, "IHDR", header);
    for (const auto &[type, data] : more)
        chunk(png, type, data);
    chunk(png, "IEND", {});
    return png;
}

Bytes colours(int n)
{
    Bytes d;
    for (int i = 0; i < n; ++i) {
        d.push_back(static_cast<unsigned char>(i));
        d.push_back(static_cast<unsigned char>(100 + i));
        d.push_back(static_cast<unsigned char>(200 - i));
    }
    return d;
}

// 1 and the record, or 0 with the check that a refusal leaves the record as pic_init made it.
int detect(const Bytes &bytes, PictureInfo *pic)
{
    pic_init(pic);
    PictureInfo fresh;
    pic_init(&fresh);
    const int r = pic_png_detect(pic, bytes.data(), static_cast<int64_t>(bytes.size()));
    if (r == 0) {
        EXPECT_EQ(memcmp(pic, &fresh, sizeof fresh), 0) << "a refusal changed the record";
    }
    return r;
}

}  // namespace

// pnmtopng's files of each colour type and depth: the planes follow from both, and the
// depths above 8 are refused.
TEST(PngDetect, NetpbmFiles)
{
    struct Case {
        const char *file;
        int planes;  // 0: refused
        int width, height;
    };
    const std::vector<Case> cases = {
        {"grey1.png", 1, 8, 2},       {"grey2.png", 2, 3, 2},      {"grey4.png", 4, 3, 2},
        {"grey8.png", 8, 20, 2},      {"grey16.png", 0, 0, 0},     {"rgb8.png", 32, 3, 2},
        {"rgb16.png", 0, 0, 0},       {"palette1.png", 1, 3, 2},   {"palette4.png", 4, 4, 2},
        {"palette8.png", 8, 20, 1},   {"greyalpha8.png", 16, 3, 2}, {"rgbalpha8.png", 32, 3, 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        const Bytes b = fixture(c.file);
        PictureInfo pic;
        const int r = detect(b, &pic);
        if (c.planes == 0) {
            EXPECT_EQ(r, 0);
            continue;
        }
        ASSERT_EQ(r, 1);
        EXPECT_EQ(pic.format, PIC_FORMAT_PNG);
        EXPECT_EQ(pic.planes, c.planes);
        EXPECT_EQ(pic.width, c.width);
        EXPECT_EQ(pic.height, c.height);
        EXPECT_EQ(pic.line_bytes, (c.width + 15) / 16 * 2);
        EXPECT_EQ(pic.plane_size, static_cast<uint64_t>(c.height) * pic.line_bytes * c.planes);
        EXPECT_EQ(pic.compression, 1);
        EXPECT_EQ(pic.data_offset, 0);
        EXPECT_EQ(pic.data_size, b.size());
    }
}

TEST(PngDetect, NetpbmPalettes)
{
    struct Case {
        const char *file;
        int entry;
        std::vector<int> colour;
    };
    const std::vector<Case> cases = {
        {"palette1.png", 0, {0, 0, 255}},    {"palette1.png", 1, {255, 0, 0}},
        {"palette1.png", 2, {0, 0, 0}},  // past the file's colours: as pic_init left it
        {"palette4.png", 3, {109, 182, 36}}, {"palette4.png", 6, {255, 255, 255}},
        {"palette8.png", 0, {144, 111, 224}}, {"palette8.png", 19, {48, 207, 160}},
        {"grey8.png", 0, {255, 255, 255}},   {"rgb8.png", 1, {0, 0, 0}},
    };
    for (const Case &c : cases) {
        PictureInfo pic;
        ASSERT_EQ(detect(fixture(c.file), &pic), 1) << c.file;
        EXPECT_EQ(rgb(pic, c.entry), c.colour) << c.file << " entry " << c.entry;
    }
}

// A palette of more colours than the depth can index is refused: netpbm's 20 colours at depth 8
// claimed as depth 4, its 7 colours claimed as depth 2.
TEST(PngDetect, TooManyPaletteColours)
{
    struct Case {
        const char *file;
        unsigned depth;
        int recognised;
    };
    const std::vector<Case> cases = {
        {"palette8.png", 4, 0}, {"palette8.png", 8, 1}, {"palette4.png", 2, 0},
        {"palette4.png", 4, 1}, {"palette1.png", 1, 1},
    };
    for (const Case &c : cases) {
        Bytes b = fixture(c.file);
        b[24] = static_cast<unsigned char>(c.depth);  // IHDR's bit depth
        PictureInfo pic;
        EXPECT_EQ(detect(b, &pic), c.recognised) << c.file << " at depth " << c.depth;
    }
}

TEST(PngDetect, HeaderFields)
{
    struct Case {
        const char *what;
        Bytes png;
        int planes;  // 0: refused
    };
    const std::vector<Case> cases = {
        {"grey 8", png_with(ihdr(5, 7, 8, 0)), 8},
        {"largest", png_with(ihdr(32767, 32767, 1, 0)), 1},
        {"width 0", png_with(ihdr(0, 7, 8, 0)), 0},
        {"height 0", png_with(ihdr(5, 0, 8, 0)), 0},
        {"width 32768", png_with(ihdr(32768, 7, 8, 0)), 0},
        {"height 65536 + 5 (low bits look fine)", png_with(ihdr(5, 65541, 8, 0)), 0},
        {"width 2^32 - 1", png_with(ihdr(0xFFFFFFFF, 7, 8, 0)), 0},
        {"grey depth 3", png_with(ihdr(5, 7, 3, 0)), 0},
        {"grey depth 0", png_with(ihdr(5, 7, 0, 0)), 0},
        {"RGB depth 4", png_with(ihdr(5, 7, 4, 2)), 0},
        {"grey + alpha depth 4", png_with(ihdr(5, 7, 4, 4)), 0},
        {"RGB + alpha depth 16", png_with(ihdr(5, 7, 16, 6)), 0},
        {"colour type 1", png_with(ihdr(5, 7, 8, 1)), 0},
        {"colour type 5", png_with(ihdr(5, 7, 8, 5)), 0},
        {"colour type 7", png_with(ihdr(5, 7, 8, 7)), 0},
        {"compression 1", png_with(ihdr(5, 7, 8, 0, 1)), 0},
        {"palette, no PLTE", png_with(ihdr(5, 7, 4, 3)), 0},
        {"palette after other chunks", png_with(ihdr(5, 7, 4, 3), {{"gAMA", Bytes(4, 1)},
                                                                    {"PLTE", colours(16)}}), 4},
        {"palette of 256 at depth 8", png_with(ihdr(5, 7, 8, 3), {{"PLTE", colours(256)}}), 8},
        {"palette of 3 at depth 1", png_with(ihdr(5, 7, 1, 3), {{"PLTE", colours(3)}}), 0},
        {"empty PLTE", png_with(ihdr(5, 7, 4, 3), {{"PLTE", {}}}), 0},
        {"partial colour", png_with(ihdr(5, 7, 4, 3), {{"PLTE", Bytes(7, 1)}}), 0},
    };
    for (const Case &c : cases) {
        PictureInfo pic;
        const int r = detect(c.png, &pic);
        EXPECT_EQ(r, c.planes != 0) << c.what;
        if (r) {
            EXPECT_EQ(pic.planes, c.planes) << c.what;
        }
    }
}

// Chunk lengths come from the file: a length that reaches past the end, however large, ends the
// walk unrecognised, and never wraps the walk around to an earlier place.
TEST(PngDetect, ChunkWalkStaysInside)
{
    const Bytes header = ihdr(5, 7, 4, 3);
    struct Case {
        const char *what;
        Bytes png;
    };
    std::vector<Case> cases;
    for (uint32_t claimed : {0xFFFFFFFFu, 0xFFFFFFF4u, 0x80000000u, 0x7FFFFFFFu, 100u, 5u}) {
        // A chunk between IHDR and PLTE whose length overshoots: PLTE follows its real data, so
        // only a walk that ignored the claimed length would find it.
        Bytes png = signature();
        chunk(png, "IHDR", header);
        chunk(png, "tEXt", Bytes(1, 'x'), claimed);
        chunk(png, "PLTE", colours(4));
        cases.push_back({"overlong skipped chunk", png});
    }
    {
        Bytes png = signature();
        chunk(png, "IHDR", header, 0xFFFFFFFF);
        cases.push_back({"overlong IHDR", png});
    }
    {
        Bytes png = png_with(ihdr(5, 7, 4, 3), {{"PLTE", colours(4)}});
        png.resize(8 + 25 + 8 + 12 - 1);  // PLTE's data ends one byte early
        cases.push_back({"cut inside PLTE", png});
    }
    {
        Bytes png = png_with(ihdr(5, 7, 8, 0));
        png.resize(8 + 8 + 13 + 3);  // IHDR's CRC cut short
        cases.push_back({"cut inside IHDR's CRC", png});
    }
    {
        Bytes png = signature();
        chunk(png, "IHDR", Bytes(header.begin(), header.begin() + 12));
        png.resize(png.size() + 16, 0);
        cases.push_back({"IHDR of 12 bytes", png});
    }
    {
        Bytes png = png_with(ihdr(5, 7, 8, 0));
        png[0] = 0x88;
        cases.push_back({"other signature", png});
    }
    {
        Bytes png = png_with(ihdr(5, 7, 8, 0));
        png.resize(23);
        cases.push_back({"23 bytes", png});
    }
    {
        Bytes png = signature();
        chunk(png, "PLTE", colours(4));
        chunk(png, "IEND", {});
        cases.push_back({"no IHDR", png});
    }
    for (const Case &c : cases) {
        PictureInfo pic;
        EXPECT_EQ(detect(c.png, &pic), 0) << c.what;
    }

    // The same overshooting length exactly filling the rest of the file is a proper chunk.
    Bytes png = signature();
    chunk(png, "IHDR", header);
    chunk(png, "tEXt", Bytes(1, 'x'));
    chunk(png, "PLTE", colours(4));
    PictureInfo pic;
    EXPECT_EQ(detect(png, &pic), 1);
}

// pnmtopng at test time, when netpbm is installed: sizes at the edges of what a record holds.
TEST(PngDetect, NetpbmSizes)
{
    if (!external_tool_installed("pnmtopng"))
        GTEST_SKIP() << "pnmtopng is not installed (Debian: netpbm)";
    struct Case {
        int width, height;
        int recognised;
    };
    const std::vector<Case> cases = {{1, 1, 1}, {32767, 1, 1}, {1, 32767, 1}, {333, 17, 1},
                                     {32768, 1, 0}, {1, 32768, 0}};
    const std::string dir = test_temp_dir();
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        // A raw PBM of that size, all white.
        std::string pbm = "P4\n" + std::to_string(c.width) + " " + std::to_string(c.height) + "\n";
        pbm.append(static_cast<size_t>((c.width + 7) / 8) * static_cast<size_t>(c.height), '\0');
        write_file(dir + "/in.pbm", pbm);
        ASSERT_EQ(external_tool_run({"pnmtopng", dir + "/in.pbm"}, dir + "/out.png"), 0);
        const std::string out = read_file(dir + "/out.png");
        PictureInfo pic;
        ASSERT_EQ(detect(Bytes(out.begin(), out.end()), &pic), c.recognised);
        if (c.recognised) {
            EXPECT_EQ(pic.width, c.width);
            EXPECT_EQ(pic.height, c.height);
            EXPECT_EQ(pic.planes, 1);
        }
    }
}
