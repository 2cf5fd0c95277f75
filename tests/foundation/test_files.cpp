/*
 * Runs the file wrappers, the directory walker and the path list walker against real files and
 * checks results, errno and visiting order. The tests build a small tree under test_temp_dir(), or
 * under HOME for variable expansion, make the calls and compare what comes back. The walk tests
 * share one callback, record_visit, which logs paths into a Visits record passed through the
 * walker as an untyped argument and steers the walk by its return value. Separators are mixed on
 * purpose, because the wrappers must treat a backslash like a slash.
 */
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "foundation/files.h"
#include "foundation/pathlist.h"
#include "support/test_support.h"

namespace {

// The walker hands a pointer to this record back to record_visit, so it must outlive the walk.
// Paths are kept in arrival order with duplicates, which lets a test compare the exact sequence of
// visits.
struct Visits {
    std::vector<std::string> paths;
    size_t stop_after = 0;  // 0: never stop
};

// Nonzero asks the walker to go on and zero asks it to stop. The path is stored before the test,
// so the stopping path is recorded too: with stop_after 2 the first call compares 1 < 2 and goes
// on, the second compares 2 < 2 and stops with two paths kept.
int record_visit(const char *path, void *argument)
{
    auto *visits = static_cast<Visits *>(argument);
    visits->paths.emplace_back(path);
    return visits->stop_after == 0 || visits->paths.size() < visits->stop_after;
}

bool is_folder(const FileStat &record)
{
    // The type is a value inside the mode, not a flag of its own, so the other bits have to be
    // masked off before the comparison.
    return (record.mode & FILE_TYPE_MASK) == FILE_TYPE_DIRECTORY;
}

}  // namespace

// A trailing separator claims that the name is a folder: it is harmless after a real folder, gives
// ENOTDIR after a regular file, and still gives ENOENT when nothing is there. Slash and backslash
// must behave alike, in the middle of a path and at its end.
TEST(Files, StatTrailingSeparatorRules)
{
    std::string folder = test_temp_dir();
    std::filesystem::create_directories(folder + "/dir");
    write_file(folder + "/file", "12345");

    const struct {
        std::string path;
        int result;
        int error;  // checked when the call fails
        bool folder;
    } cases[] = {
        {folder + "/dir", 0, 0, true},
        {folder + "/dir/", 0, 0, true},
        {folder + "/dir\\", 0, 0, true},
        {folder + "/dir//", 0, 0, true},
        {folder + "\\dir", 0, 0, true},
        {folder + "/file", 0, 0, false},
        {folder + "\\file", 0, 0, false},
        {folder + "/file/", -1, ENOTDIR, false},
        {folder + "/file\\", -1, ENOTDIR, false},
        {folder + "/missing", -1, ENOENT, false},
        {folder + "/missing/", -1, ENOENT, false},
        {"/", 0, 0, true},
        {"///", 0, 0, true},
        {"", -1, ENOENT, false},
    };
    for (const auto &c : cases) {
        FileStat record;
        // Junk in the record makes a field that the call forgot to fill show up, where zeroed
        // memory could pass for a real answer.
        memset(&record, 0xA5, sizeof record);
        // Neighbouring rows expect the same error, so a value left from the row before could
        // otherwise satisfy the check.
        errno = 0;
        int result = file_stat(c.path.c_str(), &record);
        EXPECT_EQ(result, c.result) << c.path;
        // The branch follows the actual result, not the expected one, so the record is judged only
        // after a success and errno only after a failure.
        if (result == 0) {
            EXPECT_EQ(is_folder(record), c.folder) << c.path;
        } else {
            EXPECT_EQ(errno, c.error) << c.path;
        }
    }

    FileStat record;
    ASSERT_EQ(file_stat((folder + "/file").c_str(), &record), 0);
    EXPECT_EQ(record.size, 5);
    EXPECT_EQ(record.mode & FILE_TYPE_MASK, FILE_TYPE_REGULAR);
    // A newly written file has a single name, hence one link.
    EXPECT_EQ(record.links, 1u);

    // A failed status leaves no stale fields behind.
    memset(&record, 0xA5, sizeof record);
    EXPECT_EQ(file_stat((folder + "/missing").c_str(), &record), -1);
    EXPECT_EQ(record.size, 0);
    EXPECT_EQ(record.mode, 0u);
}

