// Picture entries written as files and into memory: read back by our decoders and the netpbm
// tools to the same colours, the format choice and its warnings, file names that stay in the
// output folder and never collide, refused depths, and exports that compile back unchanged.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "../compiler/compile_fixture.h"
#include "../pictures/picture_test_files.h"
#include "converters/image_export.h"
#include "document/qdx_format.h"
#include "document/qdx_graphics.h"
#include "document/qdx_node.h"
#include "pictures/bmp.h"
#include "pictures/detect.h"
#include "pictures/gif.h"
#include "pictures/icn.h"
#include "pictures/iff.h"
#include "pictures/img.h"
#include "pictures/picture_depth.h"
#include "support/external_tool.h"
#include "support/message_capture.h"
#include "support/qdx_builder.h"
#include "support/write_failures.h"

namespace {

namespace fs = std::filesystem;

// The formats the export tests go through. PNG is not among them, because asking for it ends in
// another format with a warning, as FormatChoiceAndItsWarnings shows.
const int ALL_FORMATS[] = {IMAGE_FORMAT_IFF, IMAGE_FORMAT_ICN, IMAGE_FORMAT_IMG, IMAGE_FORMAT_BMP,
                           IMAGE_FORMAT_GIF};

// Lets a unique_ptr release the record of given names through its own function. Tests pass the
// same record to all exports of one folder, since that is what keeps two entries from getting the
// same file.
struct NamesDeleter {
    void operator()(ExportNames *names) const { export_names_free(names); }
};
using Names = std::unique_ptr<ExportNames, NamesDeleter>;

// Options of one conversion into dir; the record frees what it owns.
struct Options {
    CompilerOptions opts;
    explicit Options(const std::string &dir, int mode = MODE_SOURCE, int pic_format = 0)
    {
        // The defaults come first, because the fields set below would otherwise be overwritten.
        init_options(&opts);
        opts.mode = static_cast<OutputMode>(mode);
        opts.pic_format = pic_format;
        // A heap copy, because free_options in the destructor releases the options' strings.
        opts.output_dir = strdup(dir.c_str());
        opts.message_stream = stderr;
        opts.output_stream = stdout;
        opts.verbosity = 0;
    }
    ~Options() { free_options(&opts); }
};

// Owns a memory target for one export. bytes() goes by the stored length, so zero bytes within a
// picture are kept.
struct Buffer {
    StrBuf *buf = strbuf_new(16);
    ~Buffer() { strbuf_free(buf, 1); }
    std::string bytes() const { return std::string(buf->data, buf->length); }
};

// The decoded data of entry i (header and planes) as the document core gives it.
std::string entry_data(QdxDocument *doc, unsigned i)
{
    // The size asked for here is that of the decoded data, which is what the string has to hold.
    // The stored bytes are a separate allocation that is freed on every path, and a failed read or
    // decode gives an empty string.
    uint64_t size = qdx_entry_data_size(doc, i);
    unsigned char *stored = qdx_entry_read_raw(doc, i);
    std::string data(size, '\0');
    int ok = stored && qdx_entry_decode(doc, i, stored, reinterpret_cast<unsigned char *>(data.data()), data.size());
    free(stored);
    return ok ? data : std::string();
}

// A picture decoded by our own codecs: its depth and its planes in the standard layout
// (chunky rows above 8 planes).
struct ReadBack {
    // Set as soon as the file is recognised, even when decoding then fails and the other fields
    // stay 0.
    int format = 0;
    int width = 0, height = 0, planes = 0;
    std::vector<unsigned char> data;
};

// Detects the format, calls the matching codec and brings the planes into one layout, so that
// pictures from different formats can be compared. On failure just the format is filled in, which
// callers notice by a width of 0.
ReadBack decode_picture(const std::string &file)
{
    ReadBack out;
    PictureInfo pic;
    pic_init(&pic);
    const auto *bytes = reinterpret_cast<const unsigned char *>(file.data());
    const auto length = static_cast<int64_t>(file.size());
    // Detection also fills in the sizes and offsets that the decoders below depend on, so it has
    // to come first.
    out.format = pic_detect(&pic, bytes, length);
    std::vector<unsigned char> decoded;
    int ok = 0;
    // The GIF decoder allocates the planes itself and they are freed here, while the other
    // decoders write into a buffer of plane_size bytes supplied by the caller.
    if (out.format == PIC_FORMAT_GIF) {
        unsigned char *planes = nullptr;
        ok = pic_gif_decode_mem(&planes, 0, bytes, length, &pic);
        if (ok)
            decoded.assign(planes, planes + pic.plane_size);
        free(planes);
    } else {
        decoded.assign(pic.plane_size, 0);
        // The codecs want different views of the file. BMP and ICN take all of it, IMG takes
        // everything from the data offset to the end, and IFF takes data_size bytes from that
        // offset.
        const auto offset = static_cast<uint64_t>(pic.data_offset);
        switch (out.format) {
        case PIC_FORMAT_BMP:
            ok = pic_bmp_decode(decoded.data(), decoded.size(), bytes, length, &pic, 0);
            break;
        case PIC_FORMAT_IMG:
            ok = pic_img_decode(decoded.data(), decoded.size(), bytes + offset, file.size() - offset, &pic);
            break;
        case PIC_FORMAT_IFF:
            ok = pic_iff_decode(decoded.data(), decoded.size(), bytes + offset, pic.data_size, &pic);
            break;
        case PIC_FORMAT_ICN:
            ok = pic_icn_decode(decoded.data(), decoded.size(), bytes, length, &pic, 0);
            break;
        default:
            break;
        }
    }
    if (!ok)
        return out;
    out.width = pic.width;
    out.height = pic.height;
    out.planes = pic.planes;
    // Icons, single planes and direct colour are already in the standard layout. The rest come
    // with the planes interleaved and are rearranged, so that each plane is one block.
    if (out.format == PIC_FORMAT_ICN || pic.planes == 1 || pic.planes > 8) {
        out.data = decoded;
    } else {
        out.data.assign(decoded.size(), 0);
        pic_interleaved_to_planes(out.data.data(), decoded.data(), pic.width, pic.height, pic.planes);
    }
    return out;
}

// The value of pixel (x, y) in standard planes.
int pixel_value(const unsigned char *planes, int width, int height, int depth, int x, int y)
{
    // Lines are padded to whole 16-bit words: a width of 20 gives (20 + 15) / 16 = 2 words, or 4
    // bytes.
    const size_t line = size_t((width + 15) / 16) * 2;
    int v = 0;
    // Plane p supplies bit p of the value, and the leftmost pixel is the top bit of its byte. For
    // x = 10 that is byte 1 of the line with mask 0x20.
    for (int p = 0; p < depth; ++p)
        if (planes[p * line * height + y * line + x / 8] & (0x80 >> (x & 7)))
            v |= 1 << p;
    return v;
}

// The picture as the entry holds it: size, depth and standard planes.
struct EntryPicture {
    int width = 0, height = 0, planes = 0;
    std::string data;  // the planes, behind the 8-byte header
};

EntryPicture entry_picture(QdxDocument *doc, unsigned i)
{
    EntryPicture e;
    std::string data = entry_data(doc, i);
    // Too short for a header: the depth stays 0, which a caller can check before using the
    // picture.
    if (data.size() < 8)
        return e;
    const auto *p = reinterpret_cast<const unsigned char *>(data.data());
    // Width and height are big-endian 16-bit numbers, followed by one byte for the planes, so the
    // bytes 0 and 20 mean 20.
    e.width = p[0] << 8 | p[1];
    e.height = p[2] << 8 | p[3];
    e.planes = p[4];
    e.data = data.substr(8);
    return e;
}

// Every pixel of the decoded picture has the entry's value (2 planes may come back as 4).
void expect_same_values(const EntryPicture &e, const ReadBack &d)
{
    // A failed ASSERT leaves this function alone; the calling test goes on.
    ASSERT_EQ(d.width, e.width);
    ASSERT_EQ(d.height, e.height);
    const auto *expected = reinterpret_cast<const unsigned char *>(e.data.data());
    // Above 8 planes the data is chunky colour and not an index per pixel, so the bytes are
    // compared as a whole.
    if (e.planes > 8) {
        ASSERT_EQ(d.planes, e.planes);
        EXPECT_EQ(std::string(d.data.begin(), d.data.end()), e.data);
        return;
    }
    // Extra planes are allowed but must be empty, because the value is read across the whole
    // decoded depth. A 3 from two planes has to be 3 in four planes too; a stray bit in plane 2
    // would make it 7.
    ASSERT_GE(d.planes, e.planes);
    // Wrong pixels are counted, so a broken picture gives one failure and not one for each pixel.
    int wrong = 0;
    for (int y = 0; y < e.height; ++y)
        for (int x = 0; x < e.width; ++x)
            wrong += pixel_value(expected, e.width, e.height, e.planes, x, y) !=
                     pixel_value(d.data.data(), d.width, d.height, d.planes, x, y);
    EXPECT_EQ(wrong, 0);
}

// The outside tool that reads a format, when there is one for the depth.
const char *reference_tool(int format, int planes)
{
    // Null means that there is nothing to compare with: icons have no tool here, and neither do
    // GEM pictures of depths other than 1 and 4.
    switch (format) {
    case IMAGE_FORMAT_BMP: return "bmptopnm";
    case IMAGE_FORMAT_IMG: return planes == 1 || planes == 4 ? "gemtopnm" : nullptr;
    case IMAGE_FORMAT_GIF: return "giftopnm";
    case IMAGE_FORMAT_IFF: return "ilbmtoppm";
    default: return nullptr;
    }
}

// gemtopnm ignores a 16-colour picture's own colours and shows netpbm's fixed ones, on the scale
// 0..3 in the order of the default palette: each pixel must have the colour of its value.
void expect_netpbm_colours(const std::string &ppm, const EntryPicture &e)
{
    static const int colours[16][3] = {{3, 3, 3}, {3, 0, 0}, {0, 3, 0}, {3, 3, 0}, {0, 0, 3}, {3, 0, 3},
                                       {0, 3, 3}, {2, 2, 2}, {1, 1, 1}, {2, 0, 0}, {0, 2, 0}, {2, 2, 0},
                                       {0, 0, 2}, {2, 0, 2}, {0, 2, 2}, {0, 0, 0}};
    // The header of a binary PPM with 3 as its highest sample value, so each sample behind it is
    // one byte and each pixel three.
    const std::string head = "P6\n" + std::to_string(e.width) + " " + std::to_string(e.height) + "\n3\n";
    ASSERT_EQ(ppm.compare(0, head.size(), head), 0) << ppm.substr(0, 20);
    ASSERT_EQ(ppm.size(), head.size() + size_t(3) * e.width * e.height);
    const auto *planes = reinterpret_cast<const unsigned char *>(e.data.data());
    int wrong = 0;
    for (int y = 0; y < e.height; ++y)
        for (int x = 0; x < e.width; ++x) {
            const int *rgb = colours[pixel_value(planes, e.width, e.height, 4, x, y)];
            const size_t at = head.size() + (size_t(y) * e.width + x) * 3;
            for (int k = 0; k < 3; ++k)
                wrong += ppm[at + k] != rgb[k];
        }
    EXPECT_EQ(wrong, 0);
}

// The outside tool shows every pixel in the default palette's colour of the entry's value, or
// for direct colour the colours of the picture the entry was compiled from.
void expect_tool_agrees(const char *tool, const std::string &file, const EntryPicture &e,
                        const std::string &reference_pnm)
{
    // Without the tool this check passes silently and the rest of the test still runs, unlike a
    // GTEST_SKIP in the test itself.
    if (!external_tool_installed(tool))
        return;
    const std::string out = file + ".pnm";
    ASSERT_EQ(external_tool_run({tool, file}, out), 0) << tool << " " << file;
    const std::string shown_bytes = read_file(out);
    // This case leaves early because the tool's colours do not come from the palette used further
    // down.
    if (std::string(tool) == "gemtopnm" && e.planes == 4) {
        expect_netpbm_colours(shown_bytes, e);
        return;
    }
    RgbPicture shown = parse_rgb_pnm(shown_bytes);
    ASSERT_EQ(shown.width, e.width) << tool;
    ASSERT_EQ(shown.height, e.height) << tool;
    // Direct colour has no palette to look values up in, so the pixels are held against the
    // fixture's reference picture. Each source above 8 planes therefore needs one.
    if (e.planes > 8) {
        RgbPicture original = parse_rgb_pnm(reference_pnm);
        EXPECT_EQ(shown.pixels, original.pixels) << tool;
        return;
    }
    // The default palette depends on the depth, so the same pixel value can stand for different
    // colours in pictures with different numbers of planes.
    unsigned char palette[PIC_PALETTE_SIZE][3];
    pic_default_palette(palette, e.planes);
    const auto *planes = reinterpret_cast<const unsigned char *>(e.data.data());
    int wrong = 0;
    for (int y = 0; y < e.height; ++y)
        for (int x = 0; x < e.width; ++x)
            wrong += shown.pixels[size_t(y) * e.width + x] !=
                     rgb_value(palette[pixel_value(planes, e.width, e.height, e.planes, x, y)]);
    EXPECT_EQ(wrong, 0) << tool;
}

struct PictureSource {
    const char *fixture;
    const char *reference;  // the netpbm picture of direct-colour fixtures
};

// The order matters: source i becomes entry i + 1 behind the page, and some tests name entries by
// number, such as 7 for ours_4planes.img. New sources belong at the end.
const std::vector<PictureSource> SOURCES = {
    {"bmp/ppmtobmp_1bit.bmp", nullptr},   {"bmp/ppmtobmp_4bit.bmp", nullptr},
    {"bmp/ppmtobmp_8bit.bmp", nullptr},   {"bmp/ppmtobmp_24bit.bmp", "bmp/ppmtobmp_24bit.pnm"},
    {"bmp/handmade_32bit.bmp", "bmp/handmade_32bit.pnm"},
    {"img/pbmtogem_mixed.img", nullptr},  {"img/ours_4planes.img", nullptr},
    {"icn/icon_and_mask_crlf.icn", nullptr}, {"icn/four_planes_mixed_numbers.icn", nullptr},
    {"iff/planes1_packed.iff", nullptr},  {"iff/planes4_plain.iff", nullptr},
    {"iff/planes8_packed.iff", nullptr},
};

// The source's pictures as files beside a page that shows them all, entries 1.. in order.
std::string pictures_source(const std::vector<std::pair<std::string, std::string>> &files)
{
    // The page is entry 0 and the images follow in the order they are first shown, which is how
    // the tests find them.
    std::string source = "@node Main\n";
    for (const auto &file : files)
        source += "@image " + file.first + " 1\nline\n";
    return source + "@endnode\n";
}

// Passed to compile_text for the first compile and the recompile alike, so that both documents are
// made with the same options.
void plain(CompilerOptions *opts)
{
    opts->compression = 0;
    opts->index = 0;
}

// A compiled document holding one entry per fixture.
struct FixtureDoc {
    // The constructor cannot stop a test, so each test checks run.ok before it touches the
    // document.
    CompileRun run;
    std::unique_ptr<CompiledDoc> doc;
    std::vector<std::pair<std::string, std::string>> files;
    FixtureDoc()
    {
        for (size_t i = 0; i < SOURCES.size(); ++i) {
            const std::string path = SOURCES[i].fixture;
            // The number in front keeps names apart even if two fixtures had the same file name:
            // bmp/ppmtobmp_1bit.bmp becomes p0_ppmtobmp_1bit.bmp.
            files.push_back({"p" + std::to_string(i) + "_" + path.substr(path.find('/') + 1),
                             picture_fixture(path)});
        }
        run = compile_text(pictures_source(files), plain, files);
        // Opened last, since it reads the output that the compile above has just produced.
        doc = std::make_unique<CompiledDoc>(run.output);
    }
};

// The depths each writer is expected to take. BMP alone has 24 and 32 planes, but not 2; the
// others take 2. A writer that gains or loses a depth needs the same change here, or the tests
// expect the wrong outcome.
bool writer_covers(int format, int planes)
{
    if (format == IMAGE_FORMAT_BMP)
        return planes == 1 || planes == 4 || planes == 8 || planes == 24 || planes == 32;
    return planes == 1 || planes == 2 || planes == 4 || planes == 8;
}

// Cuts at the last dot. A name without one comes back whole, since rfind then gives npos.
std::string base_of(const std::string &name) { return name.substr(0, name.rfind('.')); }

}  // namespace

