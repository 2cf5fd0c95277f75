// vtc -v as a user runs it: a compiled source back as plain text, on standard output or in a
// file beside the input, and the exit code when a page asked for is missing.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/test_support.h"
#include "support/vtc_run.h"

namespace {

// Compiles one small source before each test and compares the text the program makes of it with a
// fixed expectation. SOURCE and TEXT belong together: a change to one needs the matching change in
// the other, and in the page that the last test spells out.
const char SOURCE[] = "@database \"Guide\"\n"
                      "@subject \"Tests\"\n"
                      "@node Main \"Welcome\"\n"
                      "@{b}Hello@{ub} and @{\"onwards\" link Next}.\n"
                      "@endnode\n"
                      "@node Next\n"
                      "@xref Main\n"
                      "Back to Main, e-mail @@ here.\n"
                      "@endnode\n";

// A link leaves its label, "@@" becomes one at sign, and a page without a title is headed by its
// name, here Next.
const char TEXT[] = "Welcome\n"
                    "Hello and onwards.\n"
                    "\n\n\n"
                    "Next\n"
                    "See also: Main\n"
                    "Back to Main, e-mail @ here.\n";

class VtcText : public testing::Test {
  protected:
    void SetUp() override
    {
        dir = test_temp_dir();
        write_settings("");
        write_file(dir + "/guide.bvd", SOURCE);
        VtcRun compiled = run_vtc(dir, {"-q", "-i", "-o", dir + "/guide.qdx", dir + "/guide.bvd"});
        // A fatal failure in SetUp keeps the test body from running.
        ASSERT_EQ(compiled.status, 0) << compiled.err;
    }
    std::string dir;
};

}  // namespace

TEST_F(VtcText, ACompiledSourceComesBackAsItsText)
{
    VtcRun run = run_vtc(dir, {"-v", dir + "/guide.qdx"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, TEXT);
    EXPECT_EQ(run.err, "");
}

// The file goes by the input's folder and name: guide.qdx gives guide.txt.
TEST_F(VtcText, HomeAsOutputPutsTheTextBesideTheInput)
{
    VtcRun run = run_vtc(dir, {"-v", "-o", "~", dir + "/guide.qdx"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(read_file(dir + "/guide.txt"), TEXT);
}

// The page that exists is still printed, without the blank lines that part two pages.
TEST_F(VtcText, APageAskedForThatIsMissingFailsTheRun)
{
    VtcRun run = run_vtc(dir, {"-v", dir + "/guide.qdx", "Next", "Gone"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "Next\nSee also: Main\nBack to Main, e-mail @ here.\n");
    EXPECT_EQ(run.err, "'Gone' not found.\n");
}
