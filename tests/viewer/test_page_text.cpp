// The text of pages: hit tests, row texts, searching and writing a selection.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "page_fixture.h"
#include "support/message_capture.h"
#include "viewer/layout.h"
#include "viewer/page_text.h"

using namespace std::string_literals;

namespace {

// Checks how page data becomes rows of text and how points, searches and selections map onto those
// rows. The tests build page bytes, partly with the qb_ helpers, show them in a test window and
// compare rows, positions or written text with literals. The literals carry the s suffix because a
// NUL ends a row, and a plain C string would stop there. Columns run over the text as shown:
// escape codes take none, while the text of a link counts like the rest.
TEST(PageText, RowTexts)
{
    auto t = show_page("plain \x1b\x1b escape\0"s + qb_attributes(1) + "bold" + qb_attributes(0) + " " +
                           qb_link(1, "own text") + " " + qb_link(1, "") + " " + qb_link(500, "") + "\0"s +
                           qb_line_link(1, 4, "to a line") + "\x1bZ" + "after an unknown code\0"s,
                       480, 320, every_target);
    EXPECT_EQ(row_texts(*t), (std::vector<std::string>{
                                 "plain \x1b escape",
                                 "bold own text Other <invalid destination page 500>",
                                 "to a lineZafter an unknown code",
                             }));
    // The page has three rows, 0 to 2, so 3 and -1 lie just outside on either side; both give
    // null, not an empty text.
    EXPECT_EQ(page_row_text_for(*t, 3), nullptr);
    EXPECT_EQ(page_row_text_for(*t, -1), nullptr);
}

TEST(PageText, RowTextsOfAnAtariDocument)
{
    QdxBuilder b;
    b.os = 2;
    b.charset = "";
    // The literal is cut before the e because a hex escape takes in every hex digit that follows.
    // Each of the three bytes above 0x7f comes back as a two-byte UTF-8 sequence.
    b.add_page("Seite", "Gr\x94\x9e" "e \x84\0"s);
    TestWindow t(open_bytes("atari.qdx", b.build()));
    ASSERT_TRUE(t.go(nullptr, 0));
    EXPECT_EQ(row_texts(t), (std::vector<std::string>{"Gr\xc3\xb6\xc3\x9f" "e \xc3\xa4"}));
    std::string shown = written_block(t, {0, 0, 0, 0}, {0, 0, 100, 0});
    EXPECT_EQ(shown, "Gr\xc3\xb6\xc3\x9f" "e \xc3\xa4");  // in the host's charset, UTF-8
}

TEST(PageText, HitTests)
{
    SavedLayoutSettings saved;
    config.link_effect = 9;
    auto t = show_page("Wide " + qb_attributes(1) + "bold" + qb_attributes(0) + " " + qb_link(1, "link") + "\0"s +
                           "second row\0"s,
                       480, 320, every_target);
    const int lh = t->w.line_height;
    const int wide = width_in(*t, 0, "Wide ");
    const int bold = width_in(*t, 1, "bold");
    const int row_width = wide + bold + width_in(*t, 0, " ") + width_in(*t, 9, "link");
    const int w = width_in(*t, 0, "W");

    // Columns run over the whole row: Wide and its space are 0 to 4, bold 5 to 8, the next space 9
    // and link 10 to 13, so 14 is the row's end. px is the left edge of the column that was hit,
    // not the x asked for.
    const struct {
        int x, y;
        int line, column, px;
    } cases[] = {
        {row_width + 30, 2, 0, 14, row_width},            // beyond the row's end: its end
        {w / 2 - 1, 2, 0, 0, 0},                          // in the first character, nearer its left edge
        {w / 2 + 1, 2, 0, 1, w},
        {wide + bold, lh - 1, 0, 9, wide + bold},         // the end of the bold word, in its font
        {wide + bold + width_in(*t, 0, " ") + 1, 3, 0, 10, wide + bold + width_in(*t, 0, " ")},
        {3, lh + 2, 1, 0, 0},
        {3, -4, 0, 0, 0},                                 // above the page
        {3, 10 * lh, 2, 0, 0},                            // below the last row
    };
    for (const auto &c : cases) {
        TextPosition at = t->hit(c.x, c.y);
        EXPECT_EQ(at.line, c.line) << c.x << "," << c.y;
        EXPECT_EQ(at.column, c.column) << c.x << "," << c.y;
        EXPECT_EQ(at.x, c.px) << c.x << "," << c.y;
        EXPECT_EQ(at.y, c.line * lh) << c.x << "," << c.y;
    }
}

TEST(PageText, AHitExactlyBetweenTheEdgesGoesLeft)
{
    // A character of even width, so that a point lies exactly between its edges.
    auto t = show_page("x\0"s);
    std::string even;
    // The first of these with an even width in the font at hand is taken. Without one the test
    // stops, as no point would lie exactly in the middle.
    for (const char *c : {"W", "m", "M", "w", "o", "x", "n", "H"})
        if (width_in(*t, 0, c) % 2 == 0) {
            even = c;
            break;
        }
    ASSERT_FALSE(even.empty());
    auto page = show_page(even + even + "\0"s);
    const int w = width_in(*page, 0, even);
    // With w = 10 the point is 15, midway between the edges of the second character at 10 and 20.
    EXPECT_EQ(page->hit(w + w / 2, 1).column, 1);
    // The text documents take it to the right.
    TestWindow text(open_bytes("even.txt", even + even));
    ASSERT_TRUE(text.go(nullptr));
    EXPECT_EQ(text.hit(w + w / 2, 1).column, 2);
}

TEST(PageText, HitTestsFollowTheScrolledView)
{
    std::string data;
    for (int i = 0; i < 50; ++i)
        data += "row " + std::to_string(i) + "\0"s;
    auto t = show_page(data);
    // The scroll offsets are added to the point asked for: y 1 falls in row 20, and x 0 on the
    // edge after ro, which is column 2.
    t->w.scroll_y = 20 * t->w.line_height;
    t->w.scroll_x = width_in(*t, 0, "ro");
    TextPosition at = t->hit(0, 1);
    EXPECT_EQ(at.line, 20);
    EXPECT_EQ(at.column, 2);
}

TEST(PageText, SearchBothWays)
{
    auto t = show_page("Alpha\0beta\0\xc3\x84rger "s + qb_link(1, "linked word") + "\0alpha\0"s, 480, 320, every_target);
    const struct {
        // start is a row and is itself searched: ALPHA without regard to case is found in row 0
        // from 0, but in row 3 from 1. Backwards, 99 begins at the last row. Forwards from 4, past
        // the last row, nothing is found, and an empty pattern matches no row.
        int direction, start;
        const char *pattern;
        bool case_sensitive;
        int row;
    } cases[] = {
        {1, 0, "alpha", true, 3},
        {1, 0, "ALPHA", false, 0},
        {1, 1, "ALPHA", false, 3},
        {-1, 3, "Alpha", true, 0},  // backwards the first row is reached
        {-1, 2, "alpha", false, 0},
        {-1, 99, "alpha", false, 3},
        {1, 0, "\xc3\xa4rger", false, 2},
        {1, 0, "\xc3\xa4rger", true, -1},
        {1, 0, "linked", true, 2},  // link texts are row text
        {1, 4, "a", false, -1},
        {1, 0, "", false, -1},
    };
    for (const auto &c : cases) {
        t->doc()->search_direction = c.direction;
        EXPECT_EQ(t->doc()->ops->search(&t->w, c.start, c.pattern, c.case_sensitive), c.row)
            << c.pattern << " from " << c.start << " direction " << c.direction;
    }
}

TEST(PageText, WriteBlock)
{
    auto t = show_page("first row\0"s + qb_link(1, "linked") + " second\0third row\0"s, 480, 320, every_target);
    // In a position the first number is the row and the third the column, so this runs from column
    // 6 of row 0 to column 5 of row 2; the row between is written whole.
    EXPECT_EQ(written_block(*t, {0, 0, 6, 0}, {2, 0, 5, 0}), "row\nlinked second\nthird");
    EXPECT_EQ(written_block(*t, {1, 0, 2, 0}, {1, 0, 6, 0}), "nked");
    EXPECT_EQ(written_block(*t, {0, 0, 0, 0}, {1, 0, 0, 0}), "first row\n\n");
    EXPECT_EQ(written_block(*t, {2, 0, 0, 0}, {9, 0, 3, 0}), "third row\n");  // rows past the page are none

    TextSelection some{true, {0, 0, 0, 0}, {0, 0, 3, 0}};
    // With true as the second argument the call succeeds even with -1 as the last one, and again
    // below after layout was given null; with false both fail.
    EXPECT_TRUE(page_write_block(&t->w, true, &some, -1));
    EXPECT_FALSE(page_write_block(&t->w, false, &some, -1));
    t->doc()->ops->layout(&t->w, nullptr);
    EXPECT_FALSE(page_write_block(&t->w, false, &some, 1));
    EXPECT_TRUE(page_write_block(&t->w, true, &some, 1));
}

TEST(PageText, HostilePagesAreReadSafely)
{
    // Sequences cut off by the end of the data, a seventh attribute bit, a link whose text runs
    // past the data, NULs inside a link's counted text: every row is read, drawn and hit.
    const std::string pages[] = {
        "text\x1b"s,
        "text\x1b$"s,
        "\x1b$\x02"s,
        "\x1b%\x02\x02\x02"s,
        "a\x1b\xa4" "b\0"s,
        "\x1b$\x02\x01\xff" "short"s,
        "\x1b$\x02\x01\x26x\0\0y\0z"s,
        std::string(1, '\x1b') + std::string(200, '\xc3'),
    };
    for (const std::string &data : pages) {
        auto t = show_page(data, 120, 40, every_target);
        row_texts(*t);
        t->paint();
        for (int y : {-5, 0, 7, 30, 500})
            for (int x : {-5, 0, 3, 60, 10000})
                t->hit(x, y);
        t->doc()->search_direction = -1;
        t->doc()->ops->search(&t->w, 100, "x", false);
    }
    auto t = show_page("a\x1b\xa4" "b\0"s);
    // The code after the escape is dropped here together with it, unlike the Z in RowTexts, which
    // stayed as text.
    EXPECT_EQ(row_texts(*t), (std::vector<std::string>{"ab"}));
}

}  // namespace