TEST(ImageExport, EveryFormatAndDepthReadsBackToTheEntrysColours)
{
    FixtureDoc fixture;
    ASSERT_EQ(fixture.run.ok, 1) << fixture.run.messages;
    QdxDocument *doc = fixture.doc->doc;
    ASSERT_NE(doc, nullptr);
    for (int format : ALL_FORMATS) {
        // One folder and one record of names for each format, so that the files of one round
        // cannot influence the names of the next.
        const std::string dir = fixture.run.dir + "/out" + std::to_string(format);
        fs::create_directories(dir);
        Options options(dir, MODE_SOURCE, format);
        Names names(export_names_new());
        for (size_t i = 0; i < SOURCES.size(); ++i) {
            // Entry 0 is the page, so pictures start at 1.
            const auto index = static_cast<unsigned>(1 + i);
            EntryPicture e = entry_picture(doc, index);
            SCOPED_TRACE(std::string(SOURCES[i].fixture) + " as " + image_format_name(format));
            ASSERT_GT(e.planes, 0);
            MessageCapture capture;
            // Each picture is exported twice, into a file and into memory, and the two results
            // have to agree in success, messages and bytes. The fallback given here plays no part
            // because the options ask for a format.
            const int written = export_image_node(doc, &options.opts, index, IMAGE_FORMAT_IMG,
                                                  nullptr, names.get());
            Buffer memory;
            const int in_memory = export_image_node(doc, &options.opts, index, IMAGE_FORMAT_IMG,
                                                    memory.buf, names.get());
            const std::string file = dir + "/" + base_of(fixture.files[i].first) + "." +
                                     image_format_name(format);
            // A refused depth, such as 24 planes as GIF, must fail both ways without leaving a
            // file. Both calls report it, hence the message twice.
            if (!writer_covers(format, e.planes)) {
                EXPECT_EQ(written, 0);
                EXPECT_EQ(in_memory, 0);
                EXPECT_FALSE(fs::exists(file));
                const std::string message = "cannot export image " + std::to_string(index) + ": " +
                                            image_format_name(format) + " pictures of " +
                                            std::to_string(e.planes) + " planes are not supported\n";
                EXPECT_EQ(capture.text(), message + message);
                continue;
            }
            ASSERT_EQ(written, 1) << capture.text();
            ASSERT_EQ(in_memory, 1) << capture.text();
            EXPECT_EQ(capture.text(), "");
            ASSERT_TRUE(fs::exists(file));
            // The same picture either way (the GIF file form only differs in who writes it).
            EXPECT_EQ(read_file(file), memory.bytes());
            // The bytes in memory were just found equal to the file, so decoding them covers both.
            ReadBack decoded = decode_picture(memory.bytes());
            expect_same_values(e, decoded);
            // The outside tool guards against an error shared by our writer and our decoder, which
            // would cancel out in the comparison above.
            if (const char *tool = reference_tool(format, e.planes))
                expect_tool_agrees(tool, file, e,
                                   SOURCES[i].reference ? picture_fixture(SOURCES[i].reference) : "");
        }
    }
}