TEST(Files, StatSizeBeyondFourGigabytes)
{
    std::string path = test_temp_dir() + "/sparse";
    int descriptor = open(path.c_str(), O_WRONLY | O_CREAT, 0600);
    ASSERT_GE(descriptor, 0);
    // This is 5368709127, above the 4294967296 that 32 bits can count. A size cut to 32 bits would
    // read 1073741831 and fail the comparisons below.
    const int64_t size = (int64_t{5} << 30) + 7;
    // Extending by ftruncate writes no data, so the file stays sparse where that is supported. A
    // refusal skips the test instead of failing it, and the descriptor is closed first because
    // GTEST_SKIP returns at once.
    if (ftruncate(descriptor, size) != 0) {
        close(descriptor);
        GTEST_SKIP() << "the file system holds no sparse file of that size";
    }
    FileStat by_descriptor;
    // An ASSERT here would return before the close below and leak the descriptor.
    EXPECT_EQ(file_fstat(descriptor, &by_descriptor), 0);
    close(descriptor);
    FileStat by_name;
    ASSERT_EQ(file_stat(path.c_str(), &by_name), 0);
    EXPECT_EQ(by_name.size, size);
    EXPECT_EQ(by_descriptor.size, size);
    // Inode and device together identify a file, so equal pairs show that the name and the
    // descriptor led to the same one.
    EXPECT_EQ(by_name.inode, by_descriptor.inode);
    EXPECT_EQ(by_name.device, by_descriptor.device);
}

// The failure must clear the record just as a failed file_stat does, so a caller that overlooks
// the result reads zeros and not old data.
TEST(Files, FstatOfABadDescriptorZeroesTheRecord)
{
    FileStat record;
    memset(&record, 0xA5, sizeof record);
    EXPECT_EQ(file_fstat(-1, &record), -1);
    EXPECT_EQ(errno, EBADF);
    EXPECT_EQ(record.size, 0);
    EXPECT_EQ(record.inode, 0u);
}

TEST(Files, NonAsciiNamesOpenMoveAndRemove)
{
    std::string folder = test_temp_dir();
    // A hex escape swallows every hex digit that follows it, so the character after the last
    // escape matters: the dot ends it here, the space and the dot do so below.
    std::string first = folder + "/\xD0\x96\xD1\x83\xD1\x80\xD0\xBD\xD0\xB0\xD0\xBB.qdx";  // Cyrillic
    std::string second = folder + "/\xE6\x96\x87\xE6\x9B\xB8 \xF0\x9F\x93\x9A.qdx";      // CJK, emoji

    FILE *stream = file_fopen(first.c_str(), "wb");
    ASSERT_NE(stream, nullptr);
    fputs("HDOC", stream);
    // Closing flushes the stream buffer; before that, the four bytes might not yet count in the
    // size read by file_stat.
    EXPECT_EQ(file_fclose(stream), 0);

    FileStat record;
    ASSERT_EQ(file_stat(first.c_str(), &record), 0);
    EXPECT_EQ(record.size, 4);
    EXPECT_EQ(file_rename(first.c_str(), second.c_str()), 0);
    EXPECT_EQ(file_stat(first.c_str(), &record), -1);
    EXPECT_EQ(errno, ENOENT);

    int descriptor = file_open(second.c_str(), O_RDONLY, 0);
    ASSERT_GE(descriptor, 0);
    // The zero fill supplies the terminator that EXPECT_STREQ needs, since read() stores four
    // bytes and adds none.
    char bytes[8] = {};
    EXPECT_EQ(read(descriptor, bytes, sizeof bytes), 4);
    EXPECT_STREQ(bytes, "HDOC");
    EXPECT_EQ(file_close(descriptor), 0);

    EXPECT_EQ(file_unlink(second.c_str()), 0);
    EXPECT_FALSE(file_exists(second));
    // The second removal must fail, which confirms that the first one really took the name away.
    EXPECT_EQ(file_unlink(second.c_str()), -1);
    EXPECT_EQ(errno, ENOENT);
}

// On a POSIX system a backslash is an ordinary character in a name, so an untranslated path would
// create one oddly named file instead of reaching into sub. The results are therefore looked up
// under forward-slash names.
TEST(Files, BackslashesReachTheSystemAsSlashes)
{
    std::string folder = test_temp_dir();
    std::filesystem::create_directories(folder + "/sub");
    std::string windows_style = folder + "\\sub\\doc.bvd";

    FILE *stream = file_fopen(windows_style.c_str(), "w");
    ASSERT_NE(stream, nullptr);
    file_fclose(stream);
    EXPECT_TRUE(file_exists(folder + "/sub/doc.bvd"));
    EXPECT_EQ(file_rename(windows_style.c_str(), (folder + "\\sub\\moved.bvd").c_str()), 0);
    EXPECT_TRUE(file_exists(folder + "/sub/moved.bvd"));
    EXPECT_EQ(file_unlink((folder + "\\sub\\moved.bvd").c_str()), 0);
    EXPECT_FALSE(file_exists(folder + "/sub/moved.bvd"));
}

