// Pictures in pages: every format and depth the compiler takes, stored as entries that the
// document core reads back plane for plane, and the messages of pictures it refuses.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "../compiler/compile_fixture.h"
#include "document/qdx_format.h"
#include "document/qdx_graphics.h"
#include "document/qdx_node.h"
#include "pictures/bmp.h"
#include "pictures/detect.h"
#include "pictures/icn.h"
#include "pictures/iff.h"
#include "pictures/img.h"

namespace {

// With no index page, entry 0 is the single page of most tests here and the pictures count from 1,
// which the expected image numbers rely on.
void plain(CompilerOptions *opts)
{
    opts->compression = 0;
    opts->index = 0;
}

// Reads from the source tree, so the pictures need not be copied beside the test program.
std::string fixture(const std::string &name)
{
    return read_file(std::string(LUMORA_SOURCE_DIR) + "/tests/pictures/fixtures/" + name);
}

// The picture's planes in the layout of an entry (standard), decoded here from the file.
std::vector<unsigned char> planes_of(const std::string &file, PictureInfo *pic)
{
    pic_init(pic);
    const auto *bytes = reinterpret_cast<const unsigned char *>(file.data());
    const int64_t length = static_cast<int64_t>(file.size());
    // Detection has to come before the buffer is made: it fills in the plane size, the data offset
    // and the dimensions that everything below uses.
    const int32_t format = pic_detect(pic, bytes, length);
    std::vector<unsigned char> decoded(pic->plane_size, 0);
    const uint64_t offset = static_cast<uint64_t>(pic->data_offset);
    int ok = 0;
    switch (format) {
    case PIC_FORMAT_BMP:
        // The BMP decoder takes the whole file, while the IMG and IFF decoders take the data from
        // its offset on. For IFF the length is that of the picture data, not the rest of the file.
        ok = pic_bmp_decode(decoded.data(), decoded.size(), bytes, length, pic, 0);
        break;
    case PIC_FORMAT_IMG:
        ok = pic_img_decode(decoded.data(), decoded.size(), bytes + offset, file.size() - offset, pic);
        break;
    case PIC_FORMAT_IFF:
        ok = pic_iff_decode(decoded.data(), decoded.size(), bytes + offset, pic->data_size, pic);
        break;
    case PIC_FORMAT_ICN:
        // Icon data is returned as decoded, without the conversion below, even when it has several
        // planes.
        return pic_icn_decode(decoded.data(), decoded.size(), bytes, length, pic, 0) ? decoded
                                                                                   : std::vector<unsigned char>{};
    default:
        return {};
    }
    if (!ok)
        return {};
    // A single plane is the same in both layouts, and pictures of more than 8 planes are compared
    // in the form the decoder gives. Only 2 to 8 planes are rearranged, from planes interleaved by
    // line to one whole plane after the other.
    if (pic->planes == 1 || pic->planes > 8)
        return decoded;
    std::vector<unsigned char> standard(decoded.size(), 0);
    pic_interleaved_to_planes(standard.data(), decoded.data(), pic->width, pic->height, pic->planes);
    return standard;
}

// The decoded data of entry i (header and planes) through the document core.
std::vector<unsigned char> entry_data(const CompiledDoc &doc, unsigned i)
{
    uint64_t size = qdx_entry_data_size(doc.doc, i);
    unsigned char *stored = qdx_entry_read_raw(doc.doc, i);
    std::vector<unsigned char> data(size, 0);
    // The null check comes first, so an entry that cannot be read is never decoded. In that case
    // free gets a null pointer, which does nothing, and the caller sees an empty vector and fails
    // on its size.
    int ok = stored && qdx_entry_decode(doc.doc, i, stored, data.data(), data.size());
    free(stored);
    return ok ? data : std::vector<unsigned char>{};
}

}  // namespace

