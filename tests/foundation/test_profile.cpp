/*
 * Checks the reader and writer for settings files, which edits the file's text in place instead of
 * rebuilding it. A typical test writes exact bytes to a temporary file, opens them as a profile,
 * changes or reads keys, and compares the whole text, so an edit that disturbs a comment, a blank
 * line or a line end shows up. Changes stay in memory until profile_write() is called, so tests
 * about the disk read the file back separately. Another group makes loading or writing fail and
 * checks that the old file survives.
 */
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "foundation/owned.h"
#include "foundation/profile.h"
#include "foundation/startup.h"
#include "foundation/strings.h"
#include "foundation/userdirs.h"
#include "support/test_support.h"
#include "support/write_failures.h"

namespace {

using Profile = OwnedProfile;

std::string ini_path() { return test_temp_dir() + "/test.ini"; }

// A profile over a file holding exactly the given bytes.
Profile open_text(const std::string &text, std::string *path_out = nullptr)
{
    // The file exists before it is opened, so even an empty text counts as a loaded file and not
    // as a new one. Tests that look at the disk later ask for the path through path_out.
    std::string path = ini_path();
    write_file(path, text);
    if (path_out)
        *path_out = path;
    return Profile(profile_open(path.c_str(), "Test"));
}

std::string text_of(const ProfileFile *p)
{
    size_t length = 0;
    // The text still belongs to the profile, so it is copied and not freed. Going by the length
    // keeps any zero bytes in the comparison.
    const char *text = profile_text(p, &length);
    return text ? std::string(text, length) : std::string();
}

std::string get_string(const ProfileFile *p, const char *section, const char *key, int *found)
{
    // A value that isn't there is shown as "<null>", which keeps a missing key apart from a key
    // with an empty value. The value is owned by the caller and freed here.
    char *value = nullptr;
    *found = profile_get_string(p, section, key, &value);
    std::string result = value ? value : "<null>";
    free(value);
    return result;
}

TEST(Profile, KeysMatchCaseInsensitivelyAndKeepTheFilesSpelling)
{
    Profile p = open_text("[Lumora]\nTabSize=8\n");
    int n = 0;
    ASSERT_EQ(profile_get_int(p.get(), "LUMORA", "TABSIZE", &n), 1);
    EXPECT_EQ(n, 8);
    // The put finds the existing line in spite of the different case and changes only its value,
    // so the file keeps writing TabSize.
    ASSERT_EQ(profile_put_int(p.get(), "lumora", "TABSIZE", 3), 1);
    EXPECT_EQ(text_of(p.get()), "[Lumora]\nTabSize=3\n");
}

TEST(Profile, AKeyWithBlanksAroundTheEqualsSignIsNotThatKey)
{
    Profile p = open_text("[S]\nkey = 5\n");
    // The start value shows that a failed read still stores something: it sets 0 instead of
    // leaving -7.
    int n = -7;
    EXPECT_EQ(profile_get_int(p.get(), "S", "key", &n), 0);
    EXPECT_EQ(n, 0);
    ASSERT_EQ(profile_put_int(p.get(), "S", "key", 6), 1);
    // The blank before the equals sign belongs to the name, so "key " and "key" are two keys. The
    // put therefore adds a line and leaves the old one alone.
    EXPECT_EQ(text_of(p.get()), "[S]\nkey = 5\nkey=6\n");
    ASSERT_EQ(profile_get_int(p.get(), "S", "key", &n), 1);
    EXPECT_EQ(n, 6);
}

TEST(Profile, PutsPlaceKeysByTheInsertionRules)
{
    struct Case {
        const char *name;
        const char *before;
        const char *section;
        const char *after;
    };
    // In a section followed by another, the search for a place starts at the next header and goes
    // back over comment lines. The key goes in front of the line found there, blank or not; that
    // is why it lands above b=2 when no blank line follows it. A body with nothing but comments
    // takes it right after the header. For a new section one line feed is written first: it makes
    // an empty line after a finished line, but merely ends an unfinished one.
    const Case cases[] = {
        {"in front of the blank line before the next header", "[A]\na=1\nb=2\n\n[B]\nc=3\n", "A",
         "[A]\na=1\nb=2\nk=v\n\n[B]\nc=3\n"},
        {"in front of the last key line without a blank line", "[A]\na=1\nb=2\n[B]\n", "A",
         "[A]\na=1\nk=v\nb=2\n[B]\n"},
        {"trailing comments stay in front of the next header", "[A]\na=1\n\n; about B\n[B]\n", "A",
         "[A]\na=1\nk=v\n\n; about B\n[B]\n"},
        {"a body of comments only gets the key right after the header", "[A]\n;c1\n;c2\n[B]\n",
         "A", "[A]\nk=v\n;c1\n;c2\n[B]\n"},
        {"an empty body gets the key right after the header", "[A]\n[B]\n", "A",
         "[A]\nk=v\n[B]\n"},
        {"the last section grows at the end", "[A]\na=1\n\n[B]\nc=3\n", "B",
         "[A]\na=1\n\n[B]\nc=3\nk=v\n"},
        {"a missing section after a final LF follows an empty line", "[A]\na=1\n", "C",
         "[A]\na=1\n\n[C]\nk=v\n"},
        {"a missing section in an empty text", "", "C", "[C]\nk=v\n"},
        {"a last line without line end is ended first", "[A]\na=1", "A", "[A]\na=1\nk=v\n"},
        {"a header without line end is ended first", "[A]", "A", "[A]\nk=v\n"},
        {"a missing section after a line without line end", "[A]\na=1", "C",
         "[A]\na=1\n[C]\nk=v\n"},
        {"lines in front of the first header are no keys", "k=old\n[A]\n", "A",
         "k=old\n[A]\nk=v\n"},
        {"the first of two equal sections is the one edited", "[A]\nx=1\n\n[a]\nk=2\n", "A",
         "[A]\nx=1\nk=v\n\n[a]\nk=2\n"},
        {"an empty [] line ends the body and starts no section", "[A]\nx=1\n[]\nk=2\n", "A",
         "[A]\nk=v\nx=1\n[]\nk=2\n"},
        {"an existing value is replaced in a CR LF file", "[A]\r\nk=old value\r\nb=2\r\n", "A",
         "[A]\r\nk=v\r\nb=2\r\n"},
        {"an existing value is replaced before a lone CR", "[A]\rk=1\rb=2", "A", "[A]\rk=v\rb=2"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Profile p = open_text(c.before);
        ASSERT_EQ(profile_put_raw(p.get(), c.section, "k", "v"), 1);
        EXPECT_EQ(text_of(p.get()), c.after);
        int found = 0;
        // Reading must pick the same section as writing. With [A] and [a] both present, this gives
        // the new v from the first one and not the 2 from the second.
        EXPECT_EQ(get_string(p.get(), c.section, "k", &found), "v");
        EXPECT_EQ(found, 1);
    }
}

TEST(Profile, SectionsBehindAnEditAreStillFound)
{
    Profile p = open_text("[A]\na=1\n\n[B]\nb=2\n\n[C]\nc=3\n");
    // Each edit changes the length of section A and so moves everything behind it. Positions of B
    // and C noted when the file was loaded would now point into the wrong text unless they move
    // along.
    ASSERT_EQ(profile_put_raw(p.get(), "A", "a", "a much longer value than before"), 1);
    ASSERT_EQ(profile_put_raw(p.get(), "A", "new", "x"), 1);
    ASSERT_EQ(profile_delete_key(p.get(), "A", "a"), 1);
    ASSERT_EQ(profile_put_raw(p.get(), "D", "d", "4"), 1);
    int found = 0;
    EXPECT_EQ(get_string(p.get(), "B", "b", &found), "2");
    EXPECT_EQ(get_string(p.get(), "C", "c", &found), "3");
    EXPECT_EQ(get_string(p.get(), "D", "d", &found), "4");
    EXPECT_EQ(text_of(p.get()), "[A]\nnew=x\n\n[B]\nb=2\n\n[C]\nc=3\n\n[D]\nd=4\n");
}

TEST(Profile, StringValuesReadAsWritten)
{
    struct Case {
        const char *line;
        const char *value;
    };
    // Unquoted values keep leading blanks and backslashes and lose trailing blanks. Quoted ones
    // end at the first quote that isn't escaped and have their escapes resolved; an unknown escape
    // drops only the backslash, so \q is q. A missing closing quote is accepted, and a backslash
    // with nothing after it disappears.
    const Case cases[] = {
        {"k=  leading kept, trailing dropped \t ", "  leading kept, trailing dropped"},
        {"k=a;b # no inline comments", "a;b # no inline comments"},
        {"k=\\n stays as it is unquoted", "\\n stays as it is unquoted"},
        {"k=\"q\\\"uote back\\\\slash\\nline\\ttab\\rcr\"", "q\"uote back\\slash\nline\ttab\rcr"},
        {"k=\"closed\" anything after is ignored", "closed"},
        {"k=\"no closing quote", "no closing quote"},
        {"k=\"backslash at the end\\", "backslash at the end"},
        {"k=\"\\q\\%\"", "q%"},
        {"k=\"\"", ""},
        {"k=", ""},
        {"k=     ", ""},
        {"k=value\r", "value"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line);
        // The line after the value makes sure that reading stops at the line end, above all for
        // the values whose quote is never closed.
        Profile p = open_text(std::string("[S]\n") + c.line + "\nnext=1\n");
        int found = 0;
        EXPECT_EQ(get_string(p.get(), "S", "k", &found), c.value);
        EXPECT_EQ(found, 1);
    }
    Profile p = open_text("[S]\nk=1\n");
    int found = 1;
    // A missing key gives no value and found 0, whereas "k=" in the table gives an empty value and
    // found 1.
    EXPECT_EQ(get_string(p.get(), "S", "missing", &found), "<null>");
    EXPECT_EQ(found, 0);
    EXPECT_EQ(get_string(p.get(), "T", "k", &found), "<null>");
    EXPECT_EQ(found, 0);
}

TEST(Profile, StringsSurviveWriteAndReloadUnchanged)
{
    // The values hold line ends and bracketed names, which would become sections and keys of their
    // own if they were written as they are.
    const std::vector<std::string> values = {
        "quote \" backslash at the end\\",
        "tab\tand\nnew line",
        "carriage\rreturn",
        "x\n[Evil]\ninjected=1\r[Evil2]\rinjected2=1",
        "",
        "caf\xc3\xa9 and ; semicolon = equals",
    };
    std::string path;
    {
        Profile p = open_text("", &path);
        for (size_t i = 0; i < values.size(); i++)
            ASSERT_EQ(profile_put_string(p.get(), "S", ("k" + std::to_string(i)).c_str(),
                                         values[i].c_str()),
                      1);
        ASSERT_EQ(profile_put_int(p.get(), "S", "after", 7), 1);
        ASSERT_EQ(profile_write(p.get()), 1);
    }
    std::string on_disk = read_file(path);
    EXPECT_EQ(on_disk.find('\r'), std::string::npos);
    // Every value must take up exactly one line: six values, the section header and the key named
    // after make eight line ends.
    EXPECT_EQ(std::count(on_disk.begin(), on_disk.end(), '\n'), long(values.size() + 2));

    Profile again(profile_open(path.c_str(), "Test"));
    for (size_t i = 0; i < values.size(); i++) {
        int found = 0;
        EXPECT_EQ(get_string(again.get(), "S", ("k" + std::to_string(i)).c_str(), &found),
                  values[i]);
    }
    int found = 1;
    get_string(again.get(), "Evil", "injected", &found);
    EXPECT_EQ(found, 0);
    get_string(again.get(), "S", "injected2", &found);
    EXPECT_EQ(found, 0);
    // The count starts at 9 so that the 1 must come from the call. Only S exists, so no value has
    // broken out into a section.
    size_t count = 9;
    free(profile_section_names(again.get(), &count));
    EXPECT_EQ(count, 1u);
    int n = 0;
    EXPECT_EQ(profile_get_int(again.get(), "S", "after", &n), 1);
    EXPECT_EQ(n, 7);
}

TEST(Profile, IntegersParseTheFirstNineteenBytesWithAutomaticBase)
{
    struct Case {
        const char *value;
        int expected;
    };
    // The base follows the prefix, so 08 is octal and stops at the 8 with 0. Results outside int
    // are held at its limits. In the long digit string only the first 19 digits are read, and they
    // are already far above INT_MAX.
    const Case cases[] = {
        {"42", 42},
        {"-17", -17},
        {"0x10", 16},
        {"010", 8},
        {"08", 0},
        {"  12  ", 12},
        {"\"0x1F\" trailing", 31},
        {"\"12", 12},
        {"12abc", 12},
        {"abc", 0},
        {"", 0},
        {"     ", 0},
        {"                 12345", 12},  // 17 blanks: only "12" is inside the first 19 bytes
        {"1234567890123456789012345", INT_MAX},
        {"99999999999", INT_MAX},
        {"-99999999999", INT_MIN},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.value);
        Profile p = open_text(std::string("[S]\nk=") + c.value + "\n");
        int n = -12345;
        // The return value tells whether the key is there, not whether it holds a number, so "abc"
        // gives 1 together with the number 0.
        EXPECT_EQ(profile_get_int(p.get(), "S", "k", &n), 1);
        EXPECT_EQ(n, c.expected);
    }
    Profile p = open_text("[S]\n");
    int n = 5;
    EXPECT_EQ(profile_get_int(p.get(), "S", "k", &n), 0);
    EXPECT_EQ(n, 0);
    n = 5;
    // Without a profile the output is still set to 0, so a caller never reads a stale number.
    EXPECT_EQ(profile_get_int(nullptr, "S", "k", &n), 0);
    EXPECT_EQ(n, 0);
}

TEST(Profile, TruthValuesReadWordsAndNumbers)
{
    struct Case {
        const char *value;
        int expected;
    };
    // Words must match in full, so yesterday is no yes. Only undef and exactly -1 give the third
    // state; other numbers are true unless they are 0, so -2 gives 1. Numbers are read in base ten
    // here: 0x10 stops at the x and counts as 0, although the integer reader makes 16 of it.
    const Case cases[] = {
        {"True", 1},   {"yes", 1},    {"Yes", 1},   {"ON", 1},     {"False", 0},  {"OFF", 0},
        {"no", 0},     {"undef", -1}, {"UNDEF", -1}, {"-1", -1},   {"2", 1},      {"0", 0},
        {"maybe", 0},  {"", 0},       {"yes  ", 1}, {"\"on\"", 1}, {"0x10", 0},   {"-2", 1},
        {"yesterday", 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.value);
        Profile p = open_text(std::string("[S]\nk=") + c.value + "\n");
        int b = -99;
        // As with integers, a key that is present gives 1 even if its text, such as maybe, means
        // nothing; the result is then false.
        EXPECT_EQ(profile_get_bool(p.get(), "S", "k", &b), 1);
        EXPECT_EQ(b, c.expected);
    }
    Profile p = open_text("[S]\n");
    int b = 1;
    EXPECT_EQ(profile_get_bool(p.get(), "S", "k", &b), 0);
    EXPECT_EQ(b, 0);
}

TEST(Profile, TruthValuesAndNumbersAreWrittenUnquoted)
{
    Profile p = open_text("");
    // Any value other than 0 and -1 is written as true, here the 5.
    profile_put_bool(p.get(), "S", "t", 5);
    profile_put_bool(p.get(), "S", "f", 0);
    profile_put_bool(p.get(), "S", "u", -1);
    profile_put_int(p.get(), "S", "n", -42);
    profile_put_string(p.get(), "S", "s", "text");
    // New words apply only to later writes: t keeps its True while y becomes Yes. Strings are
    // quoted, unlike truth values and numbers.
    profile_set_bool_words(p.get(), "Yes", "No");
    profile_put_bool(p.get(), "S", "y", 1);
    EXPECT_EQ(text_of(p.get()), "[S]\nt=True\nf=False\nu=undef\nn=-42\ns=\"text\"\ny=Yes\n");
}

TEST(Profile, NullValuesStoreNothingButMarkTheObjectDirty)
{
    Profile p = open_text("[S]\nk=\"kept\"\n");
    EXPECT_EQ(profile_is_dirty(p.get()), 0);
    EXPECT_EQ(profile_put_string(p.get(), "S", "k", nullptr), 0);
    // The dirty mark goes up although the text is the same, so it can't be taken as proof of a
    // change.
    EXPECT_EQ(profile_is_dirty(p.get()), 1);
    EXPECT_EQ(text_of(p.get()), "[S]\nk=\"kept\"\n");
    EXPECT_EQ(profile_put_string(nullptr, "S", "k", "x"), 0);
}

TEST(Profile, DeleteRemovesTheWholeLineWithItsLineEnd)
{
    struct Case {
        const char *before;
        const char *after;
    };
    // The line end removed is the one behind the key, whichever of the three kinds it is. If the
    // key is the last line and has none, the line end before it stays, so a=1 is still a complete
    // line.
    const Case cases[] = {
        {"[S]\na=1\nk=2\nb=3\n", "[S]\na=1\nb=3\n"},
        {"[S]\r\nk=2\r\nb=3\r\n", "[S]\r\nb=3\r\n"},
        {"[S]\rk=2\rb=3", "[S]\rb=3"},
        {"[S]\na=1\nk=2", "[S]\na=1\n"},
        {"[S]\nk=\n[T]\nt=1\n", "[S]\n[T]\nt=1\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.before);
        Profile p = open_text(c.before);
        EXPECT_EQ(profile_delete_key(p.get(), "S", "K"), 1);
        EXPECT_EQ(text_of(p.get()), c.after);
    }
    Profile p = open_text("[S]\na=1\n[T]\nk=1\n");
    // The search stops at the end of section S and doesn't run on to the k in T. As with a null
    // value, the failed call still marks the profile dirty.
    EXPECT_EQ(profile_delete_key(p.get(), "S", "k"), 0);
    EXPECT_EQ(profile_is_dirty(p.get()), 1);
    int found = 0;
    EXPECT_EQ(get_string(p.get(), "T", "k", &found), "1");
}

TEST(Profile, AHandWrittenFileRoundTripsByteForByte)
{
    // The text mixes all three kinds of line end, a line before any section, bytes that are no
    // UTF-8, a header with words after it, one that is never closed and a last line without an
    // end. A reader that tidied up any of these would fail the comparison.
    const std::string text =
        "; my own notes\r\n"
        "junk before any section\n"
        "[PATH]\r\n"
        "Pathlist = not this key\r\n"
        "pathlist=\"/a;/b\"   \r\n"
        "; comment\r"
        "Unknown=kept\n"
        "\n"
        "[Lumora] trailing words\n"
        "TabSize=8\t\n"
        "[never closed\n"
        "x=\"\\q\"\n"
        "\x01\xff raw bytes\n"
        "last=no line end";
    std::string path;
    Profile p = open_text(text, &path);
    ASSERT_EQ(profile_is_new(p.get()), 0);
    EXPECT_EQ(text_of(p.get()), text);
    int found = 0;
    // The line above it, "Pathlist = not this key", is skipped because of the blank before its
    // equals sign, so the value comes from the quoted line.
    EXPECT_EQ(get_string(p.get(), "path", "PATHLIST", &found), "/a;/b");
    EXPECT_EQ(get_string(p.get(), "never closed", "x", &found), "q");
    EXPECT_EQ(get_string(p.get(), "never closed", "last", &found), "no line end");
    ASSERT_EQ(profile_write(p.get()), 1);
    EXPECT_EQ(read_file(path), text);

    ASSERT_EQ(profile_put_int(p.get(), "Lumora", "TABSIZE", 4), 1);
    ASSERT_EQ(profile_write(p.get()), 1);
    std::string expected = text;
    // A replaced value takes its trailing blanks with it: the ten characters up to and including
    // the tab become TabSize=4. All the other bytes must stay.
    expected.replace(expected.find("TabSize=8\t"), 10, "TabSize=4");
    EXPECT_EQ(read_file(path), expected);
}

TEST(Profile, AMissingFileStartsWithTheHeaderAndWritingCreatesIt)
{
    std::string path = test_temp_dir() + "/new.ini";
    Profile p(profile_open(path.c_str(), "Lumora"));
    ASSERT_TRUE(p);
    EXPECT_EQ(profile_is_new(p.get()), 1);
    EXPECT_EQ(profile_load_failed(p.get()), 0);
    std::string text = text_of(p.get());
    std::string line2 = std::string("; Written by ") + program_name + " 1.0.0 for " + user_name() +
                        " on ";
    ASSERT_EQ(text.rfind("; Lumora Preferences File\n" + line2, 0), 0u) << text;
    // The first line is 26 characters with its line end, so line2 starts at 26 and the date at 26
    // plus its length. Searching from one character further finds the end of the second line.
    std::string rest = text.substr(text.find('\n', 27 + line2.size()));
    EXPECT_EQ(rest, "\n; See the Lumora documentation for the meaning of each key.\n\n");
    // The date is ctime's fixed form, "Sun Dec 20 00:42:01 2026", then a full stop.
    std::string date = text.substr(26 + line2.size(), text.find('\n', 26) - 26 - line2.size());
    // The date has 24 characters without the line feed that ctime adds, and the full stop makes
    // 25.
    EXPECT_EQ(date.size(), 25u) << date;
    EXPECT_EQ(date.back(), '.');
    // Opening only prepares the text; no file appears until the first write.
    EXPECT_FALSE(file_exists(path));

    ASSERT_EQ(profile_write(p.get()), 1);
    EXPECT_EQ(read_file(path), text);
    // The new mark tells how the profile started, so it stays after the file has been created.
    // Only the dirty mark is cleared by a write.
    EXPECT_EQ(profile_is_new(p.get()), 1);
    EXPECT_EQ(profile_is_dirty(p.get()), 0);
}

TEST(Profile, AnEmptyTextIsNeverWrittenOverTheFile)
{
    std::string path;
    Profile p = open_text("", &path);
    EXPECT_EQ(profile_is_new(p.get()), 0);
    EXPECT_EQ(text_of(p.get()), "");
    // The file changes behind the open profile. Writing the profile's empty text would wipe out
    // that content, so profile_write() refuses and gives 0.
    write_file(path, "[written meanwhile]\n");
    EXPECT_EQ(profile_write(p.get()), 0);
    EXPECT_EQ(read_file(path), "[written meanwhile]\n");
}

TEST(Profile, AnUnreadableFileIsNeverReplaced)
{
    std::string parent = test_temp_dir();
    std::string folder = parent + "/settings.ini";
    // A folder under the file's name exists but can't be read as a file. That has to count as a
    // failed load and not as a missing file, because a profile taken for new would be allowed to
    // write there.
    std::filesystem::create_directory(folder);
    Profile p(profile_open(folder.c_str(), "Test"));
    ASSERT_TRUE(p);
    EXPECT_EQ(profile_load_failed(p.get()), 1);
    EXPECT_EQ(profile_is_new(p.get()), 0);
    int n = 3;
    EXPECT_EQ(profile_get_int(p.get(), "S", "k", &n), 0);
    // This gives the profile some text, so the refused write below can't be put down to the rule
    // about empty texts.
    profile_put_int(p.get(), "S", "k", 1);
    EXPECT_EQ(profile_write(p.get()), 0);
    EXPECT_TRUE(std::filesystem::is_directory(folder));
    // The folder must be the only entry, so no temporary file was left beside it.
    EXPECT_EQ(folder_entries(parent), std::vector<std::string>{"settings.ini"});
}

TEST(Profile, AFileWithoutReadPermissionIsNeverReplaced)
{
    // Root is not bound by file permissions, so the load would succeed and the test would prove
    // nothing.
    if (geteuid() == 0)
        GTEST_SKIP() << "root reads every file";
    std::string path = ini_path();
    write_file(path, "[S]\nk=1\n");
    // The file can be written but not read. A write is thus refused because the load failed, and
    // not for want of permission on the file.
    chmod(path.c_str(), 0200);
    Profile p(profile_open(path.c_str(), "Test"));
    EXPECT_EQ(profile_load_failed(p.get()), 1);
    profile_put_int(p.get(), "S", "k", 2);
    EXPECT_EQ(profile_write(p.get()), 0);
    // Read permission has to come back before the content can be compared.
    chmod(path.c_str(), 0600);
    EXPECT_EQ(read_file(path), "[S]\nk=1\n");
}

TEST(Profile, AFailedWriteKeepsTheOldFileAndReportsIt)
{
    std::string path;
    Profile p = open_text("[S]\nk=1\n", &path);
    profile_put_string(p.get(), "S", "k", std::string(4096, 'x').c_str());
    {
        // The new value alone is 4096 characters, so the write must break off at the 64-byte
        // limit. The inner scope lifts the limit again before the checks that follow.
        FileSizeLimit limit(64);
        EXPECT_EQ(profile_write(p.get()), 0);
        EXPECT_EQ(errno, EFBIG);
    }
    // The profile stays dirty, so the change is still known to be unsaved and can be written
    // later.
    EXPECT_EQ(profile_is_dirty(p.get()), 1);
    EXPECT_EQ(read_file(path), "[S]\nk=1\n");
    std::string folder = path.substr(0, path.rfind('/'));
    // The unfinished output has to be cleaned up as well: only the old file may be left in the
    // folder.
    EXPECT_EQ(folder_entries(folder), std::vector<std::string>{"test.ini"});
}

TEST(Profile, AWriteIntoAFolderThatIsAFileFails)
{
    std::string file = test_temp_dir() + "/plain";
    write_file(file, "not a folder");
    std::string path = file + "/test.ini";
    Profile p(profile_open(path.c_str(), "Test"));
    EXPECT_EQ(profile_load_failed(p.get()), 0);  // no file can be there, so it is new
    EXPECT_EQ(profile_is_new(p.get()), 1);
    profile_put_int(p.get(), "S", "k", 1);
    // The failed attempt to open the path may already have left an error number, so it is cleared
    // to make sure that the one checked comes from the write.
    errno = 0;
    EXPECT_EQ(profile_write(p.get()), 0);
    EXPECT_EQ(errno, ENOTDIR);
    EXPECT_EQ(read_file(file), "not a folder");
}

TEST(Profile, AWriteIntoAReadOnlyFolderFails)
{
    // Root may write into a folder whatever its mode, so the write would not fail.
    if (geteuid() == 0)
        GTEST_SKIP() << "root writes into every folder";
    std::string path;
    Profile p = open_text("[S]\nk=1\n", &path);
    std::string folder = path.substr(0, path.rfind('/'));
    profile_put_int(p.get(), "S", "k", 2);
    // The folder can be entered and listed, but nothing can be created in it. The file itself is
    // still writable, so the expected failure means that saving needs to create an entry in the
    // folder and doesn't overwrite in place.
    chmod(folder.c_str(), 0500);
    EXPECT_EQ(profile_write(p.get()), 0);
    // The folder gets its write permission back so that it can be cleaned up afterwards.
    chmod(folder.c_str(), 0700);
    EXPECT_EQ(read_file(path), "[S]\nk=1\n");
}

TEST(Profile, ObjectsWithoutPathOrObjectNeverTouchAFile)
{
    // A profile without a path works purely in memory: loading gives 0, edits succeed, and writing
    // gives 0 even though there is text.
    Profile p(profile_new(nullptr));
    ASSERT_TRUE(p);
    EXPECT_EQ(profile_load(p.get(), "Test"), 0);
    EXPECT_EQ(profile_put_int(p.get(), "S", "k", 1), 1);
    EXPECT_EQ(text_of(p.get()), "[S]\nk=1\n");
    EXPECT_EQ(profile_write(p.get()), 0);
    EXPECT_EQ(profile_get_path(p.get()), nullptr);
    // The functions also accept a null profile and answer with 0 or null, and freeing null does
    // nothing.
    EXPECT_EQ(profile_write(nullptr), 0);
    EXPECT_EQ(profile_is_new(nullptr), 0);
    EXPECT_EQ(profile_get_path(nullptr), nullptr);
    profile_free(nullptr);
}

TEST(Profile, ListsOfSectionsKeysAndLines)
{
    Profile p = open_text("pre=1\n[A]\nx=1\n; note\n=odd\nplain line\nY=\"2\"\n[B b]\n[]\n");
    size_t count = 0;
    char *names = profile_section_names(p.get(), &count);
    ASSERT_NE(names, nullptr);
    EXPECT_EQ(count, 2u);
    // The names stand one after another, each ended by a zero byte, with one more zero to close
    // the list. The explicit length of 7 is needed because a plain string would stop after the A.
    // The [] line adds no name.
    EXPECT_EQ(std::string(names, 7), std::string("A\0B b\0\0", 7));
    free(names);

    StrVec keys = profile_key_names(p.get(), "a");
    ASSERT_NE(keys, nullptr);
    // Only x and Y count as keys. The comment, the line without an equals sign and the one with
    // nothing before it are left out, though all of them appear among the section's lines below.
    ASSERT_EQ(strv_length(keys), 2u);
    EXPECT_STREQ(keys[0], "x");
    EXPECT_STREQ(keys[1], "Y");
    strv_free(keys);

    StrVec lines = profile_section_lines(p.get(), "A");
    ASSERT_EQ(strv_length(lines), 5u);
    EXPECT_STREQ(lines[1], "; note");
    EXPECT_STREQ(lines[3], "plain line");
    strv_free(lines);
    // A section that doesn't exist gives null and not an empty list.
    EXPECT_EQ(profile_key_names(p.get(), "missing"), nullptr);
}

TEST(Profile, ASectionBodyIsReplacedAsAWhole)
{
    Profile p = open_text("[A]\nx=1\ny=2\n\n[B]\nb=1\n");
    ASSERT_EQ(profile_set_section_body(p.get(), "A", "z=3"), 1);
    // The blank line before [B] was part of the old body and goes with it. The new body came
    // without a line end and got one, as [B] would otherwise run on behind z=3.
    EXPECT_EQ(text_of(p.get()), "[A]\nz=3\n[B]\nb=1\n");
    ASSERT_EQ(profile_set_section_body(p.get(), "Recent", "1=\"a\"\n2=\"b\"\n"), 1);
    // A missing section is created after an empty line, and a body that already ends its last line
    // gets no second line end.
    EXPECT_EQ(text_of(p.get()), "[A]\nz=3\n[B]\nb=1\n\n[Recent]\n1=\"a\"\n2=\"b\"\n");
    int found = 0;
    EXPECT_EQ(get_string(p.get(), "B", "b", &found), "1");
    EXPECT_EQ(get_string(p.get(), "Recent", "2", &found), "b");
}

TEST(Profile, WideAndUnsignedNumbers)
{
    // The numbers sit at the limits of their types, so a detour through a narrower type or a
    // double would show.
    Profile p = open_text("[S]\nbig=9223372036854775807\nneg=-0x10\nu=0xffffffffffffffff\n"
                          "b=300\nc=\"xyz\"\n");
    int64_t i = 0;
    EXPECT_EQ(profile_get_int64(p.get(), "S", "big", &i), 1);
    EXPECT_EQ(i, INT64_MAX);
    EXPECT_EQ(profile_get_int64(p.get(), "S", "neg", &i), 1);
    EXPECT_EQ(i, -16);
    uint64_t u = 0;
    EXPECT_EQ(profile_get_uint64(p.get(), "S", "u", &u), 1);
    EXPECT_EQ(u, UINT64_MAX);
    uint8_t byte = 0;
    EXPECT_EQ(profile_get_ubyte(p.get(), "S", "b", &byte), 1);
    // The 300 is held at the top of the range; plain truncation to a byte would give 44.
    EXPECT_EQ(byte, 255);
    char c = 0;
    EXPECT_EQ(profile_get_char(p.get(), "S", "c", &c), 1);
    EXPECT_EQ(c, 'x');

    profile_put_int64(p.get(), "S", "big", INT64_MIN);
    profile_put_uint64(p.get(), "S", "u", UINT64_MAX);
    profile_put_hex(p.get(), "S", "h", 255);
    profile_put_ubyte(p.get(), "S", "b", 7);
    profile_put_char(p.get(), "S", "c", '"');
    EXPECT_EQ(profile_get_int64(p.get(), "S", "big", &i), 1);
    EXPECT_EQ(i, INT64_MIN);
    unsigned h = 0;
    EXPECT_EQ(profile_get_uint(p.get(), "S", "h", &h), 1);
    EXPECT_EQ(h, 255u);
    EXPECT_EQ(profile_get_char(p.get(), "S", "c", &c), 1);
    EXPECT_EQ(c, '"');
    // Existing keys keep their lines while h, which is new, goes to the end of the last section.
    // The quote character is stored escaped inside quotes, which is what lets it be read back.
    EXPECT_NE(text_of(p.get()).find("u=18446744073709551615\nb=7\nc=\"\\\"\"\nh=0xff\n"),
              std::string::npos)
        << text_of(p.get());
}

TEST(Profile, DoublesUseAPointWhateverTheLocale)
{
    const double values[] = {0.1, -2.5e-300, 1e308, 3.0};
    for (double v : values) {
        char *text = profile_format_double(v);
        ASSERT_NE(text, nullptr);
        EXPECT_EQ(strchr(text, ','), nullptr);
        double back = 0;
        EXPECT_EQ(profile_parse_double(text, &back), 1);
        // Exact equality is meant here: the text must carry enough digits to give back the very
        // same double, and a short form with six digits would not do that for every value.
        EXPECT_EQ(back, v) << text;
        free(text);
    }
    double d = 0;
    EXPECT_EQ(profile_parse_double("INF", &d), 1);
    EXPECT_TRUE(std::isinf(d));
    EXPECT_EQ(profile_parse_double("nan", &d), 1);
    EXPECT_TRUE(std::isnan(d));
    EXPECT_EQ(profile_parse_double("  +1.5", &d), 1);
    EXPECT_EQ(d, 1.5);
    // Text with no number at its start is reported as 0, whereas leading blanks and a plus sign
    // are accepted.
    EXPECT_EQ(profile_parse_double("x", &d), 0);
}

}  // namespace
