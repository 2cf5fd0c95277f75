/*
 * Checks how home_dir, appdata_dir, temp_dir, locale_dir, exe_dir and install_prefix answer for
 * given environment variables, and how paths are expanded and contracted around "~". Some answers
 * are cached, so a test that changes a variable must call userdirs_free or locale_dir_free before
 * asking again; the fixture empties both caches around each test. Helpers copy the returned C
 * strings into std::string and free the owned ones. The install prefix depends on where the binary
 * lies, so that test starts copies of this binary elsewhere; in them a static initialiser writes a
 * report and ends the process before main.
 */
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>
#include <pwd.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "foundation/userdirs.h"
#include "support/test_support.h"

extern char **environ;

namespace {

// When started as a copy of itself (see InstallPrefixRule), the binary only reports where it
// thinks it is installed and ends.
const char *const REPORT_VARIABLE = "LUMORA_TEST_REPORT_FOLDERS";

// Runs during static initialisation, so a process started with REPORT_VARIABLE set ends before
// main and runs no test. The name itself is constant-initialised and therefore readable here.
// Without the variable the lambda returns false and the ordinary test program goes on.
[[maybe_unused]] const bool reported_before_main = [] {
    const char *report = getenv(REPORT_VARIABLE);
    if (!report)
        return false;
    // Exit status 2 for a report that cannot be opened makes the parent's check for status 0 fail.
    FILE *out = fopen(report, "w");
    if (!out)
        _exit(2);
    char *folder = exe_dir();
    char *prefix = install_prefix();
    fprintf(out, "%s\n%s\n%s\n", folder ? folder : "(null)", prefix ? prefix : "(null)",
            locale_dir() ? locale_dir() : "(null)");
    // _exit does not flush stdio buffers, so the report has to be closed before it.
    fclose(out);
    _exit(0);
}();

// Takes ownership of a malloc'ed string. A null becomes the text "(null)", so a missing answer
// shows up as a plain mismatch instead of a crash.
std::string take(char *owned)
{
    std::string text = owned ? owned : "(null)";
    free(owned);
    return text;
}

std::string real_path(const std::string &path)
{
    // With a null buffer realpath allocates the result, which is freed below. On failure it
    // returns null and the path is used unchanged.
    char *resolved = realpath(path.c_str(), nullptr);
    std::string text = resolved ? resolved : path;
    free(resolved);
    return text;
}

std::string password_home()
{
    // The entry lies in static storage that a later getpwuid call may overwrite, so the folder is
    // copied at once.
    const struct passwd *entry = getpwuid(getuid());
    std::string home = (entry && entry->pw_dir && *entry->pw_dir) ? entry->pw_dir : ".";
    // One trailing slash goes, but a home of "/" must stay as it is, hence the size check.
    if (home.size() > 1 && home.back() == '/')
        home.pop_back();
    return home;
}

std::string expanded(const char *path)
{
    // The function under test gets the address of an owned string and may replace it, so it needs
    // a heap copy, never the literal. A null path is passed on as a null string.
    char *owned = path ? strdup(path) : nullptr;
    path_expand_home(&owned);
    return take(owned);
}

std::string contracted(const std::string &path)
{
    char *owned = strdup(path.c_str());
    path_contract_home(&owned);
    return take(owned);
}

// Each test starts from empty caches and gets the test binary's own environment back after it.
class UserDirs : public testing::Test {
  protected:
    void SetUp() override
    {
        saved_home_ = getenv("HOME");
        saved_config_ = getenv("XDG_CONFIG_HOME");
        userdirs_free();
        locale_dir_free();
    }
    void TearDown() override
    {
        set_env("HOME", saved_home_.c_str());
        set_env("XDG_CONFIG_HOME", saved_config_.c_str());
        // Answers computed from a test's variables would otherwise stay cached for code that runs
        // after this fixture.
        userdirs_free();
        locale_dir_free();
    }

  private:
    std::string saved_home_;
    std::string saved_config_;
};

}  // namespace

// HOME counts only when it is an absolute path to an existing directory; a relative path, a
// missing folder, a plain file, an empty value or none at all gives the password entry's folder. A
// trailing slash is dropped except from "/".
TEST_F(UserDirs, HomeFromTheEnvironment)
{
    std::string folder = test_temp_dir();
    const struct {
        std::string home;
        std::string expected;
    } cases[] = {
        {folder, folder},
        {folder + "/", folder},
        {"/", "/"},
        {"relative/home", password_home()},
        {folder + "/missing", password_home()},
        {"", password_home()},
    };
    for (const auto &c : cases) {
        set_env("HOME", c.home.c_str());
        userdirs_free();
        EXPECT_EQ(home_dir(), c.expected) << "HOME=" << c.home;
    }

    write_file(folder + "/plain", "");
    set_env("HOME", (folder + "/plain").c_str());
    userdirs_free();
    EXPECT_EQ(home_dir(), password_home());

    set_env("HOME", nullptr);
    userdirs_free();
    EXPECT_EQ(home_dir(), password_home());
}

