// vtc -r as a user runs it: compiled hypertexts back as sources that compile again, and from the
// second generation on the same source and the same compiled file every time.
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/external_tool.h"
#include "support/test_support.h"
#include "support/vtc_run.h"

namespace fs = std::filesystem;

namespace {

// Turns a source into a compiled file and back several times and compares the results byte for
// byte. round_trip fills the folders g1, g2 and so on under dir, gen reads a file from one of
// them, and expect_stable compares generations 2 and 3, so it needs a round_trip of at least three
// generations first. Generation 1 is left out of that comparison, since the first pass may rewrite
// the original's spelling; tests look into it for particular lines instead. The last two tests do
// without generations and check how several input files are handled.
const std::string FIXTURES = std::string(LUMORA_SOURCE_DIR) + "/tests/e2e/fixtures/source";

class VtcSource : public testing::Test {
  protected:
    void SetUp() override
    {
        // The generation folders all lie below this one, and round_trip passes them on as full
        // paths, because its runs start in different folders.
        dir = test_temp_dir();
        write_settings("");
    }

    // Generation n is the compiled file gN/src.qdx and the source gN/src.bvd written from it,
    // its pictures beside it. Generation 1 is compiled from the original with +z; every later
    // one from the source before it alone, whose @options carry the switches on.
    void round_trip(const std::string &folder, const std::string &source, int generations)
    {
        for (int g = 1; g <= generations; ++g) {
            const std::string here = dir + "/g" + std::to_string(g);
            fs::create_directories(here);
            // A later generation runs inside the folder before it, where src.bvd and its pictures
            // lie, and writes into its own. Generation 3, for example, runs in g2 and writes
            // g3/src.qdx.
            VtcRun compiled = g == 1 ? run_vtc(folder, {"+z", "-o", here + "/src.qdx", source})
                                     : run_vtc(dir + "/g" + std::to_string(g - 1),
                                               {"-o", here + "/src.qdx", "src.bvd"});
            // A failed ASSERT leaves round_trip, not the test that called it; the generation
            // number in the message tells which step broke first.
            ASSERT_EQ(compiled.status, 0) << "generation " << g << ": " << compiled.err;
            // Warnings are let through when compiling, but not the word "error", even with exit
            // code 0. Writing the source back, below, must print nothing at all.
            EXPECT_EQ(compiled.err.find("error"), std::string::npos) << "generation " << g << ": " << compiled.err;
            VtcRun written = run_vtc(here, {"-r", "-o", here + "/src.bvd", here + "/src.qdx"});
            ASSERT_EQ(written.status, 0) << "generation " << g << ": " << written.err;
            EXPECT_EQ(written.err, "") << "generation " << g;
        }
    }
    std::string gen(int g, const std::string &file) { return read_file(dir + "/g" + std::to_string(g) + "/" + file); }

    // Takes the names of pictures to compare as well, relative to a generation's folder.
    void expect_stable(const std::vector<std::string> &pictures = {})
    {
        EXPECT_EQ(gen(2, "src.bvd"), gen(3, "src.bvd"));
        EXPECT_EQ(gen(2, "src.qdx"), gen(3, "src.qdx"));
        // Two empty results would also be equal, so the comparison above means something only if
        // this holds. The pictures get the same check.
        EXPECT_FALSE(gen(2, "src.qdx").empty());
        for (const std::string &picture : pictures) {
            EXPECT_FALSE(gen(2, picture).empty()) << picture;
            EXPECT_EQ(gen(2, picture), gen(3, picture)) << picture;
        }
    }
    std::string dir;
};

}  // namespace

TEST_F(VtcSource, TheTourComesBackTheSameFromTheSecondGenerationOn)
{
    // In a copy: every run leaves its output streams in the folder it runs in.
    const std::string copy = dir + "/original";
    fs::create_directories(copy);
    fs::copy_file(std::string(LUMORA_SOURCE_DIR) + "/samples/tour.bvd", copy + "/tour.bvd");
    round_trip(copy, "tour.bvd", 3);
    expect_stable();
    // The first generation shows the form the program writes: names and titles in quotes, and the
    // pop-up page still a @pnode.
    const std::string first = gen(1, "src.bvd");
    EXPECT_NE(first.find("@node \"Main\" \"A tour of Lumora\"\n"), std::string::npos) << first;
    EXPECT_NE(first.find("@pnode \"Note\"\n"), std::string::npos) << first;
}

