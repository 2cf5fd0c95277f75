// vtc --html as a user runs it: a folder of pages that are well-formed, whose links all lead
// somewhere, and that a browser opens and runs without a script error.
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/external_tool.h"
#include "support/html_check.h"
#include "support/test_support.h"
#include "support/vtc_run.h"

namespace fs = std::filesystem;

namespace {

const std::string SOURCES = std::string(LUMORA_SOURCE_DIR) + "/tests/e2e/fixtures/source";

// Returns bare file names from the folder itself, without its subfolders. The extension includes
// its dot, as in ".html".
std::vector<std::string> files_with(const std::string &folder, const std::string &extension)
{
    std::vector<std::string> names;
    for (const auto &file : fs::directory_iterator(folder))
        if (file.path().extension() == extension)
            names.push_back(file.path().filename().string());
    // A directory iterator has no defined order. Sorting lets the tests compare the result with a
    // literal list, which must then be in byte order too.
    std::sort(names.begin(), names.end());
    return names;
}

class VtcHtml : public testing::Test {
  protected:
    void SetUp() override
    {
        dir = test_temp_dir();
        // Each test starts from empty settings, so configured options or output folders from
        // elsewhere cannot change where pages go.
        write_settings("");
    }

    // The construct fixture compiled with its reference index into dir/every.qdx.
    std::string every_construct()
    {
        // The whole fixture folder is copied so that files the source refers to lie beside it.
        // Overwriting lets the function be called again in the same folder without an exception.
        for (const auto &file : fs::directory_iterator(SOURCES))
            fs::copy_file(file.path(), dir + "/" + file.path().filename().string(), fs::copy_options::overwrite_existing);
        VtcRun compiled = run_vtc(dir, {"-q", "+z", "-o", "every.qdx", "every_construct.bvd"});
        // An ASSERT macro returns without a value and cannot be used in a function that returns a
        // string. A failed compile is recorded here, and the caller goes on with the name.
        EXPECT_EQ(compiled.status, 0) << compiled.err;
        return "every.qdx";
    }

    // Adds no option of its own: callers pass --html and the output name themselves.
    VtcRun html(const std::vector<std::string> &args) { return run_vtc(dir, args); }

    // Every page of folder passes xmllint; the problems otherwise.
    std::vector<std::string> ill_formed(const std::string &folder)
    {
        // Collecting names rather than stopping at the first bad page makes a failed comparison
        // with the empty list print all the pages concerned. The option --nonet keeps xmllint from
        // fetching anything over the network.
        std::vector<std::string> bad;
        for (const std::string &page : files_with(folder, ".html"))
            if (external_tool_run({"xmllint", "--noout", "--nonet", folder + "/" + page}, dir + "/xmllint.out") != 0)
                bad.push_back(page);
        return bad;
    }

    std::string dir;
};

// Returns true when xmllint is present, so callers negate it to decide on skipping.
bool needs_tools()
{
    return external_tool_installed("xmllint");
}

}  // namespace

