/*
 * Exercises rewriting a file by way of a temporary one in the target's folder: the new text
 * gathers there, commit puts it in the target's place and abort drops it. Both the single call
 * safe_write_file and the sequence of begin, stream, then commit or abort are covered, with one
 * handle carrying the state of the sequence. Success is 1 and failure 0 with the reason in errno,
 * and listing the folder afterwards exposes a leftover temporary file as an extra name.
 */
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "foundation/safe_write.h"
#include "support/test_support.h"
#include "support/write_failures.h"

namespace {

TEST(SafeWrite, ReplacesTheTargetAndKeepsItsPermissions)
{
    std::string dir = test_temp_dir();
    std::string target = dir + "/data.ref";
    write_file(target, "old contents");
    // The mode is set with chmod because the umask would filter a creation mode; 0640 also differs
    // from the usual 0600 and 0644 of new files, so a mode that was not carried over shows.
    chmod(target.c_str(), 0640);
    ASSERT_EQ(safe_write_file(target.c_str(), "new", 3), 1);
    EXPECT_EQ(read_file(target), "new");
    struct stat status;
    ASSERT_EQ(stat(target.c_str(), &status), 0);
    // st_mode also holds the file type, so the mask reduces 0100640 to 0640.
    EXPECT_EQ(status.st_mode & 07777, 0640u);
    EXPECT_EQ(folder_entries(dir), std::vector<std::string>{"data.ref"});
}

TEST(SafeWrite, ALinkedTargetStaysALink)
{
    std::string dir = test_temp_dir();
    std::filesystem::create_directories(dir + "/dotfiles");
    std::string real = dir + "/dotfiles/lumora.ini";
    std::string link = dir + "/lumora.ini";
    write_file(real, "old");
    std::filesystem::create_symlink(real, link);
    // The link has to be followed first: renaming a new file onto the link's own path would turn
    // it into a plain file and leave the old text in dotfiles.
    ASSERT_EQ(safe_write_file(link.c_str(), "new", 3), 1);
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_EQ(read_file(real), "new");
    EXPECT_EQ(folder_entries(dir + "/dotfiles"), std::vector<std::string>{"lumora.ini"});
}

TEST(SafeWrite, CreatesAMissingTargetThroughAStream)
{
    std::string dir = test_temp_dir();
    std::string target = dir + "\\made.txt";  // the other separator names the same folder
    SafeWrite *w = safe_write_begin(target.c_str());
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(std::string(safe_write_target(w)), dir + "/made.txt");
    fputs("line\n", safe_write_stream(w));
    // The target's name must not appear before the commit, or another reader could meet a partial
    // file.
    EXPECT_FALSE(file_exists(dir + "/made.txt"));
    ASSERT_EQ(safe_write_commit(w), 1);
    EXPECT_EQ(read_file(dir + "/made.txt"), "line\n");
}

TEST(SafeWrite, AbortLeavesTheTargetAndNoTemporaryFile)
{
    std::string dir = test_temp_dir();
    std::string target = dir + "/keep";
    write_file(target, "original");
    SafeWrite *w = safe_write_begin(target.c_str());
    ASSERT_NE(w, nullptr);
    fputs("half written", safe_write_stream(w));
    EXPECT_EQ(folder_entries(dir).size(), 2u);
    safe_write_abort(w);
    EXPECT_EQ(read_file(target), "original");
    EXPECT_EQ(folder_entries(dir), std::vector<std::string>{"keep"});
    safe_write_abort(nullptr);
}

TEST(SafeWrite, FailuresLeaveTheTargetAndReportWhy)
{
    std::string dir = test_temp_dir();
    write_file(dir + "/plain", "a file, not a folder");
    std::filesystem::create_directory(dir + "/folder");
    write_file(dir + "/folder/inside", "x");
    struct Case {
        const char *name;
        std::string target;
        int error;
    };
    const Case cases[] = {
        {"the folder is a file", dir + "/plain/target", ENOTDIR},
        {"the folder is missing", dir + "/missing/target", ENOENT},
        {"the target is a folder", dir + "/folder", EISDIR},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        errno = 0;
        EXPECT_EQ(safe_write_file(c.target.c_str(), "data", 4), 0);
        EXPECT_EQ(errno, c.error);
    }
    // A folder is refused when the rewrite begins, before anything is written.
    errno = 0;
    // errno is cleared again because the last case of the loop left EISDIR, which would pass the
    // next check even if begin set nothing.
    EXPECT_EQ(safe_write_begin((dir + "/folder").c_str()), nullptr);
    EXPECT_EQ(errno, EISDIR);
    EXPECT_EQ(read_file(dir + "/plain"), "a file, not a folder");
    EXPECT_EQ(folder_entries(dir), (std::vector<std::string>{"folder", "plain"}));
    EXPECT_EQ(folder_entries(dir + "/folder"), std::vector<std::string>{"inside"});
    EXPECT_EQ(safe_write_file(nullptr, "x", 1), 0);
    EXPECT_EQ(safe_write_commit(nullptr), 0);
}

TEST(SafeWrite, AShortWriteKeepsTheOldFile)
{
    std::string dir = test_temp_dir();
    std::string target = dir + "/big";
    write_file(target, "small original");
    std::string data(1 << 16, 'x');
    int result, error;
    {
        FileSizeLimit limit(1024);
        result = safe_write_file(target.c_str(), data.data(), data.size());
        // errno is copied inside the block, since the destructor of limit runs at the brace and
        // may overwrite it.
        error = errno;
    }
    EXPECT_EQ(result, 0);
    EXPECT_EQ(error, EFBIG);
    EXPECT_EQ(read_file(target), "small original");
    EXPECT_EQ(folder_entries(dir), std::vector<std::string>{"big"});
}

}  // namespace