// Compiles one page with all the pictures and compares each stored entry with planes decoded
// separately by planes_of. It then loads the page and checks that its image objects point to those
// entries, in order.
TEST(CompilePictures, EveryFormatAndDepthIsStoredPlaneForPlane)
{
    struct Case {
        const char *fixture;
        int format;  // the entry's recorded picture format
    };
    const std::vector<Case> cases = {
        {"bmp/ppmtobmp_1bit.bmp", IMAGE_FORMAT_BMP},
        {"bmp/ppmtobmp_4bit.bmp", IMAGE_FORMAT_BMP},
        {"bmp/ppmtobmp_8bit.bmp", IMAGE_FORMAT_BMP},
        {"bmp/ppmtobmp_24bit.bmp", IMAGE_FORMAT_BMP},
        {"bmp/handmade_32bit.bmp", IMAGE_FORMAT_BMP},
        {"bmp/rle4_runs_literals.bmp", IMAGE_FORMAT_BMP},
        {"img/pbmtogem_mixed.img", IMAGE_FORMAT_IMG},
        {"img/ours_4planes.img", IMAGE_FORMAT_IMG},
        {"icn/icon_and_mask_crlf.icn", IMAGE_FORMAT_ICN},
        {"icn/four_planes_mixed_numbers.icn", IMAGE_FORMAT_ICN},
        {"iff/planes1_packed.iff", IMAGE_FORMAT_IFF},
        {"iff/planes4_plain.iff", IMAGE_FORMAT_IFF},
        {"iff/planes8_packed.iff", IMAGE_FORMAT_IFF},
    };
    // Every graphics command in the page beside the pictures.
    std::string source = "@node Main\n@line 1 10 1 3 2\n@box 1 2 2 5\n@rbox 2 2 2\n";
    std::vector<std::pair<std::string, std::string>> files;
    // The number in front keeps the names apart whatever the fixtures are called: the first
    // becomes p0_ppmtobmp_1bit.bmp. Odd positions use @limage and even ones @image, so both
    // commands meet several formats.
    for (size_t i = 0; i < cases.size(); ++i) {
        const std::string path = cases[i].fixture;
        const std::string name = "p" + std::to_string(i) + "_" + path.substr(path.find('/') + 1);
        files.push_back({name, fixture(cases[i].fixture)});
        source += (i % 2 ? "@limage " : "@image ") + name + " " + std::to_string(i + 1) + "\nline\n";
    }
    // The same picture again makes no second entry.
    source += "@image " + files[0].first + " 0\n@endnode\n";
    CompileRun run = compile_text(source, plain, files);
    ASSERT_EQ(run.ok, 1) << run.messages;
    CompiledDoc doc(run.output);
    ASSERT_NE(doc.doc, nullptr);
    // With 13 pictures that makes 15 entries. The repeated picture at the end of the source would
    // make it 16 if it got an entry of its own.
    ASSERT_EQ(doc.doc->count, 1 + cases.size() + 1);  // the page, the pictures, the end entry

    for (size_t i = 0; i < cases.size(); ++i) {
        // Puts the fixture's name into any failure message of this round, as the entry numbers
        // alone would not tell which picture went wrong.
        SCOPED_TRACE(cases[i].fixture);
        const unsigned index = static_cast<unsigned>(1 + i);
        EXPECT_EQ(doc.kind(index), QDX_ENTRY_IMAGE);
        EXPECT_EQ(doc.name(index), files[i].first);
        // A picture has no table of contents, and its entry uses that field for the format of the
        // source file.
        EXPECT_EQ(doc.doc->entries[index]->toc, cases[i].format);
        PictureInfo pic;
        std::vector<unsigned char> expected = planes_of(files[i].second, &pic);
        // An empty result means that the decoding in the test itself failed. Without this stop the
        // comparison of planes below could pass with nothing to compare.
        ASSERT_FALSE(expected.empty());
        std::vector<unsigned char> data = entry_data(doc, index);
        // An entry starts with 8 bytes of header: width and height as words with the high byte
        // first, the number of planes and a mask of the planes in use. The last two bytes are not
        // compared.
        ASSERT_EQ(data.size(), 8 + expected.size());
        EXPECT_EQ((data[0] << 8) | data[1], pic.width);
        EXPECT_EQ((data[2] << 8) | data[3], pic.height);
        EXPECT_EQ(data[4], pic.planes);
        // The mask has one bit per plane: 4 planes give 15 and 8 give 255. More planes than a byte
        // has bits also give 255.
        EXPECT_EQ(data[5], pic.planes > 8 ? 255 : (1 << pic.planes) - 1);
        EXPECT_TRUE(std::equal(expected.begin(), expected.end(), data.begin() + 8));
    }

    // The page's image escapes name those entries, in the order of the commands.
    LoadedNode *node = qdx_node_load(doc.doc, 0);
    ASSERT_NE(node, nullptr);
    // Loading a page does not give its graphics list here; this second call has to come before the
    // list is walked.
    qdx_node_load_graphics(doc.doc, node);
    std::vector<int> shown;
    std::vector<int> limage;
    std::vector<int> others;
    for (const GraphicsObject *g = node->graphics; g; g = g->next) {
        if (g->kind != QDX_ESC_IMAGE) {
            others.push_back(g->kind);
            continue;
        }
        shown.push_back(g->image_index);
        limage.push_back(g->limage);
    }
    EXPECT_EQ(others, (std::vector<int>{QDX_ESC_LINE, QDX_ESC_BOX, QDX_ESC_RBOX}));
    qdx_node_free(node);
    std::vector<int> expected_shown;
    std::vector<int> expected_limage;
    for (size_t i = 0; i < cases.size(); ++i) {
        expected_shown.push_back(static_cast<int>(1 + i));
        expected_limage.push_back(i % 2 ? 1 : 0);
    }
    // The repeated picture is the last object and must name entry 1 again, the one made for the
    // first picture. It was placed with @image, so its limage is 0.
    expected_shown.push_back(1);
    expected_limage.push_back(0);
    EXPECT_EQ(shown, expected_shown);
    EXPECT_EQ(limage, expected_limage);
}

