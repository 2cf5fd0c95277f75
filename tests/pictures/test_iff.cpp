// IFF ILBM and ByteRun1: recognition, decoding, the writer, and both against the netpbm tools.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "pictures/byterun1.h"
#include "pictures/iff.h"
#include "pictures/picture_test_files.h"

namespace {

// Overwrites four bytes that must already exist, high byte first; it never grows the vector. The
// tests use it to spoil single size fields of finished files.
void put_be32(Bytes &b, size_t at, uint32_t v)
{
    b[at] = static_cast<unsigned char>(v >> 24);
    b[at + 1] = static_cast<unsigned char>(v >> 16);
    b[at + 2] = static_cast<unsigned char>(v >> 8);
    b[at + 3] = static_cast<unsigned char>(v);
}

// The id must have four characters; its terminating NUL is not copied. The size field holds the
// bare data length, and the zero that pads odd data is not counted: an ANNO of 3 bytes stores size
// 3 but takes 8 + 3 + 1 = 12 bytes.
void append_chunk(Bytes &b, const char *id, const Bytes &data)
{
    b.insert(b.end(), id, id + 4);
    size_t at = b.size();
    b.resize(b.size() + 4);
    put_be32(b, at, static_cast<uint32_t>(data.size()));
    b.insert(b.end(), data.begin(), data.end());
    if (data.size() & 1)
        b.push_back(0);
}

// A FORM ILBM of the given chunks after a BMHD, the FORM size fixed up.
Bytes ilbm(int width, int height, int planes, int masking, int compression,
           const std::vector<std::pair<const char *, Bytes>> &chunks)
{
    Bytes f = {'F', 'O', 'R', 'M', 0, 0, 0, 0, 'I', 'L', 'B', 'M'};
    // These are the 20 bytes of a BMHD: width and height as 16 bits each, four zero bytes for the
    // position, then planes, masking and compression. With 12 bytes of FORM and 8 of chunk header
    // before it, its data starts at offset 20 of the file, and the next chunk at 40.
    Bytes bmhd = {static_cast<unsigned char>(width >> 8), static_cast<unsigned char>(width),
                  static_cast<unsigned char>(height >> 8), static_cast<unsigned char>(height),
                  0, 0, 0, 0, static_cast<unsigned char>(planes), static_cast<unsigned char>(masking),
                  static_cast<unsigned char>(compression), 0, 0, 0, 10, 11, 0, 0, 0, 0};
    append_chunk(f, "BMHD", bmhd);
    for (const auto &c : chunks)
        append_chunk(f, c.first, c.second);
    // The FORM size leaves out its own id and size field, hence the 8. It can only be set once the
    // chunks are in place.
    put_be32(f, 4, static_cast<uint32_t>(f.size() - 8));
    return f;
}

Decoded decode(const Bytes &file)
{
    Decoded d;
    // Detection has to come first: it fills in plane_size, data_offset and data_size, which the
    // decode below uses to size its output and to find the BODY.
    d.detected = detect_picture(pic_iff_detect, &d.pic, file);
    if (!d.detected)
        return d;
    d.planes.assign(d.pic.plane_size, 0);
    d.ok = pic_iff_decode(d.planes.data(), d.planes.size(), file.data() + d.pic.data_offset,
                          d.pic.data_size, &d.pic);
    return d;
}

std::vector<uint32_t> colours_of(const Decoded &d)
{
    return interleaved_colours(d, [&](int v) { return rgb_value(d.pic.palette[v]); });
}

Bytes write_iff(const Bytes &planes, PictureInfo &pic)
{
    unsigned char *out = pic_iff_write_mem(planes.data(), planes.size(), &pic);
    return written_bytes(out, pic);
}


Bytes pack(const Bytes &row)
{
    // The packed length is not known beforehand, so the buffer takes the worst case and is cut to
    // what the packer reports.
    Bytes out(pic_byterun1_worst(row.size()));
    size_t n = pic_byterun1_pack(out.data(), out.size(), row.data(), row.size());
    out.resize(n);
    return out;
}

}  // namespace