TEST_F(VtcHtml, EveryConstructGivesWellFormedPagesWhoseLinksAllLeadSomewhere)
{
    if (!needs_tools())
        GTEST_SKIP() << "xmllint is not installed";
    const std::string input = every_construct();
    fs::create_directories(dir + "/out");
    VtcRun run = html({"-q", "--html", "-o", "out/every.html", input});
    ASSERT_EQ(run.status, 0) << run.err;
    // The error stream is compared whole: -q does not silence this warning, and a second message
    // would fail the test.
    EXPECT_EQ(run.err, "warning: GEM images are not displayable in HTML, using gif instead\n");
    const std::string out = dir + "/out";
    // The exact list also catches a page too many. The main page takes its name from -o, and the
    // others are written beside it.
    EXPECT_EQ(files_with(out, ".html"),
              (std::vector<std::string>{"every.html", "help.html", "index_every.html", "note.html", "second.html"}));
    EXPECT_TRUE(file_exists(out + "/picture.gif"));
    EXPECT_TRUE(file_exists(out + "/_lumora.css"));
    EXPECT_TRUE(file_exists(out + "/_lumora.js"));
    EXPECT_EQ(ill_formed(out), std::vector<std::string>{});
    EXPECT_EQ(html_check_links(out), std::vector<std::string>{});

    const std::string main = read_file(out + "/every.html");
    // Each part is searched for on its own, so their order here does not matter. In the command
    // link, blanks are written as %20 for the address and quotes as &quot; for the attribute
    // around it, so "ls -l" becomes &quot;ls%20-l&quot;.
    for (const char *part : {
             "<title>Every construct</title>",
             // The compiled file keeps no label of its own: links to lines name them.
             "<a href=\"second.html#to_a_label\">to a label</a>",
             "<a href=\"second.html#Ref_label\">to a ref label</a>",
             "<a href=\"second.html\" target=\"_new\">an alink</a>",
             "<a class=\"lumora_image\" href=\"picture.gif\">the picture</a>",
             "<a class=\"lumora_system\" href=\"javascript:execSystem(&quot;Execute%20command&quot;, "
             "&quot;ls%20-l&quot;)\">a command</a>",
             "<a class=\"lumora_quit\" href=\"javascript: window.close()\">quit</a>",
             "<a class=\"lumora_xref\" href=\"../other/other.html\">elsewhere</a>",
             "onclick=\"showPopup('lumora_popup_1')\">a pop-up</a>",
             "<span class=\"lumora_attr_bold\">bold</span>",
             "<span class=\"lumora_attr_italic\"><span class=\"lumora_attr_underlined\">both</span></span>",
             "An escape &#x241b; here.",
             "<!-- begin tree 3\n   16 \"Second\" 0\nend tree 3 -->\n",
             "<!-- @line 2 10 0 1 1 --><canvas class=\"lumora_graphics\" id=\"lumora_gfx_1\">",
             "drawLine('lumora_gfx_1', 2, 10, 0, 1, 0, 1);",
             "drawBox('lumora_gfx_2', 2, 5, 2, 3, 0);",
             "drawBox('lumora_gfx_3', 10, 5, 2, 0, 1);",
             "<img src=\"picture.gif\" alt=\"picture.gif\" width=\"24\" height=\"6\" style=\"border:0;\" />",
             "<noscript>",
             "<!-- @database \"Every &quot;construct&quot;\" -->",
         })
        EXPECT_NE(main.find(part), std::string::npos) << part;
    // The anchors have to match the links expected above: "to a label" becomes the id to_a_label,
    // with underscores for the blanks, and the main page links to second.html#to_a_label.
    const std::string second = read_file(out + "/second.html");
    EXPECT_NE(second.find("<a id=\"Another_name\"></a>"), std::string::npos) << second;
    EXPECT_NE(second.find("<!-- lineno 3 --><a id=\"to_a_label\"></a>Line 4 is marked"), std::string::npos) << second;
    // A page without drawings has no notice about them.
    EXPECT_EQ(second.find("<noscript>"), std::string::npos);
}