TEST_F(UserDirs, HomeIsCachedUntilFreed)
{
    std::string first = test_temp_dir();
    set_env("HOME", first.c_str());
    EXPECT_EQ(home_dir(), first);
    // The new value must stay unseen until userdirs_free, which shows that the second answer came
    // from the cache.
    set_env("HOME", "/");
    EXPECT_EQ(home_dir(), first);
    userdirs_free();
    EXPECT_EQ(home_dir(), std::string("/"));
}

TEST_F(UserDirs, ApplicationDataFolder)
{
    std::string folder = test_temp_dir();
    set_env("HOME", folder.c_str());
    const struct {
        const char *config_home;
        std::string expected;
    } cases[] = {
        {"/elsewhere/config", "/elsewhere/config"},
        {"relative/config", folder + "/.config"},
        {"", folder + "/.config"},
        {nullptr, folder + "/.config"},
    };
    for (const auto &c : cases) {
        set_env("XDG_CONFIG_HOME", c.config_home);
        userdirs_free();
        // Comparing a null char pointer with a std::string is undefined, so null has to stop the
        // test first.
        ASSERT_NE(appdata_dir(), nullptr);
        EXPECT_EQ(appdata_dir(), c.expected) << (c.config_home ? c.config_home : "(unset)");
    }
}

TEST_F(UserDirs, LoginAndRealName)
{
    const struct passwd *entry = getpwuid(getuid());
    std::string expected = (entry && entry->pw_name && *entry->pw_name) ? entry->pw_name : "nobody";
    EXPECT_EQ(user_name(), expected);
    EXPECT_EQ(real_name(), expected);
}

// The order is TMPDIR, TMP, TEMP, then "/tmp". Values are returned as they stand: "C:\temp" comes
// back with its backslash.
TEST_F(UserDirs, TemporaryFolder)
{
    const char *names[] = {"TMPDIR", "TMP", "TEMP"};
    std::string saved[3];
    bool was_set[3];
    for (int i = 0; i < 3; ++i) {
        const char *value = getenv(names[i]);
        // Unset and empty are kept apart, so that a variable that was unset is not restored as an
        // empty one.
        was_set[i] = value != nullptr;
        saved[i] = value ? value : "";
    }

    const struct {
        const char *tmpdir, *tmp, *temp;
        const char *expected;
    } cases[] = {
        {"/a", "/b", "/c", "/a"},
        {nullptr, "/b", "/c", "/b"},
        {nullptr, nullptr, "C:\\temp", "C:\\temp"},
        {nullptr, nullptr, nullptr, "/tmp"},
    };
    for (const auto &c : cases) {
        set_env("TMPDIR", c.tmpdir);
        set_env("TMP", c.tmp);
        set_env("TEMP", c.temp);
        userdirs_free();
        EXPECT_STREQ(temp_dir(), c.expected);
    }
    for (int i = 0; i < 3; ++i)
        set_env(names[i], was_set[i] ? saved[i].c_str() : nullptr);
}

