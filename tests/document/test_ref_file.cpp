// The reference-index reader, its repairs and refusals, the listing and the name lookups.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "document/ref_file.h"
#include "foundation/owned.h"
#include "ref_fixture.h"
#include "foundation/charset.h"
#include "foundation/paths.h"
#include "support/test_support.h"

using namespace std::string_literals;

namespace {

using RefFilePtr = Owned<RefFile, ref_free>;

// Captures what ref_list prints as a string, so tests can compare a whole listing at once. Passing
// 1 for show_entries asks for the entry lines, 0 for the headings.
std::string listing(const RefFile *file, int show_entries)
{
    char *text = nullptr;
    size_t size = 0;
    FILE *stream = open_memstream(&text, &size);
    ref_list(file, stream, show_entries);
    // The stream must be closed before text and size are read: open_memstream brings them up to
    // date only on a flush or close. The buffer then belongs to the caller, hence the free after
    // the copy.
    fclose(stream);
    std::string result(text, size);
    free(text);
    return result;
}

// A module whose name entry comes first, so that messages about it carry its name.
RefModuleBytes named(const std::string &name = "x")
{
    // Callers append their own entries after this one, so in such a module entry 0 is the name and
    // the caller's first entry has index 1.
    RefModuleBytes m;
    m.entry(REF_MODULE, name);
    return m;
}

// The smallest file that opens is 12 bytes: the four magic bytes and eight zero bytes that end the
// module list. With 11 bytes it is refused as too short. Input shorter than the magic itself, such
// as "HRE" or nothing, is refused without a message.
TEST(RefOpen, FileLevelResults)
{
    struct Case {
        std::string bytes;
        bool opens;
        std::string message;
    } cases[] = {
        {"HREF" + std::string(8, '\0'), true, ""},
        {"HREF", false, "Illegal REF file. file too short.\n"},
        {"HREF" + std::string(7, '\0'), false, "Illegal REF file. file too short.\n"},
        {"HDOC" + std::string(8, '\0'), false, "ERROR: Illegal REF file. Magic value not found.\n"},
        {"HRE", false, ""},
        {"", false, ""},
    };
    std::string dir = test_temp_dir();
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.bytes));
        // Both levels must give the same result; only the text differs. At 0 even a refused file
        // produces no message.
        for (int verbosity : {0, 1}) {
            std::string messages;
            RefFilePtr file(open_ref_bytes(dir + "/all.ref", c.bytes, verbosity, &messages));
            EXPECT_EQ(file != nullptr, c.opens);
            EXPECT_EQ(messages, verbosity ? c.message : "");
            if (file) {
                EXPECT_EQ(ref_module_count(file.get()), 0);
            }
        }
    }
}

// Checks an undamaged two-module file from the strings down to the offsets. It is opened at
// verbosity 2, the level that also reports a missing OS or character set, so the empty message
// shows that nothing was defaulted.
TEST(RefOpen, ReadsAModuleAsTheCompilerWritesIt)
{
    RefModuleBytes m = compiled_module("tour");
    m.entry(REF_DATABASE, "Tour guide").entry(REF_LANGUAGE, "en");
    m.entry(REF_ALIAS, "Start").entry(REF_NODE, "Main").entry(REF_TITLE, "Main page").label("sec", 41);
    std::string dir = test_temp_dir();
    std::string messages;
    RefFilePtr file(open_ref_bytes(dir + "/tour.ref", ref_bytes({m, compiled_module("other")}), 2, &messages));
    ASSERT_TRUE(file);
    EXPECT_EQ(messages, "");
    EXPECT_EQ(module_names(file.get()), (std::vector<std::string>{"tour.qdx", "other.qdx"}));
    const RefModule *tour = file->modules;
    // The name as stored stays in filename, while the reported module name has .qdx added.
    EXPECT_STREQ(tour->filename, "tour");
    EXPECT_EQ(tour->os, OS_UNIX);
    EXPECT_EQ(tour->charset, CHARSET_UTF8);
    EXPECT_STREQ(tour->database_utf8, "Tour guide");
    EXPECT_STREQ(tour->language, "en");
    EXPECT_TRUE(tour->has_filename && tour->has_os && tour->has_charset);
    // The flag is set per module: tour matches tour.ref, while the module named other in the same
    // file does not.
    EXPECT_TRUE(tour->same_base);
    EXPECT_FALSE(tour->next->same_base);
    // Offsets count from the start of the file, and the first module begins right after the four
    // magic bytes. The length, by contrast, covers the entries alone, so the next module's offset
    // has to come from head() and not from the length.
    EXPECT_EQ(tour->offset, 4);
    EXPECT_EQ(tour->length, static_cast<int64_t>(m.entries.size()));
    EXPECT_EQ(tour->next->offset, static_cast<int64_t>(4 + m.head().size()));
    // Three entries come from compiled_module (character set, OS, name) and six are added here,
    // which puts the label last at index 8 and the title at index 7.
    ASSERT_EQ(tour->count, 9);
    const RefEntry &label = tour->entries[8];
    EXPECT_EQ(label.type, REF_LABEL);
    EXPECT_STREQ(label.string, "sec");
    EXPECT_EQ(label.value, 41);
    // An entry that is no label, here the title, carries the value 0.
    EXPECT_EQ(tour->entries[7].value, 0);
}