TEST(ByteRun1, PacksRunsOfThreeAndSplitsLongStretches)
{
    struct Case {
        const char *what;
        Bytes row;
        Bytes packed;
    };
    Bytes literal130(130);
    for (size_t i = 0; i < literal130.size(); ++i)
        literal130[i] = static_cast<unsigned char>(i);
    // A count byte n up to 127 announces n + 1 literal bytes, so 127 covers the most one stretch
    // can hold, 128. The remaining two bytes follow under a count of 1.
    Bytes literal_packed = {127};
    literal_packed.insert(literal_packed.end(), literal130.begin(), literal130.begin() + 128);
    literal_packed.insert(literal_packed.end(), {1, 128, 129});
    // A count byte above 128 repeats the next byte 257 minus count times: 0xFD is 4 times and 0x81
    // the longest run, 128. So 200 zeros split into 128 and 72, the latter being 257 - 0xB9. For
    // 129 equal bytes the one left over becomes a literal.
    const std::vector<Case> cases = {
        {"run inside", {1, 2, 2, 2, 2, 3}, {0x00, 0x01, 0xFD, 0x02, 0x00, 0x03}},
        {"200 zeros", Bytes(200, 0), {0x81, 0x00, 0xB9, 0x00}},
        {"pairs stay literal", {5, 5, 6, 6}, {0x03, 5, 5, 6, 6}},
        {"run of three at the end", {9, 4, 4, 4}, {0x00, 9, 0xFE, 4}},
        {"129 equal bytes", Bytes(129, 7), {0x81, 7, 0x00, 7}},
        {"130 different bytes", literal130, literal_packed},
        {"empty", {}, {}},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(pack(c.row), c.packed) << c.what;
        Bytes back(c.row.size(), 0xEE);
        // The result is the number of source bytes consumed, not of bytes produced, so a caller
        // can go on to the next row from there. An empty row consumes 0.
        EXPECT_EQ(pic_byterun1_unpack(back.data(), back.size(), c.packed.data(), c.packed.size()),
                  int64_t(c.packed.size())) << c.what;
        EXPECT_EQ(back, c.row) << c.what;
    }
}

TEST(ByteRun1, UnpackSkipsNoOpsCutsAtTheRowAndRefusesShortSources)
{
    struct Case {
        const char *what;
        Bytes source;
        size_t row;
        int64_t used;
        Bytes result;
    };
    // Cutting at the row's end still consumes the whole packet: 0xFB stands for 6 copies, of which
    // 4 fit, and the stretch of 4 literals uses all 5 bytes though only 2 are stored. The byte
    // 0x80 does nothing and is skipped. A source that gives out before the row is full yields -1.
    const std::vector<Case> cases = {
        {"no-op consumes one byte", {0x80, 0x01, 7, 8}, 2, 4, {7, 8}},
        {"run cut at the row's end", {0xFB, 3}, 4, 2, {3, 3, 3, 3}},
        {"stretch cut at the row's end", {0x03, 1, 2, 3, 4}, 2, 5, {1, 2}},
        {"stretch short of its bytes", {0x03, 1, 2}, 2, -1, {}},
        {"run without its byte", {0xFE}, 3, -1, {}},
        {"source ends before the row", {0x00, 1}, 2, -1, {}},
    };
    for (const Case &c : cases) {
        Bytes row(c.row, 0);
        EXPECT_EQ(pic_byterun1_unpack(row.data(), row.size(), c.source.data(), c.source.size()), c.used)
            << c.what;
        // After a failure the row's content is left open, so only successful cases compare it.
        if (c.used >= 0) {
            EXPECT_EQ(row, c.result) << c.what;
        }
    }
}

