// dovrel's inputs: lines and subjects, the records of the catalog text and every part of the
// catalog configuration, as the records of the catalog end up.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dovrel_fixture.h"
#include "foundation/charset.h"
#include "support/message_capture.h"
#include "tools/dovrel/inputs.h"

namespace {

// Feeds literal bytes to the readers of lines, subjects, catalog text and configuration, and
// checks the Catalog they leave behind. Small helpers turn a string into a stream, run one reader
// over it and close it again. Tests that need files on record add them with add_found_file before
// reading, because the readers merge into records already in the catalog. Switches and texts that
// a configuration leaves alone are filled in afterwards by catalog_apply_defaults, so that call
// has to follow the reading.
std::vector<std::string> lines_read(const std::string &bytes, bool content, int charset = CHARSET_UTF8)
{
    FILE *in = stream_of(bytes);
    std::vector<std::string> lines;
    std::string line;
    while (content ? read_content_line(in, charset, &line) : read_line(in, charset, &line))
        lines.push_back(line);
    fclose(in);
    return lines;
}

void read_text(Catalog *catalog, const std::string &text)
{
    FILE *in = stream_of(text);
    read_catalog_text(catalog, in);
    fclose(in);
}

void read_config(Catalog *catalog, const std::string &text)
{
    // The snapshot is taken before the first line is read, so the reader can tell a switch set
    // beforehand from one set by an earlier line of the same text. Without it, +INDEX followed by
    // -INDEX could not end as 0 while a preset SHRINK stays put.
    int before[SWITCH_COUNT];
    for (int i = 0; i < SWITCH_COUNT; ++i)
        before[i] = catalog->switches[i];
    FILE *in = stream_of(text);
    read_catalog_config(catalog, in, before);
    fclose(in);
}

const CatalogNode *record_with_path(const Catalog &catalog, const std::string &path)
{
    // The comparison is exact, case included, and the first match wins. The result is null when no
    // record has the path, so callers assert it before reading fields.
    for (const CatalogNode *record : catalog.records)
        if (record->path == path)
            return record;
    return nullptr;
}

TEST(DovrelLines, EndAtCrLfOrBothAndKeepNothingBehindANul)
{
    // The CR LF pair counts as one line end, and the lone CR after b as another. The empty line
    // between the two LFs is kept, and d is returned although no line end follows it.
    EXPECT_EQ(lines_read("a\r\nb\rc\n\nd", false), (std::vector<std::string>{"a", "b", "c", "", "d"}));
    // The explicit length of 6 carries the NUL into the string; a plain literal would stop at x.
    // The y behind the NUL is lost, but z on the next line is unaffected.
    EXPECT_EQ(lines_read(std::string("x\0y\nz\n", 6), false), (std::vector<std::string>{"x", "z"}));
    EXPECT_EQ(lines_read(std::string(100000, 'w') + "\n", false), (std::vector<std::string>{std::string(100000, 'w')}));
    // Lines come out as UTF-8 whatever the input charset: the single CP1252 byte E9 becomes the
    // two bytes C3 A9.
    EXPECT_EQ(lines_read("caf\xE9\n", false, CHARSET_CP1252), (std::vector<std::string>{"caf\xC3\xA9"}));
}

TEST(DovrelLines, ContentLinesAreTrimmedWithoutEmptyAndCommentLines)
{
    // Trimming comes before the line is judged, so a line of blanks counts as empty and an
    // indented # still starts a comment. Blanks inside a line stay.
    EXPECT_EQ(lines_read(" \t a b \t\r\n\n   \n# comment\n  #indented comment\nlast", true),
              (std::vector<std::string>{"a b", "last"}));
}

TEST(DovrelSubjects, AreNormalised)
{
    // Seventy components, d0 to d69, must be more than SUBJECT_MAX_DEPTH for the cut to be
    // exercised. The expected value is the first SUBJECT_MAX_DEPTH of them, so surplus levels are
    // dropped from the end.
    const std::string deep = [] {
        std::string path;
        for (int i = 0; i < 70; ++i)
            path += "/d" + std::to_string(i);
        return path;
    }();
    std::string kept = "d0";
    for (size_t i = 1; i < SUBJECT_MAX_DEPTH; ++i)
        kept += "/d" + std::to_string(i);
    const struct {
        std::string given, normalised;
    } cases[] = {
        {"\\Misc//Tools/", "Misc/Tools"},
        {"Misc\\Tools\\\\Text", "Misc/Tools/Text"},
        {"plain", "plain"},
        {"", ""},
        {"///\\", ""},
        {"with space/and more", "with space/and more"},
        {deep, kept},
    };
    for (const auto &c : cases)
        EXPECT_EQ(normalize_subject(c.given), c.normalised) << c.given;
}

TEST(DovrelCatalogText, ARecordAddsToTheFileOfItsBaseNameAndNeverOverridesTheFilesOwnFields)
{
    Catalog catalog;
    CatalogNode *found = add_found_file(&catalog, "/docs/Foo.qdx", "From/File", "File title");
    found->author = "File author";
    // Lines starting with > after the path fill author, subject, title and version in that order,
    // and ! gives the keywords. The path matches /docs/Foo.qdx by base name, ignoring case.
    read_text(&catalog, ">foo.QDX\n"
                        ">Me\n"
                        ">\\Misc//Tools/\n"
                        ">Record title\n"
                        ">1.2\n"
                        "!key words\n"
                        "First line of the description.\n"
                        "   Second line.\n");
    ASSERT_EQ(catalog.records.size(), 1u);
    EXPECT_EQ(found->author, "File author");
    // The subject passed to add_found_file gives way to the record's, unlike the author and title,
    // which stay as the file had them.
    EXPECT_EQ(found->subject, "Misc/Tools");
    EXPECT_EQ(found->title, "File title");
    EXPECT_EQ(found->version, "1.2");
    EXPECT_EQ(found->keywords, "key words");
    // Description lines lose their indent and are joined by a newline, with none after the last.
    EXPECT_EQ(found->description, "First line of the description.\nSecond line.");
    EXPECT_TRUE(found->exists);
}

TEST(DovrelCatalogText, RecordsOfFilesNotFoundMakeEntriesOfTheirOwn)
{
    Catalog catalog;
    add_found_file(&catalog, "/docs/here.qdx");
    read_text(&catalog, "@inputenc CP1252\n"
                        ">gone.qdx\n"
                        ">Nobody\n"
                        "Described.\n"
                        ">/usr/share/doc/readme.txt\n"
                        ">Me\n"
                        ">Docs\n"
                        ">Read me \xE9\n"
                        "Plain text.\n"
                        ">docs/here.qdx\n"
                        ">Not the found one\n"
                        "Its whole text is no base name.\n");
    // One found file plus three new entries. The path docs/here.qdx is compared as a whole with
    // the base name here.qdx, so it does not merge with the found file.
    ASSERT_EQ(catalog.records.size(), 4u);
    const CatalogNode *gone = record_with_path(catalog, "gone.qdx");
    ASSERT_TRUE(gone);
    EXPECT_FALSE(gone->exists);
    EXPECT_EQ(gone->author, "Nobody");
    EXPECT_EQ(gone->description, "Described.");
    const CatalogNode *text = record_with_path(catalog, "/usr/share/doc/readme.txt");
    ASSERT_TRUE(text);
    // This path counts as existing without having been added as a found file, whereas gone.qdx, a
    // .qdx name that was not found, does not.
    EXPECT_TRUE(text->exists);
    EXPECT_EQ(text->title, "Read me \xC3\xA9");
    EXPECT_EQ(text->subject, "Docs");
    EXPECT_TRUE(record_with_path(catalog, "docs/here.qdx"));
    EXPECT_EQ(catalog.records.back()->path, "docs/here.qdx");
}

TEST(DovrelCatalogText, NamesCompareIgnoringCaseAndTheNewestFileOfANameTakesTheRecord)
{
    Catalog catalog;
    // The bytes C3 84 and C3 A4 are the upper and lower case of one letter in UTF-8, so matching
    // has to fold case beyond ASCII.
    CatalogNode *older = add_found_file(&catalog, "/a/\xC3\x84rger.qdx");
    CatalogNode *newer = add_found_file(&catalog, "/b/\xC3\x84RGER.QDX");
    read_text(&catalog, ">\xC3\xA4rger.qdx\n>The author\n");
    EXPECT_EQ(catalog.records.size(), 2u);
    EXPECT_EQ(newer->author, "The author");
    EXPECT_EQ(older->author, "");
}

TEST(DovrelCatalogText, FieldsFollowThePathLineInTheirOrderOnly)
{
    Catalog catalog;
    // The second path line directly after the first is read as the first record's author.
    read_text(&catalog, ">one.qdx\n>two.qdx\n!k\n>three.qdx\n>a\n>s\n>t\n>v\n>four.qdx\n");
    ASSERT_EQ(catalog.records.size(), 3u);
    EXPECT_EQ(catalog.records[0]->path, "one.qdx");
    EXPECT_EQ(catalog.records[0]->author, "two.qdx");
    // The keyword line ends the run of fields, which is why >three.qdx after it opens a second
    // record instead of becoming the subject of the first.
    EXPECT_EQ(catalog.records[0]->keywords, "k");
    EXPECT_EQ(catalog.records[1]->version, "v");
    // After the four fields a path line starts the next record at once.
    EXPECT_EQ(catalog.records[2]->path, "four.qdx");
}

TEST(DovrelCatalogText, AFileThatDoesNotStartWithARecordIsIgnoredAndAnEmptyPathIsReported)
{
    Catalog catalog;
    read_text(&catalog, "stray text\n>one.qdx\n");
    // The stray first line makes the reader give up on the whole text, so the well-formed record
    // after it is not taken either.
    EXPECT_TRUE(catalog.records.empty());

    MessageCapture messages;
    read_text(&catalog, ">\n>author of nothing\nDescription of nothing.\n>two.qdx\n");
    EXPECT_EQ(messages.text(), "DovreL: empty pathname\n");
    // The author and description under the empty path are discarded with it and do not leak into
    // two.qdx.
    ASSERT_EQ(catalog.records.size(), 1u);
    EXPECT_EQ(catalog.records[0]->path, "two.qdx");
    EXPECT_EQ(catalog.records[0]->author, "");
}

TEST(DovrelConfig, OptionLinesSetOnlyWhatTheCommandLineLeftUnset)
{
    Catalog catalog;
    catalog.switches[SWITCH_SHRINK] = 0;  // -s
    MessageCapture messages;
    // Option names ignore case. Of two lines for the same switch the later wins, as INDEX was
    // unset before the reading, while the preset SHRINK resists its line.
    read_config(&catalog, "+SHRINK\n+pullup\n-Create\n+BOGUS\n+INDEX\n-INDEX\n>Subject\n");
    EXPECT_EQ(catalog.switches[SWITCH_SHRINK], 0);
    EXPECT_EQ(catalog.switches[SWITCH_PULLUP], 1);
    EXPECT_EQ(catalog.switches[SWITCH_CREATE], 0);
    EXPECT_EQ(catalog.switches[SWITCH_INDEX], 0);
    EXPECT_EQ(catalog.switches[SWITCH_COMPILE], SWITCH_UNSET);
    EXPECT_EQ(messages.text(), "DovreL: unknown option +BOGUS\n");
}

TEST(DovrelConfig, StringsReplaceTheTextsInOrderAndAnEleventhIsTheLast)
{
    Catalog catalog;
    std::string config = ">STRINGS\n";
    // Thirteen lines are two more than fit: text 0 to text 10 are taken, and text 11 and text 12
    // each cause a message.
    for (int i = 0; i < 13; ++i)
        config += "text " + std::to_string(i) + "\n";
    MessageCapture messages;
    read_config(&catalog, config);
    // Defaults must leave the texts already read alone, or the loop below would find the built-in
    // ones.
    catalog_apply_defaults(&catalog);
    for (int i = 0; i < TEXT_COUNT; ++i)
        EXPECT_EQ(catalog.texts[i], "text " + std::to_string(i));
    EXPECT_EQ(messages.text(), "DovreL: too many strings\nDovreL: too many strings\n");
}

TEST(DovrelConfig, DefaultsLeaveCompileOnAndTheRestOff)
{
    Catalog catalog;
    catalog_apply_defaults(&catalog);
    for (int i = 0; i < SWITCH_COUNT; ++i)
        EXPECT_EQ(catalog.switches[i], i == SWITCH_COMPILE ? 1 : 0) << i;
    EXPECT_EQ(catalog.texts[TEXT_CATALOG_TITLE], "Available hypertexts");
    EXPECT_EQ(catalog.texts[TEXT_OTHERS], "Others");
    EXPECT_EQ(catalog.help.substr(0, 30), "This hypertext is, so to speak");
}

TEST(DovrelConfig, RenamesMoveWholeSubjectsBeforeTheTreeIsBuilt)
{
    Catalog catalog;
    CatalogNode *old_one = add_found_file(&catalog, "/a.qdx", "Old");
    CatalogNode *old_two = add_found_file(&catalog, "/b.qdx", "Old");
    CatalogNode *chained = add_found_file(&catalog, "/c.qdx", "First");
    CatalogNode *near_miss = add_found_file(&catalog, "/d.qdx", "Old/Deeper");
    // Renames apply in line order, so First becomes Second and then Third. Blanks around the
    // equals sign are dropped and the target is normalised. The last three lines change none of
    // the four subjects.
    read_config(&catalog, ">TRANS\n"
                          "Old = \\New//Place/\n"
                          "First=Second\n"
                          "Second=Third\n"
                          "no equals sign\n"
                          "=Empty\n"
                          "Old/Deeper=\n");
    EXPECT_EQ(old_one->subject, "New/Place");
    EXPECT_EQ(old_two->subject, "New/Place");
    EXPECT_EQ(chained->subject, "Third");
    // A rename matches the whole subject, so the one for Old does not reach Old/Deeper, and a
    // rename to nothing is ignored.
    EXPECT_EQ(near_miss->subject, "Old/Deeper");
}

TEST(DovrelConfig, TheHelpPageKeepsItsLayoutAndEndsAtTheNextSection)
{
    Catalog catalog;
    read_config(&catalog, ">STRINGS\nTitle\n"
                          ">HELPPAGE\n"
                          "  indented @{B}bold@{b}  \n"
                          "\n"
                          "# not help\n"
                          "last\n"
                          ">strings\n"
                          "Second title\n"
                          ">A subject\n"
                          "Its description.\n");
    // Help lines lose only their trailing blanks; the indent and the empty line survive, while the
    // # line is left out.
    EXPECT_EQ(catalog.help, "  indented @{B}bold@{b}\n\nlast");
    // A repeated section starts again at the first text, so Second title replaces Title. Section
    // names ignore case.
    EXPECT_EQ(catalog.texts[0], "Second title");
    ASSERT_EQ(catalog.records.size(), 1u);
    EXPECT_EQ(catalog.records[0]->subject, "A subject");
    EXPECT_EQ(catalog.records[0]->description, "Its description.");
}

TEST(DovrelConfig, SubjectDefinitionsAndFileSubjectsComeLast)
{
    Catalog catalog;
    CatalogNode *foo = add_found_file(&catalog, "/x/foo.qdx", "Before");
    CatalogNode *other_foo = add_found_file(&catalog, "/y/FOO.qdx");
    CatalogNode *bar = add_found_file(&catalog, "/x/bar.qdx", "Kept");
    MessageCapture messages;
    // A line starting with a dot names a file, the next line gives its subject and the one after
    // is consumed unused. Once these entries have begun, >Late ends the reading: it defines no
    // subject, and bar keeps its own.
    read_config(&catalog, ">A/B\n"
                          "About B.\n"
                          "More about B.\n"
                          ">\n"
                          "Description of nothing.\n"
                          ">A/C\n"
                          ".foo.qdx\n"
                          "\\Given//Subject\n"
                          "second line, unused\n"
                          ".missing.qdx\n"
                          "Nowhere\n"
                          "unused\n"
                          ">Late\n"
                          ".bar.qdx\n"
                          "Never\n"
                          "unused\n");
    EXPECT_EQ(messages.text(), "DovreL: empty pathname\n");
    ASSERT_EQ(catalog.records.size(), 5u);
    EXPECT_EQ(catalog.records[3]->subject, "A/B");
    EXPECT_EQ(catalog.records[3]->description, "About B.\nMore about B.");
    EXPECT_TRUE(catalog.records[3]->subject_definition);
    EXPECT_EQ(catalog.records[4]->subject, "A/C");
    EXPECT_EQ(foo->subject, "Given/Subject");
    // A file subject goes to both files of that name, ignoring case, whereas a catalog text record
    // goes to the newest alone.
    EXPECT_EQ(other_foo->subject, "Given/Subject");
    EXPECT_EQ(bar->subject, "Kept");
}

TEST(DovrelConfig, ExonlyDropsTheFilesNamedButNotFound)
{
    Catalog catalog;
    add_found_file(&catalog, "/x/here.qdx");
    read_text(&catalog, ">gone.qdx\n>a\nText.\n>notes.txt\n>b\nText.\n");
    add_definition(&catalog, "Subject");
    drop_missing_files(&catalog);
    std::vector<std::string> kept;
    // Definitions have no path, so they are shown by subject in parentheses. Only gone.qdx is
    // dropped; notes.txt stays although it was not found, as it is not a .qdx name.
    for (const CatalogNode *record : catalog.records)
        kept.push_back(record->path.empty() ? "(" + record->subject + ")" : record->path);
    EXPECT_EQ(kept, (std::vector<std::string>{"/x/here.qdx", "notes.txt", "(Subject)"}));
}

}  // namespace