TEST(RefOpen, SameBaseFlagComparesTheNamesWithoutCase)
{
    struct Case {
        const char *file;
        const char *module;
        bool same;
    } cases[] = {
        {"tour.ref", "tour", true},
        {"Tour.REF", "TOUR.QDX", true},
        {"Über.ref", "über.qdx", true},
        {"all.ref", "tour", false},
        {"tour.ref", "tour.txt", false},
    };
    std::string dir = test_temp_dir();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        RefFilePtr file(open_ref_bytes(dir + "/" + c.file, ref_bytes({compiled_module(c.module)})));
        ASSERT_TRUE(file);
        EXPECT_EQ(file->modules->same_base != 0, c.same);
    }
}

// Missing OS and character set entries are no error: both fall back to Atari values, and has_os
// and has_charset stay false so that a default can be told from a stored entry.
TEST(RefOpen, ModuleWithoutOsAndCharsetIsAtari)
{
    RefModuleBytes m = named("x.qdx");
    m.entry(REF_NODE, "Main");
    std::string dir = test_temp_dir();
    std::string path = dir + "/all.ref";
    std::string quiet, notes;
    // The same bytes are opened twice, since the two notes about defaults appear at verbosity 2
    // but not at 1.
    RefFilePtr file(open_ref_bytes(path, ref_bytes({m}), 1, &quiet));
    RefFilePtr again(open_ref_bytes(path, ref_bytes({m}), 2, &notes));
    ASSERT_TRUE(file && again);
    EXPECT_EQ(quiet, "");
    EXPECT_EQ(notes, "No OS specified in REF module x.qdx of " + path + "\n" +
                         "No character set specified in REF module x.qdx of " + path + "\n");
    EXPECT_EQ(file->modules->os, OS_ATARI);
    EXPECT_EQ(file->modules->charset, CHARSET_ATARIST);
    EXPECT_FALSE(file->modules->has_os || file->modules->has_charset);
}

// The ending is added only when the name has no dot at all, so notes.txt is left alone. The stored
// string in filename stays "guide".
TEST(RefOpen, FileNameWithoutDotGetsQdx)
{
    std::string dir = test_temp_dir();
    RefFilePtr file(open_ref_bytes(dir + "/all.ref", ref_bytes({named("guide"), named("notes.txt")})));
    ASSERT_TRUE(file);
    EXPECT_EQ(module_names(file.get()), (std::vector<std::string>{"guide.qdx", "notes.txt"}));
    EXPECT_STREQ(file->modules->filename, "guide");
}

