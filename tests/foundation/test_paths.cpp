/*
 * Checks the helpers that split, join and convert file names and find files on disk, together with
 * small ones for numbers, letter case and operating system names. Many tests walk a table of
 * inputs and expected results, while the lookup tests create real folders and files first. Lookup
 * depends on two process-wide settings, the working directory and config.pathlist. Guard objects
 * change these for the length of a scope and put them back, so the guard has to exist before the
 * call it is meant to influence. Strings that the caller owns are copied and released in one
 * helper.
 */
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <unistd.h>

#include "foundation/config.h"
#include "foundation/pathlist.h"
#include "foundation/paths.h"
#include "support/test_support.h"

namespace {

// Takes over a string from malloc and frees it, so a call can be compared inside one expectation.
// Null becomes "(null)", which turns an unexpected null into a readable mismatch instead of a
// crash. Pointers the caller doesn't own, such as the result of path_basename(), must not come
// here.
std::string take(char *owned)
{
    std::string text = owned ? owned : "(null)";
    free(owned);
    return text;
}

// Runs a test body with the working directory moved and restored.
class InFolder {
  public:
    explicit InFolder(const std::string &folder)
    {
        // With a null buffer getcwd() allocates the result, hence the free() below. It fails when
        // the current folder no longer exists, and the root then serves as the place to return to.
        char *previous = getcwd(nullptr, 0);
        saved_ = previous ? previous : "/";
        free(previous);
        EXPECT_EQ(chdir(folder.c_str()), 0);
    }
    // The negation is there because GCC still warns about an ignored chdir() result when it is
    // merely cast to void.
    ~InFolder() { (void)!chdir(saved_.c_str()); }

  private:
    std::string saved_;
};

// The search path is a process-wide setting; each test that sets it puts the old one back.
class SearchPath {
  public:
    // Keeps the old pointer itself and not a copy, so the old text must stay allocated while this
    // object lives.
    explicit SearchPath(const char *value) : saved_(config.pathlist)
    {
        // The value is duplicated because the destructor passes config.pathlist to free(), which a
        // string literal wouldn't survive. Null stands for no search path at all.
        config.pathlist = value ? strdup(value) : nullptr;
    }
    ~SearchPath()
    {
        // The temporary value has to go before the old pointer returns; in the other order the old
        // text would be freed and the temporary one lost.
        free(config.pathlist);
        config.pathlist = saved_;
    }

  private:
    char *saved_;
};

}  // namespace

TEST(Paths, AbsoluteNames)
{
    // Either kind of leading separator makes a name absolute, and so does a letter or a star
    // followed by a colon, even with no separator after it, as in c:x. A digit before the colon
    // doesn't count, nor does a colon with nothing before it.
    const struct {
        const char *path;
        int expected;
    } cases[] = {
        {"/usr", 1}, {"\\share", 1}, {"C:", 1},  {"c:x", 1}, {"*:", 1},
        {"1:", 0},   {"rel/a", 0},   {"", 0},    {":", 0},   {"C", 0},
    };
    for (const auto &c : cases)
        EXPECT_EQ(path_is_absolute(c.path), c.expected) << c.path;
    EXPECT_EQ(path_is_absolute(nullptr), 0);
}

TEST(Paths, JoinNormalisesSeparators)
{
    // The null at the end closes the argument list. Separators at the joints collapse into one
    // slash and backslashes are converted. An empty part in the middle vanishes, but an empty
    // first part still gets its separator, so "" and "x" give /x.
    EXPECT_EQ(take(path_join("C:\\dir\\", "\\sub\\", "file", nullptr)), "C:/dir/sub/file");
    EXPECT_EQ(take(path_join("/", "x", nullptr)), "/x");
    EXPECT_EQ(take(path_join("a", "", "//", "b/", nullptr)), "a/b");
    EXPECT_EQ(take(path_join("a//", "//b", nullptr)), "a/b");
    EXPECT_EQ(take(path_join("", "x", nullptr)), "/x");
    EXPECT_EQ(take(path_join("a", nullptr)), "a");
    // A null first part is the end of the list at once, so there is nothing to join and the x is
    // never reached.
    EXPECT_EQ(path_join(nullptr, "x", nullptr), nullptr);
}

TEST(Paths, JoinKeepsTheRoot)
{
    // Stripping the only separator of "/" would name the current folder instead of the root.
    EXPECT_EQ(take(path_join("/", nullptr)), "/");
    EXPECT_EQ(take(path_join("/", "", "/", nullptr)), "/");
    EXPECT_EQ(take(path_join("//", nullptr)), "/");
    // An empty name alone stays empty. The slash in the earlier "/x" case comes from joining a
    // second part, not from the empty one.
    EXPECT_EQ(take(path_join("", nullptr)), "");
}