// Each case is compiled on its own, with all the files beside the source, and checked for its
// result and for one message. The place in the message matters as much as its text, since it has
// to lead to the line of the command.
TEST(CompilePictures, RefusalsAndArgumentErrorsAreReportedAtTheCommand)
{
    // A PNG of 16 x 16 pixels reduced to its signature and header chunk: 13 bytes of header data,
    // with depth 8 and colour type 2, then only zeros.
    const std::string png = std::string("\x89PNG\r\n\x1a\n", 8) + std::string("\0\0\0\x0dIHDR", 8) +
                            std::string("\0\0\0\x10\0\0\0\x10\x08\x02\0\0\0", 13) + std::string(4, '\0') +
                            std::string(16, '\0');
    // A true-colour bitmap that claims 32767 x 32767 pixels: more than an entry can hold.
    std::string huge = fixture("bmp/handmade_32bit.bmp");
    // A BMP keeps its width at byte 18 and its height at byte 22, low byte first, so FF 7F reads
    // as 0x7FFF, which is 32767. The rest of the file stays small, and only the claimed size is
    // too large.
    for (size_t at : {18u, 22u}) {
        huge[at] = '\xff';
        huge[at + 1] = '\x7f';
    }
    const std::vector<std::pair<std::string, std::string>> files = {
        {"huge.bmp", huge},
        {"one.bmp", fixture("bmp/ppmtobmp_1bit.bmp")},
        {"four.bmp", fixture("bmp/ppmtobmp_4bit.bmp")},
        {"true.bmp", fixture("bmp/ppmtobmp_24bit.bmp")},
        {"rle8.bmp", fixture("bmp/convert_rle8.bmp")},
        {"fields.bmp", fixture("bmp/convert_bmp_32bit.bmp")},
        // A GEM IMG header of 24 planes, 16 x 1 pixels, and a line of data.
        {"deep.img", std::string("\0\1\0\x08\0\x18\0\2\0\x55\0\x55\0\x10\0\1", 16) + std::string(6, '\x80')},
        {"icon.ico", fixture("ico/ppmtowinicon_4bit.ico")},
        {"anim.gif", fixture("gif/colors16.gif")},
        {"picture.png", png},
        {"text.txt", "not a picture at all, just some words"},
        {"empty.img", ""},
        {"two.icn", "#define SHAP_W 16\n#define SHAP_H 1\n#define ICONSIZE 2\nstatic WORD\nshape[ ICONSIZE ] = {\n1,\n2\n};\n"},
        {"part.bvd", "x\n"},
        {"low.pi1", fixture("degas/low.pi1")},
        {"high.pi3", fixture("degas/high.pi3")},
        {"low.neo", fixture("neo/low.neo")},
        {"grey8.png", fixture("png/grey8.png")},
        {"palette4.png", fixture("png/palette4.png")},
        {"rgbalpha8.png", fixture("png/rgbalpha8.png")},
    };
    struct Case {
        std::string line;
        // PLACE and DIR/ are filled in by the loop below, since source name and folder are known
        // only after the compile.
        std::string message;  // "error: " or "warning: " is followed by the place
        bool fails;
    };
    // An empty message is found in any output, so such a case checks only that the compile
    // succeeds. Messages that end in a colon and a space leave out the reason, which comes from
    // the system.
    const std::vector<Case> cases = {
        {"@image one.bmp", "error: PLACE missing argument", true},
        {"@image four.bmp 1 %0000000000000001 x", "warning: PLACE extra arguments ignored", false},
        {"@image \"\" 1", "error: PLACE empty filename", true},
        {"@image missing.bmp 1", "error: PLACE can't open file 'missing.bmp': ", true},
        {"@image one.bmp 256", "error: PLACE X-Position out of range", true},
        {"@image four.bmp 1 %12", "error: PLACE invalid dithermask '%12'", true},
        {"@image four.bmp 1 11111111111111111", "error: PLACE invalid dithermask '11111111111111111'", true},
        {"@image one.bmp 1 1000000000000000", "error: PLACE dithermask not applyable to images with 1 planes", true},
        {"@image four.bmp 1 0000000000000000", "warning: PLACE empty dithermask will be ignored", false},
        {"@image four.bmp 1 %0000000000000001", "", false},
        {"@image four.bmp 1 1011001", "warning: PLACE ignoring dithermask of all black", false},
        {"@image two.icn 1", "error: PLACE DIR/two.icn: unsupported number of colors (4)", true},
        {"@image true.bmp 1", "warning: PLACE Brevand is not able to display images with 24 planes", false},
        {"@image rle8.bmp 1", "error: PLACE DIR/rle8.bmp: can't unpack", true},
        {"@image icon.ico 1", "error: PLACE DIR/icon.ico: unsupported picture format", true},
        {"@image fields.bmp 1", "error: PLACE DIR/fields.bmp: unsupported picture format", true},
        {"@image deep.img 1", "error: PLACE DIR/deep.img: unsupported picture format", true},
        {"@image huge.bmp 1", "error: PLACE DIR/huge.bmp: can't unpack", true},
        {"@image anim.gif 1", "error: PLACE DIR/anim.gif: unsupported picture format", true},
        {"@image picture.png 1", "error: PLACE DIR/picture.png: PNG not supported on this platform", true},
        {"@image grey8.png 1", "error: PLACE DIR/grey8.png: PNG not supported on this platform", true},
        {"@image palette4.png 1", "error: PLACE DIR/palette4.png: PNG not supported on this platform", true},
        {"@image rgbalpha8.png 1", "error: PLACE DIR/rgbalpha8.png: PNG not supported on this platform", true},
        {"@image low.pi1 1", "error: PLACE DIR/low.pi1: unsupported picture format", true},
        {"@image high.pi3 1", "error: PLACE DIR/high.pi3: unsupported picture format", true},
        {"@image low.neo 1", "error: PLACE DIR/low.neo: unsupported picture format", true},
        {"@image text.txt 1", "error: PLACE DIR/text.txt: unknown file format", true},
        {"@image empty.img 1", "error: PLACE DIR/empty.img: empty file", true},
        {"@include part.bvd\n@node Two\n@image part.bvd 1", "warning: PLACE image-file part.bvd already used as sourcefile", false},
        {"@image one.bmp 1\n@include ./one.bmp", "warning: PLACE image-file DIR/./one.bmp already used as sourcefile", false},
    };
    for (const Case &c : cases) {
        CompileRun run = compile_text("@node Main\n" + c.line + "\n@endnode\n", plain, files);
        std::string expected = c.message;
        size_t lines = std::count(c.line.begin(), c.line.end(), '\n');
        const std::string place = run.source + ":" + std::to_string(2 + lines) + ": ";
        // The six characters replaced include the space behind PLACE, because the place text
        // brings its own.
        if (size_t at = expected.find("PLACE "); at != std::string::npos)
            expected.replace(at, 6, place);
        if (size_t at = expected.find("DIR/"); at != std::string::npos)
            expected.replace(at, 4, run.dir + "/");
        EXPECT_EQ(run.ok, c.fails ? 0 : 1) << c.line << "\n" << run.messages;
        EXPECT_TRUE(has_message(run.messages, expected)) << c.line << "\n" << run.messages;
    }
}