// When a module has no name entry, the reader makes one from the reference file's own name by
// exchanging the last extension: Guide.v2.ref gives Guide.v2.qdx, and the inner dot survives.
TEST(RefOpen, ModuleWithoutNameIsNamedAfterTheFile)
{
    RefModuleBytes m;
    m.entry(REF_CHARSET, "UTF-8").entry(REF_NODE, "Main");
    std::string dir = test_temp_dir();
    std::string path = dir + "/Guide.v2.ref";
    std::string messages;
    RefFilePtr file(open_ref_bytes(path, ref_bytes({m}), 1, &messages));
    ASSERT_TRUE(file);
    EXPECT_EQ(messages, "no filename found in " + path + "\n");
    const RefModule *module = file->modules;
    EXPECT_STREQ(module->filename_utf8, "Guide.v2.qdx");
    EXPECT_STREQ(module->filename, "Guide.v2.qdx");
    // The flag still says that the file held no name, even though both name fields are now filled.
    EXPECT_FALSE(module->has_filename);
    EXPECT_TRUE(module->same_base);
    // Two entries were stored; the made-up name is appended as the third, so the indexes of the
    // stored ones do not shift.
    ASSERT_EQ(module->count, 3);
    EXPECT_EQ(module->entries[2].type, REF_MODULE);
    EXPECT_STREQ(module->entries[2].string, "Guide.v2.qdx");
}

// A label's line is the last two bytes of its entry, high byte first, but only if they lie beyond
// the string's NUL. Otherwise the line is 0.
TEST(RefOpen, LabelWithoutLineBytesHasNoLine)
{
    RefModuleBytes m = named();
    m.entry(REF_NODE, "Main");
    m.entry(REF_LABEL, "xy");             // no line bytes: "xy" and its NUL are no line
    // Two different non-zero bytes show up a swapped byte order: read the wrong way round, 0x0102
    // would become 0x0201.
    m.label("known", 0x0102);
    // The length byte 8 counts type, length, "ab", its NUL, one filler byte and two line bytes.
    // The literal is split after \x08 because a and b are hex digits and would be taken into the
    // escape; the s suffix keeps the embedded NULs.
    m.raw("\x03\x08" "ab\0\0\x00\x07"s, 1);  // extra bytes: the last two are the line
    std::string dir = test_temp_dir();
    RefFilePtr file(open_ref_bytes(dir + "/all.ref", ref_bytes({m})));
    ASSERT_TRUE(file);
    ASSERT_EQ(file->modules->count, 5);
    EXPECT_EQ(file->modules->entries[2].value, 0);
    EXPECT_EQ(file->modules->entries[3].value, 0x0102);
    EXPECT_EQ(file->modules->entries[4].value, 7);
}

