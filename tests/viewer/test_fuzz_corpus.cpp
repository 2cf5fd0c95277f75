// The seed files of the viewer's document and graphics fuzz targets, and the replay of their
// corpora. LUMORA_WRITE_VIEWER_CORPUS=<folder> writes the document seeds there
// (fuzz/corpus/viewer_document holds them), LUMORA_WRITE_GRAPHICS_CORPUS=<folder> the graphics
// seeds (fuzz/corpus/viewer_graphics).
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "fuzz/viewer_exercise.h"
#include "fuzz/viewer_graphics_exercise.h"
#include "page_fixture.h"

using namespace std::string_literals;

namespace {

// A page of every construct the viewer reads: title, cross references, pictures and drawings,
// attributes, links of every target kind, escapes, and a last line without NUL.
std::string every_construct()
{
    QdxBuilder b;
    b.add_string(QDX_EXT_DEFAULT, "Main");
    // Texts with a NUL inside carry the s suffix, which keeps their full length; a plain literal
    // would be cut at the first NUL.
    b.add_page("Main", qb_title("Every construct") + qb_xref(1, " other") + qb_image(9, 0, 1, true) +
                           qb_image(9, 3, 2, false) + qb_line(1, 3, -10, 2, 3) + qb_box(2, 4, 5, 2, 3) +
                           qb_box(2, 5, 5, 2, 0, true) + "Plain " + qb_attributes(1) + "bold" + qb_attributes(2) +
                           " ghosted\0"s + qb_link(1, "page") + qb_link(2, "pop-up") + qb_link(3, "") +
                           qb_link(4, "system") + qb_link(5, "rxs") + qb_link(6, "rx") + qb_link(7, "quit") +
                           qb_link(8, "close") + qb_link(9, "picture") + qb_link(900, "") + "\0"s +
                           qb_line_link(1, 3, "to line 3") + qb_alink(1, "alink") + "\x1b\x1b\x1bZ\0\tTab\0"s +
                           "last line");
    every_target(b);
    // Links the first two entries to each other in both directions. This has to follow
    // every_target(), as entry 1 must exist by then.
    b.entries[0].next = 1;
    b.entries[1].prev = 0;
    return b.build();
}

// One compressed page with another os value, an empty charset and bytes above 0x7F in its text.
std::string atari_page()
{
    QdxBuilder b;
    b.os = 2;
    b.charset = "";
    // The literal is split before the "e" because a hex escape takes in all hex digits that
    // follow, and \x9e would swallow it.
    b.add_page("Seite", "Gr\x94\x9e" "e \x84\0zweite Zeile\0"s, false);
    b.entries[0].compress = true;
    return b.build();
}

std::vector<std::pair<std::string, std::string>> seeds()
{
    // 200 characters that can be broken at blanks; the text seed puts 150 letters without a blank
    // behind them.
    std::string long_text;
    for (int i = 0; i < 40; ++i)
        long_text += "word ";
    // The first element doubles as the file name when the seeds are written out. The texts mix
    // tabs, three kinds of line end, UTF-8, single-byte characters and raw binary.
    return {
        {"every_construct", every_construct()},
        {"atari", atari_page()},
        {"text", "Text\twith tabs\r\nCR LF\rCR\nLF\n" + long_text + std::string(150, 'x') + "\n\xc3\xa4\n"},
        {"latin1", "caf\xe9 \x84quoted\x94\n"},
        {"binary", "binary\0\x01\x02\xff"s},
    };
}

// The graphics target's input, field by field as viewer_exercise_graphics reads it.
struct GraphicsSeed {
    std::string bytes;
    GraphicsSeed &byte(unsigned b)
    {
        // The mask keeps the low eight bits, so larger and negative numbers are cut instead of
        // refused.
        bytes += static_cast<char>(b & 0xFF);
        return *this;
    }
    GraphicsSeed &word(int w)
    {
        // High byte first, negative numbers in two's complement: -2 becomes FF FE.
        return byte(static_cast<unsigned>(w) >> 8).byte(static_cast<unsigned>(w));
    }
    // width and height 1..48, depth 0..3 for 1, 2, 4 or 8 planes; the pixels a pattern.
    GraphicsSeed &picture(int width, int height, int depth, unsigned x, bool limage)
    {
        // Width and height are stored less one, so 48 is written as 47 and a size of zero can't be
        // expressed.
        byte(static_cast<unsigned>(width - 1)).byte(static_cast<unsigned>(height - 1)).byte(static_cast<unsigned>(depth));
        byte(0xFF).byte(0);
        const int planes = 1 << depth;
        for (int i = 0; i < planes * (width + 15) / 16 * 2 * height; ++i)
            byte(static_cast<unsigned>(i * 37 + 11));
        return byte(x).byte(limage ? 1 : 0);
    }
    // kind 0 picture, 1 line, 2 box, 3 rounded box.
    GraphicsSeed &object(unsigned kind, int x, unsigned line, int width, int height, unsigned attribute,
                         unsigned arrows, unsigned style, bool limage, unsigned image)
    {
        // Position, width and height take two bytes and may be negative; the other fields take
        // one. The order has to match the order in which the exercise reads them.
        byte(kind).word(x).byte(line).word(width).word(height).byte(attribute).byte(arrows).byte(style);
        return byte(limage ? 1 : 0).byte(image);
    }
};

std::vector<std::pair<std::string, std::string>> graphics_seeds()
{
    GraphicsSeed every;
    every.byte(4).picture(16, 8, 0, 0, true).picture(17, 5, 1, 2, false).picture(33, 9, 2, 1, true).picture(8, 8, 3, 3, false);
    every.byte(1).word(0).word(0);
    // Lines with positive and negative extents come first, then boxes, rounded boxes and pictures.
    every.object(1, 1, 0, 10, 2, 0, 3, 2, false, 0).object(1, 4, 1, -6, -1, 0, 1, 7, false, 0);
    every.object(2, 2, 0, 5, 2, 0, 0, 0, false, 0).object(2, 3, 1, 4, 1, 8, 0, 0, false, 0);
    every.object(2, 1, 2, 6, 2, 20, 0, 0, false, 0).object(3, 2, 2, 5, 2, 0, 0, 0, false, 0);
    every.object(3, 1, 3, 8, 3, 8, 0, 0, false, 0).object(0, 0, 0, 0, 0, 0, 0, 0, true, 1);
    every.object(0, 2, 1, 0, 0, 0, 0, 0, false, 2).object(0, 5, 2, 0, 0, 0, 0, 0, true, 3);
    // Image number 6 goes beyond the four pictures of this seed, so an object without a picture is
    // covered too.
    every.object(0, 1, 3, 0, 0, 0, 0, 0, false, 4).object(0, 1, 3, 0, 0, 0, 0, 0, false, 6);
    every.word(0).word(0);
    // Four closing records whose last two numbers start below zero, at -5 and -3, and grow to 22
    // and 18.
    for (int i = 0; i < 4; ++i)
        every.byte(static_cast<unsigned>(i)).word(-2).word(1).word(40).word(30).word(i * 9 - 5).word(i * 7 - 3);

    // Numbers at the ends of the 16-bit range and bytes of 255, to try the arithmetic on positions
    // and sizes.
    GraphicsSeed extremes;
    extremes.byte(1).picture(48, 48, 3, 255, true);
    extremes.byte(0).word(32767).word(-32768);
    // As a word, 65535 has the same two bytes as -1.
    extremes.object(1, 65535, 0, -32768, 32767, 255, 255, 255, true, 255);
    extremes.object(2, 0, 1, 32767, -32768, 255, 255, 255, false, 0);
    extremes.object(3, 1, 2, -1, -1, 36, 0, 0, false, 0);
    extremes.object(0, 65535, 3, 0, 0, 0, 0, 0, true, 1);
    extremes.word(-32768).word(32767);
    extremes.byte(4).word(-32768).word(32767).word(32767).word(-32768).word(-1).word(-1);
    return {{"every_kind", every.bytes}, {"extremes", extremes.bytes}, {"empty", ""}};
}

TEST(ViewerFuzzCorpus, GraphicsSeedsAndCorpusDrawWithoutFault)
{
    // Null unless the variable is set, and then nothing is written; the seeds are exercised either
    // way.
    const char *out = getenv("LUMORA_WRITE_GRAPHICS_CORPUS");
    std::vector<std::string> inputs;
    for (const auto &[name, bytes] : graphics_seeds()) {
        if (out)
            write_file(std::string(out) + "/" + name, bytes);
        inputs.push_back(bytes);
    }
    const std::string corpus = std::string(LUMORA_SOURCE_DIR) + "/fuzz/corpus/viewer_graphics";
    for (const auto &entry : std::filesystem::directory_iterator(corpus))
        inputs.push_back(read_file(entry.path().string()));
    // The seeds are already in the list, so this holds just when the corpus folder has added at
    // least one file.
    EXPECT_GT(inputs.size(), graphics_seeds().size());
    for (const std::string &bytes : inputs)
        viewer_exercise_graphics(reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size(), test_temp_dir());
}

TEST(ViewerFuzzCorpus, SeedsShowWithoutFault)
{
    const char *out = getenv("LUMORA_WRITE_VIEWER_CORPUS");
    for (const auto &[name, bytes] : seeds()) {
        if (out)
            write_file(std::string(out) + "/" + name, bytes);
        const std::string folder = test_temp_dir();
        // The same bytes are shown under both names, so a seed made for one kind is tried as the
        // other too.
        for (const char *kind : {".qdx", ".txt"}) {
            const std::string path = folder + "/input" + kind;
            write_file(path, bytes);
            viewer_exercise_file(path.c_str());
        }
    }
}

TEST(ViewerFuzzCorpus, CommittedCorpusShowsWithoutFault)
{
    const std::string corpus = std::string(LUMORA_SOURCE_DIR) + "/fuzz/corpus/viewer_document";
    int files = 0;
    for (const auto &entry : std::filesystem::directory_iterator(corpus)) {
        const std::string bytes = read_file(entry.path().string());
        const std::string folder = test_temp_dir();
        for (const char *kind : {".qdx", ".txt", ".ref"}) {
            // The copy named .qdx is needed for each kind, because the check of the pictures reads
            // it whatever the name of the file shown.
            write_file(folder + "/input.qdx", bytes);
            const std::string path = folder + "/input" + kind;
            write_file(path, bytes);
            // An input whose pictures aren't found small is not shown, but still counts as a file
            // of the corpus.
            if (viewer_exercise_pictures_small((folder + "/input.qdx").c_str()))
                viewer_exercise_file(path.c_str());
        }
        ++files;
    }
    // An empty folder would otherwise pass without having tested anything.
    EXPECT_GT(files, 0);
}

}  // namespace
