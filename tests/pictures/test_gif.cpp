// GIF: recognition, the first-image reader, the LZW writer, and both against the netpbm tools.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "pictures/gif.h"
#include "pictures/picture_test_files.h"

namespace {



// The colour a decoded plane value shows: one plane is white or black.
uint32_t shown(const PictureInfo &pic, int value)
{
    // With one plane the palette is not consulted: a set bit shows as black and a clear bit as
    // white. Deeper pictures look the value up in the record's palette.
    if (pic.planes == 1)
        return value ? 0 : 0xFFFFFF;
    return rgb_value(pic.palette[value]);
}

// Passes a null output pointer with size 0, so the decoder has to supply the buffer, which is
// copied into d.planes and then freed here. A refused file must leave the pointer null; ok then
// tells the caller not to use the planes.
Decoded decode(const Bytes &file)
{
    Decoded d;
    pic_init(&d.pic);
    unsigned char *out = nullptr;
    d.ok = pic_gif_decode_mem(&out, 0, file.data(), static_cast<int64_t>(file.size()), &d.pic);
    if (d.ok)
        d.planes.assign(out, out + d.pic.plane_size);
    else
        EXPECT_EQ(out, nullptr);
    free(out);
    return d;
}

// Turns plane values into RGB, so that a decoded picture can be compared with the pixels of a PNM
// whatever its depth or palette order.
std::vector<uint32_t> colours_of(const Decoded &d)
{
    return interleaved_colours(d, [&](int v) { return shown(d.pic, v); });
}

// pic is passed on by non-const reference because the writer stores the file's length in its
// data_size, which callers read afterwards.
Bytes encode(const Bytes &planes, PictureInfo &pic)
{
    unsigned char *out = pic_gif_encode(planes.data(), planes.size(), &pic);
    return written_bytes(out, pic);
}


// The codes of a GIF's first image, read at the widths a decoder uses.
std::vector<int> read_codes(const Bytes &file, size_t data_start, int code_size, std::vector<int> *widths)
{
    // data_start must be the offset of the first sub-block's length byte, just after the LZW code
    // size. The sub-blocks are joined first because a code may straddle two of them.
    Bytes data;
    size_t pos = data_start;
    // Each sub-block is a length byte n followed by n data bytes; a length of 0 ends the chain.
    while (pos < file.size() && file[pos] != 0) {
        size_t n = file[pos];
        data.insert(data.end(), file.begin() + pos + 1, file.begin() + pos + 1 + n);
        pos += n + 1;
    }
    std::vector<int> codes;
    // With code size 2, clear is 4, the end code is 5, the first free table entry is 6 and codes
    // start 3 bits wide.
    int clear = 1 << code_size, width = code_size + 1, next = clear + 2;
    bool first = true;
    size_t bit = 0;
    // Stops when fewer bits than one whole code remain, so zero padding in the last byte can't run
    // past the data.
    while (bit + width <= data.size() * 8) {
        // GIF packs codes from the low bit of each byte upwards, so the first bit read is the
        // code's lowest.
        int code = 0;
        for (int i = 0; i < width; ++i, ++bit)
            if (data[bit / 8] & (1 << (bit % 8)))
                code |= 1 << i;
        codes.push_back(code);
        if (widths)
            widths->push_back(width);
        // A clear empties the table: the next code is read at the starting width again. The clear
        // itself is already in the result, as is the end code below.
        if (code == clear) {
            width = code_size + 1;
            next = clear + 2;
            first = true;
            continue;
        }
        if (code == clear + 1)
            break;
        // The first code after a clear adds no table entry, and later ones add one each until
        // 4096. With code size 2, next goes from 6 to 7 at the second code and to 8 at the third,
        // so the fourth is read with 4 bits. Width stops at 12, the GIF limit.
        if (!first && next < 4096 && ++next == 1 << width && width < 12)
            ++width;
        first = false;
    }
    return codes;
}

}  // namespace