TEST(Iff, FixturesDecodeToThePixelsOfIlbmtoppm)
{
    struct Case {
        const char *name;
        int planes;
        int compression;
    };
    const std::vector<Case> cases = {
        {"planes1_packed", 1, 1}, {"planes1_plain", 1, 0}, {"planes4_packed", 4, 1},
        {"planes4_plain", 4, 0},  {"planes8_packed", 8, 1}, {"planes8_plain", 8, 0},
        {"runs", 4, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Decoded d = decode(to_bytes(picture_fixture(std::string("iff/") + c.name + ".iff")));
        ASSERT_EQ(d.detected, 1);
        EXPECT_EQ(d.pic.format, PIC_FORMAT_IFF);
        EXPECT_EQ(d.pic.planes, c.planes);
        EXPECT_EQ(d.pic.compression, c.compression);
        EXPECT_EQ(d.pic.unsupported, 0);
        ASSERT_EQ(d.ok, 1);
        RgbPicture expected = parse_rgb_pnm(picture_fixture(std::string("iff/") + c.name + ".pnm"));
        EXPECT_EQ(d.pic.width, expected.width);
        EXPECT_EQ(d.pic.height, expected.height);
        // The reference holds RGB pixels, so palette indexes are turned into colours first; this
        // checks the bit order of the planes and the palette in one go.
        EXPECT_EQ(colours_of(d), expected.pixels);
    }
}

TEST(Iff, RecognitionChecksEveryChunkAgainstTheFile)
{
    const Bytes body(4 * 2, 0);  // 24 x 2, 1 plane: RowBytes 4
    // The offsets used below follow from this layout: FORM header 0 to 11, BMHD 12 to 39, BODY
    // header 40 to 47, its data 48 to 55.
    const Bytes good = ilbm(24, 2, 1, 0, 0, {{"BODY", body}});
    struct Case {
        const char *what;
        Bytes file;
        int recognised;
    };
    Bytes form_short = good;
    // The right value is the file size minus 8, here 48; 47 must be refused even though the chunks
    // themselves are intact.
    put_be32(form_short, 4, uint32_t(good.size() - 9));
    Bytes body_past_end = good;
    // This is offset 56 - 8 - 4 = 44, the size field of the BODY. It now claims 9 bytes where 8
    // are left.
    put_be32(body_past_end, good.size() - body.size() - 4, uint32_t(body.size() + 1));
    Bytes wrapping = ilbm(24, 2, 1, 0, 0, {{"ANNO", {1, 2}}, {"BODY", body}});
    // Offset 44 is the size field of the ANNO chunk. Adding its 8 header bytes to 0xFFFFFFF8 gives
    // 0 in 32 bits, so a walk in 32-bit arithmetic would stay on the same chunk for ever.
    put_be32(wrapping, 44, 0xFFFFFFF8u);
    Bytes short_bmhd = good;
    // Offset 16 is the BMHD's size field, behind 12 bytes of FORM header and the id.
    put_be32(short_bmhd, 16, 19);
    // The odd chunk shows that the walk has to step over the pad byte: ANNO data of 3 bytes starts
    // at 48, and the BODY header stands at 52, not 51. The file cut at 40 ends right behind the
    // BMHD while its FORM size still claims 48.
    const std::vector<Case> cases = {
        {"good", good, 1},
        {"FORM size one short", form_short, 0},
        {"BODY past the file", body_past_end, 0},
        {"chunk size that would wrap", wrapping, 0},
        {"BMHD under 20 bytes", short_bmhd, 0},
        {"width 0", ilbm(0, 2, 1, 0, 0, {{"BODY", body}}), 0},
        {"height over 32767", ilbm(24, 40000, 1, 0, 0, {{"BODY", body}}), 0},
        {"0 planes", ilbm(24, 2, 0, 0, 0, {{"BODY", body}}), 0},
        {"no BODY", ilbm(24, 2, 1, 0, 0, {{"ANNO", {1, 2, 3}}}), 0},
        {"odd chunk before BODY", ilbm(24, 2, 1, 0, 0, {{"ANNO", {1, 2, 3}}, {"BODY", body}}), 1},
        {"cut before BODY", Bytes(good.begin(), good.begin() + 40), 0},
    };
    for (const Case &c : cases) {
        PictureInfo pic;
        pic_init(&pic);
        EXPECT_EQ(pic_iff_detect(&pic, c.file.data(), int64_t(c.file.size())), c.recognised) << c.what;
    }
}

TEST(Iff, PaletteComesFromACmapRightAfterBmhdOverTheDefaults)
{
    const Bytes body(2 * 4 * 1, 0);
    const Bytes four_colours = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    struct Case {
        const char *what;
        Bytes file;
        int planes;
        std::vector<std::pair<int, uint32_t>> entries;
    };
    Bytes big_cmap(3 * 256);
    // Entry n becomes the grey n, n, n, so entry 200 is 0xC8C8C8.
    for (size_t i = 0; i < big_cmap.size(); ++i)
        big_cmap[i] = static_cast<unsigned char>(i / 3);
    // A CMAP shorter than the palette replaces only the entries it holds: four colours set 0 to 3,
    // while 4 and 15 keep their defaults, blue and black. A CMAP behind a CAMG chunk is not used
    // at all, so entries 0 and 1 remain the default white and red. An empty file marks the case
    // whose bytes are put together inside the loop.
    const std::vector<Case> cases = {
        {"4 colours on 4 planes", ilbm(16, 1, 4, 0, 0, {{"CMAP", four_colours}, {"BODY", body}}), 4,
         {{0, 0x010203}, {3, 0x0A0B0C}, {4, 0x0000FF}, {15, 0x000000}}},
        {"CMAP after another chunk", ilbm(16, 1, 4, 0, 0, {{"CAMG", {0, 0, 0, 0}}, {"CMAP", four_colours}, {"BODY", body}}), 4,
         {{0, 0xFFFFFF}, {1, 0xFF0000}}},
        {"no CMAP", ilbm(16, 1, 4, 0, 0, {{"BODY", body}}), 4, {{0, 0xFFFFFF}, {15, 0x000000}}},
        {"256 colours on 8 planes", ilbm(16, 1, 8, 0, 0, {{"CMAP", big_cmap}, {"BODY", Bytes(16, 0)}}), 8,
         {{17, 0x111111}, {200, 0xC8C8C8}, {255, 0xFFFFFF}}},
        {"CMAP cut by the file's end", Bytes(), 4, {{0, 0x010203}, {1, 0xFF0000}}},
    };
    for (const Case &c : cases) {
        Bytes file = c.file;
        if (file.empty()) {
            // A CMAP chunk that claims 48 bytes of which the file holds 4 (and no BODY, so the
            // walk ends there): not recognised, and nothing read past the end.
            file = ilbm(16, 1, 4, 0, 0, {});
            const char head[] = "CMAP";
            // Only the four letters are inserted; the array also holds a terminating NUL, which
            // would shift the size field.
            file.insert(file.end(), head, head + 4);
            file.insert(file.end(), {0, 0, 0, 48, 1, 2, 3, 4});
            // The FORM size is brought up to date again, so that it cannot be the reason for the
            // refusal.
            put_be32(file, 4, uint32_t(file.size() - 8));
            PictureInfo pic;
            pic_init(&pic);
            EXPECT_EQ(pic_iff_detect(&pic, file.data(), int64_t(file.size())), 0) << c.what;
            continue;
        }
        PictureInfo pic;
        pic_init(&pic);
        ASSERT_EQ(pic_iff_detect(&pic, file.data(), int64_t(file.size())), 1) << c.what;
        EXPECT_EQ(pic.planes, c.planes) << c.what;
        for (auto [i, colour] : c.entries)
            EXPECT_EQ(rgb_value(pic.palette[i]), colour) << c.what << " entry " << i;
    }
}

TEST(Iff, EveryPlaneDecodesAndAMaskRowIsSkipped)
{
    // 20 x 2 pixels (RowBytes 4) of 5 planes, and the same with a mask row of 0xFF per line.
    const int planes = 5;
    // Values run up to 31, so the fifth plane has bits set too and a decoder that drops it fails.
    Bytes expected = make_interleaved(20, 2, planes, [](int x, int y) { return (x * 3 + y) % 32; });
    Bytes body, masked;
    size_t line = 4 * planes;
    for (int y = 0; y < 2; ++y) {
        // In memory the planes alternate word by word, whereas a BODY stores the full row of one
        // plane before the next. The loops therefore take plane k outside and word j inside. For y
        // 1, k 2, j 1 the word is at 20 + (5 + 2) * 2 = 34.
        for (int k = 0; k < planes; ++k)
            for (int j = 0; j < 2; ++j) {
                const unsigned char *word = expected.data() + y * line + (j * planes + k) * 2;
                body.insert(body.end(), word, word + 2);
                masked.insert(masked.end(), word, word + 2);
            }
        // The mask row follows the five plane rows of its line and has their length. Its 0xFF
        // bytes would spoil the next line if the decoder took them for plane data.
        masked.insert(masked.end(), {0xFF, 0xFF, 0xFF, 0xFF});
    }
    // Only masking 1 puts an extra row into the BODY. Masking 2 names a transparent colour, so its
    // BODY is the same as the plain one, and all three files have to decode to the same planes.
    for (const auto &[what, file] : {std::pair{"plain", ilbm(20, 2, planes, 0, 0, {{"BODY", body}})},
                                     std::pair{"masked", ilbm(20, 2, planes, 1, 0, {{"BODY", masked}})},
                                     std::pair{"transparent colour, no mask row", ilbm(20, 2, planes, 2, 0, {{"BODY", body}})}}) {
        Decoded d = decode(file);
        ASSERT_EQ(d.detected, 1) << what;
        EXPECT_EQ(d.pic.planes, planes) << what;
        ASSERT_EQ(d.ok, 1) << what;
        EXPECT_EQ(d.planes, expected) << what;
    }
}

TEST(Iff, ABodyThatEndsEarlyIsRefused)
{
    for (const char *name : {"iff/planes4_packed.iff", "iff/planes8_plain.iff", "iff/runs.iff"}) {
        Decoded whole = decode(to_bytes(picture_fixture(name)));
        ASSERT_EQ(whole.ok, 1) << name;
        const Bytes file = to_bytes(picture_fixture(name));
        const unsigned char *body = file.data() + whole.pic.data_offset;
        // Every shorter BODY fails: the decoder reads only the length it is given.
        for (uint64_t n = 0; n < whole.pic.data_size; ++n) {
            // The copy holds just n bytes, so a read beyond n leaves the vector instead of quietly
            // finding the rest of the BODY.
            Bytes cut(body, body + n);
            Bytes out(whole.pic.plane_size);
            // The record still carries the full data_size, which makes sure the length argument is
            // the one that counts.
            EXPECT_EQ(pic_iff_decode(out.data(), out.size(), cut.data(), n, &whole.pic), 0)
                << name << " with " << n << " bytes";
        }
        // A destination one byte short is refused although the BODY is complete.
        Bytes small(whole.pic.plane_size - 1);
        EXPECT_EQ(pic_iff_decode(small.data(), small.size(), body, whole.pic.data_size, &whole.pic), 0);
    }
}

TEST(Iff, UnknownDepthsAndPackingsAreRecognisedButNotDecoded)
{
    for (auto [planes, compression] : {std::pair{24, 0}, std::pair{4, 2}}) {
        // The BODY has 48 bytes, enough for one row of 24 planes at 2 bytes each, so a lack of
        // data cannot be what stops the decoder.
        Decoded d = decode(ilbm(16, 1, planes, 0, compression, {{"BODY", Bytes(2 * 24, 0)}}));
        EXPECT_EQ(d.detected, 1);
        EXPECT_EQ(d.pic.unsupported, 1);
        EXPECT_EQ(d.ok, 0);
    }
}

TEST(Iff, HeaderOfFourPlanes)
{
    PictureInfo pic = picture_record(24, 3, 4, 1);
    pic.data_size = 7;  // odd: the FORM counts the pad byte
    Bytes header(200, 0xEE);
    // The 104 bytes are 12 for the FORM, 28 for the BMHD, 56 for a CMAP of 16 colours and 8 for
    // the BODY's own header. The position of the data, checked next, is the same number.
    ASSERT_EQ(pic_iff_write_header(header.data(), header.size(), &pic), 104);
    EXPECT_EQ(pic.data_offset, 104);
    EXPECT_EQ(Bytes(header.begin(), header.begin() + 8), (Bytes{'F', 'O', 'R', 'M', 0, 0, 0, 104 + 7 + 1 - 8}));
    // Unlike the helper ilbm, the writer repeats the picture's width and height in the last four
    // bytes, the page size.
    EXPECT_EQ(Bytes(header.begin() + 20, header.begin() + 40),
              (Bytes{0, 24, 0, 3, 0, 0, 0, 0, 4, 0, 1, 0, 0, 0, 10, 11, 0, 24, 0, 3}));
    EXPECT_EQ(Bytes(header.begin() + 40, header.begin() + 48), (Bytes{'C', 'M', 'A', 'P', 0, 0, 0, 48}));
    // The BODY states its bare length of 7 while the FORM above counts 8. The 0xEE behind it shows
    // that nothing is written past the header.
    EXPECT_EQ(Bytes(header.begin() + 96, header.begin() + 105), (Bytes{'B', 'O', 'D', 'Y', 0, 0, 0, 7, 0xEE}));
    EXPECT_EQ(pic_iff_write_header(header.data(), 103, &pic), 0) << "a buffer too small";
    pic.planes = 9;
    EXPECT_EQ(pic_iff_write_header(header.data(), header.size(), &pic), 0);
}

TEST(Iff, WrittenPicturesReadBackByDepthAndPacking)
{
    for (int planes = 1; planes <= 8; ++planes)
        for (int compression : {0, 1})
            for (int width : {1, 24, 37}) {
                SCOPED_TRACE(testing::Message() << planes << " planes, packing " << compression << ", width " << width);
                PictureInfo pic = picture_record(width, 5, planes, compression);
                // Halving x gives neighbouring pixels equal values in pairs.
                Bytes in = make_interleaved(width, 5, planes, [&](int x, int y) { return varied(x / 2, y, planes); });
                Bytes file = write_iff(in, pic);
                // Packed rows can add up to an odd BODY, and the pad byte has to even out the
                // file.
                EXPECT_EQ(file.size() % 2, 0u);
                Decoded d = decode(file);
                ASSERT_EQ(d.detected, 1);
                EXPECT_EQ(d.pic.planes, planes);
                ASSERT_EQ(d.ok, 1);
                // Whole planes are compared, so the unused bits at the end of a row count as well.
                EXPECT_EQ(d.planes, in);
                if (compression == 0) {
                    // Unpacked rows are rounded up to whole words: 37 pixels take 3 words or 6
                    // bytes, which at 8 planes and 5 lines makes 240. A packed size depends on the
                    // content and is not fixed here.
                    EXPECT_EQ(d.pic.data_size, uint64_t((width + 15) / 16 * 2 * planes * 5));
                }
            }
}

TEST(Iff, PackedBodyOfTheWidestEightPlanePictureFits)
{
    // Nothing packs: every row is literal stretches, one count byte per 128 bytes, which is
    // more than 255 bytes per line at 8 planes and this width.
    PictureInfo pic = picture_record(PIC_MAX_DIMENSION, 1, 8, 1);
    Bytes in(pic.plane_size);
    for (size_t i = 0; i < in.size(); ++i)
        in[i] = static_cast<unsigned char>(i * 37 + (i >> 3));  // no three equal bytes in a row
    Owned body(pic_iff_encode(in.data(), in.size(), &pic));
    ASSERT_NE(body, nullptr);
    // Each of the 8 plane rows has 4096 bytes, that is 32 stretches of 128 with a count byte
    // apiece: 4128 per row and 33024 in all.
    EXPECT_EQ(pic.data_size, 8u * (4096 + 32));
    Bytes out(pic.plane_size);
    // The encoder has stored the BODY's length in pic, so the same record can go straight to the
    // decoder without a file around it.
    EXPECT_EQ(pic_iff_decode(out.data(), out.size(), body.get(), pic.data_size, &pic), 1);
    EXPECT_EQ(out, in);
}

TEST(Iff, WriterRefusesWhatItDoesNotCover)
{
    PictureInfo pic = picture_record(16, 2, 4, 1);
    Bytes in(pic.plane_size, 0);
    // One byte less than plane_size is enough for a refusal; the source must cover the whole
    // picture.
    EXPECT_EQ(pic_iff_encode(in.data(), in.size() - 1, &pic), nullptr);
    pic.planes = 16;
    EXPECT_EQ(pic_iff_encode(in.data(), in.size(), &pic), nullptr);
    EXPECT_EQ(pic_iff_write_mem(in.data(), in.size(), &pic), nullptr);
}

TEST(Iff, OurFilesReadBackByIlbmtoppm)
{
    if (!tool_installed("ilbmtoppm"))
        GTEST_SKIP() << "netpbm not installed";
    // Widths such as 21, 33 and 37 are no multiples of 16, so the rows carry padding that the
    // other reader has to skip in the same way.
    struct Case {
        int planes, compression, width, height;
    };
    // The 1 x 1 packed picture has an odd BODY (3 bytes), which ilbmtoppm takes only padded.
    const std::vector<Case> cases = {
        {1, 1, 1, 1}, {1, 0, 21, 5}, {1, 1, 21, 5}, {4, 0, 37, 9}, {4, 1, 37, 9},
        {8, 0, 33, 7}, {8, 1, 33, 7}, {8, 1, 200, 30},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.planes << " planes, packing " << c.compression << ", "
                                        << c.width << "x" << c.height);
        PictureInfo pic = picture_record(c.width, c.height, c.planes, c.compression);
        // One function supplies both the planes and, further down, the expected colours, so the
        // two cannot drift apart.
        auto value = [&](int x, int y) { return varied(x / 2, y, c.planes); };
        Bytes in = make_interleaved(c.width, c.height, c.planes, value);
        Owned body(pic_iff_encode(in.data(), in.size(), &pic));
        ASSERT_NE(body, nullptr);
        // Kept aside because write_iff hands the same record to the writer, which may change it.
        uint64_t body_length = pic.data_size;
        Bytes file = write_iff(in, pic);
        // Guards the purpose of the 1 x 1 case: its row of 2 bytes packs to a count byte and 2
        // literals. Were the length even, the padding would go untested.
        if (c.width == 1) {
            EXPECT_EQ(body_length % 2, 1u);
        }
        RgbPicture out = parse_rgb_pnm(run_tool("ilbmtoppm", std::string(file.begin(), file.end()), ".iff"));
        ASSERT_EQ(out.width, c.width);
        ASSERT_EQ(out.height, c.height);
        std::vector<uint32_t> expected;
        // Rows outside and columns inside, the order in which the PNM lists its pixels; the
        // colours come from the palette the file was written with.
        for (int y = 0; y < c.height; ++y)
            for (int x = 0; x < c.width; ++x)
                expected.push_back(rgb_value(pic.palette[value(x, y)]));
        EXPECT_EQ(out.pixels, expected);
    }
}
