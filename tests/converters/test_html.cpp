// The HTML writer on documents made byte by byte: the exact forms of links, dropdowns, spans
// and drawings, names and ids that stay unique, and hostile text that stays text.
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "compiler/options.h"
#include "converters/html.h"
#include "converters/html_head.h"
#include "converters/html_names.h"
#include "document/qdx_format.h"
#include "foundation/charset.h"
#include "support/converter_test.h"
#include "support/external_tool.h"
#include "support/hostile_texts.h"
#include "support/html_check.h"
#include "support/qdx_builder.h"
#include "support/test_support.h"

namespace fs = std::filesystem;
using namespace std::string_literals;

namespace {

// Feeds a list of attribute masks to html_switch_attributes and returns the HTML. An x goes out
// after each switch, so every step leaves a character that shows which spans are open at that
// point. Nothing closes spans after the loop, so a list has to end in 0 to give balanced tags.
std::string spans(const std::vector<int> &steps)
{
    StrBuf *out = strbuf_new(64);
    HtmlSpans open{};
    // Text starts without attributes. The list {0} therefore switches from 0 to 0 and must write
    // no tag at all.
    int current = 0;
    for (int bits : steps) {
        html_switch_attributes(out, &open, current, bits);
        strbuf_append(out, "x");
        // The switch compares the old mask with the new one, so the mask just applied has to be
        // carried into the next step.
        current = bits;
    }
    std::string text(out->data, out->length);
    strbuf_free(out, 1);
    return text;
}

TEST(HtmlSpans, StayNestedWhateverOrderAttributesEndIn)
{
    // The expected strings show the bits: 1 bold, 2 light, 4 italic, 8 underlined, 16 outlined, 32
    // shadowed. Bits that start together open from the lowest up, so 2 | 8 | 16 gives light,
    // underlined, outlined. A bit that starts later goes innermost even when it is lower: in {32,
    // 33, 1, 0} bold opens inside shadowed, and when shadowed ends first, bold is closed and
    // opened again.
    const struct {
        std::vector<int> steps;
        const char *expected;
    } cases[] = {
        {{1, 0}, "<span class=\"lumora_attr_bold\">x</span>x"},
        {{1 | 4, 0}, "<span class=\"lumora_attr_bold\"><span class=\"lumora_attr_italic\">x</span></span>x"},
        // Bold, then italic inside it, then bold ends first: italic closes and opens again.
        {{1, 5, 4, 0},
         "<span class=\"lumora_attr_bold\">x<span class=\"lumora_attr_italic\">x</span></span>"
         "<span class=\"lumora_attr_italic\">x</span>x"},
        {{2 | 8 | 16, 0},
         "<span class=\"lumora_attr_light\"><span class=\"lumora_attr_underlined\"><span class=\"lumora_attr_outlined\">"
         "x</span></span></span>x"},
        {{32, 33, 1, 0},
         "<span class=\"lumora_attr_shadowed\">x<span class=\"lumora_attr_bold\">x</span></span>"
         "<span class=\"lumora_attr_bold\">x</span>x"},
        {{0}, "x"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(spans(c.steps), c.expected);
}

// Runs the writer into a folder of its own under the test's directory, with options for UTF-8
// HTML, and gives the tests the written pages to search.
class HtmlWriter : public ConverterTest {
  protected:
    void SetUp() override
    {
        // The base goes first, because dir and opts used below come from it.
        ConverterTest::SetUp();
        // This takes no argument, so what it clears outlives a single conversion. Each test writes
        // to a new folder and must not inherit the record of an earlier one.
        html_head_forget_written();
        folder = dir + "/out";
        fs::create_directories(folder);
        opts.mode = MODE_HTML;
        opts.charset = CHARSET_UTF8;
        opts.verbosity = 0;
        // The options hold heap strings that are released with free, as the browser test below
        // does before it sets other paths, so a literal or a c_str() must not be stored here.
        opts.output_file = strdup((folder + "/main.html").c_str());
        opts.output_dir = strdup(folder.c_str());
    }
    // Writes the pages of the document; the main page, which goes to the output stream, is
    // put into its file as the driver would.
    int write(const QdxBuilder &b)
    {
        // The writer's result is handed on without a check: most tests want 1, while the hostile
        // one accepts anything but -1. The main page is copied into its file in either case.
        int result = run_writer(write_html, b.build(), {});
        write_file(folder + "/main.html", out.text());
        return result;
    }
    std::string page(const std::string &name) { return read_file(folder + "/" + name); }
    // Returns one line with name and content for each .html file directly in the folder that
    // xmllint rejects. An empty list also results when there are no pages, and callers make sure
    // first that xmllint is installed.
    std::vector<std::string> ill_formed()
    {
        std::vector<std::string> bad;
        for (const auto &file : fs::directory_iterator(folder))
            if (file.path().extension() == ".html" &&
                external_tool_run({"xmllint", "--noout", "--nonet", file.path().string()}, dir + "/xmllint.out") != 0)
                bad.push_back(file.path().filename().string() + ": " + read_file(file.path().string()));
        return bad;
    }
    std::string folder;
};

// Adds a page without next, previous or contents page, so that the output has no links other than
// those the test puts in. The returned index is also the number links use: the first page added is
// entry 0, and qb_link(1, ...) leads to the second.
unsigned lonely_page(QdxBuilder &b, const std::string &name, const std::string &data, bool popup = false)
{
    unsigned i = b.add_page(name, data, popup);
    b.entries[i].next = b.entries[i].prev = b.entries[i].toc = QDX_NOINDEX;
    return i;
}

TEST_F(HtmlWriter, APopUpLinkInBoldTextClosesTheSpanAndOpensItAgain)
{
    // Main is entry 0 and the pop-up Note is entry 1, which the link inside the bold run names.
    QdxBuilder b;
    lonely_page(b, "Main", qb_attributes(1) + "a " + qb_link(1, "note") + " b" + qb_attributes(0) + "\n");
    lonely_page(b, "Note", "Noted", true);
    ASSERT_EQ(write(b), 1);
    // The bold span has to end before the dropdown starts. The searched text stops within the id,
    // so the test does not depend on the rest of it.
    EXPECT_NE(page("main.html").find(
                  "<span class=\"lumora_attr_bold\">a </span><span class=\"lumora_dropdown\"><a class=\"lumora_popup\" "
                  "id=\"lumora_popup_"),
              std::string::npos)
        << page("main.html");
    // After the pop-up's text the two dropdown spans close, and bold opens again for the rest of
    // the line, including its leading space.
    EXPECT_NE(page("main.html").find("Noted\n</span></span><span class=\"lumora_attr_bold\"> b</span>"), std::string::npos)
        << page("main.html");
    const std::string note = page("note.html");
    EXPECT_NE(note.find("<div class=\"lumora_pnode\">\n<pre>"), std::string::npos) << note;
    EXPECT_EQ(note.find("lumora_nav_toolbar"), std::string::npos);
    EXPECT_EQ(note.find("rel=\"copyright\""), std::string::npos);
}

TEST_F(HtmlWriter, LinesThatContinueEachOtherBecomeOneCanvas)
{
    QdxBuilder b;
    // The first line starts at 0 with length 2 and the second at 2 with length 3, so they meet and
    // become one of length 5. The third has the second's place and length but 5 instead of 3 as
    // its first value, so it stays apart. The s suffix keeps the zero bytes that separate the text
    // lines.
    lonely_page(b, "Main", qb_line(3, 0, 0, 2, 0) + qb_line(3, 2, 0, 3, 0) + qb_line(5, 2, 0, 3, 0) + "a\0b\0c\0d\0e"s);
    ASSERT_EQ(write(b), 1);
    const std::string main = page("main.html");
    EXPECT_NE(main.find("drawLine('lumora_gfx_1', 3, 0, 5, 0, 0, 1);"), std::string::npos) << main;
    EXPECT_NE(main.find("drawLine('lumora_gfx_2', 5, 0, 3, 0, 0, 1);"), std::string::npos) << main;
    // Three lines in the document but two canvases: a third id would mean that nothing was joined.
    EXPECT_EQ(main.find("lumora_gfx_3"), std::string::npos) << main;
    EXPECT_NE(main.find("<noscript>"), std::string::npos);
}

TEST_F(HtmlWriter, APageWithOnlyPicturesHasNoNoticeAboutScripts)
{
    QdxBuilder b;
    // The image is entry 1, added after the page that shows it.
    lonely_page(b, "Main", qb_image(1, 1, 0, false) + "text");
    // One row of 16 pixels in one plane takes 2 bytes. The stored name ends in .img, but both the
    // page and the folder must say pic.bmp.
    b.add_image("pic.img", qb_image_data(16, 1, 1, 1, 0, std::string("\xF0\x0F", 2)));
    ASSERT_EQ(write(b), 1);
    EXPECT_EQ(page("main.html").find("<noscript>"), std::string::npos);
    EXPECT_NE(page("main.html").find("<img src=\"pic.bmp\""), std::string::npos) << page("main.html");
    EXPECT_TRUE(file_exists(folder + "/pic.bmp"));
}

TEST_F(HtmlWriter, LinksToOtherFilesTakeTheirForms)
{
    QdxBuilder b;
    // The numbers 1 to 4 are the external entries added below, in that order. Mind the link texts:
    // "notes" sits on the javascript: name and "script" on notes/read me.txt.
    lonely_page(b, "Main", qb_link(1, "other") + " " + qb_line_link(2, 3, "tree") + " " + qb_link(3, "notes") +
                               " " + qb_link(4, "script"));
    b.add_entry(QDX_ENTRY_EXTERNAL, "Other.QDX/Intro");
    b.add_entry(QDX_ENTRY_EXTERNAL, "tool.rsc/MAIN");
    b.add_entry(QDX_ENTRY_EXTERNAL, "javascript:alert(1)");
    b.add_entry(QDX_ENTRY_EXTERNAL, "notes/read me.txt");
    b.add_string(QDX_EXT_LANGUAGE, "de_DE");
    ASSERT_EQ(write(b), 1);
    const std::string main = page("main.html");
    // A .QDX target becomes a page in a sibling folder, in lower case and without the node name.
    // The .rsc target goes through the CGI script, where the 3 of the line link turns into tree=3.
    // Other names are percent-encoded as paths, and the language tag gets a hyphen for its
    // underscore.
    for (const char *part : {
             "<html xml:lang=\"de-DE\" lang=\"de-DE\"",
             "<a class=\"lumora_xref\" href=\"../other/other.html\">other</a>",
             "<a class=\"lumora_xref\" href=\"pavrind.cgi?file=tool.rsc&amp;tree=3\">tree</a>",
             // A name is never a scheme: it is a path relative to the page.
             "<a class=\"lumora_xref\" href=\"javascript%3Aalert%281%29\">notes</a>",
             "<a class=\"lumora_xref\" href=\"notes/read%20me.txt\">script</a>",
         })
        EXPECT_NE(main.find(part), std::string::npos) << part << "\n" << main;
}

TEST_F(HtmlWriter, TheFirstPageShowsDisabledButtonsAndNoLinksForMissingNeighbours)
{
    QdxBuilder b;
    unsigned main = b.add_page("Main", "first");
    b.add_page("Next", "second");
    // A previous page that is the page itself counts as none: the button is shown disabled and the
    // head gets no link for it.
    b.entries[main].prev = static_cast<uint16_t>(main);
    b.entries[main].next = 1;
    b.entries[main].toc = QDX_NOINDEX;
    ASSERT_EQ(write(b), 1);
    const std::string text = page("main.html");
    EXPECT_NE(text.find("<a href=\"javascript:void(0);\" class=\"lumora_nav_img_disabled\" accesskey=\"p\" rel=\"prev\">"
                        "<img src=\"images/iprev.png\" alt=\"&#160;Previous page&#160;\" title=\"Previous page\""),
              std::string::npos)
        << text;
    // The head's link elements end in " />" and the toolbar's anchors in ">", so this search does
    // not trip over the disabled button, which has rel="prev" too.
    EXPECT_EQ(text.find("rel=\"prev\" />"), std::string::npos);
    EXPECT_NE(text.find("<link href=\"next.html\" rel=\"next\" />"), std::string::npos);
    EXPECT_NE(text.find("<a href=\"next.html\" class=\"lumora_nav_img\" accesskey=\"n\" rel=\"next\">"), std::string::npos);
}

TEST_F(HtmlWriter, PopUpsThatLinkToEachOtherExpandOnceAndIdsStayUnique)
{
    if (!external_tool_installed("xmllint"))
        GTEST_SKIP() << "xmllint is not installed";
    QdxBuilder b;
    // The main page inlines pop-up A twice; A holds a drawing and links to itself and to B,
    // which links back to A.
    lonely_page(b, "Main", qb_link(1, "a") + " " + qb_link(1, "again") + " " + qb_link(2, "b"));
    // The drawing makes repeated ids visible: each expansion of A needs a canvas with a number of
    // its own, so the second one brings lumora_gfx_2 into the main page.
    lonely_page(b, "A", qb_box(1, 0, 3, 1, 2) + "in a " + qb_link(1, "self") + " " + qb_link(2, "to b"), true);
    lonely_page(b, "B", "in b " + qb_link(1, "back to a"), true);
    ASSERT_EQ(write(b), 1);
    EXPECT_EQ(ill_formed(), std::vector<std::string>{});
    EXPECT_EQ(html_check_links(folder), std::vector<std::string>{});
    const std::string main = page("main.html");
    EXPECT_NE(main.find("lumora_gfx_2"), std::string::npos) << main;
    // A met while A is being expanded is a plain link to its page.
    EXPECT_NE(main.find("<a class=\"lumora_popup\" href=\"a.html\">self</a>"), std::string::npos) << main;
    EXPECT_NE(main.find("<a class=\"lumora_popup\" href=\"a.html\">back to a</a>"), std::string::npos) << main;
}

TEST_F(HtmlWriter, ManyPopUpsLinkingInCirclesStayBounded)
{
    QdxBuilder b;
    lonely_page(b, "Main", qb_link(1, "p1"));
    for (unsigned i = 1; i <= 12; ++i) {
        std::string text;
        // Each of the twelve pop-ups links to all twelve, itself included. Leaving out just the
        // pop-ups that are already open would still allow 11! = 39916800 full-length chains from
        // P1, so the writer needs a further bound on expansion.
        for (unsigned k = 1; k <= 12; ++k)
            text += qb_link(k, "to " + std::to_string(k)) + " ";
        lonely_page(b, "P" + std::to_string(i), text, true);
    }
    ASSERT_EQ(write(b), 1);
    EXPECT_LT(page("main.html").size(), 20u * 1024 * 1024);
}

// Every hostile text, everywhere a document's text lands: page text, window title, page names
// of every kind of entry, link texts, cross references, trees and every header field.
QdxBuilder hostile_document(const std::string &h)
{
    QdxBuilder b;
    b.add_string(QDX_EXT_DATABASE, h);
    b.add_string(QDX_EXT_AUTHOR, h);
    b.add_string(QDX_EXT_SUBJECT, h);
    b.add_string(QDX_EXT_VERSION, h);
    b.add_string(QDX_EXT_OPTIONS, h);
    b.add_string(QDX_EXT_HOSTNAME, h);
    b.add_string(QDX_EXT_LANGUAGE, h);
    // Entry 9 is the image added last. The text appears plain, in bold, and in a link inside bold
    // and italic text, because each of these goes out with different markup around it.
    std::string text = qb_xref(1, h) + qb_title(h) + qb_tree(0, 2, 1, 1) + qb_image(9, 2, 0, false) + h + "\0"s +
                       qb_attributes(1) + h + qb_attributes(5) + qb_line_link(1, 1, h) + qb_attributes(0) + "\0"s;
    // Targets 1 to 9 are all entries but Main. The numbers rest on the order of the calls below,
    // so an entry put in between shifts them and the 9 in qb_image above.
    for (unsigned target = 1; target <= 9; ++target)
        text += qb_link(target, h) + "\x1b\x1b" + qb_alink(target, h) + "\0"s;
    lonely_page(b, "Main", text);
    lonely_page(b, h, "one\0" + h + "\0"s);                                   // 1
    lonely_page(b, h + " pop", qb_box(1, 0, 2, 1, 3) + h + qb_link(1, h), true);  // 2
    b.add_entry(QDX_ENTRY_EXTERNAL, h);                                        // 3
    b.add_entry(QDX_ENTRY_EXTERNAL, h + ".qdx/" + h);                          // 4
    b.add_entry(QDX_ENTRY_SYSTEM, h);                                          // 5
    b.add_entry(QDX_ENTRY_REXX_SCRIPT, h);                                     // 6
    b.add_entry(QDX_ENTRY_REXX_COMMAND, h);                                    // 7
    b.add_entry(QDX_ENTRY_EXTERNAL, h + ".rsc/MAIN");                          // 8
    b.add_image(h + ".img", qb_image_data(16, 1, 1, 1, 0, std::string("\xF0\x0F", 2)));  // 9
    return b;
}

TEST_F(HtmlWriter, HostileTextsStayTextEverywhere)
{
    if (!external_tool_installed("xmllint"))
        GTEST_SKIP() << "xmllint is not installed";
    for (int charset : {CHARSET_UTF8, CHARSET_LATIN1}) {
        for (const HostileText &hostile : HOSTILE_TEXTS) {
            SCOPED_TRACE(std::string(hostile.what) + " in " + charset_name(charset));
            // The folder is emptied for each text, so the checks below see the files of this
            // document alone. The record of written files has to be cleared with it, since those
            // files are gone.
            fs::remove_all(folder);
            fs::create_directories(folder);
            html_head_forget_written();
            opts.charset = charset;
            // A new stream keeps the previous main page out of this one. The options hold their
            // own pointer to it, which would otherwise still name the closed stream.
            fclose(out.stream);
            out.stream = tmpfile();
            opts.output_stream = out.stream;
            ASSERT_NE(write(hostile_document(hostile.text)), -1);
            EXPECT_EQ(ill_formed(), std::vector<std::string>{});
            for (const std::string &problem : html_check_links(folder))
                // External targets name files that are not there; nothing else may be wrong.
                EXPECT_NE(problem.find(": no file "), std::string::npos) << problem;
            for (const auto &file : fs::directory_iterator(folder)) {
                const std::string text = read_file(file.path().string());
                // These are raw pieces of hostile markup. Finding one in a file, whatever its
                // extension, means that it went out unescaped.
                EXPECT_EQ(text.find("<script>alert"), std::string::npos) << file.path();
                EXPECT_EQ(text.find("<b>x</b>"), std::string::npos) << file.path();
                EXPECT_EQ(text.find("href=\"javascript:alert"), std::string::npos) << file.path();
            }
        }
    }
}

}  // namespace

namespace {

TEST_F(HtmlWriter, ABrowserRunsHostilePagesAndTheirCommandsArriveWhole)
{
    if (!external_tool_installed("chromium"))
        GTEST_SKIP() << "chromium is not installed";
    std::vector<std::string> pages;
    int row = 0;
    for (const HostileText &hostile : HOSTILE_TEXTS) {
        // Folders are numbered r1, r2 and so on instead of being named after the text, and the
        // number leads from a line of the report back to its text.
        const std::string sub = "r" + std::to_string(++row);
        const std::string here = dir + "/out/" + sub;
        fs::create_directories(here);
        free(opts.output_file);
        free(opts.output_dir);
        opts.output_file = strdup((here + "/main.html").c_str());
        opts.output_dir = strdup(here.c_str());
        fclose(out.stream);
        out.stream = tmpfile();
        opts.output_stream = out.stream;
        // The writer is run directly because write() would put the main page into the shared
        // folder instead of this subfolder.
        ASSERT_NE(run_writer(write_html, hostile_document(hostile.text).build(), {}), -1);
        write_file(here + "/main.html", out.text());
        for (const auto &file : fs::directory_iterator(here))
            if (file.path().extension() == ".html")
                pages.push_back(sub + "/" + file.path().filename().string());
    }
    std::string log;
    const std::string report = html_browse(dir + "/out", pages, dir, &log);
    // The "done" line shows that the run got to its end. Without it, a report free of errors would
    // prove nothing.
    EXPECT_NE(report.find("done\n"), std::string::npos) << report;
    EXPECT_EQ(report.find("ERROR"), std::string::npos) << report;
    EXPECT_EQ(log.find("Uncaught"), std::string::npos) << log;
    row = 0;
    for (const HostileText &hostile : HOSTILE_TEXTS) {
        // Counted before the skip below, so that the numbers still match the folders made in the
        // first loop.
        ++row;
        const std::string text = hostile.text;
        // Texts with one of these two bytes are loaded in the browser like the others but not
        // compared with the report.
        if (text.find_first_of("\x01\xFF") != std::string::npos)
            continue;
        EXPECT_NE(report.find("CONFIRM r" + std::to_string(row) + "/main.html: Execute command " + text + "\n"),
                  std::string::npos)
            << hostile.what << "\n" << report;
    }
}

}  // namespace

namespace {

TEST(HtmlPageNames, SanitizedUniqueAndTheMainPageAsWritten)
{
    // The name is changed in place, so it must be an array and not a literal. Each unwanted byte
    // turns into one underscore: after "a_b" come 14, for eleven signs, the byte 7f and the two
    // bytes of one UTF-8 letter.
    char name[] = "A b%&'/:<>?\"*\\\x7f\xC3\x9C.HTML";
    sanitize_page_name(name);
    EXPECT_STREQ(name, "a_b______________.html");

    QdxBuilder b;
    b.add_page("Main", "m");
    // These become entries 1 to 6. "Intro" and "intro" fall together once lowered, and "MyManual"
    // differs from the output file in case alone, so the later one of each pair gets "-2".
    for (const char *page : {"Table of Contents", "Index.HTML", "Intro", "intro", "MyManual", "x#y?z"})
        b.add_page(page, "p");
    b.add_entry(QDX_ENTRY_EXTERNAL, "other/file name.txt");
    OpenedQdx opened(test_temp_dir() + "/names.qdx", b.build());
    ASSERT_NE(opened.doc, nullptr);
    CompilerOptions opts;
    init_options(&opts);
    opts.output_file = strdup("/some/where/MyManual.html");
    HtmlNames *names = html_names_new(opened.doc, &opts, nullptr);
    ASSERT_NE(names, nullptr);
    // Copies the allocated name and frees it. A null result turns into "(null)", so it shows up as
    // a failed comparison instead of a crash.
    auto name_of = [&](unsigned entry, int as_link) {
        char *text = html_page_name(names, entry, as_link);
        std::string result = text ? text : "(null)";
        free(text);
        return result;
    };
    // The two columns differ where a file name holds signs that mean something in a URL: # may
    // stay in the file name but has to be %23 in a link, or the browser would take the rest as a
    // fragment. The external name of entry 7 keeps its slash and, as a file, its space.
    const struct {
        unsigned entry;
        const char *file;
        const char *link;
    } cases[] = {
        {0, "MyManual.html", "MyManual.html"},  // the output file, in its own case
        {1, "table_of_contents.html", "table_of_contents.html"},
        {2, "index_MyManual.html", "index_MyManual.html"},
        {3, "intro.html", "intro.html"},
        {4, "intro-2.html", "intro-2.html"},
        {5, "mymanual-2.html", "mymanual-2.html"},  // not the main output's file
        {6, "x#y_z.html", "x%23y_z.html"},
        {7, "other/file name.txt", "other/file%20name.txt"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(name_of(c.entry, 0), c.file) << c.entry;
        EXPECT_EQ(name_of(c.entry, 1), c.link) << c.entry;
    }
    // The document has 8 entries, so 99 is out of range and gives null instead of a made-up name.
    EXPECT_EQ(html_page_name(names, 99, 0), nullptr);
    html_names_free(names);
    free_options(&opts);
}

}  // namespace