// Separates damage that refuses the file from damage that is repaired. An entry that is malformed
// in itself, with no room for a string or no NUL, refuses the whole file. Wrong module lengths and
// entry counts are reported, and the entries that could be read are kept.
TEST(RefOpen, DamagedModules)
{
    std::string dir = test_temp_dir();
    std::string path = dir + "/all.ref";
    RefModuleBytes two = named();
    two.entry(REF_NODE, "Main");
    RefModuleBytes second = named("second");

    // A declared length that covers both modules: the second starts where the first one's
    // entries end.
    std::string covering = "HREF" + be32(static_cast<uint32_t>(two.entries.size() + second.head().size())) +
                           be32(2) + two.entries + second.head() + std::string(8, '\0');
    // In the hand-written entries the second byte is the entry's full length, including the type
    // and length bytes. So 5 with "abc" leaves no place for a NUL, and 7 with "abcd" and its NUL
    // is well formed but runs over the declared module length of 5.
    struct Case {
        const char *what;
        std::string bytes;
        bool opens;
        // The name in a message is what has been read up to that point, so (nil) stands there when
        // the damage comes before any name entry.
        std::string messages;
        // A row that loses its only entry still lists all.qdx, because the name is then made from
        // the file's own name, and that made-up entry gives the count of 1.
        std::vector<std::string> modules;
        // Entries actually held, not the declared count: a header claiming 2147483647 entries over
        // data for two must give 2. The value is not checked when no module was read.
        int64_t first_count;
    } cases[] = {
        {"entry length 2", "HREF" + be32(8) + be32(2) + "\x00\x04x\0"s + "\x01\x02\0\0"s + std::string(8, '\0'),
         false, "premature end of REF module x.qdx in " + path + "\n", {}, 0},
        {"string without its NUL", "HREF" + be32(5) + be32(1) + "\x01\x05" "abc"s + std::string(8, '\0'), false,
         "premature end of REF module (nil) in " + path + "\n", {}, 0},
        {"module longer than the file", "HREF" + be32(1000) + be32(2) + two.entries + std::string(8, '\0'), true,
         "module len 1000 exceeds file size\nREF module x.qdx in " + path + " too short\n", {"x.qdx"}, 2},
        {"entry past the module end", "HREF" + be32(5) + be32(1) + "\x01\x07" "abcd\0"s + std::string(8, '\0'),
         true,
         "read beyond end of REF module (nil) in " + path + "\nonly 0 entries out of 1 read for module (nil) in " +
             path + "\nno filename found in " + path + "\n",
         {"all.qdx"}, 1},
        {"fewer entries than counted", "HREF" + be32(static_cast<uint32_t>(two.entries.size())) + be32(5) +
                                           two.entries + std::string(8, '\0'),
         true, "only 2 entries out of 5 read for module x.qdx in " + path + "\n", {"x.qdx"}, 2},
        {"a count no data can hold", "HREF" + be32(static_cast<uint32_t>(two.entries.size())) + be32(0x7FFFFFFF) +
                                         two.entries + std::string(8, '\0'),
         true, "only 2 entries out of 2147483647 read for module x.qdx in " + path + "\n", {"x.qdx"}, 2},
        {"negative length ends the modules", "HREF" + be32(0x80000000u) + be32(1) + two.entries, true, "", {}, 0},
        {"length covering the next module", covering, true, "REF module x.qdx in " + path + " too short\n",
         {"x.qdx", "second.qdx"}, 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::string messages;
        RefFilePtr file(open_ref_bytes(path, c.bytes, 1, &messages));
        EXPECT_EQ(file != nullptr, c.opens);
        EXPECT_EQ(messages, c.messages);
        if (!file)
            continue;
        EXPECT_EQ(module_names(file.get()), c.modules);
        // A negative length ends the module list at once, so the file opens with no modules and
        // there is no first one to look at.
        if (file->modules) {
            EXPECT_EQ(file->modules->count, c.first_count);
        }
        // The module's bytes are exactly the entries that were taken.
        for (const RefModule *m = file->modules; m; m = m->next)
            EXPECT_LE(m->entry_bytes + m->length, file->data + file->size);
    }
}

// A repeated entry is reported once and its value replaces the earlier one. The message appears at
// verbosity 1.
TEST(RefOpen, RepeatedEntriesAreReportedAndTheLaterWins)
{
    std::string dir = test_temp_dir();
    std::string path = dir + "/all.ref";
    struct Case {
        int type;
        const char *first;
        const char *second;
        // The module row names a.qdx, not b.qdx: the message is built while the first name is
        // still in force.
        std::string message;
    } cases[] = {
        {REF_MODULE, "a", "b", "more than 1 filename in REF module a.qdx of "},
        {REF_DATABASE, "one", "two", "more than 1 database in REF module x.qdx of "},
        {REF_OS, "4", "3", "OS specified more than once in REF module x.qdx of "},
        {REF_CHARSET, "cp850", "latin1", "character set specified more than once in REF module x.qdx of "},
        {REF_LANGUAGE, "de", "fr", "more than 1 language in REF module x.qdx of "},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.type);
        RefModuleBytes m;
        // The name row must not get this extra entry, or it would hold three names and the
        // messages would no longer match.
        if (c.type != REF_MODULE)
            m.entry(REF_MODULE, "x");
        m.entry(c.type, c.first).entry(c.type, c.second);
        std::string messages;
        RefFilePtr file(open_ref_bytes(path, ref_bytes({m}), 1, &messages));
        ASSERT_TRUE(file);
        EXPECT_EQ(messages, c.message + path + "\n");
        const RefModule *module = file->modules;
        switch (c.type) {
        case REF_MODULE: EXPECT_STREQ(module->filename_utf8, "b.qdx"); break;
        case REF_DATABASE: EXPECT_STREQ(module->database_utf8, "two"); break;
        case REF_OS: EXPECT_EQ(module->os, OS_MACINTOSH); break;
        case REF_CHARSET: EXPECT_EQ(module->charset, CHARSET_LATIN1); break;
        case REF_LANGUAGE: EXPECT_STREQ(module->language, "fr"); break;
        }
    }
}