TEST_F(VtcHtml, XhtmlAndShowSourceAndAnEightBitSetAreWellFormedToo)
{
    if (!needs_tools())
        GTEST_SKIP() << "xmllint is not installed";
    const std::string input = every_construct();
    // With --xml a page starts with an XML declaration that names the character set, and without
    // it directly with the document type. Showing the source with -r can be combined with either.
    const struct {
        const char *folder;
        std::vector<std::string> options;
        const char *starts;
    } cases[] = {
        {"xhtml", {"--html", "--xml"}, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE html"},
        {"source", {"--html", "-r"}, "<!DOCTYPE html"},
        {"xsource", {"--html", "--xml", "-r"}, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"},
        {"latin1", {"--html", "--xml", "--charset", "latin1"}, "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n"},
        {"cp850", {"--html", "--charset", "cp850"}, "<!DOCTYPE html"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.folder);
        // A folder for each case keeps the pages of one run out of the checks of the next, since
        // those checks read everything in the folder.
        const std::string out = dir + "/" + c.folder;
        fs::create_directories(out);
        std::vector<std::string> args = {"-q"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        // The first case, for example, runs with -q --html --xml -o xhtml/every.html every.qdx.
        args.insert(args.end(), {"-o", std::string(c.folder) + "/every.html", input});
        VtcRun run = html(args);
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(ill_formed(out), std::vector<std::string>{});
        EXPECT_EQ(html_check_links(out), std::vector<std::string>{});
        // Searching backwards from position 0 can match only at the very start, so the result is 0
        // when the page begins with the text and npos otherwise.
        EXPECT_EQ(read_file(out + "/every.html").rfind(c.starts, 0), 0u) << read_file(out + "/every.html");
    }
    // The source shown is text, not markup.
    const std::string shown = read_file(dir + "/source/every.html");
    EXPECT_NE(shown.find("@{&quot;to a line&quot; LINK &quot;Second&quot; &quot;to a line&quot;},\n@{&quot;to a label&quot;"), std::string::npos)
        << shown;
    // The set is chosen as cp850 but declared in the page under the name IBM850.
    EXPECT_NE(read_file(dir + "/cp850/every.html").find("content=\"text/html;charset=IBM850\""), std::string::npos);
}

TEST_F(VtcHtml, StandardOutputTakesEveryPageAndNoFileIsWritten)
{
    const std::string input = every_construct();
    // Without -o the pages go to standard output one after another.
    VtcRun run = html({"-q", "--html", input});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_FALSE(file_exists(dir + "/second.html"));
    size_t pages = 0;
    // The search resumes one character after the last hit; from the same position it would find
    // that hit again and never end.
    for (size_t at = run.out.find("<!DOCTYPE html"); at != std::string::npos; at = run.out.find("<!DOCTYPE html", at + 1))
        ++pages;
    // These are the same five pages that the run with an output file writes: the main page, help,
    // index, note and second.
    EXPECT_EQ(pages, 5u);
    EXPECT_NE(run.out.find("</html>\n\n\n<!DOCTYPE html"), std::string::npos);
    // Links to the main page name it as the pages do.
    EXPECT_NE(run.out.find("<link href=\"stdout\" rel=\"start\" />"), std::string::npos) << run.out;
}

TEST_F(VtcHtml, PageFilesAreUniqueAndLinksUseTheNamesWritten)
{
    if (!needs_tools())
        GTEST_SKIP() << "xmllint is not installed";
    // The names are chosen to collide. Intro and intro differ only in case, and Names meets the
    // main page Names.html. The two umlaut letters take two bytes each in UTF-8, which become two
    // underscores, so both names turn into __ber. The literals are split after \x9C and \x84
    // because the b and e that follow would be read as more hex digits.
    write_file(dir + "/names.bvd",
               "@node Main\nTo @{\"a\" link Intro}, @{\"b\" link intro}, @{\"c\" link \xC3\x9C" "ber}, "
               "@{\"d\" link \xC3\x84" "ber}, @{\"e\" link Names}, @{\"f\" link Index.html}.\n@endnode\n"
               "@node Intro\nOne\n@endnode\n@node intro\nTwo\n@endnode\n"
               "@node \xC3\x9C" "ber\nThree\n@endnode\n@node \xC3\x84" "ber\nFour\n@endnode\n"
               "@node Names\nFive\n@endnode\n@node Index.html\nSix\n@endnode\n");
    ASSERT_EQ(run_vtc(dir, {"-q", "-i", "-o", "names.qdx", "names.bvd"}).status, 0);
    fs::create_directories(dir + "/out");
    VtcRun run = html({"-q", "--html", "-o", "out/Names.html", "names.qdx"});
    ASSERT_EQ(run.status, 0) << run.err;
    // Seven nodes give seven files, with -2 added where a name is already taken. Names.html and
    // names-2.html show that names differing only in case count as equal. In byte order capitals
    // come before the underscore, and "-" before ".", hence __ber-2.html ahead of __ber.html.
    EXPECT_EQ(files_with(dir + "/out", ".html"),
              (std::vector<std::string>{"Names.html", "__ber-2.html", "__ber.html", "index_Names.html", "intro-2.html",
                                        "intro.html", "names-2.html"}));
    EXPECT_EQ(html_check_links(dir + "/out"), std::vector<std::string>{});
    const std::string main = read_file(dir + "/out/Names.html");
    // Links follow the exact spelling of the node: Intro leads to intro.html, while intro leads to
    // intro-2.html.
    EXPECT_NE(main.find("<a href=\"intro.html\">a</a>, <a href=\"intro-2.html\">b</a>"), std::string::npos) << main;
    EXPECT_NE(main.find("<a href=\"names-2.html\">e</a>, <a href=\"index_Names.html\">f</a>"), std::string::npos);
}

TEST_F(VtcHtml, TheSharedFilesAreWrittenOncePerFolder)
{
    write_file(dir + "/a.bvd", "@node Main\nFirst\n@endnode\n");
    write_file(dir + "/b.bvd", "@node Main\nSecond\n@endnode\n");
    ASSERT_EQ(run_vtc(dir, {"-q", "-o", "a.qdx", "a.bvd"}).status, 0);
    ASSERT_EQ(run_vtc(dir, {"-q", "-o", "b.qdx", "b.bvd"}).status, 0);
    fs::create_directories(dir + "/sub");
    fs::copy_file(dir + "/b.qdx", dir + "/sub/c.qdx");
    // With "~" as the output, each page lands in the folder of its input. The count below relies
    // on the progress messages, so this run passes +q where the others pass -q.
    VtcRun run = html({"+q", "--html", "-o", "~", "a.qdx", "b.qdx", "sub/c.qdx"});
    ASSERT_EQ(run.status, 0) << run.err;
    size_t sheets = 0;
    for (size_t at = run.out.find("writing _lumora.css"); at != std::string::npos;
         at = run.out.find("writing _lumora.css", at + 1))
        ++sheets;
    // Three documents lie in two folders, so the style sheet is written twice: a and b share one,
    // and sub gets its own.
    EXPECT_EQ(sheets, 2u) << run.out;
    for (const char *file : {"a.html", "b.html", "_lumora.css", "_lumora.js", "sub/c.html", "sub/_lumora.css",
                             "sub/_lumora.js"})
        EXPECT_TRUE(file_exists(dir + "/" + file)) << file;
}

TEST_F(VtcHtml, ABrowserRunsEveryPageAndEveryButtonWithoutAScriptError)
{
    if (!needs_tools() || !external_tool_installed("chromium"))
        GTEST_SKIP() << "xmllint or chromium is not installed";
    const std::string input = every_construct();
    fs::create_directories(dir + "/out");
    ASSERT_EQ(html({"-q", "--html", "-o", "out/every.html", input}).status, 0);
    std::string log;
    const std::string report = html_browse(dir + "/out", files_with(dir + "/out", ".html"), dir, &log);
    // The checks for missing error words prove nothing if the browser stopped early, so the report
    // first has to contain its closing "done".
    EXPECT_NE(report.find("done\n"), std::string::npos) << report;
    EXPECT_EQ(report.find("ERROR"), std::string::npos) << report;
    EXPECT_EQ(report.find("CANVAS"), std::string::npos) << report;
    EXPECT_EQ(log.find("Uncaught"), std::string::npos) << log;
    // Commands arrive whole, as their page names them.
    EXPECT_NE(report.find("CONFIRM every.html: Execute command ls -l"), std::string::npos) << report;
    EXPECT_NE(report.find("CONFIRM every.html: Execute REXX script run.rexx"), std::string::npos) << report;
    // The page report must also mention the links of the main page.
    EXPECT_NE(report.find("PAGE every.html links"), std::string::npos) << report;
}

TEST_F(VtcHtml, AManualBecomesPagesThatABrowserOpens)
{
    const std::string manual = "/usr/share/info/sed.info.gz";
    if (!fs::exists(manual) || !external_tool_installed("python3") || !needs_tools())
        GTEST_SKIP() << manual << ", python3 or xmllint is not there";
    // The converter is a separate script at a fixed path. If it is absent or fails, the test is
    // skipped below, because that says nothing about vtc.
    const int converted = external_tool_run({"python3", "/work/shared/bench/info2bvd.py", manual, dir + "/sed.bvd"},
                                            dir + "/info2bvd.out");
    if (converted != 0 || !file_exists(dir + "/sed.bvd"))
        GTEST_SKIP() << "the manual could not be converted";
    ASSERT_EQ(run_vtc(dir, {"-q", "+z", "-o", "sed.qdx", "sed.bvd"}).status, 0);
    fs::create_directories(dir + "/out");
    VtcRun run = html({"-q", "--html", "-o", "out/sed.html", "sed.qdx"});
    ASSERT_EQ(run.status, 0) << run.err;
    const std::vector<std::string> pages = files_with(dir + "/out", ".html");
    // A conversion that yielded hardly any pages would pass the following checks with almost
    // nothing examined, so a minimum is required first.
    EXPECT_GT(pages.size(), 20u);
    EXPECT_EQ(ill_formed(dir + "/out"), std::vector<std::string>{});
    EXPECT_EQ(html_check_links(dir + "/out"), std::vector<std::string>{});
    // Chromium is looked for this late so that the checks of form and links still run on a machine
    // without it.
    if (!external_tool_installed("chromium"))
        GTEST_SKIP() << "chromium is not installed";
    std::string log;
    const std::string report = html_browse(dir + "/out", pages, dir, &log);
    EXPECT_NE(report.find("done\n"), std::string::npos) << report;
    EXPECT_EQ(report.find("ERROR"), std::string::npos) << report;
    EXPECT_EQ(log.find("Uncaught"), std::string::npos) << log;
}