// A picture is one file however its name is spelled: one entry, which both objects name.
TEST(CompilePictures, OneFileIsOnePictureUnderAnyName)
{
    // The file sub/keep is there only so that the folder sub exists; without it the path
    // sub/../one.bmp could not be followed.
    CompileRun run = compile_text("@node Main\n@image one.bmp 1\n@image ./one.bmp 2\n@image sub/../one.bmp 3\n@endnode\n",
                                  plain, {{"one.bmp", fixture("bmp/ppmtobmp_1bit.bmp")}, {"sub/keep", ""}});
    ASSERT_EQ(run.ok, 1) << run.messages;
    CompiledDoc doc(run.output);
    ASSERT_NE(doc.doc, nullptr);
    EXPECT_EQ(doc.doc->count, 3u);  // the page, one picture, the end entry
    LoadedNode *node = qdx_node_load(doc.doc, 0);
    ASSERT_NE(node, nullptr);
    qdx_node_load_graphics(doc.doc, node);
    std::vector<int> shown;
    for (const GraphicsObject *g = node->graphics; g; g = g->next)
        shown.push_back(g->image_index);
    qdx_node_free(node);
    // Three commands with three spellings all show entry 1. The entry count above rules out unused
    // copies, this line rules out wrong references.
    EXPECT_EQ(shown, (std::vector<int>{1, 1, 1}));
}