TEST(Paths, BasenameAndDirname)
{
    // The split is at the last separator of either kind. Separators at the split are dropped from
    // the folder, so a//b gives a, and /x gives an empty folder rather than the root. A drive
    // colon also splits but stays with the folder: C:name gives C: and name.
    const struct {
        const char *path;
        const char *base;
        const char *dir;
    } cases[] = {
        {"a/b/c", "c", "a/b"},   {"file", "file", ""},      {"C:name", "name", "C:"},
        {"a/b/", "", "a/b"},     {"/x", "x", ""},           {"a\\b\\c.qdx", "c.qdx", "a\\b"},
        {"a//b", "b", "a"},      {"dir\\x/y", "y", "dir\\x"}, {"", "", ""},
        {"C:\\x", "x", "C:"},
    };
    for (const auto &c : cases) {
        // This result points to text the test doesn't own and isn't freed; path_basename_dup()
        // below gives an owned copy of the same name.
        EXPECT_STREQ(path_basename(c.path), c.base) << c.path;
        EXPECT_EQ(take(path_basename_dup(c.path)), c.base) << c.path;
        EXPECT_EQ(take(path_dirname(c.path)), c.dir) << c.path;
    }
    EXPECT_EQ(path_basename(nullptr), nullptr);
    EXPECT_EQ(path_basename_dup(nullptr), nullptr);
    EXPECT_EQ(path_dirname(nullptr), nullptr);
}