TEST(ImageExport, TwoPlanesAndOtherDepthsEveryWriter)
{
    // Entries the compiler does not make from files but a document may hold: 2 planes of
    // every value, and a high-colour picture that no writer takes.
    std::string two_planes(size_t(4) * 3 * 2, '\0');
    for (int y = 0; y < 3; ++y) {
        two_planes[size_t(y) * 4] = static_cast<char>(0x5A ^ y);
        two_planes[size_t(y) * 4 + 1] = static_cast<char>(0xC3);
        two_planes[12 + size_t(y) * 4] = static_cast<char>(0x0F << y);
        // This byte covers pixels 16 to 23, but the picture ends at 19. Its low half therefore
        // sets bits in the padding, which must not show in the result.
        two_planes[12 + size_t(y) * 4 + 2] = static_cast<char>(0x99);
    }
    QdxBuilder b;
    b.add_page("Main", "text");
    b.add_image("two.img", qb_image_data(20, 3, 2, 3, 0, two_planes), IMAGE_FORMAT_IMG);
    // A width of 5 takes 2 bytes a line, so 2 * 2 * 16 bytes are the complete picture. The refusal
    // below is thus about the depth and not about missing data.
    b.add_image("high.img", qb_image_data(5, 2, 16, 255, 0, std::string(size_t(2) * 2 * 16, '\x11')),
                IMAGE_FORMAT_IMG);
    const std::string tmp = test_temp_dir();
    OpenedQdx opened(tmp + "/depths.qdx", b.build());
    ASSERT_NE(opened.doc, nullptr);
    EntryPicture e = entry_picture(opened.doc, 1);
    for (int format : ALL_FORMATS) {
        SCOPED_TRACE(image_format_name(format));
        Options options(tmp, MODE_SOURCE, format);
        MessageCapture capture;
        Buffer memory;
        const int two = export_image_node(opened.doc, &options.opts, 1, IMAGE_FORMAT_IMG, memory.buf, nullptr);
        if (writer_covers(format, 2)) {
            ASSERT_EQ(two, 1) << capture.text();
            expect_same_values(e, decode_picture(memory.bytes()));
        } else {
            EXPECT_EQ(two, 0);
            EXPECT_EQ(capture.text(), std::string("cannot export image 1: ") + image_format_name(format) +
                                          " pictures of 2 planes are not supported\n");
        }
        // Cleared so that the next comparison sees the message of the second entry alone.
        capture.clear();
        EXPECT_EQ(export_image_node(opened.doc, &options.opts, 2, IMAGE_FORMAT_IMG, memory.buf, nullptr), 0);
        EXPECT_EQ(capture.text(), std::string("cannot export image 2: ") + image_format_name(format) +
                                      " pictures of 16 planes are not supported\n");
    }
}