// Only a "~" followed by a slash or backslash at the very start is expanded. Backslashes in the
// rest become slashes, as in "~\sub\x.qdx", and "~/" gives the home folder without a trailing
// slash.
TEST_F(UserDirs, ExpandHome)
{
    std::string home = test_temp_dir();
    set_env("HOME", home.c_str());
    const struct {
        const char *path;
        std::string expected;
    } cases[] = {
        {"~/x", home + "/x"},
        {"~\\sub\\x.qdx", home + "/sub/x.qdx"},
        {"~/", home},
        {"~", "~"},
        {"~x", "~x"},
        {"a/~/b", "a/~/b"},
        {"/abs", "/abs"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(expanded(c.path), c.expected) << c.path;
    EXPECT_EQ(expanded(nullptr), "(null)");
}

TEST_F(UserDirs, ContractHome)
{
    std::string folder = test_temp_dir();
    std::string home = folder + "/ann";
    // The folder has to exist, because a HOME that names no directory is passed over for the
    // password entry.
    std::filesystem::create_directories(home);
    set_env("HOME", home.c_str());
    std::string windows_style = home;
    for (char &c : windows_style)
        if (c == '/')
            c = '\\';

    // The home must end at a separator or at the end of the path: "anna" begins with "ann" but is
    // another folder, so it stays.
    const struct {
        std::string path;
        std::string expected;
    } cases[] = {
        {home + "/x", "~/x"},
        {home, "~"},
        {home + "/", "~"},
        {home + "\\sub\\x", "~/sub/x"},
        {windows_style + "\\x", "~/x"},
        {folder + "/anna", folder + "/anna"},
        {folder + "/ANN/x", folder + "/ANN/x"},  // file names are case-sensitive here
        {"/elsewhere", "/elsewhere"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(contracted(c.path), c.expected) << c.path;
}

// With "/" as home, each absolute path begins with the home folder, yet "/usr/share" must not turn
// into "~/usr/share". Expanding must not double the slash either: "~/etc" gives "/etc".
TEST_F(UserDirs, RootHomeContractsOnlyItself)
{
    set_env("HOME", "/");
    EXPECT_EQ(contracted("/"), "~");
    EXPECT_EQ(contracted("/usr/share"), "/usr/share");
    EXPECT_EQ(expanded("~/"), "/");
    EXPECT_EQ(expanded("~/etc"), "/etc");
}

TEST_F(UserDirs, ExeDirOfTheTestBinary)
{
    EXPECT_EQ(take(exe_dir()), real_path(LUMORA_BINARY_DIR "/tests"));
}

TEST_F(UserDirs, LocaleDirFromTheEnvironment)
{
    const char *saved = getenv("LOCALEDIR");
    std::string previous = saved ? saved : "";
    set_env("LOCALEDIR", "/opt/lumora/locale");
    EXPECT_STREQ(locale_dir(), "/opt/lumora/locale");
    // The second answer still shows the first value, as locale_dir keeps it until locale_dir_free.
    set_env("LOCALEDIR", "/changed");
    EXPECT_STREQ(locale_dir(), "/opt/lumora/locale");
    set_env("LOCALEDIR", saved ? previous.c_str() : nullptr);
}

TEST_F(UserDirs, InstallPrefixRule)
{
    const char *locale_variable = getenv("LOCALEDIR");
    std::string saved_locale = locale_variable ? locale_variable : "";
    bool had_locale = locale_variable != nullptr;
    std::string self = real_path("/proc/self/exe");
    // The child's report is compared as text, so symbolic links in the temporary path are resolved
    // beforehand.
    std::string root = real_path(test_temp_dir());
    // A last component of bin, bin64, lib or lib64, in either case, is cut off; otherwise the
    // folder is its own prefix. So "b/Bin64" gives "b", while "mybin" and "bin/sub" stay whole.
    const struct {
        const char *folder;
        const char *prefix;
    } cases[] = {
        {"a/bin", "a"},           {"b/Bin64", "b"},           {"c/LIB64", "c"},
        {"d/lib", "d"},           {"e/tools", "e/tools"},     {"f/mybin", "f/mybin"},
        {"g/bin/sub", "g/bin/sub"},
    };
    for (const auto &c : cases) {
        std::string folder = root + "/" + c.folder;
        std::filesystem::create_directories(folder);
        std::string copy = folder + "/runner";
        std::error_code failed;
        // A hard link gives the program a second path without copying its data. Linking fails
        // across file systems, for example, and then the file is copied.
        std::filesystem::create_hard_link(self, copy, failed);
        if (failed)
            std::filesystem::copy_file(self, copy);

        std::string report = root + "/report";
        set_env(REPORT_VARIABLE, report.c_str());
        set_env("LOCALEDIR", nullptr);
        char *argv[] = {copy.data(), nullptr};
        pid_t child = 0;
        int spawned = posix_spawn(&child, copy.c_str(), nullptr, nullptr, argv, environ);
        // The child has its own environment by now. Clearing the variable keeps it from reaching
        // processes started later.
        set_env(REPORT_VARIABLE, nullptr);
        ASSERT_EQ(spawned, 0) << copy;
        int status = 0;
        // The report is complete only once the child has ended, so the wait must come before
        // read_file.
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << copy;

        std::string prefix = root + "/" + c.prefix;
        EXPECT_EQ(read_file(report), folder + "\n" + prefix + "\n" + prefix + "/share/locale\n")
            << c.folder;
        std::filesystem::remove(copy);
    }
    set_env("LOCALEDIR", had_locale ? saved_locale.c_str() : nullptr);
}