TEST(Paths, ReplaceExtension)
{
    // The second column limits the change to names with that extension, compared without regard to
    // case; a name with no extension gets the new one anyway. The new extension is put in capitals
    // when the old one was all capitals, so a.QDX becomes a.REF but a.Qdx becomes a.ref. The empty
    // extension of "a." counts as capitals too. A dot in a folder name is no extension.
    const struct {
        const char *path;
        const char *only_if;
        const char *new_ext;
        const char *expected;
    } cases[] = {
        {"README.TXT", nullptr, ".ref", "README.REF"},
        {"readme.txt", nullptr, ".ref", "readme.ref"},
        {"Makefile", nullptr, ".ref", "Makefile.ref"},
        {"a.qdx", ".ref", ".ref", "a.qdx"},
        {"a.QDX", ".qdx", ".ref", "a.REF"},
        {"a.Qdx", ".qdx", ".ref", "a.ref"},
        {"noext", ".qdx", ".ref", "noext.ref"},
        {"dir.d/file", nullptr, ".bvd", "dir.d/file.bvd"},
        {"dir.d\\x.y", nullptr, ".bvd", "dir.d\\x.bvd"},
        {"a.", nullptr, ".ref", "a.REF"},
        {"a.b.c", nullptr, "", "a.b"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(take(path_replace_ext(c.path, c.only_if, c.new_ext)), c.expected) << c.path;
    EXPECT_EQ(path_replace_ext(nullptr, nullptr, ".ref"), nullptr);
}

TEST(Paths, SeparatorSearchAndConversion)
{
    // The two searches differ. The first one turns to a backslash only if there is no slash at
    // all, so it gives offset 3 here and not 1. The last one takes whichever kind comes later,
    // which is the backslash at offset 5.
    const char *mixed = "a\\b/c\\d";
    EXPECT_EQ(path_find_separator(mixed), mixed + 3);  // the first '/' wins over an earlier '\'
    const char *back_only = "x\\y";
    EXPECT_EQ(path_find_separator(back_only), back_only + 1);
    EXPECT_EQ(path_find_last_separator(mixed), mixed + 5);
    const char *slash_last = "a\\b/c";
    EXPECT_EQ(path_find_last_separator(slash_last), slash_last + 3);
    EXPECT_EQ(path_find_separator("plain"), nullptr);
    EXPECT_EQ(path_find_last_separator("plain"), nullptr);

    // The conversions write into the text they are given, so they need arrays and not literals.
    char text[] = "a\\b\\c";
    // The return value is the end of the text, where its terminating zero stands.
    EXPECT_EQ(path_to_slashes(text), text + strlen(text));
    EXPECT_STREQ(text, "a/b/c");

    char changed[] = "x\\y";
    char unchanged[] = "x/y";
    char empty[] = "";
    // The result tells whether anything was changed, so a name that has only slashes gives 0.
    EXPECT_EQ(path_backslash_to_slash(changed), 1);
    EXPECT_STREQ(changed, "x/y");
    EXPECT_EQ(path_backslash_to_slash(unchanged), 0);
    EXPECT_EQ(path_backslash_to_slash(empty), 0);
    EXPECT_EQ(path_backslash_to_slash(nullptr), 0);
}

TEST(Paths, FreeAndNull)
{
    char *text = strdup("x");
    free_and_null(&text);
    EXPECT_EQ(text, nullptr);
    // The second call gets the null left by the first, so releasing the same variable twice is
    // harmless.
    free_and_null(&text);
    EXPECT_EQ(text, nullptr);
}

TEST(Paths, UpperCaseTest)
{
    EXPECT_EQ(string_is_upper("ABC"), 1);
    // Empty text counts as upper case because no character in it speaks against it. A digit does,
    // as "A1" shows.
    EXPECT_EQ(string_is_upper(""), 1);
    EXPECT_EQ(string_is_upper("AbC"), 0);
    EXPECT_EQ(string_is_upper("A1"), 0);
}

TEST(Paths, WholeNumbers)
{
    // The whole text must be a number and must fit 32 bits. The prefix sets the base, so 09 fails
    // because 9 is no octal digit, and 0x fails for lack of digits. Unsigned input may carry a
    // minus sign: -1 is accepted, but -4294967296 is out of range.
    const struct {
        const char *text;
        int is_unsigned;
        int expected;
    } cases[] = {
        {"0x1F", 0, 1},        {"-12", 0, 1},         {"12a", 0, 0},
        {"", 0, 0},            {"010", 0, 1},         {"09", 0, 0},
        {"2147483647", 0, 1},  {"2147483648", 0, 0},  {"-2147483648", 0, 1},
        {"-2147483649", 0, 0}, {"4294967295", 1, 1},  {"4294967296", 1, 0},
        {"0xFFFFFFFF", 1, 1},  {"0x100000000", 1, 0}, {"99999999999999999999", 0, 0},
        {"-1", 1, 1},          {"-4294967296", 1, 0}, {"-", 0, 0},
        {"0x", 0, 0},          {"12 ", 0, 0},
    };
    for (const auto &c : cases)
        EXPECT_EQ(string_is_number(c.text, c.is_unsigned), c.expected)
            << c.text << " unsigned=" << c.is_unsigned;
    EXPECT_EQ(string_is_number(nullptr, 0), 0);
}

TEST(Paths, OperatingSystemNames)
{
    const struct {
        int os;
        const char *name;
    } names[] = {
        {0, "Unknown"}, {1, "Amiga"}, {2, "Atari"}, {3, "Macintosh"}, {4, "Windows"},
        {5, "Unix"},    {6, "OS 6"},  {7, "OS 7"},  {9, "OS 9"},      {10, "Type 0x0a"},
        {255, "Type 0xff"},
    };
    for (const auto &n : names)
        EXPECT_STREQ(os_name(n.os), n.name) << n.os;

    // Names match as a whole and without regard to case, so the blank in "Unix " is enough to
    // miss. A miss gives 0, the number that os_name() shows as Unknown.
    const struct {
        const char *name;
        int os;
    } parsed[] = {
        {"LINUX", 5}, {"Haiku", 0}, {"amiga", 1},    {"tos", 2},    {"Mac OS X", 3},
        {"mac os", 3}, {"MAC", 0},  {"WIN32", 4},    {"Windows", 4}, {"os/2", 5},
        {"dos", 5},   {"BeOS", 5},  {"Unix ", 0},    {"", 0},
    };
    for (const auto &p : parsed)
        EXPECT_EQ(os_from_name(p.name), p.os) << p.name;
    EXPECT_EQ(os_from_name(nullptr), 0);
    EXPECT_EQ(host_os(), OS_UNIX);
}

TEST(Paths, FileKinds)
{
    // A name without a dot in its last part is NOEXT, while a dot with nothing or an unlisted
    // extension after it is UNKNOWN. Dots in folder names don't count, whichever separator
    // follows. Only the last extension is looked at, so archive.tar.GZ is judged by GZ.
    const struct {
        const char *path;
        int kind;
    } cases[] = {
        {"archive.tar.GZ", FILEKIND_UNKNOWN}, {"NOTES", FILEKIND_NOEXT},
        {"dir.d/x", FILEKIND_NOEXT},          {"dir.d\\x", FILEKIND_NOEXT},
        {"a.QDX", FILEKIND_QDX},              {"all.ref", FILEKIND_REF},
        {"x.rsc", FILEKIND_RSC},              {"x.h", FILEKIND_HEADER},
        {"x.RSH", FILEKIND_HEADER},           {"doc.bvd", FILEKIND_BVD},
        {"a.guide", FILEKIND_GUIDE},          {"a.gui", FILEKIND_GUIDE},
        {"p.iff", FILEKIND_IMAGE},            {"p.ilbm", FILEKIND_IMAGE},
        {"p.icn", FILEKIND_IMAGE},            {"p.img", FILEKIND_IMAGE},
        {"p.bmp", FILEKIND_IMAGE},            {"p.gif", FILEKIND_IMAGE},
        {"p.png", FILEKIND_IMAGE},            {"p.JPEG", FILEKIND_IMAGE},
        {"p.jpg", FILEKIND_IMAGE},            {"i.html", FILEKIND_HTML},
        {"i.htm", FILEKIND_HTML},             {"d.xml", FILEKIND_XML},
        {"x.qdxx", FILEKIND_UNKNOWN},         {"trailing.", FILEKIND_UNKNOWN},
        {"C:name.qdx", FILEKIND_QDX},         {"", FILEKIND_NOEXT},
    };
    for (const auto &c : cases)
        EXPECT_EQ(file_kind_from_ext(c.path), c.kind) << c.path;
}

TEST(Paths, CurrentDirectory)
{
    std::string folder = test_temp_dir();
    InFolder in(folder);
    // The temporary folder may be reached through a symbolic link, while the working directory is
    // reported with links resolved.
    char *real = realpath(folder.c_str(), nullptr);
    EXPECT_EQ(take(current_dir()), real);
    free(real);
}

TEST(Paths, LocateRelativeNameInCurrentFolder)
{
    std::string folder = test_temp_dir();
    write_file(folder + "/here.qdx", "HDOC");
    InFolder in(folder);
    char *real = realpath(folder.c_str(), nullptr);
    // Without a search path, a hit can only come from the working directory.
    SearchPath none(nullptr);
    EXPECT_EQ(take(locate_file("here.qdx")), std::string(real) + "/here.qdx");
    free(real);
}

TEST(Paths, LocateAbsoluteNameAsGiven)
{
    std::string folder = test_temp_dir();
    write_file(folder + "/a.qdx", "HDOC");
    SearchPath none(nullptr);
    // An absolute name comes back unchanged, so this compares with the folder as given and not
    // with its resolved form.
    EXPECT_EQ(take(locate_file((folder + "/a.qdx").c_str())), folder + "/a.qdx");
}

TEST(Paths, LocateAlongTheSearchPath)
{
    std::string folder = test_temp_dir();
    std::string first = folder + "/first";
    std::string second = folder + "/second";
    std::filesystem::create_directories(first);
    std::filesystem::create_directories(second);
    write_file(second + "/doc.qdx", "HDOC");
    write_file(first + "/other.qdx", "HDOC");
    // The list has empty entries at the start, in the middle and at the end, none of which may
    // stop the search.
    std::string list = ";" + first + ";;" + second + ";";
    SearchPath path(list.c_str());

    // A missing absolute name falls back to its base name along the search path.
    EXPECT_EQ(take(locate_file("/no/such/place/doc.qdx")), second + "/doc.qdx");
    // The base name is cut at backslashes as well, so a name from another system still finds
    // doc.qdx here.
    EXPECT_EQ(take(locate_file("C:\\guides\\doc.qdx")), second + "/doc.qdx");
    // The working directory isn't moved in this test, so it must not hold files with these names.
    EXPECT_EQ(take(locate_file("doc.qdx")), second + "/doc.qdx");
    EXPECT_EQ(take(locate_file("other.qdx")), first + "/other.qdx");
    EXPECT_EQ(locate_file("missing.qdx"), nullptr);
    EXPECT_EQ(locate_file(""), nullptr);
    EXPECT_EQ(locate_file(nullptr), nullptr);
}

TEST(Paths, LocateNeverReturnsAFolder)
{
    std::string folder = test_temp_dir();
    std::filesystem::create_directories(folder + "/guides/sub");
    std::string list = folder + "/guides";
    SearchPath path(list.c_str());
    // The name does exist along the search path, but as a folder, and that counts as not found.
    EXPECT_EQ(locate_file("sub"), nullptr);
    EXPECT_EQ(locate_file((folder + "/guides").c_str()), nullptr);
}

TEST(Paths, LocateExpandsVariablesOfTheSearchPath)
{
    // HOME must be set, as a std::string can't be built from null, and it must name a folder the
    // test may write to: guides is created there and removed with all its contents at the end.
    std::string home = getenv("HOME");
    std::filesystem::create_directories(home + "/guides");
    write_file(home + "/guides/x.qdx", "HDOC");
    {
        // The first entry leads to a folder that isn't there, so the search has to go on to the
        // second, where the tilde must be expanded.
        SearchPath path("$HOME/nothing;~/guides");
        EXPECT_EQ(take(locate_file("x.qdx")), home + "/guides/x.qdx");
    }
    std::filesystem::remove_all(home + "/guides");
}