TEST(ImageExport, FormatChoiceAndItsWarnings)
{
    // The source is the format the entry came in, and pic_format the one asked for, where 0 means
    // none. The expected format is the one left after unusable choices are replaced by the
    // fallback.
    struct Case {
        int mode, pic_format, source, fallback, expected;
        const char *message;
    };
    // A requested format goes before the entry's own, so asking for IMG in HTML ends in the
    // fallback even though the BMP source could be shown. XML replaces GEM sources silently but
    // keeps an IFF that was asked for. When the fallback is itself the unavailable PNG, gif is
    // taken.
    const std::vector<Case> cases = {
        {MODE_HTML, 0, IMAGE_FORMAT_IMG, IMAGE_FORMAT_GIF, IMAGE_FORMAT_GIF,
         "warning: GEM images are not displayable in HTML, using gif instead\n"},
        {MODE_XHTML, 0, IMAGE_FORMAT_ICN, IMAGE_FORMAT_GIF, IMAGE_FORMAT_GIF,
         "warning: GEM images are not displayable in HTML, using gif instead\n"},
        {MODE_HTML, IMAGE_FORMAT_IMG, IMAGE_FORMAT_BMP, IMAGE_FORMAT_GIF, IMAGE_FORMAT_GIF,
         "warning: GEM images are not displayable in HTML, using gif instead\n"},
        {MODE_XML, 0, IMAGE_FORMAT_IMG, IMAGE_FORMAT_GIF, IMAGE_FORMAT_GIF, ""},
        {MODE_XML, 0, IMAGE_FORMAT_ICN, IMAGE_FORMAT_GIF, IMAGE_FORMAT_GIF, ""},
        {MODE_SOURCE, IMAGE_FORMAT_PNG, IMAGE_FORMAT_BMP, IMAGE_FORMAT_IMG, IMAGE_FORMAT_IMG,
         "warning: PNG not supported on this platform, using img instead\n"},
        {MODE_SOURCE, 0, IMAGE_FORMAT_PNG, IMAGE_FORMAT_PNG, IMAGE_FORMAT_GIF,
         "warning: PNG not supported on this platform, using gif instead\n"},
        {MODE_SOURCE, 0, IMAGE_FORMAT_NONE, IMAGE_FORMAT_IMG, IMAGE_FORMAT_IMG,
         "unknown image source type, using img instead\n"},
        {MODE_HTML, 0, 9, IMAGE_FORMAT_GIF, IMAGE_FORMAT_GIF, "unknown image source type, using gif instead\n"},
        {MODE_SOURCE, 0, IMAGE_FORMAT_ICN, IMAGE_FORMAT_IMG, IMAGE_FORMAT_ICN, ""},
        {MODE_HTML, 0, IMAGE_FORMAT_BMP, IMAGE_FORMAT_GIF, IMAGE_FORMAT_BMP, ""},
        // Browsers show no IFF either.
        {MODE_HTML, IMAGE_FORMAT_IFF, IMAGE_FORMAT_IMG, IMAGE_FORMAT_GIF, IMAGE_FORMAT_GIF,
         "warning: IFF images are not displayable in HTML, using gif instead\n"},
        {MODE_XML, IMAGE_FORMAT_IFF, IMAGE_FORMAT_IMG, IMAGE_FORMAT_GIF, IMAGE_FORMAT_IFF, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE("mode " + std::to_string(c.mode) + " pic_format " + std::to_string(c.pic_format) +
                     " source " + std::to_string(c.source));
        Options options(".", c.mode, c.pic_format);
        MessageCapture capture;
        EXPECT_EQ(choose_export_format(&options.opts, c.source, c.fallback), c.expected);
        // Compared in full, so an empty message in a case demands that the choice is silent.
        EXPECT_EQ(capture.text(), c.message);
    }
}

TEST(ImageExport, ModesPickTheFileTheirPagesCanShow)
{
    FixtureDoc fixture;
    ASSERT_EQ(fixture.run.ok, 1) << fixture.run.messages;
    const unsigned img_entry = 7;  // ours_4planes.img
    // Guards the number above: for a picture entry toc holds its format, so a change in the order
    // of SOURCES fails here and not somewhere below.
    ASSERT_EQ(fixture.doc->doc->entries[img_entry]->toc, IMAGE_FORMAT_IMG);
    struct Case {
        int mode, pic_format, fallback;
        bool to_memory;
        const char *extension;
        // What pic_detect has to find in the written bytes, since an extension alone does not
        // prove the content.
        int detected;
        const char *message;
    };
    const std::vector<Case> cases = {
        {MODE_HTML, 0, IMAGE_FORMAT_GIF, false, ".gif", PIC_FORMAT_GIF,
         "warning: GEM images are not displayable in HTML, using gif instead\n"},
        {MODE_XML, 0, IMAGE_FORMAT_GIF, true, nullptr, PIC_FORMAT_GIF, ""},
        {MODE_SOURCE, IMAGE_FORMAT_PNG, IMAGE_FORMAT_IMG, false, ".img", PIC_FORMAT_IMG,
         "warning: PNG not supported on this platform, using img instead\n"},
        {MODE_SOURCE, 0, IMAGE_FORMAT_IMG, false, ".img", PIC_FORMAT_IMG, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.mode);
        // Two cases share MODE_SOURCE, so the requested format is part of the folder name as well;
        // otherwise the second could pass on the file of the first.
        const std::string dir = fixture.run.dir + "/mode" + std::to_string(c.mode) + "_" +
                                std::to_string(c.pic_format);
        fs::create_directories(dir);
        Options options(dir, c.mode, c.pic_format);
        MessageCapture capture;
        Buffer memory;
        ASSERT_EQ(export_image_node(fixture.doc->doc, &options.opts, img_entry, c.fallback,
                                    c.to_memory ? memory.buf : nullptr, nullptr),
                  1);
        EXPECT_EQ(capture.text(), c.message);
        std::string bytes = memory.bytes();
        // An export into memory leaves no file, so its bytes are taken from the buffer and the
        // case has no extension.
        if (!c.to_memory) {
            const std::string file = dir + "/" + base_of(fixture.files[img_entry - 1].first) + c.extension;
            ASSERT_TRUE(fs::exists(file));
            bytes = read_file(file);
        }
        EXPECT_EQ(decode_picture(bytes).format, c.detected);
    }
}

TEST(ImageExport, NamesStayInTheFolderAndNeverShareAFile)
{
    const std::string planes(size_t(2) * 2, '\x81');
    struct Case {
        const char *stored;  // "" for an unnamed entry
        int format;
        const char *expected;
    };
    // Folders are cut off at both kinds of slash and at a drive letter. Names that then collide
    // are counted up, so the three "same" entries become same, same-2 and same-3. An upper-case
    // extension is replaced by an upper-case one. The order counts, because the entry that asks
    // first gets the plain name.
    const std::vector<Case> cases = {
        {"LOGO.IMG", IMAGE_FORMAT_BMP, "LOGO.BMP"},
        {"../evil.img", IMAGE_FORMAT_GIF, "evil.gif"},
        {"..\\..\\up.img", IMAGE_FORMAT_GIF, "up.gif"},
        {"/abs/root.bmp", IMAGE_FORMAT_GIF, "root.gif"},
        {"C:pics\\drive.iff", IMAGE_FORMAT_IFF, "drive.iff"},
        {"one/same.img", IMAGE_FORMAT_GIF, "same.gif"},
        {"two/same.img", IMAGE_FORMAT_GIF, "same-2.gif"},
        {"same.bmp", IMAGE_FORMAT_GIF, "same-3.gif"},
        {"noext", IMAGE_FORMAT_IMG, "noext.img"},
        {"..", IMAGE_FORMAT_GIF, nullptr},  // numbered like an unnamed entry
        {"dir/", IMAGE_FORMAT_GIF, nullptr},
        {"", IMAGE_FORMAT_GIF, nullptr},
        {"img00012.gif", IMAGE_FORMAT_GIF, "img00012-2.gif"},  // the name entry 12 took
    };
    QdxBuilder b;
    b.add_page("Main", "text");
    std::vector<unsigned> indexes;
    // The row with the empty name is the twelfth and so becomes entry 12, which is why
    // img00012.gif in the row after it is already taken.
    for (const Case &c : cases)
        indexes.push_back(b.add_image(c.stored, qb_image_data(16, 2, 1, 1, 0, planes), IMAGE_FORMAT_IMG));
    const std::string tmp = test_temp_dir();
    OpenedQdx opened(tmp + "/names.qdx", b.build());
    ASSERT_NE(opened.doc, nullptr);

    const std::string dir = tmp + "/names_out";
    fs::create_directories(dir);
    Names names(export_names_new());
    std::vector<std::string> expected_files;
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case &c = cases[i];
        SCOPED_TRACE(c.stored);
        // Numbered names have five digits: entry 10 gives "img" + "000" + "10", or img00010.
        const std::string expected =
            c.expected ? c.expected : "img" + std::string(indexes[i] < 10 ? "0000" : "000") +
                                          std::to_string(indexes[i]) + ".gif";
        // Asked before the export with the same record, so the export below has to arrive at the
        // same name instead of counting the entry as its own rival.
        char *name = image_file_name(names.get(), c.format, opened.doc, indexes[i], "img");
        ASSERT_NE(name, nullptr);
        EXPECT_EQ(std::string(name), expected);
        free(name);
        Options options(dir, MODE_SOURCE, c.format);
        MessageCapture capture;
        ASSERT_EQ(export_image_node(opened.doc, &options.opts, indexes[i], IMAGE_FORMAT_IMG, nullptr,
                                    names.get()),
                  1)
            << capture.text();
        expected_files.push_back(expected);
        // Asked again, the entry keeps its name.
        name = image_file_name(names.get(), c.format, opened.doc, indexes[i], "img");
        EXPECT_EQ(std::string(name), expected);
        free(name);
    }
    // The listing is compared as a whole. Two entries sharing a file would make it too short, and
    // a stray file would make it too long.
    std::sort(expected_files.begin(), expected_files.end());
    EXPECT_EQ(folder_entries(dir), expected_files);
    EXPECT_FALSE(fs::exists(tmp + "/evil.gif"));
    EXPECT_FALSE(fs::exists(tmp + "/up.gif"));
    EXPECT_FALSE(fs::exists(fs::path(tmp).parent_path() / "up.gif"));
    // Without a record of the run, the unnamed entry 12 still gets its numbered name.
    char *plain_name = image_file_name(nullptr, IMAGE_FORMAT_GIF, opened.doc, 12, "img");
    EXPECT_EQ(std::string(plain_name), "img00012.gif");
    free(plain_name);
    // The count is one past the last index, the first value out of range.
    EXPECT_EQ(image_file_name(nullptr, IMAGE_FORMAT_GIF, opened.doc, opened.doc->count, "img"), nullptr);
}