TEST(Gif, FixturesDecodeToThePixelsOfGiftopnm)
{
    // The expected values per fixture; transparent is a plane value, with -1 for none.
    struct Case {
        const char *name;
        int planes;
        int transparent;
    };
    const std::vector<Case> cases = {
        {"mono", 1, -1}, {"colors16", 4, -1}, {"colors40", 8, -1},
        {"interlaced", 4, -1}, {"transparent", 4, 6},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Bytes file = to_bytes(picture_fixture(std::string("gif/") + c.name + ".gif"));
        RgbPicture expected = parse_rgb_pnm(picture_fixture(std::string("gif/") + c.name + ".pnm"));
        PictureInfo detected;
        pic_init(&detected);
        // Detection alone must already report the depth and the transparent colour, before any
        // pixels are decoded.
        ASSERT_EQ(pic_gif_detect(&detected, file.data(), int64_t(file.size())), 1);
        EXPECT_EQ(detected.format, PIC_FORMAT_GIF);
        EXPECT_EQ(detected.width, expected.width);
        EXPECT_EQ(detected.planes, c.planes);
        EXPECT_EQ(detected.transparent, c.transparent);
        Decoded d = decode(file);
        ASSERT_EQ(d.ok, 1);
        EXPECT_EQ(d.pic.width, expected.width);
        EXPECT_EQ(d.pic.height, expected.height);
        EXPECT_EQ(d.pic.planes, c.planes);
        EXPECT_EQ(d.pic.transparent, c.transparent);
        EXPECT_EQ(colours_of(d), expected.pixels);
    }
}

TEST(Gif, DecodesIntoTheCallersBufferOnlyWhenItIsLargeEnough)
{
    Bytes file = to_bytes(picture_fixture("gif/colors16.gif"));
    Decoded reference = decode(file);
    ASSERT_EQ(reference.ok, 1);
    PictureInfo pic;
    pic_init(&pic);
    // The 0xAA filling makes a byte that the decoder fails to write show up in the final
    // comparison, unless its right value is 0xAA too.
    Bytes buffer(reference.planes.size(), 0xAA);
    unsigned char *out = buffer.data();
    // One byte too few must be refused. The same record and buffer then serve for the second call,
    // which succeeds with exactly the needed size.
    EXPECT_EQ(pic_gif_decode_mem(&out, buffer.size() - 1, file.data(), int64_t(file.size()), &pic), 0);
    EXPECT_EQ(pic.format, 0) << "a failed decode leaves the record";
    EXPECT_EQ(pic_gif_decode_mem(&out, buffer.size(), file.data(), int64_t(file.size()), &pic), 1);
    // The pointer must be unchanged: the decoder used the caller's memory and did not replace it
    // with its own.
    EXPECT_EQ(out, buffer.data());
    EXPECT_EQ(buffer, reference.planes);
}

TEST(Gif, OnlyTheTwoKnownSignaturesAreRead)
{
    const Bytes good = to_bytes(picture_fixture("gif/mono.gif"));
    // Only the six signature bytes differ between the files, so a refusal can come from nothing
    // else. The near misses vary one digit, the last letter or the case.
    for (const char *sig : {"GIF87a", "GIF89a", "GIF88a", "GIF87b", "GIF89A", "gif89a"}) {
        Bytes file = good;
        memcpy(file.data(), sig, 6);
        bool known = !strcmp(sig, "GIF87a") || !strcmp(sig, "GIF89a");
        PictureInfo pic;
        pic_init(&pic);
        EXPECT_EQ(pic_gif_detect(&pic, file.data(), int64_t(file.size())), known) << sig;
        EXPECT_EQ(decode(file).ok, known) << sig;
    }
}

TEST(Gif, ATruncatedFileIsRefusedUnlessOnlyItsEndCodeIsLost)
{
    for (const char *name : {"gif/colors40.gif", "gif/interlaced.gif", "gif/transparent.gif"}) {
        Bytes file = to_bytes(picture_fixture(name));
        Decoded whole = decode(file);
        ASSERT_EQ(whole.ok, 1);
        // Tries each prefix from the empty file up to the file without its last four bytes. A
        // prefix may be accepted or refused, but an accepted one must give the complete picture.
        for (size_t cut = 0; cut + 3 < file.size(); ++cut) {
            Bytes part(file.begin(), file.begin() + cut);
            Decoded d = decode(part);
            if (d.ok) {
                EXPECT_EQ(d.planes, whole.planes) << name << " cut at " << cut;
            }
        }
        // These files' last two data bytes hold more than the end code: without them the last
        // pixels are missing.
        size_t last_data = file.size() - 3;
        Bytes part(file.begin(), file.begin() + last_data - 1);
        EXPECT_EQ(decode(part).ok, 0) << name;
    }
}

