// Page layout: the row table, the rows pictures take, and the content size.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "document/qdx_graphics.h"
#include "document/qdx_node.h"
#include "page_fixture.h"
#include "viewer/layout.h"

using namespace std::string_literals;

namespace {

// What the tests compare of a laid-out row: the line it belongs to, whether it carries text or is
// part of a picture, and the text shown. A picture of several rows gives several equal shapes, all
// with the line the picture stands on and an empty text.
struct RowShape {
    int line;
    bool text;
    std::string shown;
};

// Joins two views of the same page by row index: page_row gives line and kind, row_texts the text.
// The index r serves both, so row_texts must have an entry for picture rows too.
std::vector<RowShape> shapes(TestWindow &t)
{
    std::vector<RowShape> result;
    std::vector<std::string> texts = row_texts(t);
    LoadedNode *page = page_of_window(&t.w);
    for (int r = 0; r < page_row_count(page); ++r) {
        PageRow row;
        EXPECT_TRUE(page_row(page, r, &row));
        result.push_back({row.line, row.text, texts[r]});
    }
    return result;
}

// Found by argument-dependent lookup when EXPECT_EQ compares whole vectors of shapes.
bool operator==(const RowShape &a, const RowShape &b)
{
    return a.line == b.line && a.text == b.text && a.shown == b.shown;
}

// GoogleTest calls this for failure messages, for instance {1 text second}; without it a mismatch
// would show raw bytes.
void PrintTo(const RowShape &s, std::ostream *os) { *os << "{" << s.line << (s.text ? " text " : " picture ") << s.shown << "}"; }

// The page under test is entry 0, so this picture becomes entry 1, the target that qb_image(1,
// ...) names.
void with_picture(QdxBuilder &b) { b.add_image("picture", black_picture(32, 40)); }

TEST(Layout, RowsOfLinesAndPictures)
{
    // Line 1 holds a limage of 40 pixels, line 0 a plain image that takes no room.
    auto t = show_page(qb_image(1, 1, 1, true) + qb_image(1, 1, 0, false) + "first\0second\0third\0"s, 480, 320,
                       with_picture);
    const int lh = t->w.line_height;
    // Rounds up, as a row begun by the picture is taken whole: with a line height of 16, 40 pixels
    // need (40 + 15) / 16 = 3 rows.
    const int picture_rows = (40 + lh - 1) / lh;
    std::vector<RowShape> expected = {{0, true, "first"}};
    for (int i = 0; i < picture_rows; ++i)
        expected.push_back({1, false, ""});
    expected.push_back({1, true, "second"});
    expected.push_back({2, true, "third"});
    EXPECT_EQ(shapes(*t), expected);
    EXPECT_EQ(t->w.content_height, (3 + picture_rows) * lh);
    EXPECT_EQ(page_of_window(&t->w)->page_height, t->w.content_height);
    EXPECT_EQ(page_line_first_row(page_of_window(&t->w), 1), 1);
    EXPECT_EQ(page_line_first_row(page_of_window(&t->w), 2), 2 + picture_rows);
    EXPECT_EQ(page_line_first_row(page_of_window(&t->w), 3), -1);
    // The drawing finds the text of line 1 below its picture.
    EXPECT_EQ(limage_row_offset(&t->w, page_of_window(&t->w)->graphics, 1, 0), picture_rows * lh);
    EXPECT_EQ(limage_row_offset(&t->w, page_of_window(&t->w)->graphics, 0, 7), 7);
}

TEST(Layout, PicturesOfTheFirstLineAndAfterTheLast)
{
    auto t = show_page(qb_image(1, 0, 0, true) + qb_image(1, 0, 2, true) + "one\0two\0"s, 480, 320, with_picture);
    const int lh = t->w.line_height;
    const int n = (40 + lh - 1) / lh;
    std::vector<RowShape> expected;
    for (int i = 0; i < n; ++i)
        expected.push_back({0, false, ""});
    expected.push_back({0, true, "one"});
    expected.push_back({1, true, "two"});
    for (int i = 0; i < n; ++i)
        expected.push_back({2, false, ""});
    EXPECT_EQ(shapes(*t), expected);
    EXPECT_EQ(t->w.content_height, (2 + 2 * n) * lh);
}

TEST(Layout, APictureThatIsNotThereTakesNoRoom)
{
    // Entry 1 is no picture, and entry 9 does not exist.
    auto t = show_page(qb_image(1, 0, 0, true) + qb_image(9, 0, 0, true) + "one\0"s, 480, 320,
                       [](QdxBuilder &b) { b.add_page("Not a picture", "x\0"s); });
    EXPECT_EQ(shapes(*t), (std::vector<RowShape>{{0, true, "one"}}));
}

TEST(Layout, ThePageWithoutAFinalNulShowsItsLastLine)
{
    // A NUL ends a line and does not begin another, so a final one adds no row, while two in a row
    // enclose an empty line that does count. Titles and attributes alone make no row, and an empty
    // page has height 0.
    const struct {
        std::string data;
        std::vector<std::string> rows;
    } cases[] = {
        {"one\0two"s, {"one", "two"}},
        {"one\0two\0"s, {"one", "two"}},
        {"one\0\0"s, {"one", ""}},
        {"", {}},
        {qb_title("Title") + "only", {"only"}},
        {"one\0"s + qb_attributes(1), {"one"}},  // nothing shown after the last NUL
    };
    for (const auto &c : cases) {
        auto t = show_page(c.data);
        EXPECT_EQ(row_texts(*t), c.rows) << testing::PrintToString(c.data);
        EXPECT_EQ(t->w.content_height, static_cast<int>(c.rows.size()) * t->w.line_height);
    }
}

TEST(Layout, ContentWidthIsTheWidestLineInItsFonts)
{
    SavedLayoutSettings saved;
    config.link_effect = 9;
    auto t = show_page("short\0"s + qb_attributes(1) + "bold " + qb_attributes(0) + "and " +
                           qb_link(1, "link") + "\0x\0"s,
                       480, 320, [](QdxBuilder &b) { b.add_page("Target", "t\0"s); });
    // The second of the three lines is the widest. Its runs are measured one by one, each in its
    // own font, and the link in font 9 because of the effect set above.
    const int expected = width_in(*t, 1, "bold ") + width_in(*t, 0, "and ") + width_in(*t, 9, "link");
    EXPECT_EQ(t->w.content_width, expected);
}

TEST(Layout, TheLinkFontIsTheAttributeWithTheLinkEffect)
{
    SavedLayoutSettings saved;
    // The cases agree with attribute | (effect & 63): 4 | 1 gives 5, and 72 & 63 gives 8. The last
    // one tells OR from exclusive OR, which would give 0.
    const struct {
        int effect, attribute, font;
    } cases[] = {
        {9, 0, 9},        // the default: bold and underlined
        {0, 4, 4},        // no effect: the text's own attributes
        {1, 4, 5},
        {64 + 8, 0, 8},   // bits beyond the six never reach past the 64 fonts
        {255, 63, 63},
    };
    for (const auto &c : cases) {
        config.link_effect = c.effect;
        auto t = show_page(qb_attributes(c.attribute) + qb_link(1, "Linked text") + "\0"s, 480, 320,
                           [](QdxBuilder &b) { b.add_page("Target", "t\0"s); });
        EXPECT_EQ(t->w.content_width, width_in(*t, c.font, "Linked text")) << c.effect << " " << c.attribute;
    }
}

TEST(Layout, TitleOfThePage)
{
    auto titled = show_page(qb_title("Window title") + "text\0"s);
    EXPECT_STREQ(titled->w.title, "Window title");
    auto untitled = show_page("text\0"s);
    EXPECT_STREQ(untitled->w.title, "Page");
    // A title that is not UTF-8 in a UTF-8 document is made valid.
    auto bad = show_page(qb_title("bad \xff title") + "text\0"s);
    // The one bad byte becomes the three bytes of U+FFFD; the text around it stays.
    EXPECT_STREQ(bad->w.title, "bad \xef\xbf\xbd title");
}

TEST(Layout, ALayoutWithoutAPageClearsTheWindowsPage)
{
    auto t = show_page("text\0"s);
    ASSERT_NE(page_of_window(&t->w), nullptr);
    // The page was there before, so the null page and the -1 below come from this call.
    t->doc()->ops->layout(&t->w, nullptr);
    EXPECT_EQ(t->w.page, nullptr);
    EXPECT_EQ(t->doc()->ops->current_node(&t->w), -1);
}

}  // namespace
