/*
 * Checks that program_start hands its arguments on intact, that the reporters and the failed
 * assertion print the exact expected text, and that the version strings have the right form. The
 * main function's view of the arguments is read back through program_main_arguments, which
 * reflects the latest start.
 */
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <unistd.h>

#include "foundation/startup.h"
#include "support/message_capture.h"
#include "support/test_support.h"

TEST(Startup, ArgumentsReachTheMainUnchanged)
{
    std::vector<std::string> args = {"/usr/bin/vtc", "*.qdx", "\xD0\x96\xD0\xB8", "\xF0\x9D\x84\x9E",
                                     "-q"};
    std::vector<char *> argv;
    for (std::string &a : args)
        argv.push_back(a.data());
    // The pointers lead into the strings of args, which must stay unchanged while argv is in use.
    // The closing null is not counted: argc is 5 for 6 pointers.
    argv.push_back(nullptr);
    EXPECT_EQ(program_start(static_cast<int>(args.size()), argv.data()), 1);
    EXPECT_EQ(program_main_arguments(), args);

    char self[] = "/usr/bin/vtc";
    char *only[] = {self, nullptr};
    EXPECT_EQ(program_start(1, only), 0);
    EXPECT_EQ(program_main_arguments(), std::vector<std::string>{"/usr/bin/vtc"});
}

TEST(Startup, ReportersFeedTheErrorLine)
{
    MessageCapture messages;
    print_nyi_rle8("pic.bmp");
    errno = ENOENT;
    print_last_errno("gone.qdx");
    ASSERT_EQ(messages.messages().size(), 2u);
    EXPECT_EQ(messages.messages()[0].text, "vtc: pic.bmp: NYI: BMP RLE8 compression\n");
    EXPECT_EQ(messages.messages()[1].text, "vtc: gone.qdx: " + system_error_text(ENOENT) + "\n");
}

TEST(StartupDeathTest, AssertionFlushesOutputFirst)
{
    // The block runs in a child process, so dup2 leaves this one's stdout alone. abort does not
    // promise to flush stdio, hence the check that the buffered text comes out, and comes first.
    EXPECT_DEATH(
        {
            dup2(2, 1);  // stdout is now a buffered stream to the captured error output
            printf("ordinary output");
            assert_failed("count > 0", "vtc_comp", 42);
        },
        "ordinary output\nassertion failed: file vtc_comp, line 42:\ncount > 0\n");
}

TEST(Startup, VersionTexts)
{
    char *toolchain = toolchain_version_text();
    EXPECT_NE(strstr(toolchain, "64-bit"), nullptr) << toolchain;
    EXPECT_EQ(strchr(toolchain, '\n'), nullptr);
    free(toolchain);
    char *version = version_text();
    EXPECT_STREQ(version, "Version 1.0.0 for Unix, 30-Jul-2017");
    free(version);
}