TEST(Gif, ALocalTableOfMoreColoursThanTheScreensGivesThePlanesItNeeds)
{
    // An 8-plane picture written by us, rewritten with a 16-colour global table and its
    // 256-colour table as the image's local one: index 200 must keep all eight bits.
    PictureInfo pic = picture_record(19, 3, 8, 1);
    // The value 200 doesn't fit in four bits, so planes chosen from the 16-colour global table
    // would lose part of it.
    Bytes planes = make_interleaved(19, 3, 8, [](int x, int) { return x < 10 ? 200 : 7; });
    Bytes file = encode(planes, pic);
    ASSERT_FALSE(file.empty());
    // The signature and screen descriptor take 13 bytes and 256 colours of 3 bytes take 768. The
    // image descriptor follows directly, as this picture has no graphic control block.
    const size_t table = 13, table_length = 768, descriptor = table + table_length;
    Bytes local;
    local.insert(local.end(), file.begin(), file.begin() + table);
    // The low three bits of the flags give the table size as 2 << n: here n is 3, hence 16
    // entries, and the 48 bytes copied next.
    local[10] = 0xB3;  // a 16-entry global table
    local.insert(local.end(), file.begin() + table, file.begin() + table + 48);
    // The image descriptor is 10 bytes long and its last byte holds the flags. In 0x87 the top bit
    // announces a local table and the low bits, 7, give 2 << 7 = 256 entries.
    local.insert(local.end(), file.begin() + descriptor, file.begin() + descriptor + 10);
    local.back() = 0x87;  // a local table of 256 entries
    local.insert(local.end(), file.begin() + table, file.begin() + table + table_length);
    // What remains starts with the LZW code size, which must come after the local table.
    local.insert(local.end(), file.begin() + descriptor + 10, file.end());
    PictureInfo detected;
    pic_init(&detected);
    ASSERT_EQ(pic_gif_detect(&detected, local.data(), int64_t(local.size())), 1);
    // Detection reports the depth of the screen's table, while the decode below reports the depth
    // of the table the image really uses.
    EXPECT_EQ(detected.planes, 4);
    Decoded d = decode(local);
    ASSERT_EQ(d.ok, 1);
    EXPECT_EQ(d.pic.planes, 8);
    EXPECT_EQ(d.planes, planes);
}