// This is the pattern of writing a temporary file and then moving it over the old one: the target
// must end up with the new content and the temporary name must be gone.
TEST(Files, RenameReplacesAnExistingTarget)
{
    std::string folder = test_temp_dir();
    write_file(folder + "/new.tmp", "new");
    write_file(folder + "/target", "old");
    EXPECT_EQ(file_rename((folder + "/new.tmp").c_str(), (folder + "/target").c_str()), 0);
    EXPECT_EQ(read_file(folder + "/target"), "new");
    EXPECT_FALSE(file_exists(folder + "/new.tmp"));
}

// A plain POSIX open() accepts a folder for reading, so the wrappers have to detect the folder
// themselves and report EISDIR.
TEST(Files, OpeningAFolderFails)
{
    std::string folder = test_temp_dir();
    errno = 0;
    EXPECT_EQ(file_open(folder.c_str(), O_RDONLY, 0), -1);
    EXPECT_EQ(errno, EISDIR);
    errno = 0;
    EXPECT_EQ(file_fopen(folder.c_str(), "rb"), nullptr);
    EXPECT_EQ(errno, EISDIR);
    errno = 0;
    EXPECT_EQ(file_fopen((folder + "/").c_str(), "r"), nullptr);
    EXPECT_EQ(errno, EISDIR);
}

TEST(Files, DirectoryReading)
{
    std::string folder = test_temp_dir();
    write_file(folder + "/a", "");
    write_file(folder + "/\xC3\xA9t\xC3\xA9", "");

    DirHandle *directory = dir_open((folder + "\\").c_str());
    ASSERT_NE(directory, nullptr);
    std::vector<std::string> names;
    // Each returned name is allocated for the caller, so it is copied and then freed. A null name
    // ends the loop.
    while (char *name = dir_read_name(directory)) {
        names.emplace_back(name);
        free(name);
    }
    dir_close(directory);
    // A directory yields its names in no particular order, and the dot entries are delivered too,
    // so the list is sorted before comparing.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{".", "..", "a", "\xC3\xA9t\xC3\xA9"}));

    EXPECT_EQ(dir_open((folder + "/missing").c_str()), nullptr);
    // A null handle reads as having no names, and closing it must be harmless.
    EXPECT_EQ(dir_read_name(nullptr), nullptr);
    dir_close(nullptr);
}

// Order is by byte value, so B (0x42) comes before b (0x62). A folder is walked in full at its own
// place in that order, which puts b/inner/x ahead of c.qdx. Folders themselves are not reported.
TEST(Files, WalkVisitsFilesInNameOrder)
{
    std::string folder = test_temp_dir();
    std::filesystem::create_directories(folder + "/b/inner");
    std::filesystem::create_directories(folder + "/empty");
    write_file(folder + "/c.qdx", "");
    write_file(folder + "/B.qdx", "");
    write_file(folder + "/b/2.qdx", "");
    write_file(folder + "/b/1.qdx", "");
    write_file(folder + "/b/inner/x", "");
    write_file(folder + "/\xC3\xA4.qdx", "");  // sorts after every ASCII name
    // A pipe is neither a regular file nor a folder, so the walk must pass over it.
    ASSERT_EQ(mkfifo((folder + "/pipe").c_str(), 0600), 0);

    Visits visits;
    EXPECT_NE(dir_walk(folder.c_str(), record_visit, &visits, 0), 0);
    EXPECT_EQ(visits.paths, (std::vector<std::string>{
                                folder + "/B.qdx",
                                folder + "/b/1.qdx",
                                folder + "/b/2.qdx",
                                folder + "/b/inner/x",
                                folder + "/c.qdx",
                                folder + "/\xC3\xA4.qdx",
                            }));
}