// An OS entry is a digit as text. Other text is reported, yet a value is kept: "7" gives 7, "Win"
// gives the code of its first character, and an empty string gives 0. An unknown character set
// name falls back to UTF-8, unlike a missing entry, which gives Atari.
TEST(RefOpen, OsAndCharsetEntries)
{
    std::string dir = test_temp_dir();
    std::string path = dir + "/all.ref";
    struct Case {
        int type;
        std::string text;
        int value;
        std::string message;
    } cases[] = {
        {REF_OS, "1", OS_AMIGA, ""},
        {REF_OS, "5", OS_UNIX, ""},
        {REF_OS, "0", OS_UNKNOWN, "unknown OS specified in REF module x.qdx of "},
        {REF_OS, "7", 7, "unknown os type '7' in module x.qdx of "},
        {REF_OS, "Win", 'W', "unknown os type 'Win' in module x.qdx of "},
        {REF_OS, "", 0, "unknown os type '' in module x.qdx of "},
        {REF_CHARSET, "ATARIST", CHARSET_ATARIST, ""},
        {REF_CHARSET, "klingon", CHARSET_UTF8, "unknown character set klingon in module x.qdx of "},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        RefModuleBytes m = named();
        m.entry(c.type, c.text);
        std::string messages;
        RefFilePtr file(open_ref_bytes(path, ref_bytes({m}), 1, &messages));
        ASSERT_TRUE(file);
        // An empty expected message means that nothing at all is printed, so the path and newline
        // are added only to the other rows.
        EXPECT_EQ(messages, c.message.empty() ? "" : c.message + path + "\n");
        EXPECT_EQ(c.type == REF_OS ? file->modules->os : file->modules->charset, c.value);
    }
}

// Covers an 8-bit module before and after conversion. The derived names are UTF-8 from the start,
// while the entries keep their stored bytes until ref_to_utf8 is called, which decides who owns a
// looked-up page.
TEST(RefOpen, StringsOfAnEightBitModuleAreConverted)
{
    RefModuleBytes m;
    m.entry(REF_CHARSET, "latin1").entry(REF_MODULE, "caf\xe9").entry(REF_DATABASE, "D\xe9j\xe0");
    // The literal is split before the last e because e is a hex digit and would otherwise extend
    // the \xdf escape.
    m.entry(REF_NODE, "M\xfcller").entry(REF_LABEL, "Stra\xdf" "e");
    std::string dir = test_temp_dir();
    RefFilePtr file(open_ref_bytes(dir + "/caf\u00e9.ref", ref_bytes({m})));
    ASSERT_TRUE(file);
    const RefModule *module = file->modules;
    EXPECT_STREQ(module->filename_utf8, "caf\u00e9.qdx");
    EXPECT_STREQ(module->database_utf8, "D\u00e9j\u00e0");
    EXPECT_TRUE(module->same_base);

    uint16_t line = 99;
    int owned = -1;
    // The name is given in UTF-8 although the entry is Latin-1. The page has to be converted into
    // a new string for the answer, so owned is 1 and the caller must free it.
    char *page = ref_find_name(file.get(), "Stra\u00dfe", &line, 1, &owned);
    EXPECT_STREQ(page, "M\u00fcller");
    EXPECT_EQ(owned, 1);
    EXPECT_EQ(line, 0);
    if (owned)
        free(page);

    // From here on the entry strings themselves are UTF-8, so the next lookup needs no new string
    // and reports owned as 0; freeing that page would be wrong.
    ref_to_utf8(file.get());
    EXPECT_TRUE(file->converted);
    EXPECT_STREQ(module->entries[3].string, "M\u00fcller");
    EXPECT_STREQ(module->entries[1].string, "caf\u00e9");
    page = ref_find_name(file.get(), "M\u00fcller", &line, 1, &owned);
    EXPECT_STREQ(page, "M\u00fcller");
    EXPECT_EQ(owned, 0);
    // The Charset line still shows the stored character set after conversion, and the Module line
    // shows the name without the .qdx that the heading has.
    EXPECT_EQ(listing(file.get(), 1), "Hypertext file: caf\u00e9.qdx with 5 entries\n"
                                      " Charset        iso-8859-1\n"
                                      " Module         caf\u00e9\n"
                                      " Database       D\u00e9j\u00e0\n"
                                      " Node           M\u00fcller\n"
                                      " Label     0    Stra\u00dfe\n");
}

