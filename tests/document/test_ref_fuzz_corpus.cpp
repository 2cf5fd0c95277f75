// The seed indexes of the reference reader's fuzz target, and the replay of its corpus.
// LUMORA_WRITE_REF_CORPUS=<folder> writes the seeds there (fuzz/corpus/ref_open holds them).
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "fuzz/ref_exercise.h"
#include "ref_fixture.h"
#include "support/test_support.h"

using namespace std::string_literals;

namespace {

// Builds small reference indexes in memory and runs them, with stored fuzz files, through the code
// the fuzz target uses. Each seed goes to a temporary folder, and also to the folder named by the
// environment variable if one is set, then through exercise(). Seeds and corpus files have to
// open; regression files only have to be survived.
std::vector<std::pair<std::string, std::string>> seeds()
{
    std::vector<std::pair<std::string, std::string>> all;
    all.emplace_back("empty.ref", ref_bytes({}));

    RefModuleBytes tour = compiled_module("tour");
    tour.entry(REF_DATABASE, "Tour guide").entry(REF_LANGUAGE, "en").entry(REF_ALIAS, "Start");
    tour.entry(REF_NODE, "Main").entry(REF_TITLE, "Main page").label("sec", 41).entry(REF_LABEL, "noline");
    all.emplace_back("tour.ref", ref_bytes({tour}));

    RefModuleBytes bare;
    bare.entry(REF_NODE, "Main").entry(REF_ALIAS, "Other");
    RefModuleBytes latin;
    latin.entry(REF_CHARSET, "latin1").entry(REF_OS, "4").entry(REF_MODULE, "caf\xe9");
    latin.entry(REF_NODE, "M\xfcller").entry(9, "unknown type");
    all.emplace_back("modules.ref", ref_bytes({compiled_module("a", {"A", "B"}), bare, latin}));

    RefModuleBytes odd;
    odd.entry(REF_MODULE, "x").entry(REF_OS, "Win").entry(REF_CHARSET, "klingon").entry(REF_OS, "7");
    odd.entry(REF_MODULE, "y").entry(REF_DATABASE, "1").entry(REF_DATABASE, "2");
    all.emplace_back("repeated.ref", ref_bytes({odd}));

    std::string two = compiled_module("x", {"Main"}).entries;
    // The size field says 1000 bytes, far more than the four entries that follow, so it points
    // past the end of the file.
    all.emplace_back("too-long.ref", "HREF" + be32(1000) + be32(4) + two + std::string(8, '\0'));
    // The module declares 5 bytes but 7 stand before the closing zeros. The literal is split
    // because a hex escape would otherwise swallow the letters a to d, and the s suffix keeps the
    // embedded zero byte.
    all.emplace_back("overrun.ref", "HREF" + be32(5) + be32(1) + "\x01\x07" "abcd\0"s + std::string(8, '\0'));
    // Here the size is right and only the entry count is absurd.
    all.emplace_back("count.ref", "HREF" + be32(static_cast<uint32_t>(two.size())) + be32(0x7FFFFFFF) + two +
                                      std::string(8, '\0'));
    return all;
}

int exercise(const std::string &path)
{
    // ASSERT needs a void function, so a failed open is recorded and the run goes on.
    int fd = open(path.c_str(), O_RDONLY);
    EXPECT_GE(fd, 0) << path;
    FILE *sink = tmpfile();
    int opened = ref_exercise_file(path.c_str(), fd, sink);
    fclose(sink);
    close(fd);
    return opened;
}

TEST(RefFuzzCorpus, SeedsOpenAndWriteBack)
{
    const char *out = getenv("LUMORA_WRITE_REF_CORPUS");
    std::string dir = test_temp_dir();
    for (const auto &[name, bytes] : seeds()) {
        if (out && *out)
            write_file(std::string(out) + "/" + name, bytes);
        std::string path = dir + "/" + name;
        write_file(path, bytes);
        EXPECT_EQ(exercise(path), 1) << name;
    }
}

TEST(RefFuzzCorpus, ReplaysTheCorpusAndEveryRegression)
{
    std::string root = LUMORA_SOURCE_DIR "/fuzz/";
    size_t replayed = 0;
    for (const char *folder : {"corpus/ref_open", "regressions/ref_open"}) {
        // With an error code the iterator of an absent folder is simply empty instead of throwing;
        // the final count catches the case where both folders yield nothing.
        std::error_code missing;
        for (const auto &file : std::filesystem::directory_iterator(root + folder, missing)) {
            int opened = exercise(file.path().string());
            if (std::string(folder).starts_with("corpus")) {
                EXPECT_EQ(opened, 1) << file.path();
            }
            ++replayed;
        }
    }
    EXPECT_GT(replayed, 0u);
}

}  // namespace
