// Drawing pages: text attributes, link colours by target kind, link effects, scrolled views.
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "document/qdx_node.h"
#include "page_fixture.h"
#include "foundation/config.h"
#include "viewer/fonts_colours.h"
#include "viewer/layout.h"
#include "viewer/page_draw.h"

using namespace std::string_literals;

namespace {

// Colours of their own for every slot, so that each link kind can be told apart on the canvas;
// the table is put back afterwards.
struct DistinctColours {
    uint32_t saved[VIEWER_COLOR_COUNT];
    DistinctColours()
    {
        memcpy(saved, viewer_colors, sizeof saved);
        const uint32_t distinct[VIEWER_COLOR_COUNT] = {0xffffff, 0x000000, 0x0000ff, 0x00a000, 0xa00000, 0xa000a0,
                                                       0x00a0a0, 0x606000, 0x400080, 0x804000, 0xff0000, 0x909090};
        memcpy(viewer_colors, distinct, sizeof distinct);
    }
    ~DistinctColours() { memcpy(viewer_colors, saved, sizeof saved); }
};

TEST(PageDraw, LinksTakeTheColourOfTheirTargetsKind)
{
    SavedLayoutSettings saved;
    config.link_effect = 9;
    DistinctColours colours;
    const struct {
        unsigned target;
        int slot;
    } cases[] = {
        {1, COLOR_LINK},   {2, COLOR_POPUP}, {3, COLOR_XREF},    {4, COLOR_SYSTEM},  {5, COLOR_RXS},
        {6, COLOR_RX},     {7, COLOR_QUIT},  {8, COLOR_CLOSE},   {9, COLOR_INVALID},  // a picture
        {500, COLOR_INVALID}, {65000, COLOR_INVALID},
    };
    std::string data;
    for (const auto &c : cases)
        data += qb_link(c.target, "Link") + "\0"s;
    auto t = show_page(data, 200, 12 + 11 * 20, every_target);
    t->paint();
    const int lh = t->w.line_height;
    for (size_t row = 0; row < std::size(cases); ++row) {
        const int y = t->w.text_y + static_cast<int>(row) * lh;
        // The underline of the bold, underlined link runs in its colour alone.
        EXPECT_GT(pixels_of(t->canvas, viewer_colors[cases[row].slot], 0, y, 200, lh), 20) << "row " << row;
        for (int slot = COLOR_LINK; slot < VIEWER_COLOR_COUNT; ++slot) {
            if (viewer_colors[slot] != viewer_colors[cases[row].slot]) {
                EXPECT_EQ(pixels_of(t->canvas, viewer_colors[slot], 0, y, 200, lh), 0)
                    << "row " << row << " slot " << slot;
            }
        }
    }
}

TEST(PageDraw, AGhostedEffectLightensLinks)
{
    SavedLayoutSettings saved;
    DistinctColours colours;
    config.link_effect = 9 | 2;
    auto t = show_page(qb_link(1, "Light link") + "\0"s, 200, 40, every_target);
    t->paint();
    EXPECT_GT(pixels_of(t->canvas, viewer_colors[COLOR_LINK] | 0x888888), 20);
    EXPECT_EQ(pixels_of(t->canvas, viewer_colors[COLOR_LINK]), 0);
}

TEST(PageDraw, GhostedTextTakesTheGhostedColour)
{
    DistinctColours colours;
    auto t = show_page(qb_attributes(2 | 8) + "ghosted and underlined\0"s + "still ghosted\0"s, 240, 60);
    t->paint();
    const int lh = t->w.line_height;
    EXPECT_GT(pixels_of(t->canvas, viewer_colors[COLOR_GHOSTED], 0, t->w.text_y, 240, lh), 20);
    // The attribute holds across the line end.
    EXPECT_GT(pixels_of(t->canvas, viewer_colors[COLOR_GHOSTED], 0, t->w.text_y + lh, 240, lh), 20);
    EXPECT_EQ(pixels_of(t->canvas, viewer_colors[COLOR_TEXT]), 0);
}

std::string attributes_page()
{
    return qb_title("Attributes") + "Plain "s + qb_attributes(1) + "bold " + qb_attributes(4) + "italic " +
           qb_attributes(8) + "underlined " + qb_attributes(5) + "bold italic" + qb_attributes(0) + "\0"s +
           qb_attributes(2) + "ghosted " + qb_attributes(0) + "text, " + qb_link(1, "a link") + ", " +
           qb_link(2, "a pop-up") + ", " + qb_link(3, "") + "\0"s +  // the last one shows its target's name
           qb_link(7, "quit") + " " + qb_link(900, "") + "\0"s + "ESC ESC: \x1b\x1b, umlauts \xc3\xa4\xc3\xb6\xc3\xbc\0"s +
           "last line without NUL";
}

TEST(PageDraw, PagesAsDrawn)
{
    SavedLayoutSettings saved;
    config.link_effect = 9;
    auto t = show_page(attributes_page(), 520, 120, every_target);
    t->paint();
    expect_reference(t->canvas, "page_attributes_links");

    // Scrolled right and down: the same text moved by whole rows and columns.
    t->w.scroll_x = 40;
    t->w.scroll_y = t->w.line_height;
    t->paint();
    expect_reference(t->canvas, "page_attributes_links_scrolled");
}

TEST(PageDraw, PicturesPushTheirLinesTextDown)
{
    // Line 1 has a limage of 40 pixels: its text starts below the rows the picture takes (the
    // pictures themselves are not drawn yet). The page is in the Atari character set.
    auto t = show_page(qb_image(1, 0, 1, true) + "Gr\x94\x9e" "e vor dem Bild\0"s + "unter dem Bild \x84\x81\0"s +
                           "letzte Zeile\0"s,
                       240, 120, [](QdxBuilder &b) {
                           b.os = 2;
                           b.charset = "";
                           b.add_image("picture", black_picture(32, 40));
                       });
    t->paint();
    expect_reference(t->canvas, "page_picture_rows");
}

TEST(PageDraw, AScrolledViewStartsWithTheAttributesOfItsFirstRow)
{
    // Bold from line 0 on, for 300 lines: the row in view at the top is bold too.
    std::string long_page = qb_attributes(1) + "bold from here on\0"s;
    for (int i = 1; i < 300; ++i)
        long_page += "line " + std::to_string(i) + "\0"s;
    auto t = show_page(long_page, 200, 60);
    t->w.scroll_y = 250 * t->w.line_height;
    t->paint();
    auto expected = show_page(qb_attributes(1) + "line 250\0line 251\0line 252\0line 253\0line 254\0"s, 200, 60);
    expected->paint();
    for (int y = 0; y < 60; ++y)
        for (int x = 0; x < 200; ++x)
            ASSERT_EQ(canvas_get_pixel(t->canvas, x, y), canvas_get_pixel(expected->canvas, x, y)) << x << "," << y;
}

TEST(PageDraw, NothingIsDrawnOutsideTheTextArea)
{
    std::string page;
    for (int i = 0; i < 30; ++i)
        page += "A line that is much wider than the window it is shown in, to be clipped\0"s;
    auto t = show_page(page, 100, 60);
    t->w.scroll_x = 3;
    t->paint();
    const uint32_t background = viewer_colors[COLOR_BACKGROUND];
    EXPECT_EQ(pixels_of(t->canvas, background, 0, 0, 100, t->w.text_y), 100 * t->w.text_y);
    EXPECT_EQ(pixels_of(t->canvas, background, 0, 0, t->w.text_x, 60), t->w.text_x * 60);
    const int right = t->w.text_x + t->w.text_width;
    EXPECT_EQ(pixels_of(t->canvas, background, right, 0, 100 - right, 60), (100 - right) * 60);
    const int bottom = t->w.text_y + t->w.text_height;
    EXPECT_EQ(pixels_of(t->canvas, background, 0, bottom, 100, 60 - bottom), 100 * (60 - bottom));
}

TEST(PageDraw, DrawLineGraphicsGivesTheYOfTheText)
{
    auto t = show_page(qb_image(1, 0, 1, true) + "a\0b\0"s, 200, 100,
                       [](QdxBuilder &b) { b.add_image("picture", black_picture(16, 40)); });
    const GraphicsObject *graphics = page_of_window(&t->w)->graphics;
    const int lh = t->w.line_height;
    EXPECT_EQ(draw_line_graphics(&t->w, graphics, 0, 0, 5), 5);
    EXPECT_EQ(draw_line_graphics(&t->w, graphics, 1, 0, 5), 5 + (40 + lh - 1) / lh * lh);
}

}  // namespace