TEST(ImageExport, DamagedEntriesAndFilesThatCannotBeWritten)
{
    QdxBuilder b;
    b.add_page("Main", "text");
    // 24 planes of 16 x 2 need 2 * 2 * 24 bytes; these hold fewer.
    b.add_image("short.bmp", qb_image_data(16, 2, 24, 255, 0, std::string(40, '\x7f')), IMAGE_FORMAT_BMP);
    // Five bytes are less than the 8-byte header, so not even the size of the picture can be read.
    b.add_image("header.bmp", std::string(5, '\0'), IMAGE_FORMAT_BMP);
    b.add_image("good.bmp", qb_image_data(16, 2, 1, 1, 0, std::string(4, '\xF0')), IMAGE_FORMAT_BMP);
    const std::string tmp = test_temp_dir();
    OpenedQdx opened(tmp + "/damaged.qdx", b.build());
    ASSERT_NE(opened.doc, nullptr);
    const std::string dir = tmp + "/damaged_out";
    fs::create_directories(dir);
    Options options(dir);
    {
        MessageCapture capture;
        EXPECT_EQ(export_image_node(opened.doc, &options.opts, 1, IMAGE_FORMAT_IMG, nullptr, nullptr), 0);
        // The sizes include the header: 8 + 40 = 48 are there, and 8 + 2 * 2 * 24 = 104 are
        // needed.
        EXPECT_TRUE(has_message(capture.text(), "wrong image size for node 1: 48, should be 104 (corrupted)\n"))
            << capture.text();
        capture.clear();
        EXPECT_EQ(export_image_node(opened.doc, &options.opts, 2, IMAGE_FORMAT_IMG, nullptr, nullptr), 0);
        EXPECT_EQ(capture.text(), "failed to decode image header for 2\n");
        capture.clear();
        // A page is no picture, even when the cache holds it.
        qdx_cache_create(opened.doc);
        LoadedNode *page = qdx_node_load(opened.doc, 0);
        ASSERT_NE(page, nullptr);
        // From here on the cache holds the page and the test does not free it.
        qdx_cache_set(opened.doc, 0, page);
        EXPECT_EQ(export_image_node(opened.doc, &options.opts, 0, IMAGE_FORMAT_IMG, nullptr, nullptr), 0);
        EXPECT_EQ(capture.text(), "failed to load image node 0\n");
    }
    // None of the failed exports may leave a file behind, not even an empty one.
    EXPECT_TRUE(folder_entries(dir).empty());

    // A folder that does not exist: the system's error for the path.
    Options missing(dir + "/missing");
    {
        MessageCapture capture;
        // Entry 3 is sound, so the failure comes from the missing folder alone.
        EXPECT_EQ(export_image_node(opened.doc, &missing.opts, 3, IMAGE_FORMAT_IMG, nullptr, nullptr), 0);
        EXPECT_TRUE(has_message(capture.text(), dir + "/missing/good.bmp: " + system_error_text(ENOENT)))
            << capture.text();
    }

    // A write that fails midway leaves the older picture as it was and no temporary file.
    write_file(dir + "/good.bmp", "older");
    {
        MessageCapture capture;
        // A BMP's headers already take more than 20 bytes, so the limit is hit during the write.
        // It ends with this block, before the files are read again.
        FileSizeLimit limit(20);
        EXPECT_EQ(export_image_node(opened.doc, &options.opts, 3, IMAGE_FORMAT_IMG, nullptr, nullptr), 0);
        EXPECT_TRUE(has_message(capture.text(), dir + "/good.bmp: ")) << capture.text();
    }
    EXPECT_EQ(read_file(dir + "/good.bmp"), "older");
    // The whole listing is compared, so a temporary file left under whatever name would show.
    EXPECT_EQ(folder_entries(dir), std::vector<std::string>{"good.bmp"});
}

