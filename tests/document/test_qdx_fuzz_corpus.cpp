// The seed documents of the reader's fuzz target, and the replay of its corpus and regressions.
// LUMORA_WRITE_QDX_CORPUS=<folder> writes the seeds there (fuzz/corpus/qdx_open holds them).
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "document/qdx_format.h"
#include "fuzz/qdx_exercise.h"
#include "support/qdx_builder.h"
#include "support/test_support.h"

using namespace std::string_literals;

namespace {

// Builds seed documents in memory, checks that they open and that their pages and pictures load,
// and replays stored files through the fuzz target's own exercise function. Tour is the richest
// seed, seeds pairs each document with a file name, and planes supplies picture bytes in a
// repeatable pattern, so the seeds come out the same on every run. Exercise opens its file by
// path, so a seed has to be on disk before it is called.
std::string planes(size_t n, char seed)
{
    std::string bytes(n, '\0');
    for (size_t i = 0; i < n; ++i)
        bytes[i] = static_cast<char>(seed + i * 7);
    return bytes;
}

// Links and images name entries by number, so the order of the add calls matters: pages are 0 to
// 3, the external entry 4, pictures 5 to 8, the system entry 9 and quit 10. An entry inserted in
// between would shift the numbers used in the page text.
QdxBuilder tour(bool scrambled)
{
    QdxBuilder b;
    b.flags = scrambled ? QDX_FLAG_SCRAMBLED : QDX_FLAG_LAST_SEPARATOR;
    b.add_string(QDX_EXT_DATABASE, "Seed tour");
    b.add_string(QDX_EXT_DEFAULT, "Main");
    b.ext.emplace_back(QDX_EXT_HOSTNAME, "ed\0vi\0"s);
    b.add_string(QDX_EXT_OPTIONS, "+z +i");
    b.add_string(QDX_EXT_AUTHOR, "Seed");
    b.add_string(QDX_EXT_VERSION, "$VER: tour 1.0");
    b.add_string(QDX_EXT_HELP, "Help");
    b.add_string(QDX_EXT_SUBJECT, "Testing");
    if (!scrambled)
        b.ext.emplace_back(QDX_EXT_TREEHEADER, "\x00\x00\x00\x0f\x00\x03"s);
    b.add_string(QDX_EXT_LANGUAGE, "en");

    // Literals are split after a hex escape wherever a hex digit follows, or the digit would join
    // the escape. The length byte 0x0b of the cross reference counts its whole sequence: ESC,
    // code, length, two index bytes and the six bytes of the name. Link text carries its length
    // plus 32, so 0x25 announces the five letters of Intro.
    std::string main = qb_title("Main page") + qb_dithermask(0x8007) + qb_image(5, 0, 0, true) +
                       qb_line(1, 2, -10, 3, 11) + qb_box(4, 3, 10, 2, 5) + qb_box(20, 3, 5, 1, 0, true) +
                       qb_image(6, 30, 4, false) + "\x1b" "0\x0b"s + qb_word(1) + " Help\0"s +
                       "\x1b" "1"s + qb_word(2) + qb_word(1) + qb_word(3) + qb_word(2) +
                       "Welcome to the \x1b\x65tour\x1b\x64.\0"s + "See " + qb_link(1, "") +
                       " or " + qb_link(2, "the index") + ".\0"s + "\x1b%"s + qb_word(4) +
                       qb_word(3) + "\x25" "Intro" + " \x1b\x1b literal\0"s;
    std::string text;
    for (int i = 0; i < 60; ++i)
        text += "Line " + std::to_string(i) + " of a page long enough to compress.\0"s;
    b.add_page("Main", main + text);
    b.add_page("Help", qb_title("Help") + "Help text\0"s + qb_link(0, "back") + "\0"s, true);
    b.add_page("Index", qb_image(7, 0, 0, false) + qb_image(8, 0, 1, true) + "Index\0"s);
    b.add_page("Intro", "\x1b&"s + qb_word(9) + "\x24" "quit" + "\0"s + "\x1b'"s + qb_word(1) +
                            qb_word(10) + "\x24" "exit\0"s);
    b.add_entry(QDX_ENTRY_EXTERNAL, "other.qdx/Intro");
    // Lines are padded to 16-bit words: 20 pixels take two words, so one plane is 4 bytes times 3
    // lines.
    b.add_image("mono.img", qb_image_data(20, 3, 1, 1, 0, planes(4 * 3, 'a')), 3);
    // Mask 0x05 stores planes 0 and 2 of four, hence only two planes of 2 bytes times 4 lines are
    // supplied.
    b.add_image("four.bmp", qb_image_data(16, 4, 4, 0x05, 0x08, planes(2 * 4 * 2, 'b')), 4);
    b.add_image("two.iff", qb_image_data(16, 2, 2, 0x02, 0, planes(4, 'c')), 1);
    b.add_image("true.bmp", qb_image_data(17, 2, 24, 255, 0, planes(2 * 2 * 2 * 24, 'd')), 4);
    b.add_entry(QDX_ENTRY_SYSTEM, "echo hello");
    b.add_entry(QDX_ENTRY_QUIT, "");
    // Runs after the last add call, so that no entry is missed.
    for (QdxBuilderEntry &entry : b.entries)
        entry.compress = true;
    b.entries[0].next = 1;
    b.entries[1].prev = 0;
    return b;
}

std::vector<std::pair<std::string, std::string>> seeds()
{
    std::vector<std::pair<std::string, std::string>> all;
    QdxBuilder minimal;
    minimal.add_page("Main", "Hello\0"s);
    all.emplace_back("minimal.qdx", minimal.build());
    all.emplace_back("tour.qdx", tour(false).build());
    all.emplace_back("scrambled.qdx", tour(true).build());

    QdxBuilder atari;
    atari.version = 3;
    atari.os = 2;
    atari.charset = "";
    atari.write_flags = false;
    atari.write_width = false;
    atari.add_page("\x84rger", qb_title("\x94l") + qb_image(1, 1, 0, true) + "\x81" "ber\0"s);
    // 8 pixels still fill a whole word, which gives 8 lines of 2 bytes for each of 8 planes.
    atari.add_image("", qb_image_data(8, 8, 8, 0xFF, 0, planes(8 * 2 * 8, 'e')));
    atari.entries[1].compress = true;
    all.emplace_back("atari.qdx", atari.build());

    std::string empty = QdxBuilder().build();
    // No entries at all: the header names none and the end entry's head is left out.
    std::string head = "HDOC"s + std::string(6, '\0') + empty.substr(10, 2);
    all.emplace_back("empty.qdx", head + empty.substr(QDX_HEADER_SIZE + QDX_ENTRY_HEAD_SIZE));
    return all;
}

int exercise(const std::string &path)
{
    int fd = open(path.c_str(), O_RDONLY);
    // A function that returns a value cannot use the ASSERT macros, so a failed open is recorded
    // and the run goes on.
    EXPECT_GE(fd, 0) << path;
    // Takes the messages about damaged input, so that they do not clutter the test output.
    FILE *errors = tmpfile();
    int status = qdx_exercise_file(path.c_str(), fd, errors);
    fclose(errors);
    close(fd);
    return status;
}

TEST(QdxFuzzCorpus, SeedsOpenAndLoad)
{
    const char *out = getenv("LUMORA_WRITE_QDX_CORPUS");
    std::string dir = test_temp_dir();
    for (const auto &[name, bytes] : seeds()) {
        if (out && *out)
            write_file(std::string(out) + "/" + name, bytes);
        std::string path = dir + "/" + name;
        // Also puts the bytes on disk at path, which the exercise call below relies on.
        OpenedQdx q(path, bytes);
        ASSERT_EQ(q.status, QDX_OPEN_OK) << name;
        for (unsigned i = 0; i < q.doc->count; ++i)
            if (qdx_kind_is_page(q.doc->entries[i]->kind)) {
                LoadedNode *node = qdx_node_load(q.doc, i);
                EXPECT_NE(node, nullptr) << name << " " << i;
                qdx_node_free(node);
            }
        EXPECT_EQ(exercise(path), QDX_OPEN_OK) << name;
    }
}

TEST(QdxFuzzCorpus, TheTourSeedReachesEveryPicture)
{
    for (bool scrambled : {false, true}) {
        OpenedQdx q(test_temp_dir() + "/tour.qdx", tour(scrambled).build());
        ASSERT_EQ(q.status, QDX_OPEN_OK);
        // The cache has to exist before the graphics are loaded, since the pictures are looked up
        // in it afterwards.
        qdx_cache_create(q.doc);
        // Page 0 shows pictures 5 and 6, page 2 shows 7 and 8. The nodes are freed before the
        // check because the pictures belong to the cache, not to the node.
        for (unsigned page : {0u, 2u}) {
            LoadedNode *node = qdx_node_load(q.doc, page);
            ASSERT_NE(node, nullptr);
            EXPECT_EQ(qdx_node_load_graphics(q.doc, node), 1);
            qdx_node_free(node);
        }
        for (unsigned picture = 5; picture <= 8; ++picture) {
            auto *image = static_cast<ImageData *>(qdx_cache_get(q.doc, picture));
            ASSERT_NE(image, nullptr) << picture;
            EXPECT_EQ(image->decoded, 1) << picture;
        }
    }
}

TEST(QdxFuzzCorpus, ReplaysTheCorpusAndEveryRegression)
{
    std::string root = LUMORA_SOURCE_DIR "/fuzz/";
    size_t replayed = 0;
    for (const char *folder : {"corpus/qdx_open", "regressions/qdx_open"}) {
        std::error_code missing;
        // With an error code argument a folder that does not exist gives an empty range instead of
        // an exception.
        for (const auto &file : std::filesystem::directory_iterator(root + folder, missing)) {
            int status = exercise(file.path().string());
            // Corpus files must open. Regression files may be refused; for them it is enough that
            // the exercise returns.
            if (std::string(folder).starts_with("corpus")) {
                EXPECT_EQ(status, QDX_OPEN_OK) << file.path();
            }
            ++replayed;
        }
    }
    // Without this the test would pass on a wrong path, having replayed nothing.
    EXPECT_GT(replayed, 0u);
}

}  // namespace
