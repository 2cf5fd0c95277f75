// zendra over real text: the installed Info manuals, converted and compiled. Its hits must be
// exactly the lines of the pages' text (vtc -v) that an independent search finds: grep -F, -Fi,
// -Fw on the lines of ASCII only, a brute-force search by Unicode simple case folding on the rest.
#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "support/external_tool.h"
#include "support/test_support.h"
#include "support/vtc_run.h"

namespace {

const std::string ZENDRA = std::string(LUMORA_BINARY_DIR) + "/tools/zendra/zendra";
const std::string CONVERTER = std::string(LUMORA_SOURCE_DIR) + "/../shared/bench/info2bvd.py";
const std::string REFERENCE = std::string(LUMORA_SOURCE_DIR) + "/tests/zendra/reference.py";

// Cuts at each newline and drops it. A last line without a newline still counts, but a final
// newline adds no empty line: "a\n\nb" gives "a", "" and "b", "a\n" gives just "a", and an empty
// text gives nothing.
std::vector<std::string> lines_of(const std::string &text)
{
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\n') {
            lines.push_back(text.substr(start, i - start));
            start = i + 1;
        }
    }
    if (start < text.size())
        lines.push_back(text.substr(start));
    return lines;
}

bool ascii_only(const std::string &text)
{
    // The cast matters where plain char is signed: byte 0xC3 would be negative there and pass as
    // less than 0x80.
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// The reverse of lines_of: every line gets its newline, the last one too, so splitting the file
// again gives the same lines back. No lines give an empty file.
std::string joined(const std::vector<std::string> &lines)
{
    std::string text;
    for (const std::string &line : lines)
        text += line + '\n';
    return text;
}

// The page names of a converted manual: the titles that vtc -v prints above each page.
std::vector<std::string> page_titles(const std::string &source)
{
    std::vector<std::string> titles;
    for (const std::string &line : lines_of(source)) {
        // back() is reached only after the seven characters of the prefix have matched, so it is
        // not called on an empty line.
        if (line.compare(0, 7, "@node \"") != 0 || line.back() != '"')
            continue;
        std::string name;
        // Runs from the first character after the opening quote up to, but not including, the
        // closing one.
        for (size_t i = 7; i + 1 < line.size(); ++i) {
            // A backslash is dropped and the character after it taken as it is, so a\"b in the
            // source becomes a"b. The bound keeps the closing quote out of the name: a backslash
            // directly before it is kept as an ordinary character.
            if (line[i] == '\\' && i + 2 < line.size())
                ++i;
            name += line[i];
        }
        titles.push_back(name);
    }
    return titles;
}

// The text of each hit entry's line, its '@' undoubled and the bold marks taken out.
std::vector<std::string> hit_lines(const std::string &hit_list)
{
    std::vector<std::string> hits;
    for (const std::string &line : lines_of(hit_list)) {
        // Entries are told by their leading ": "; headings and other lines of the list are passed
        // over.
        if (line.compare(0, 2, ": ") != 0)
            continue;
        std::string text;
        for (size_t i = 2; i < line.size(); ++i) {
            // The doubled '@' has to be tested first. "@@{B}" is the text "@{B}" and not a bold
            // mark: the pair gives one '@', and "{B}" then follows as plain characters. Near the
            // end of the line compare() just looks at the characters that are left.
            if (line.compare(i, 2, "@@") == 0) {
                text += '@';
                ++i;
            } else if (line.compare(i, 4, "@{B}") == 0 || line.compare(i, 4, "@{b}") == 0) {
                // Three here and one from the loop step over the four characters of the mark.
                i += 3;
            } else {
                text += line[i];
            }
        }
        hits.push_back(text);
    }
    return hits;
}

// What SetUp leaves for the test: the compiled manuals that zendra searches, and their text and
// titles as plain files for the independent search, each divided into lines of ASCII only and the
// others.
struct Manuals {
    std::string dir;
    std::vector<std::string> compiled;
    std::string ascii_path, other_path, titles_ascii_path, titles_other_path;
};

class ZendraManuals : public testing::Test {
  protected:
    // Takes each manual through conversion, compilation and export as text, then pools the lines
    // of all of them. A skip or a failed ASSERT leaves this method at once, and the test body does
    // not run.
    void SetUp() override
    {
        if (!file_exists(CONVERTER) || !external_tool_installed("python3") || !external_tool_installed("grep"))
            GTEST_SKIP() << "needs " << CONVERTER << ", python3 and grep";
        m.dir = test_temp_dir();
        std::vector<std::string> texts, titles;
        // The directory is read in no fixed order. That does not matter, since the test sorts both
        // sides before it compares them.
        for (const auto &entry : std::filesystem::directory_iterator("/usr/share/info")) {
            const std::string name = entry.path().filename();
            const size_t suffix = name.rfind(".info.gz");
            // ".info.gz" has 8 characters, so the name must end with it: in "gawk.info.gz" it is
            // found at 4, and 4 + 8 is the length 12. A part of a split manual such as
            // "x.info-1.gz" is passed over.
            if (suffix == std::string::npos || suffix + 8 != name.size())
                continue;
            const std::string base = m.dir + "/" + name.substr(0, suffix);
            ASSERT_EQ(external_tool_run({"python3", CONVERTER, entry.path(), base + ".bvd"}, m.dir + "/.ignored"), 0)
                << name;
            VtcRun compiled = run_vtc(m.dir, {"-q", "-q", "-q", "-i", "-o", base + ".qdx", base + ".bvd"});
            ASSERT_EQ(compiled.status, 0) << name << compiled.err;
            VtcRun text = run_vtc(m.dir, {"-v", "-o", base + ".txt", base + ".qdx"});
            ASSERT_EQ(text.status, 0) << name << text.err;
            m.compiled.push_back(base + ".qdx");
            for (const std::string &line : lines_of(read_file(base + ".txt")))
                texts.push_back(line);
            // The exported text contains the page titles as lines of their own. They are collected
            // here so that the test can take them out of the expected lines again.
            const std::vector<std::string> names = page_titles(read_file(base + ".bvd"));
            titles.insert(titles.end(), names.begin(), names.end());
            // The page named Index is the document's index page, which zendra leaves out.
            if (std::find(names.begin(), names.end(), "Index") != names.end()) {
                VtcRun index = run_vtc(m.dir, {"-v", "-o", base + ".index", base + ".qdx", "Index"});
                ASSERT_EQ(index.status, 0) << name << index.err;
                const std::vector<std::string> lines = lines_of(read_file(base + ".index"));
                // Every line of the index page is treated like a title, as something to be taken
                // out of the expected lines. Its first line is the title "Index", which is already
                // among the names and must not count twice. The test for an empty list keeps
                // begin() + 1 from running past the end.
                titles.insert(titles.end(), lines.begin() + (lines.empty() ? 0 : 1), lines.end());
            }
        }
        if (m.compiled.empty())
            GTEST_SKIP() << "no Info manuals installed";
        split(texts, m.dir + "/text", &m.ascii_path, &m.other_path);
        split(titles, m.dir + "/titles", &m.titles_ascii_path, &m.titles_other_path);
        // The test reads zendra's hit list from this directory, and the settings written next name
        // it.
        ASSERT_EQ(mkdir((m.dir + "/guides").c_str(), 0755), 0);
        write_settings("[PATH]\nQDXFOLD=" + m.dir + "/guides\n");
    }
    static void split(const std::vector<std::string> &lines, const std::string &stem, std::string *ascii,
                      std::string *other)
    {
        // Each line goes to exactly one of the two, in its old order. Both files are written even
        // if one is empty, so the searches always have a file to open.
        std::vector<std::string> plain, rest;
        for (const std::string &line : lines)
            (ascii_only(line) ? plain : rest).push_back(line);
        *ascii = stem + ".ascii";
        *other = stem + ".other";
        write_file(*ascii, joined(plain));
        write_file(*other, joined(rest));
    }
    // The lines of the two files that the independent search finds.
    std::vector<std::string> reference(const std::string &ascii, const std::string &other,
                                       const std::string &pattern, bool case_sensitive, bool word)
    {
        std::vector<std::string> found;
        // Both searches write to this one file, so the lines of the first are read before the
        // second is started.
        const std::string out = m.dir + "/.reference";
        const std::vector<std::string> flags = {case_sensitive ? "1" : "0", word ? "1" : "0"};
        if (ascii_only(pattern)) {
            // The letters are gathered into one argument, for example "-Fiw". The -e before the
            // pattern keeps grep from taking a pattern that begins with '-' for an option.
            std::string options = "-F";
            if (!case_sensitive)
                options += "i";
            if (word)
                options += "w";
            // LC_ALL=C: bytes, ASCII letters and word characters only.
            const int status = external_tool_run({"grep", options, "-e", pattern, ascii}, out);
            // grep exits with 1 when no line matches, which is a valid result here; higher values
            // are errors.
            EXPECT_TRUE(status == 0 || status == 1) << "grep " << options << " " << pattern;
            for (const std::string &line : lines_of(read_file(out)))
                found.push_back(line);
        } else {
            // A pattern beyond ASCII may still match a line of ASCII only, as the Kelvin sign
            // folds to k. So these lines are searched too, with folding that grep on bytes cannot
            // do.
            EXPECT_EQ(external_tool_run({"python3", REFERENCE, ascii, pattern, flags[0], flags[1], "all"}, out), 0);
            for (const std::string &line : lines_of(read_file(out)))
                found.push_back(line);
        }
        // The other lines go to the script even for an ASCII pattern: a search for "s" without
        // regard to case must also find the long s.
        EXPECT_EQ(external_tool_run({"python3", REFERENCE, other, pattern, flags[0], flags[1], "all"}, out), 0);
        for (const std::string &line : lines_of(read_file(out)))
            found.push_back(line);
        return found;
    }
    Manuals m;
};

// Compares the two searches as sorted collections of line texts over all manuals together. Neither
// the manual nor the page of a hit is checked, but the number of equal lines is.
TEST_F(ZendraManuals, HitsAreTheLinesAnIndependentSearchFinds)
{
    struct Case {
        std::string pattern;
        bool case_sensitive;
        bool word;
    };
    // Some literals are split after an escape because the next letter is a hex digit: "\x9FE"
    // would be read as one escape.
    const std::vector<Case> cases = {
        {"the", false, false},   {"the", true, false},      {"the", false, true},   {"The", true, true},
        {"GNU", true, false},    {"x", false, true},        {"info", false, false}, {"e", true, false},
        {"\xE2\x80\x99s", false, false},  // ’s
        {"\xC3\xA5", false, false},       // å, also Å and the Angstrom sign
        {"\xCF\x83", false, false},       // σ, also Σ and ς
        {"STRA\xC3\x9F" "E", false, false},
        {"I", false, true},               // not the dotless ı
        {"\xE2\x80\x9C" "a", false, true},  // “a
    };
    for (const Case &c : cases) {
        std::vector<std::string> args = {"-c", "-q", "-p", c.pattern};
        if (c.case_sensitive)
            args.push_back("-I");
        if (c.word)
            args.push_back("-w");
        args.insert(args.end(), m.compiled.begin(), m.compiled.end());
        VtcRun run = run_program(ZENDRA, m.dir, args, nullptr);
        const std::string what = "'" + c.pattern + "'" + (c.case_sensitive ? " -I" : "") + (c.word ? " -w" : "");

        std::vector<std::string> expected = reference(m.ascii_path, m.other_path, c.pattern, c.case_sensitive, c.word);
        // Page titles are no lines of the pages: each page prints its own once above its text;
        // and the index page is not searched.
        std::multiset<std::string> titles;
        // A multiset, since several manuals may have pages of the same name and each of them
        // prints its title once.
        for (const std::string &t : reference(m.titles_ascii_path, m.titles_other_path, c.pattern, c.case_sensitive, c.word))
            titles.insert(t);
        std::vector<std::string> lines;
        // Each title cancels one equal line. If "Top" is expected three times and is twice a
        // title, one "Top" remains as a real line. Erasing by iterator removes a single entry,
        // where erasing by value would remove all equal ones.
        for (const std::string &line : expected) {
            auto title = titles.find(line);
            if (title != titles.end())
                titles.erase(title);
            else
                lines.push_back(line);
        }
        // A title left over was found among the titles but not in the exported text, so the two
        // collections would not fit together.
        EXPECT_TRUE(titles.empty()) << what;

        // zendra is expected to exit with 0 when it has hits and with 1 when it has none.
        ASSERT_EQ(run.status, lines.empty() ? 1 : 0) << what << "\n" << run.err;
        // The hit list is read only after a run with hits; otherwise the file could still be that
        // of an earlier case.
        std::vector<std::string> hits = run.status == 0 ? hit_lines(read_file(m.dir + "/guides/zendra.bvd"))
                                                        : std::vector<std::string>();
        std::sort(lines.begin(), lines.end());
        std::sort(hits.begin(), hits.end());
        EXPECT_EQ(hits.size(), lines.size()) << what;
        std::vector<std::string> missing, extra;
        // set_difference needs both ranges sorted and counts duplicates: a line expected twice but
        // hit once is reported as missing once.
        std::set_difference(lines.begin(), lines.end(), hits.begin(), hits.end(), std::back_inserter(missing));
        std::set_difference(hits.begin(), hits.end(), lines.begin(), lines.end(), std::back_inserter(extra));
        // The message is built only when the check fails, so missing[0] is not touched while the
        // vector is empty. The same holds for extra[0].
        EXPECT_TRUE(missing.empty()) << what << ": " << missing.size() << " lines not found, first: " << missing[0];
        EXPECT_TRUE(extra.empty()) << what << ": " << extra.size() << " lines found too many, first: " << extra[0];
    }
}

}  // namespace