TEST(ImageExport, IffSizesAndTheVerboseLine)
{
    FixtureDoc fixture;
    ASSERT_EQ(fixture.run.ok, 1) << fixture.run.messages;
    const std::string dir = fixture.run.dir + "/iff";
    fs::create_directories(dir);
    Options options(dir, MODE_SOURCE, IMAGE_FORMAT_IFF);
    // The line about a written image appears at this level; the other tests use 0 and expect no
    // such message.
    options.opts.verbosity = 2;
    // Set to stderr on purpose: the check for stdout below then shows that the line does not
    // follow the output stream.
    options.opts.output_stream = stderr;
    for (unsigned index : {1u, 2u, 3u, 9u}) {
        SCOPED_TRACE(index);
        MessageCapture capture;
        ASSERT_EQ(export_image_node(fixture.doc->doc, &options.opts, index, IMAGE_FORMAT_IMG, nullptr, nullptr), 1);
        const std::string name = base_of(fixture.files[index - 1].first) + ".iff";
        const std::string file = read_file(dir + "/" + name);
        // Reads a big-endian 32-bit number. The step through uint8_t is needed because char may be
        // signed, and a byte such as 0x80 would otherwise spread its sign over the upper bits. The
        // bytes 0, 0, 1, 2 give 258.
        auto be32 = [&](size_t at) {
            return uint32_t(uint8_t(file[at])) << 24 | uint32_t(uint8_t(file[at + 1])) << 16 |
                   uint32_t(uint8_t(file[at + 2])) << 8 | uint32_t(uint8_t(file[at + 3]));
        };
        ASSERT_GT(file.size(), 12u);
        EXPECT_EQ(file.substr(0, 4), "FORM");
        // The FORM size leaves out its own 8 bytes of name and length.
        EXPECT_EQ(be32(4), file.size() - 8);
        const size_t body = file.find("BODY");
        ASSERT_NE(body, std::string::npos);
        const uint32_t body_size = be32(body + 4);
        // Chunks are padded to an even length that their size field does not count: a body of 5
        // bytes takes 6. With nothing after the body, its end has to be the end of the file.
        EXPECT_EQ(body + 8 + body_size + (body_size & 1), file.size());
        EntryPicture e = entry_picture(fixture.doc->doc, index);
        // An allocated text that is freed below. It goes right after the height in the expected
        // line, so it brings its own separator.
        char *depth = pic_depth_text(e.planes);
        ASSERT_EQ(capture.messages().size(), 1u);
        EXPECT_EQ(capture.messages()[0].stream, stdout);
        EXPECT_EQ(capture.text(), "wrote image " + name + " (" + std::to_string(e.width) + "x" +
                                      std::to_string(e.height) + depth + ")\n");
        free(depth);
    }
}