namespace {

// A 32 x 16 one-plane picture of squares of 4 pixels.
std::string checker_picture()
{
    std::string planes;
    for (int y = 0; y < 16; ++y)
        for (int b = 0; b < 4; ++b)
            planes += static_cast<char>((y / 4) % 2 ? 0x0F : 0xF0);
    return qb_image_data(32, 16, 1, 1, 0, planes);
}

// A 16 x 16 picture of four planes: each column of four pixels another colour index.
std::string colour_picture()
{
    std::string planes;
    const uint8_t plane_bytes[4][2] = {{0x0F, 0x0F}, {0x00, 0xFF}, {0xF0, 0x0F}, {0x33, 0x33}};
    for (int p = 0; p < 4; ++p)
        for (int y = 0; y < 16; ++y)
            planes += std::string(reinterpret_cast<const char *>(plane_bytes[p]), 2);
    return qb_image_data(16, 16, 4, 15, 0, planes);
}

std::unique_ptr<TestWindow> every_graphics_object()
{
    // Graphics lead the page; each names its line. Attribute of a line: (style - 1) x 8 + arrows.
    std::string leading = qb_box(2, 0, 6, 1, 8) + qb_image(1, 2, 0, false) + qb_image(2, 40, 1, true) +
                          qb_line(2, 3, 20, 0, 0 * 8 + 3) + qb_line(2, 4, 20, 0, 2 * 8) + qb_line(34, 3, -10, 2, 0) +
                          qb_line(46, 3, 0, 3, 4 * 8) + qb_box(2, 6, 8, 2, 0) + qb_box(12, 6, 8, 2, 8) +
                          qb_box(22, 6, 8, 2, 23) + qb_box(32, 6, 8, 2, 4, true) + qb_box(42, 6, 8, 2, 0, true);
    std::string text = "Text over the pictures\0"s + "below the limage\0"s;
    for (int i = 2; i < 10; ++i)
        text += "line " + std::to_string(i) + "\0"s;
    return show_page(leading + text, 480, 300, [](QdxBuilder &b) {
        b.add_image("checker", checker_picture());
        b.add_image("colours", colour_picture());
    });
}

TEST(PageDraw, EveryGraphicsObjectAsDrawn)
{
    const int saved = config.transparent_pics;
    config.transparent_pics = 0;
    auto plain = every_graphics_object();
    plain->paint();
    expect_reference(plain->canvas, "page_graphics");
    // Transparent pictures: the solid box under the one-plane picture shows through its white.
    config.transparent_pics = 1;
    auto transparent = every_graphics_object();
    transparent->paint();
    expect_reference(transparent->canvas, "page_graphics_transparent");
    config.transparent_pics = saved;
}

}  // namespace
