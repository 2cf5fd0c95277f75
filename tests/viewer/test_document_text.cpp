// Text and binary documents: the charset guess, line splitting, and what the windows ask of them.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "foundation/charset.h"
#include "viewer/document_text.h"
#include "viewer_fixture.h"

using namespace std::string_literals;

namespace {

// Opens byte strings as documents and checks what becomes of them: the charset guessed, the split
// into rows, the widest row, and the choice between text and binary. Further tests put the
// document in a TestWindow and call its operations for size, search, hit tests, block writing and
// painting. Tests that depend on layout settings change config before they open the document,
// because the rows are already split when the record is read. A document handed to a TestWindow is
// not released by the test; the others end with vdoc_release.
const TextRecord *record(const ViewerDocument *doc) { return static_cast<const TextRecord *>(doc->data); }

// The length comes from n and not from a terminator, so a NUL inside a line would survive. Each
// buffer belongs to the caller and is freed once its bytes are copied.
std::vector<std::string> lines_of(const ViewerDocument *doc)
{
    std::vector<std::string> lines;
    for (int i = 0; i < record(doc)->line_count; ++i) {
        size_t n = 0;
        char *text = text_line_text(record(doc), i, &n);
        lines.emplace_back(text ? text : "<none>", n);
        free(text);
    }
    return lines;
}

// The binary tests use this .txt name too, so only the bytes can decide between text and binary.
ViewerDocument *text_doc(const std::string &bytes) { return open_bytes("file.txt", bytes); }

// CR, LF and CR LF each end one line, so the CR LF pair must not count twice. A final line end
// opens no further line: two LFs give two empty lines, and no bytes give none.
TEST(TextDocument, LineEnds)
{
    SavedLayoutSettings saved;
    // With stops every 4 columns, "a" is padded by three blanks to column 4, and "bc", ending at
    // column 6, by two to column 8.
    config.tabsize = 4;
    const struct {
        std::string bytes;
        std::vector<std::string> lines;
    } cases[] = {
        {"a\rb\nc\r\nd", {"a", "b", "c", "d"}},
        {"a\r\n\r\nb\n", {"a", "", "b"}},
        {"\n\n", {"", ""}},
        {"", {}},
        {"one", {"one"}},
        {"a\tbc\td", {"a   bc  d"}},
    };
    for (const auto &c : cases) {
        ViewerDocument *doc = text_doc(c.bytes);
        ASSERT_NE(doc, nullptr);
        EXPECT_EQ(doc->kind, VDOC_TEXT);
        EXPECT_EQ(lines_of(doc), c.lines) << testing::PrintToString(c.bytes);
        vdoc_release(doc);
    }
}

TEST(TextDocument, TabsAndTheirColumns)
{
    SavedLayoutSettings saved;
    config.tabsize = 8;
    ViewerDocument *doc = text_doc("ab\tc\n\tx");
    EXPECT_EQ(lines_of(doc), (std::vector<std::string>{"ab      c", "        x"}));
    // Columns count after expansion: "ab", six blanks and "c" make 9, and so do eight blanks and
    // "x".
    EXPECT_EQ(record(doc)->widest, 9);
    vdoc_release(doc);

    // Without a tab size a tab stays a tab and counts one column.
    config.tabsize = 0;
    doc = text_doc("ab\tc");
    EXPECT_EQ(lines_of(doc), (std::vector<std::string>{"ab\tc"}));
    EXPECT_EQ(record(doc)->widest, 4);
    vdoc_release(doc);
}

TEST(TextDocument, LongLinesWrapAtTheBreakColumn)
{
    SavedLayoutSettings saved;
    config.ascii_break = 127;
    // No blank: a hard break at column 127.
    ViewerDocument *doc = text_doc(std::string(200, 'x'));
    EXPECT_EQ(lines_of(doc), (std::vector<std::string>{std::string(127, 'x'), std::string(73, 'x')}));
    EXPECT_EQ(record(doc)->widest, 127);
    vdoc_release(doc);

    // With blanks: after the last blank before the break; the rest is split again.
    std::string words;
    // Thirty words of six bytes make 180 columns. 127 columns hold 21 whole words and one letter
    // of the next, so that word moves down whole and the second row gets the remaining 54.
    for (int i = 0; i < 30; ++i)
        words += "word" + std::to_string(i % 10) + " ";
    doc = text_doc(words + "\n");
    std::vector<std::string> lines = lines_of(doc);
    // An ASSERT, because the rows are indexed next.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], words.substr(0, 126));  // 21 words of six columns
    EXPECT_EQ(lines[1], words.substr(126));
    EXPECT_EQ(record(doc)->widest, 126);
    vdoc_release(doc);
}

TEST(TextDocument, ABreakColumnOfZeroStillAdvances)
{
    SavedLayoutSettings saved;
    config.ascii_break = 0;
    ViewerDocument *doc = text_doc("ab c\nd");
    // Each row takes at least one byte even when the limit is zero, or the split would never come
    // to an end. The blank gets a row of its own, and the line end after "c" adds no empty one.
    EXPECT_EQ(lines_of(doc), (std::vector<std::string>{"a", "b", " ", "c", "d"}));
    vdoc_release(doc);
}

TEST(TextDocument, CharsetGuess)
{
    // UTF-8 validity is decided first; only bytes that fail it are looked at for 0x84 and 0x94. A
    // lone 0xE9 at the end is an unfinished sequence and neither of those two, so it falls through
    // to raw text.
    const struct {
        const char *what;
        std::string bytes;
        int charset;
    } cases[] = {
        // Valid UTF-8 stays UTF-8, also when its bytes include the Atari guess's.
        {"UTF-8 with 0x84 and 0x94 inside sequences", "\xc4\x84 and \xc4\x94", CHARSET_UTF8},
        {"ASCII", "plain", CHARSET_UTF8},
        {"Windows-1252 curly quotes", "\x84quoted\x94", CHARSET_ATARIST},
        {"Latin-1 without the Atari bytes", "caf\xe9", CHARSET_RAWTEXT},
    };
    for (const auto &c : cases) {
        ViewerDocument *doc = text_doc(c.bytes);
        ASSERT_NE(doc, nullptr) << c.what;
        EXPECT_EQ(record(doc)->charset, c.charset) << c.what;
        vdoc_release(doc);
    }
}

TEST(TextDocument, PastedTextThatIsNotUtf8IsRawText)
{
    // The control byte 0x01 must not make pasted text a binary document. The 0xFF added below can
    // never occur in UTF-8.
    const std::string bytes = "tab\there\x01";
    for (const auto &[pasted, charset] : {std::pair{std::string("fine \xc3\xa4"), CHARSET_UTF8},
                                          std::pair{bytes + "\xff", CHARSET_RAWTEXT}}) {
        ViewerDocument *doc = vdoc_new("clipboard");
        TextRecord *text = text_record_new(pasted.size());
        memcpy(text->bytes, pasted.data(), pasted.size());
        // Preset to UTF-8 in both rounds, so the raw text result can only come from
        // vdoc_setup_text checking the bytes itself.
        text->charset = CHARSET_UTF8;
        EXPECT_EQ(vdoc_setup_text(doc, text), VDOC_TEXT);
        EXPECT_EQ(record(doc)->charset, charset);
        vdoc_release(doc);
    }
}

TEST(TextDocument, ContentSizeAndTitle)
{
    ViewerDocument *doc = text_doc("12345\n1\n123");
    TestWindow t(doc);
    ASSERT_TRUE(t.go(nullptr));
    // The widest row, "12345", sets the width, and the last row counts in the height although no
    // line end follows it.
    EXPECT_EQ(t.w.content_width, 5 * t.w.char_width);
    EXPECT_EQ(t.w.content_height, 3 * t.w.line_height);
    EXPECT_STREQ(t.w.title, doc->path);
    EXPECT_EQ(doc->ops->current_node(&t.w), -1);
    EXPECT_TRUE(doc->nav_flags & NAV_SAVE);
}

TEST(TextDocument, SearchBothWays)
{
    // Rows 0 to 3; the two spellings of alpha in rows 0 and 3 tell case-sensitive hits from folded
    // ones.
    ViewerDocument *doc = text_doc("Alpha\nbeta\nGamma \xc3\x84rger\nalpha\n");
    TestWindow t(doc);
    const struct {
        int direction, start;
        const char *pattern;
        bool case_sensitive;
        // The row expected, or -1 for no hit, which is also the answer to an empty pattern and to
        // a start beyond the last row.
        int row;
    } cases[] = {
        {1, 0, "alpha", true, 3},
        {1, 0, "alpha", false, 0},
        {1, 1, "ALPHA", false, 3},
        {-1, 3, "Alpha", true, 0},  // backwards the first line is reached too
        {-1, 2, "alpha", false, 0},
        {1, 0, "\xc3\xa4rger", false, 2},  // case folded beyond ASCII
        {1, 0, "\xc3\xa4rger", true, -1},
        {1, 4, "a", false, -1},
        {1, 0, "", false, -1},
    };
    for (const auto &c : cases) {
        // The direction is a field of the document and no argument of search, so it has to be set
        // before each call.
        doc->search_direction = c.direction;
        EXPECT_EQ(doc->ops->search(&t.w, c.start, c.pattern, c.case_sensitive), c.row)
            << c.pattern << " from " << c.start << " direction " << c.direction;
    }
}

TEST(TextDocument, HitTests)
{
    ViewerDocument *doc = text_doc("Wide line\nx");
    TestWindow t(doc);
    ASSERT_TRUE(t.go(nullptr));
    const int lh = t.w.line_height;
    const int w_width = canvas_text_width(t.w.fonts[0], "W", 1);
    const int line_width = canvas_text_width(t.w.fonts[0], "Wide line", 9);

    TextPosition at = t.hit(line_width + 40, lh / 2);  // beyond the end of the line
    EXPECT_EQ(at.line, 0);
    EXPECT_EQ(at.column, 9);
    // The position is pulled back to the end of the text, so x is the width of the nine characters
    // and not the point asked for.
    EXPECT_EQ(at.x, line_width);

    at = t.hit(w_width / 2 - 1, 1);  // inside the first character, nearer its left edge
    EXPECT_EQ(at.column, 0);
    EXPECT_EQ(at.x, 0);
    // Past the middle of a character the hit goes to the boundary on its right, here one whole W
    // along.
    at = t.hit(w_width / 2 + 1, 1);
    EXPECT_EQ(at.column, 1);
    EXPECT_EQ(at.x, w_width);

    at = t.hit(5, lh + 1);
    EXPECT_EQ(at.line, 1);
    // y is the top of the row that was hit, not the point's own height.
    EXPECT_EQ(at.y, lh);

    at = t.hit(5, 5 * lh);  // below the text
    EXPECT_EQ(at.line, 2);
    EXPECT_EQ(at.y, 2 * lh);
    EXPECT_EQ(at.column, 0);

    at = t.hit(5, -3);
    EXPECT_EQ(at.line, 0);
    EXPECT_EQ(at.column, 0);
}

TEST(TextDocument, HitTestCountsBytesOfTheLine)
{
    // Each Atari byte is one character on the screen and one byte of the line.
    ViewerDocument *doc = text_doc("\x84\x94\x84\x94");
    TestWindow t(doc);
    ASSERT_TRUE(t.go(nullptr));
    TextPosition at = t.hit(10000, 1);
    // Four bytes give column 4. Both bytes stand for letters beyond ASCII, so counting the UTF-8
    // form would give 8.
    EXPECT_EQ(at.column, 4);
}

TEST(TextDocument, WriteBlock)
{
    ViewerDocument *doc = text_doc("first line\nsecond\nthird line\n");
    TestWindow t(doc);
    // In these positions the first number is the line and the third the column: from column 6 of
    // row 0 up to, but not including, column 5 of row 2.
    EXPECT_EQ(written_block(t, {0, 0, 6, 0}, {2, 0, 5, 0}), "line\nsecond\nthird");
    // An end index of 0 ends with the line end of the row before it.
    EXPECT_EQ(written_block(t, {0, 0, 0, 0}, {1, 0, 0, 0}), "first line\n\n");
    EXPECT_EQ(written_block(t, {1, 0, 2, 0}, {1, 0, 4, 0}), "co");
    // A start beyond its line gives nothing of that line.
    EXPECT_EQ(written_block(t, {1, 0, 40, 0}, {2, 0, 3, 0}), "\nthi");

    TextSelection none{false, {}, {}};
    EXPECT_FALSE(doc->ops->write_block(&t.w, false, &none, 1));
    TextSelection some{true, {0, 0, 0, 0}, {0, 0, 3, 0}};
    // With the flag true the call succeeds although the last argument is -1; with false the same
    // -1 makes it fail.
    EXPECT_TRUE(doc->ops->write_block(&t.w, true, &some, -1));
    EXPECT_FALSE(doc->ops->write_block(&t.w, false, &some, -1));  // the write fails
}

TEST(BinaryDocument, ANulMakesRowsOfBinColumns)
{
    SavedLayoutSettings saved;
    config.bin_columns = 8;
    // The length is given because a string built from a plain literal would stop at the NUL. The
    // 19 bytes fill rows of 8, 8 and 3.
    const std::string bytes("0123456\0" "89abcdefXYZ", 19);
    ViewerDocument *doc = text_doc(bytes);
    ASSERT_NE(doc, nullptr);
    EXPECT_EQ(doc->kind, VDOC_BINARY);
    EXPECT_EQ(record(doc)->charset, CHARSET_BINARY);
    EXPECT_EQ(record(doc)->line_count, 3);
    TestWindow t(doc);
    ASSERT_TRUE(t.go(nullptr));
    EXPECT_EQ(t.w.content_width, 8 * t.w.char_width);
    EXPECT_EQ(t.w.content_height, 3 * t.w.line_height);
    EXPECT_EQ(doc->ops->current_node(&t.w), -1);

    doc->search_direction = 1;
    EXPECT_EQ(doc->ops->search(&t.w, 0, "XYZ", true), 2);
    EXPECT_EQ(doc->ops->search(&t.w, 0, "xyz", false), 2);
    EXPECT_EQ(doc->ops->search(&t.w, 0, "xyz", true), -1);
    // The match starts at byte 14, and 14 / 8 puts it in row 1 although it ends in row 2.
    EXPECT_EQ(doc->ops->search(&t.w, 0, "efXY", true), 1);  // across a row's end
    doc->search_direction = -1;
    EXPECT_EQ(doc->ops->search(&t.w, 2, "012", true), 0);
    EXPECT_EQ(doc->ops->search(&t.w, 1, "XYZ", true), -1);

    // Unlike text, binary rows are joined without a line end, so the block holds just the four
    // bytes of the data.
    EXPECT_EQ(written_block(t, {0, 0, 6, 0}, {1, 0, 2, 0}), std::string("6\0" "89", 4));
    EXPECT_EQ(t.hit(10000, t.w.line_height * 2 + 1).column, 3);  // the last row's three bytes
}

TEST(BinaryDocument, ZeroBinColumnsStillHoldAByteARow)
{
    SavedLayoutSettings saved;
    config.bin_columns = 0;
    ViewerDocument *doc = text_doc(std::string("ab\0", 3));
    // Zero is raised to one column, so the three bytes, the NUL among them, take three rows.
    EXPECT_EQ(record(doc)->columns, 1);
    EXPECT_EQ(record(doc)->line_count, 3);
    vdoc_release(doc);
}

TEST(TextDocument, PagesAsDrawn)
{
    SavedLayoutSettings saved;
    config.tabsize = 4;
    config.bin_columns = 16;
    ViewerDocument *doc = text_doc("Plain text, UTF-8: \xc3\xa4\xc3\xb6\xc3\xbc \xe2\x82\xac\n\tafter a tab\n"
                                   "third line");
    TestWindow t(doc, 240, 80);
    ASSERT_TRUE(t.go(nullptr));
    t.paint();
    expect_reference(t.canvas, "text_document");

    // At 16 columns the first row runs up to and including the newline, and "of bytes" makes the
    // second.
    const std::string binary("Binary\0\x01\x1b\x7f\xe4 row\nof bytes", 24);
    TestWindow b(text_doc(binary), 240, 80);
    ASSERT_TRUE(b.go(nullptr));
    b.paint();
    expect_reference(b.canvas, "binary_document");
}

TEST(TextDocument, DrawingStartsAtTheScrolledRow)
{
    std::string text;
    for (int i = 0; i < 200; ++i)
        text += "line " + std::to_string(i) + "\n";
    TestWindow t(text_doc(text), 160, 60);
    ASSERT_TRUE(t.go(nullptr));
    // An exact multiple of the line height, so row 150 starts at the very top edge and the page
    // can match one that begins with that line.
    t.w.scroll_y = 150 * t.w.line_height;
    t.paint();
    TestWindow top(text_doc("line 150\nline 151\nline 152\nline 153"), 160, 60);
    ASSERT_TRUE(top.go(nullptr));
    top.paint();
    // ASSERT stops at the first differing pixel instead of reporting up to 9600 of them.
    for (int y = 0; y < 60; ++y)
        for (int x = 0; x < 160; ++x)
            ASSERT_EQ(canvas_get_pixel(t.canvas, x, y), canvas_get_pixel(top.canvas, x, y)) << x << "," << y;
}

}  // namespace