TEST(ImageExport, CachedPicturesExportAlike)
{
    FixtureDoc fixture;
    ASSERT_EQ(fixture.run.ok, 1) << fixture.run.messages;
    QdxDocument *doc = fixture.doc->doc;
    // BMP takes all depths found among the fixtures, so each export in this test must succeed.
    Options options(fixture.run.dir, MODE_SOURCE, IMAGE_FORMAT_BMP);
    std::vector<std::string> uncached;
    // These exports run before the cache exists and serve as the standard for the cached ones.
    for (unsigned i = 1; i <= SOURCES.size(); ++i) {
        Buffer memory;
        ASSERT_EQ(export_image_node(doc, &options.opts, i, IMAGE_FORMAT_IMG, memory.buf, nullptr), 1);
        uncached.push_back(memory.bytes());
    }
    // The page's graphics put the pictures' stored bytes into the cache; the first export
    // decodes those, and the second the same record again.
    qdx_cache_create(doc);
    LoadedNode *page = qdx_node_load(doc, 0);
    ASSERT_NE(page, nullptr);
    qdx_node_load_graphics(doc, page);
    // Freeing the page must not take the cached pictures with it; the loop below looks for them
    // again.
    qdx_node_free(page);
    for (int round = 0; round < 2; ++round)
        for (unsigned i = 1; i <= SOURCES.size(); ++i) {
            SCOPED_TRACE(i);
            // Without this check an empty cache would go unnoticed, because the export could read
            // the entry from the document and give the same bytes.
            ASSERT_NE(qdx_cache_get(doc, i), nullptr);
            Buffer memory;
            ASSERT_EQ(export_image_node(doc, &options.opts, i, IMAGE_FORMAT_IMG, memory.buf, nullptr), 1);
            EXPECT_EQ(memory.bytes(), uncached[i - 1]);
        }
}