TEST(Gif, IrregularFilesAreRefused)
{
    // A 2 x 1 picture of one colour table of 2 entries: header, table, descriptor, code size 2,
    // then one data sub-block of 3-bit codes.
    auto gif = [](std::vector<int> codes, int code_size = 2, int entries_bits = 0) {
        // Width and height are stored low byte first; the 0x80 flag announces the global table.
        Bytes f = {'G', 'I', 'F', '8', '7', 'a', 2, 0, 1, 0, static_cast<unsigned char>(0x80 | entries_bits), 0, 0};
        for (int i = 0; i < (2 << entries_bits); ++i)
            f.insert(f.end(), {static_cast<unsigned char>(i * 255), static_cast<unsigned char>(i * 255), static_cast<unsigned char>(i * 255)});
        f.insert(f.end(), {',', 0, 0, 0, 0, 2, 0, 1, 0, 0, static_cast<unsigned char>(code_size)});
        // Packs codes low bit first at a fixed width of code_size + 1, which holds only for lists
        // too short to widen. Codes 4, 0, 1, 5 at 3 bits make 0xA44, so the bytes are 0x44 and
        // 0x0A.
        Bytes data;
        uint32_t bits = 0;
        int count = 0;
        for (int c : codes) {
            bits |= uint32_t(c) << count;
            count += code_size + 1;
            while (count >= 8) {
                data.push_back(static_cast<unsigned char>(bits));
                bits >>= 8;
                count -= 8;
            }
        }
        if (count)
            data.push_back(static_cast<unsigned char>(bits));
        // A single length byte covers all the data, so a list of codes must pack into at most 255
        // bytes.
        f.push_back(static_cast<unsigned char>(data.size()));
        f.insert(f.end(), data.begin(), data.end());
        f.insert(f.end(), {0, ';'});
        return f;
    };
    struct Case {
        const char *what;
        Bytes file;
        int ok;
    };
    Bytes no_image = {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0x80, 0, 0, 0, 0, 0, 255, 255, 255, ';'};
    Bytes zero_width = gif({4, 0, 1, 5});
    // Offset 6 is the low byte of the screen width and offset 7 is already 0. The image descriptor
    // keeps its width of 2.
    zero_width[6] = 0;
    Bytes too_high = gif({4, 0, 1, 5});
    too_high[8] = 0xA0;  // 36000 lines
    too_high[9] = 0x8C;
    Bytes short_control = gif({4, 0, 1, 5});
    // Offset 19 lies just behind the 13 header bytes and the 6-byte table. The block is well
    // formed except for its length of 3, where a graphic control block has 4.
    short_control.insert(short_control.begin() + 19, {0x21, 0xF9, 3, 1, 0, 0, 0});
    // The picture has two pixels, and at code size 2 the clear code is 4 and the end code 5. Index
    // 3 is therefore a valid LZW code but lies outside the 2-entry table, and 7 is refused because
    // the next free entry after the first pixel is 6.
    const std::vector<Case> cases = {
        {"plain", gif({4, 0, 1, 5}), 1},
        {"clear codes between", gif({4, 4, 0, 4, 1, 5}), 1},
        {"index beyond the table", gif({4, 0, 3, 5}), 0},
        {"code beyond the next free one", gif({4, 0, 7, 5}), 0},
        {"end code inside the raster", gif({4, 0, 5}), 0},
        {"data end inside the raster", gif({4, 0}), 0},
        {"code size 12", gif({4, 0, 1, 5}, 12), 0},
        {"code size 0", gif({4, 0, 1, 5}, 0), 0},
        {"trailer before an image", no_image, 0},
        {"screen width 0", zero_width, 0},
        {"screen height over 32767", too_high, 0},
        {"graphic control block of 3 bytes", short_control, 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(decode(c.file).ok, c.ok) << c.what;
}

TEST(Gif, PixelsOutsideTheScreenAreDropped)
{
    PictureInfo pic = picture_record(20, 4, 4, 1);
    Bytes planes = make_interleaved(20, 4, 4, [](int x, int y) { return (x + y) % 16; });
    Bytes file = encode(planes, pic);
    // Only the low bytes of the screen size need changing, as 20 and 4 leave the high bytes 0. The
    // image descriptor still says 20 x 4, so the decoder must step over the surplus pixels to keep
    // the lines aligned.
    file[6] = 6;  // the screen keeps 6 of the image's 20 columns and 2 of its 4 lines
    file[8] = 2;
    Decoded d = decode(file);
    ASSERT_EQ(d.ok, 1);
    ASSERT_EQ(d.pic.width, 6);
    ASSERT_EQ(d.pic.height, 2);
    EXPECT_EQ(d.planes, make_interleaved(6, 2, 4, [](int x, int y) { return (x + y) % 16; }));
}

TEST(Gif, WriterHeadersByDepthAndTransparency)
{
    // 4 planes whose top-left pixel is red: no transparent colour.
    PictureInfo four = picture_record(5, 2, 4, 1);
    Bytes planes4 = make_interleaved(5, 2, 4, [](int x, int) { return x == 0 ? 1 : 0; });
    four.transparent = pic_gif_find_transparent(&four, planes4.data(), planes4.size());
    EXPECT_EQ(four.transparent, -1);
    Bytes gif4 = encode(planes4, four);
    // 72 is 13 header bytes, 48 of table, 10 of descriptor and the code size, so the offsets read
    // below exist.
    ASSERT_GT(gif4.size(), 72u);
    EXPECT_EQ(std::string(gif4.begin(), gif4.begin() + 6), "GIF87a");
    EXPECT_EQ(gif4[10], 0xB3);
    EXPECT_EQ(gif4[13 + 48], 0x2C);
    EXPECT_EQ(gif4[13 + 48 + 10], 4) << "LZW minimum code size";

    // 1 plane in white and black: white (plane value 0) is transparent, written as index 1.
    PictureInfo one = picture_record(9, 2, 1, 1);
    Bytes planes1 = make_interleaved(9, 2, 1, [](int x, int) { return x & 1; });
    one.transparent = pic_gif_find_transparent(&one, planes1.data(), planes1.size());
    EXPECT_EQ(one.transparent, 0);
    Bytes gif1 = encode(planes1, one);
    // Graphic control blocks belong to GIF89a, so a transparent colour changes the signature too.
    EXPECT_EQ(std::string(gif1.begin(), gif1.begin() + 6), "GIF89a");
    EXPECT_EQ(Bytes(gif1.begin() + 13, gif1.begin() + 19), (Bytes{0, 0, 0, 255, 255, 255}));
    // The block reads: introducer, label, length 4, flags with the transparency bit, two bytes of
    // delay, the transparent index 1 and the terminator.
    EXPECT_EQ(Bytes(gif1.begin() + 19, gif1.begin() + 27), (Bytes{0x21, 0xF9, 4, 1, 0, 0, 1, 0}));
    // The 8-byte control block after the 6-byte table moves the image descriptor to 27, and the
    // code size follows its 10 bytes.
    EXPECT_EQ(gif1[27 + 10], 2) << "the code size is at least 2";

    // 8 planes with a white top-left pixel (value 0): GIF index W(0) = 1 is transparent.
    PictureInfo eight = picture_record(3, 1, 8, 1);
    Bytes planes8 = make_interleaved(3, 1, 8, [](int x, int) { return x * 40; });
    eight.transparent = pic_gif_find_transparent(&eight, planes8.data(), planes8.size());
    EXPECT_EQ(eight.transparent, 0);
    Bytes gif8 = encode(planes8, eight);
    size_t control = 13 + 768;
    EXPECT_EQ(Bytes(gif8.begin() + control, gif8.begin() + control + 8), (Bytes{0x21, 0xF9, 4, 1, 0, 0, 1, 0}));
    EXPECT_EQ(Bytes(gif8.begin() + 13, gif8.begin() + 19), (Bytes{0, 0, 0, 255, 255, 255}))
        << "entry 0 is palette entry R(0) = 255, entry 1 palette entry R(1) = 0";
    // The writer reorders 8-plane values into GIF indexes, so reading back must undo this for both
    // the pixels and the transparent value.
    Decoded d = decode(gif8);
    ASSERT_EQ(d.ok, 1);
    EXPECT_EQ(d.pic.transparent, 0);
    EXPECT_EQ(d.planes, planes8);
}

TEST(Gif, UncompressedCodesClearBeforeTheyWouldWiden)
{
    PictureInfo pic = picture_record(7, 1, 1, 0);
    Bytes planes = make_interleaved(7, 1, 1, [](int x, int) { return x & 1; });
    Bytes file = encode(planes, pic);
    std::vector<int> widths;
    // The offset skips the header, the 2-entry table, the image descriptor and the code size byte
    // to reach the first sub-block.
    std::vector<int> codes = read_codes(file, 13 + 6 + 10 + 1, 2, &widths);
    // White (clear bit) is GIF index 1, black 0.
    EXPECT_EQ(codes, (std::vector<int>{4, 1, 0, 4, 1, 0, 4, 1, 0, 4, 1, 5}));
    // At code size 2 a third pixel code after a clear would widen the codes to 4 bits. Clearing
    // after two pixels keeps them all at 3, at the cost of one clear per pair.
    for (int w : widths)
        EXPECT_EQ(w, 3);
}

TEST(Gif, AFullTableIsClearedAndTheCodesNarrowAgain)
{
    PictureInfo pic = picture_record(160, 120, 8, 1);
    // 19200 varied pixels are enough to fill the 4096-entry table at least once, which the count
    // of clears below confirms.
    Bytes planes = make_interleaved(160, 120, 8, [](int x, int y) { return varied(x, y, 8); });
    Bytes file = encode(planes, pic);
    std::vector<int> widths;
    std::vector<int> codes = read_codes(file, 13 + 768 + 10 + 1, 8, &widths);
    size_t clears = 0;
    // Starts at 1 to skip the opening clear and stops one short of the end so that widths[i + 1]
    // exists.
    for (size_t i = 1; i + 1 < codes.size(); ++i)
        if (codes[i] == 256) {
            ++clears;
            EXPECT_EQ(widths[i], 12) << "a clear in the middle comes when the table is full";
            EXPECT_EQ(widths[i + 1], 9);
        }
    // Without this check the test would pass even if no clear occurred in the middle and the loop
    // compared nothing.
    EXPECT_GT(clears, 0u);
    Decoded d = decode(file);
    ASSERT_EQ(d.ok, 1);
    EXPECT_EQ(d.planes, planes);
}

TEST(Gif, WrittenPicturesReadBackByDepthAndPacking)
{
    struct Size {
        int width, height;
    };
    // Widths such as 17, 33 and 301 end in the middle of a 16-pixel word, so the padding at the
    // line ends is exercised as well.
    for (int planes : {1, 2, 4, 8})
        for (int compression : {0, 1})
            for (Size s : {Size{1, 1}, Size{17, 3}, Size{33, 7}, Size{301, 40}}) {
                SCOPED_TRACE(testing::Message() << planes << " planes, packing " << compression
                                                << ", " << s.width << "x" << s.height);
                PictureInfo pic = picture_record(s.width, s.height, planes, compression);
                // Dividing x by 3 gives runs of equal pixels, which the compressing writer can
                // merge into longer strings.
                Bytes in = make_interleaved(s.width, s.height, planes,
                                            [&](int x, int y) { return varied(x / 3, y, planes); });
                Bytes file = encode(in, pic);
                EXPECT_EQ(pic.data_size, file.size());
                Decoded d = decode(file);
                ASSERT_EQ(d.ok, 1);
                // Two planes come back as four with the same values.
                int read_planes = planes == 2 ? 4 : planes;
                ASSERT_EQ(d.pic.planes, read_planes);
                EXPECT_EQ(d.planes, make_interleaved(s.width, s.height, read_planes,
                                                     [&](int x, int y) { return varied(x / 3, y, planes); }));
            }
}

TEST(Gif, WritersRefuseWhatTheyDoNotCover)
{
    for (int planes : {3, 16, 24}) {
        PictureInfo pic = picture_record(4, 4, planes, 1);
        // 4096 bytes are ample for 4 x 4 pixels at these depths, so the refusal is due to the
        // number of planes and not to a short buffer.
        Bytes in(1 << 12, 0);
        EXPECT_EQ(pic_gif_encode(in.data(), in.size(), &pic), nullptr) << planes;
    }
    PictureInfo pic = picture_record(48, 4, 4, 1);  // whole words: every byte is pixels
    Bytes short_planes(pic.plane_size - 1, 0);
    EXPECT_EQ(pic_gif_write_mem(short_planes.data(), short_planes.size(), &pic), nullptr);
    // A non-null start value proves that the failing call itself sets the pointer to null. It is
    // never dereferenced.
    unsigned char *file = reinterpret_cast<unsigned char *>(1);
    EXPECT_EQ(pic_gif_write_file(&file, short_planes.data(), short_planes.size(), &pic), 0);
    EXPECT_EQ(file, nullptr);
    Bytes planes(pic.plane_size, 0x5A);
    ASSERT_EQ(pic_gif_write_file(&file, planes.data(), planes.size(), &pic), 1);
    // Takes over the buffer so that it is released when the test ends; file stays usable as a
    // plain pointer until then.
    Owned owned(file);
    Decoded d = decode(Bytes(file, file + pic.data_size));
    EXPECT_EQ(d.ok, 1);
    // Any byte pattern can be compared here, since 48 pixels fill three 16-pixel words and no
    // padding bits get lost on the way through GIF.
    EXPECT_EQ(d.planes, planes);
}

TEST(Gif, OurFilesReadBackByGiftopnmAndGiftext)
{
    if (!tool_installed("giftopnm") || !tool_installed("giftext"))
        GTEST_SKIP() << "netpbm or giflib-tools not installed";
    struct Case {
        int planes, compression, width, height;
    };
    const std::vector<Case> cases = {
        {1, 1, 21, 5}, {1, 0, 21, 5}, {2, 1, 30, 9}, {4, 1, 37, 9}, {4, 0, 37, 9},
        {8, 1, 33, 7}, {8, 0, 40, 13}, {8, 1, 250, 180}, {4, 1, 400, 150},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.planes << " planes, packing " << c.compression << ", "
                                        << c.width << "x" << c.height);
        PictureInfo pic = picture_record(c.width, c.height, c.planes, c.compression);
        auto value = [&](int x, int y) { return varied(x, y / 2, c.planes); };
        Bytes in = make_interleaved(c.width, c.height, c.planes, value);
        // Transparency depends on the picture's contents, so the cases may come out either way;
        // both outcomes are checked against the giftext output below.
        pic.transparent = pic_gif_find_transparent(&pic, in.data(), in.size());
        Bytes file = encode(in, pic);
        RgbPicture out = parse_rgb_pnm(run_tool("giftopnm", std::string(file.begin(), file.end()), ".gif"));
        ASSERT_EQ(out.width, c.width);
        ASSERT_EQ(out.height, c.height);
        std::vector<uint32_t> expected;
        // Lines outside, columns inside: the order in which the PNM lists its pixels. Transparent
        // pixels are expected in their palette colour as well.
        for (int y = 0; y < c.height; ++y)
            for (int x = 0; x < c.width; ++x)
                expected.push_back(c.planes == 1 ? (value(x, y) ? 0 : 0xFFFFFF)
                                                 : rgb_value(pic.palette[value(x, y)]));
        EXPECT_EQ(out.pixels, expected);
        std::string text = run_tool("giftext", std::string(file.begin(), file.end()), ".gif");
        if (pic.transparent >= 0) {
            // One-plane files swap the two colours, so plane value 0 is GIF index 1. Eight-plane
            // values are reordered by the writer, and -1 skips the index check for them; at other
            // depths the index is the plane value.
            int index = c.planes == 1 ? 1 - pic.transparent : c.planes == 8 ? -1 : pic.transparent;
            EXPECT_NE(text.find("Transparency on: yes"), std::string::npos) << text;
            if (index >= 0) {
                EXPECT_NE(text.find("Transparent Index: " + std::to_string(index)), std::string::npos) << text;
            }
        } else {
            EXPECT_EQ(text.find("Transparency on: yes"), std::string::npos) << text;
        }
    }
}

TEST(Gif, FixturesReadBackThroughOurWriterAndGiftopnm)
{
    if (!tool_installed("giftopnm"))
        GTEST_SKIP() << "netpbm not installed";
    for (const char *name : {"mono", "colors16", "colors40", "interlaced"}) {
        SCOPED_TRACE(name);
        Decoded d = decode(to_bytes(picture_fixture(std::string("gif/") + name + ".gif")));
        ASSERT_EQ(d.ok, 1);
        // The record filled in by the decoder goes straight to the writer, so its size, depth and
        // palette must be complete enough to write from. The writer then updates data_size, which
        // bounds the bytes handed to giftopnm.
        Owned file(pic_gif_write_mem(d.planes.data(), d.planes.size(), &d.pic));
        ASSERT_NE(file, nullptr);
        RgbPicture out = parse_rgb_pnm(run_tool("giftopnm", std::string(file.get(), file.get() + d.pic.data_size), ".gif"));
        // Compares with the same PNM as the direct decode test, so an error in either reader or
        // writer shows up as a colour difference.
        EXPECT_EQ(out.pixels, parse_rgb_pnm(picture_fixture(std::string("gif/") + name + ".pnm")).pixels);
    }
}