TEST(Files, WalkStopsWhenTheCallbackSaysSo)
{
    std::string folder = test_temp_dir();
    std::filesystem::create_directories(folder + "/sub");
    write_file(folder + "/sub/first", "");
    write_file(folder + "/sub/second", "");
    write_file(folder + "/third", "");

    Visits visits;
    visits.stop_after = 1;
    // The last argument is 1 so that the 0 can come only from the callback's stop. That stop
    // happens inside sub and must also end the outer folder, or third would be visited.
    EXPECT_EQ(dir_walk(folder.c_str(), record_visit, &visits, 1), 0);
    EXPECT_EQ(visits.paths, std::vector<std::string>{folder + "/sub/first"});
}

TEST(Files, WalkDoesNotFollowLinksToFolders)
{
    std::string folder = test_temp_dir();
    std::filesystem::create_directories(folder + "/top/sub");
    write_file(folder + "/top/sub/real.qdx", "");
    write_file(folder + "/outside.qdx", "");
    // A link to the parent would make the walk endless; a link to a file counts as that file.
    std::filesystem::create_directory_symlink("..", folder + "/top/sub/up");
    std::filesystem::create_symlink(folder + "/outside.qdx", folder + "/top/sub/linked.qdx");
    std::filesystem::create_symlink(folder + "/nowhere", folder + "/top/sub/dangling.qdx");

    Visits visits;
    EXPECT_NE(dir_walk((folder + "/top").c_str(), record_visit, &visits, 0), 0);
    // The linked file appears under the link's own path, not its target's, and sorts by that name.
    // The dangling link has no file behind it and is left out.
    EXPECT_EQ(visits.paths, (std::vector<std::string>{
                                folder + "/top/sub/linked.qdx",
                                folder + "/top/sub/real.qdx",
                            }));
}

// The last argument of dir_walk is the result for a folder that cannot be read, as 0 and 7 show.
// dir_walk_simple has no such argument and gives 0.
TEST(Files, WalkOfAnUnreadableFolder)
{
    std::string folder = test_temp_dir();
    Visits visits;
    EXPECT_EQ(dir_walk((folder + "/missing").c_str(), record_visit, &visits, 0), 0);
    EXPECT_EQ(dir_walk((folder + "/missing").c_str(), record_visit, &visits, 7), 7);
    EXPECT_EQ(dir_walk_simple((folder + "/missing").c_str(), record_visit, &visits), 0);
    EXPECT_TRUE(visits.paths.empty());
}

// Folders are walked in list order, two before one, while the names inside a folder are sorted. A
// missing folder is skipped without ending the walk, and a null list counts as a completed one.
TEST(Files, PathlistWalk)
{
    std::string folder = test_temp_dir();
    std::filesystem::create_directories(folder + "/one");
    std::filesystem::create_directories(folder + "/two");
    write_file(folder + "/one/a", "");
    write_file(folder + "/two/b", "");
    write_file(folder + "/two/c", "");

    Visits visits;
    EXPECT_EQ(pathlist_walk(nullptr, record_visit, &visits), 1);
    EXPECT_EQ(pathlist_walk("", record_visit, &visits), 1);
    EXPECT_TRUE(visits.paths.empty());

    std::string list = folder + "/two;" + folder + "/missing;" + folder + "/one;";
    EXPECT_EQ(pathlist_walk(list.c_str(), record_visit, &visits), 1);
    EXPECT_EQ(visits.paths, (std::vector<std::string>{folder + "/two/b", folder + "/two/c",
                                                       folder + "/one/a"}));

    // Both permitted visits fall in two, so the stop must end the whole list and not just the
    // current folder, or one/a would follow.
    Visits stopped;
    stopped.stop_after = 2;
    EXPECT_EQ(pathlist_walk(list.c_str(), record_visit, &stopped), 0);
    EXPECT_EQ(stopped.paths.size(), 2u);
}

TEST(Files, PathlistWalkExpandsVariables)
{
    std::string home = getenv("HOME");
    std::filesystem::create_directories(home + "/walked");
    write_file(home + "/walked/doc.qdx", "");
    Visits visits;
    EXPECT_EQ(pathlist_walk("$HOME/walked", record_visit, &visits), 1);
    EXPECT_EQ(pathlist_walk("~/walked", record_visit, &visits), 1);
    // Both calls append to the same record, so the file appears twice, under the expanded path
    // each time.
    EXPECT_EQ(visits.paths, (std::vector<std::string>{home + "/walked/doc.qdx",
                                                       home + "/walked/doc.qdx"}));
    // The folder was made under HOME, so the test removes it itself.
    std::filesystem::remove_all(home + "/walked");
}