// Two UTF-8 modules sharing one name: "Main" is a page in the first and an alias of the page "Far"
// in the second. Aliases and labels belong to the page entry before them, so their order here
// matters.
class RefLookup : public testing::Test {
  protected:
    void SetUp() override
    {
        RefModuleBytes first = compiled_module("first");
        first.entry(REF_ALIAS, "Orphan")  // no page before it
            .entry(REF_NODE, "Main")
            .entry(REF_ALIAS, "Start")
            .label("sec", 41)
            .entry(REF_NODE, "Other")
            .entry(REF_TITLE, "Title of Other")
            .label("deep", 3);
        RefModuleBytes second = compiled_module("second");
        second.entry(REF_DATABASE, "Second DB").entry(REF_LANGUAGE, "de");
        second.entry(REF_NODE, "Far").entry(REF_ALIAS, "Main");
        dir = test_temp_dir();
        file.reset(open_ref_bytes(dir + "/all.ref", ref_bytes({first, second})));
        // A fatal failure in SetUp keeps the test body from running, so the tests may use file
        // without checking it.
        ASSERT_TRUE(file);
    }
    std::string dir;
    RefFilePtr file;
};

// A page, alias or label leads to its page, and a label also gives its line. The match is
// case-sensitive; titles and module names do not count, nor does an alias with no page before it.
// "Far" shows first_only: it lies in the second module and is found only with 0.
TEST_F(RefLookup, FindNameGivesThePageAndLine)
{
    struct Case {
        const char *name;
        int first_only;
        const char *page;
        uint16_t line;
    } cases[] = {
        {"Main", 1, "Main", 0},   {"Start", 1, "Main", 0},  {"sec", 1, "Main", 41},
        {"deep", 1, "Other", 3},  {"main", 0, nullptr, 0},  {"Far", 1, nullptr, 0},
        {"Far", 0, "Far", 0},     {"Orphan", 0, nullptr, 0}, {"Title of Other", 0, nullptr, 0},
        {"first.qdx", 0, nullptr, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        uint16_t line = 0;
        int owned = -1;
        char *page = ref_find_name(file.get(), c.name, &line, c.first_only, &owned);
        // Starting from -1, this shows that owned is written on failed lookups too. It is 0
        // throughout, as these modules are already UTF-8.
        EXPECT_EQ(owned, 0);
        if (c.page)
            EXPECT_STREQ(page, c.page);
        else
            EXPECT_EQ(page, nullptr);
        EXPECT_EQ(line, c.line);
    }
}

// The search collects hits from both modules in file order, where ref_find_name gives one page.
// Each hit names its module and page, and sets alias or label only when the name matched as one.
TEST_F(RefLookup, SearchFindsEveryModuleInOrder)
{
    long count = -1;
    int spare = 7;
    RefHit *hits = ref_search(file.get(), "Main", &count, &spare);
    EXPECT_EQ(count, 2);
    // The value 7 set before the call must be overwritten; the later searches show that a null
    // pointer is accepted here as well.
    EXPECT_EQ(spare, 0);
    ASSERT_TRUE(hits && hits->next);
    EXPECT_STREQ(hits->filename, "first.qdx");
    EXPECT_STREQ(hits->node, "Main");
    EXPECT_EQ(hits->alias, nullptr);
    EXPECT_EQ(hits->label, nullptr);
    // The first module has no database entry, so the field is null and not an empty string.
    EXPECT_EQ(hits->database, nullptr);
    const RefHit *alias = hits->next;
    EXPECT_STREQ(alias->filename, "second.qdx");
    EXPECT_STREQ(alias->database, "Second DB");
    EXPECT_STREQ(alias->language, "de");
    EXPECT_STREQ(alias->node, "Far");
    EXPECT_STREQ(alias->alias, "Main");
    EXPECT_EQ(alias->next, nullptr);
    ref_hits_free(hits);

    hits = ref_search(file.get(), "sec", &count, nullptr);
    // This must be fatal, since without a hit the next line would read through a null pointer.
    ASSERT_EQ(count, 1);
    EXPECT_STREQ(hits->label, "sec");
    EXPECT_STREQ(hits->node, "Main");
    EXPECT_EQ(hits->line, 41);
    ref_hits_free(hits);

    hits = ref_search(file.get(), "Orphan", &count, nullptr);
    ASSERT_EQ(count, 1);
    // An alias with no page before it is still a hit, with a null node, while ref_find_name
    // returns nothing for the same name. Code that uses hits must allow for that.
    EXPECT_EQ(hits->node, nullptr);
    EXPECT_STREQ(hits->alias, "Orphan");
    ref_hits_free(hits);

    // With no match the result is null, so there is no list to free, and count is set to 0 rather
    // than left at its last value.
    EXPECT_EQ(ref_search(file.get(), "nothing", &count, nullptr), nullptr);
    EXPECT_EQ(count, 0);
}

// Type 9 is none of the known entry types. It is listed with its text when entries are shown, and
// still reported by number, without the text, when they are not.
TEST(RefList, ShowsEveryEntryTypeAndAlwaysTheUnknownOnes)
{
    RefModuleBytes m = compiled_module("tour");
    m.entry(REF_DATABASE, "DB").entry(REF_LANGUAGE, "en").entry(REF_NODE, "Main");
    m.entry(REF_TITLE, "The main page").entry(REF_ALIAS, "Start").label("sec", 41).entry(9, "odd");
    std::string dir = test_temp_dir();
    RefFilePtr file(open_ref_bytes(dir + "/all.ref", ref_bytes({m, named("b")})));
    ASSERT_TRUE(file);
    EXPECT_EQ(listing(file.get(), 1), "Hypertext file: tour.qdx with 10 entries\n"
                                      " Charset        UTF-8\n"
                                      " OS             Unix\n"
                                      " Module         tour\n"
                                      " Database       DB\n"
                                      " Language       en\n"
                                      " Node           Main\n"
                                      " Title          The main page\n"
                                      " Alias          Start\n"
                                      " Label    41    sec\n"
                                      " Unknown REF type 9: odd\n"
                                      "Hypertext file: b.qdx with 1 entries\n"
                                      " Module         b\n");
    // The heading counts all 10 entries even though the known ones are left out here.
    EXPECT_EQ(listing(file.get(), 0), "Hypertext file: tour.qdx with 10 entries\n"
                                      " Unknown REF type 9\n"
                                      "Hypertext file: b.qdx with 1 entries\n");
}

// Removes the directory, with either kind of slash, and one .qdx ending in any case. Other endings
// stay, a second .qdx stays, and a bare ".qdx" gives an empty string.
TEST(RefNames, QdxBasename)
{
    struct Case {
        const char *path;
        const char *base;
    } cases[] = {
        {"a/b/Tour.QDX", "Tour"}, {"tour.qdx.qdx", "tour.qdx"}, {"tour.ref", "tour.ref"},
        {"C:\\docs\\y.qdx", "y"}, {".qdx", ""},               {"qdx", "qdx"},
    };
    for (const Case &c : cases) {
        char *base = qdx_basename(c.path);
        EXPECT_STREQ(base, c.base) << c.path;
        // The result is a separate string that the caller must free, even when it is empty.
        free(base);
    }
}

// The counterpart of reading an OS entry: values 0 to 9 become their digit, and larger ones are
// taken as a character code. So 'W' gives back "W", and 10 gives a newline rather than the text
// "10".
TEST(RefNames, OsDigit)
{
    struct Case {
        int os;
        const char *digit;
    } cases[] = {{0, "0"}, {2, "2"}, {9, "9"}, {'W', "W"}, {10, "\n"}};
    for (const Case &c : cases)
        EXPECT_STREQ(ref_os_digit(c.os), c.digit) << c.os;
}

}  // namespace
