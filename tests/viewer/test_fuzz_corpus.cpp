// The seed files of the viewer's document fuzz target, and the replay of its corpus.
// LUMORA_WRITE_VIEWER_CORPUS=<folder> writes the seeds there (fuzz/corpus/viewer_document holds them).
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "fuzz/viewer_exercise.h"
#include "page_fixture.h"

using namespace std::string_literals;

namespace {

// A page of every construct the viewer reads: title, cross references, pictures and drawings,
// attributes, links of every target kind, escapes, and a last line without NUL.
std::string every_construct()
{
    QdxBuilder b;
    b.add_string(QDX_EXT_DEFAULT, "Main");
    b.add_page("Main", qb_title("Every construct") + qb_xref(1, " other") + qb_image(9, 0, 1, true) +
                           qb_image(9, 3, 2, false) + qb_line(1, 3, -10, 2, 3) + qb_box(2, 4, 5, 2, 3) +
                           qb_box(2, 5, 5, 2, 0, true) + "Plain " + qb_attributes(1) + "bold" + qb_attributes(2) +
                           " ghosted\0"s + qb_link(1, "page") + qb_link(2, "pop-up") + qb_link(3, "") +
                           qb_link(4, "system") + qb_link(5, "rxs") + qb_link(6, "rx") + qb_link(7, "quit") +
                           qb_link(8, "close") + qb_link(9, "picture") + qb_link(900, "") + "\0"s +
                           qb_line_link(1, 3, "to line 3") + qb_alink(1, "alink") + "\x1b\x1b\x1bZ\0\tTab\0"s +
                           "last line");
    every_target(b);
    b.entries[0].next = 1;
    b.entries[1].prev = 0;
    return b.build();
}

std::string atari_page()
{
    QdxBuilder b;
    b.os = 2;
    b.charset = "";
    b.add_page("Seite", "Gr\x94\x9e" "e \x84\0zweite Zeile\0"s, false);
    b.entries[0].compress = true;
    return b.build();
}

std::vector<std::pair<std::string, std::string>> seeds()
{
    std::string long_text;
    for (int i = 0; i < 40; ++i)
        long_text += "word ";
    return {
        {"every_construct", every_construct()},
        {"atari", atari_page()},
        {"text", "Text\twith tabs\r\nCR LF\rCR\nLF\n" + long_text + std::string(150, 'x') + "\n\xc3\xa4\n"},
        {"latin1", "caf\xe9 \x84quoted\x94\n"},
        {"binary", "binary\0\x01\x02\xff"s},
    };
}

TEST(ViewerFuzzCorpus, SeedsShowWithoutFault)
{
    const char *out = getenv("LUMORA_WRITE_VIEWER_CORPUS");
    for (const auto &[name, bytes] : seeds()) {
        if (out)
            write_file(std::string(out) + "/" + name, bytes);
        const std::string folder = test_temp_dir();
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
            write_file(folder + "/input.qdx", bytes);
            const std::string path = folder + "/input" + kind;
            write_file(path, bytes);
            if (viewer_exercise_pictures_small((folder + "/input.qdx").c_str()))
                viewer_exercise_file(path.c_str());
        }
        ++files;
    }
    EXPECT_GT(files, 0);
}

}  // namespace