TEST_F(VtcSource, EveryConstructComesBackTheSameFromTheSecondGenerationOn)
{
    const std::string copy = dir + "/original";
    fs::create_directories(copy);
    // The whole folder is copied because the source refers to files beside it, such as
    // picture.img.
    for (const auto &file : fs::directory_iterator(FIXTURES))
        fs::copy_file(file.path(), copy + "/" + file.path().filename().string());
    round_trip(copy, "every_construct.bvd", 3);
    expect_stable({"picture.img"});
    // The picture comes out as it went in.
    EXPECT_EQ(gen(1, "picture.img"), read_file(FIXTURES + "/picture.img"));
    const std::string first = gen(1, "src.bvd");
    // An entry of several lines is searched as one string, so it also checks that these lines
    // follow each other directly. Quotes inside a name have to come back escaped, and an at sign
    // doubled, or the next compile would read them differently.
    for (const char *line : {
             "@database \"Every \\\"construct\\\"\"\n",
             "@author \"A. \\\"Quote\\\" Writer\"\n",
             "@$VER: every.qdx 1.0\n",
             "@help \"Help\"\n",
             "@symbol ar \"Start\"\n",
             "@xref \"Second\" \"The second page\"\n",
             "@remark 24x6x16\n@image \"picture.img\" 0\n",
             "@line 2 10 0 1 1\n@box 2 5 2 3\n@rbox 10 5 2 0\n",
             "@tree 3\n   16 \"Second\"\n@endtree\n",
             "Text with @{B}bold@{b} and @{I}@{U}both@{u}@{i}, an at sign @@ here.\n",
             "@{\"to a ref label\" LINK \"Second\" \"Ref label\"}",
             "@{\"an alink\" ALINK \"Second\"}",
             "@{\"a command\" SYSTEM \"ls -l\"}, @{\"a script\" RXS \"run.rexx\"}, @{\"rexx\" RX \"say hi\"},\n",
             "@{\"quit\" QUIT}, @{\"close\" CLOSE}, @{\"elsewhere\" LINK \"other.qdx/Main\"}.\n",
             "An escape \x1b here.\n",
             "@symbol ar \"Another name\"\n@next \"Main\"\nLine 1\n@symbol ar \"Ref label\"\nLine 2\n",
             "@pnode \"Note\"\nA pop-up note with a \"quote\".\n@endnode\n",
         })
        EXPECT_NE(first.find(line), std::string::npos) << line << "\n---\n" << first;
    // The version is written once, not once more each generation.
    EXPECT_EQ(gen(3, "src.bvd").find("$VER: $VER"), std::string::npos);
}

// Runs on a real manual where the machine has one. A missing manual, a missing python3 or a failed
// conversion skips the test, so a skip says nothing about the program.
TEST_F(VtcSource, AManualComesBackTheSameFromTheSecondGenerationOn)
{
    const std::string manual = "/usr/share/info/sed.info.gz";
    if (!fs::exists(manual))
        GTEST_SKIP() << manual << " is not installed";
    if (!external_tool_installed("python3"))
        GTEST_SKIP() << "python3 is not installed";
    // Made here and never kept: real text that nobody here wrote.
    const int converted = external_tool_run({"python3", "/work/shared/bench/info2bvd.py", manual, dir + "/sed.bvd"},
                                            dir + "/info2bvd.out");
    // The file is checked as well as the exit code, as round_trip would otherwise start from
    // nothing.
    if (converted != 0 || !file_exists(dir + "/sed.bvd"))
        GTEST_SKIP() << "the manual could not be converted";
    // No copy is needed: sed.bvd was made in the test's own folder.
    round_trip(dir, "sed.bvd", 3);
    expect_stable();
}

TEST_F(VtcSource, SeveralFilesGoToStandardOutputEachUnderItsName)
{
    write_file(dir + "/a.bvd", "@node Main\nFirst\n@endnode\n");
    write_file(dir + "/b.bvd", "@node Main\nSecond\n@endnode\n");
    ASSERT_EQ(run_vtc(dir, {"-q", "-i", "-o", "a.qdx", "a.bvd"}).status, 0);
    ASSERT_EQ(run_vtc(dir, {"-q", "-i", "-o", "b.qdx", "b.bvd"}).status, 0);
    VtcRun run = run_vtc(dir, {"-r", "a.qdx", "b.qdx"});
    ASSERT_EQ(run.status, 0) << run.err;
    // A heading found at position 0 means that nothing is printed before it. The second one is
    // searched together with the end of the first source, which fixes the two blank lines between
    // them.
    const size_t first = run.out.find("@remark File: a.qdx\n## created by");
    const size_t second = run.out.find("@endnode\n\n\n@remark File: b.qdx\n## created by");
    EXPECT_EQ(first, 0u) << run.out;
    EXPECT_NE(second, std::string::npos) << run.out;
    EXPECT_NE(run.out.find("First\n"), std::string::npos);
    EXPECT_NE(run.out.find("Second\n@endnode\n"), std::string::npos);
}

// The same valid file is given twice, so the refusal can come only from the number of inputs and
// not from their contents. The absent output file and the empty standard output show that it comes
// before any conversion.
TEST_F(VtcSource, SeveralFilesIntoOneOutputAreRefusedBeforeAnythingIsWritten)
{
    write_file(dir + "/a.bvd", "@node Main\nFirst\n@endnode\n");
    ASSERT_EQ(run_vtc(dir, {"-q", "-o", "a.qdx", "a.bvd"}).status, 0);
    VtcRun run = run_vtc(dir, {"-r", "-o", "all.bvd", "a.qdx", "a.qdx"});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("cannot convert multiple input files to single output"), std::string::npos) << run.err;
    EXPECT_FALSE(file_exists(dir + "/all.bvd"));
    EXPECT_EQ(run.out, "");
}