TEST(ImageExport, OwnFormatExportsCompileBackToTheSameEntries)
{
    FixtureDoc fixture;
    ASSERT_EQ(fixture.run.ok, 1) << fixture.run.messages;
    const std::string dir = fixture.run.dir + "/again";
    fs::create_directories(dir);
    // A format of 0 keeps each entry's own, which is needed for the recompiled entries to have the
    // same type.
    Options options(dir, MODE_SOURCE, 0);
    Names names(export_names_new());
    std::vector<std::pair<std::string, std::string>> exported;
    for (unsigned i = 1; i <= SOURCES.size(); ++i) {
        MessageCapture capture;
        ASSERT_EQ(export_image_node(fixture.doc->doc, &options.opts, i, IMAGE_FORMAT_IMG, nullptr, names.get()), 1)
            << capture.text();
        // The same record gives back the name the export has just used, so the file can be found
        // without working the name out again.
        char *name = image_file_name(names.get(), fixture.doc->doc->entries[i]->toc, fixture.doc->doc, i, "img");
        exported.push_back({name, read_file(dir + "/" + name)});
        free(name);
    }
    // The exported files go in under their new names in the old order, so entry i of the new
    // document corresponds to entry i of the first. A folder of its own keeps the two compiles
    // apart.
    CompileRun again = compile_text(pictures_source(exported), plain, exported, "again.bvd",
                                    fixture.run.dir + "/recompile");
    ASSERT_EQ(again.ok, 1) << again.messages;
    CompiledDoc doc(again.output);
    ASSERT_NE(doc.doc, nullptr);
    for (unsigned i = 1; i <= SOURCES.size(); ++i) {
        SCOPED_TRACE(SOURCES[i - 1].fixture);
        EXPECT_EQ(doc.doc->entries[i]->toc, fixture.doc->doc->entries[i]->toc);
        // Both sides are decoded data, header and planes, so the comparison does not depend on how
        // the entries are stored.
        EXPECT_EQ(entry_data(doc.doc, i), entry_data(fixture.doc->doc, i));
    }
}

TEST(ImageExport, OutOfMemoryLine)
{
    MessageCapture capture;
    // The report takes no options, so it has to find its stream by itself, and the text is the
    // system's for ENOMEM.
    report_out_of_memory();
    ASSERT_EQ(capture.messages().size(), 1u);
    EXPECT_EQ(capture.messages()[0].stream, stderr);
    EXPECT_EQ(capture.text(), "vtc: " + system_error_text(ENOMEM) + "\n");
}