// With images turned off a picture that cannot be opened is only worth a warning: the compile
// succeeds, and the missing picture gets its dot like the one that exists.
TEST(CompilePictures, WithoutImagesEveryPictureIsADot)
{
    CompileRun run = compile_text("@node Main\n@image one.bmp 0\n@image missing.bmp 3\n@endnode\n",
                                  [](CompilerOptions *opts) {
                                      // Calls plain first, as this callback takes its place and
                                      // the entry count below needs the index page to be off.
                                      plain(opts);
                                      opts->images = 0;
                                  },
                                  {{"one.bmp", fixture("bmp/ppmtobmp_1bit.bmp")}});
    ASSERT_EQ(run.ok, 1) << run.messages;
    EXPECT_TRUE(has_message(run.messages, "warning: " + run.source + ":3: can't open file 'missing.bmp': "))
        << run.messages;
    CompiledDoc doc(run.output);
    ASSERT_NE(doc.doc, nullptr);
    EXPECT_EQ(doc.doc->count, 2u);  // the page and the end entry: no picture entry
    LoadedNode *node = qdx_node_load(doc.doc, 0);
    ASSERT_NE(node, nullptr);
    qdx_node_load_graphics(doc.doc, node);
    std::vector<std::vector<int>> boxes;
    for (const GraphicsObject *g = node->graphics; g; g = g->next)
        boxes.push_back({g->kind, g->x, g->width, g->height, g->attribute});
    qdx_node_free(node);
    // Each dot is a box of 1 x 1 at the position of the picture. The first picture was given
    // position 0 and its box stands at 1, while the second keeps its 3.
    EXPECT_EQ(boxes, (std::vector<std::vector<int>>{{QDX_ESC_BOX, 1, 1, 1, 1}, {QDX_ESC_BOX, 3, 1, 1, 1}}));
}
