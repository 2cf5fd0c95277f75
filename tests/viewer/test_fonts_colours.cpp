// Font texts, the attribute fonts of a window, and the colour table.
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "viewer/fonts_colours.h"
#include "viewer_fixture.h"

namespace {

// Each case checks the return value and the three fields apart, because the fields are filled even
// when the text is refused: ",Bold,120" has no face and returns false, yet still yields bold and
// 120. An unknown attribute word such as "Heavy" is passed over, and a missing or negative size
// reads as 0.
TEST(FontSpec, Parse)
{
    // With 300 letters in front, neither comma is reached, so the face comes back cut to 255
    // characters and flags and size stay 0.
    const std::string long_face(300, 'F');
    const struct {
        std::string text;
        bool usable;
        std::string face;
        int flags, size;
    } cases[] = {
        {"Times,Italic,80", true, "Times", FONT_SPEC_ITALIC, 80},
        {"Times,,120,junk", true, "Times", 0, 120},
        {"Times", true, "Times", 0, 0},
        {",Bold,120", false, "", FONT_SPEC_BOLD, 120},
        {"Arial,bold UNDERLINE,100", true, "Arial", FONT_SPEC_BOLD | FONT_SPEC_UNDERLINE, 100},
        {" Courier New ,Bold Italic Underline , 90", true, "Courier New",
         FONT_SPEC_BOLD | FONT_SPEC_ITALIC | FONT_SPEC_UNDERLINE, 90},
        {"Arial, , 100", true, "Arial", 0, 100},
        {"Arial,Heavy,-5", true, "Arial", 0, 0},
        {"", false, "", 0, 0},
        // Only the first 256 characters count: the size lies beyond them.
        {long_face + ",Bold,120", true, long_face.substr(0, 255), 0, 0},
    };
    for (const auto &c : cases) {
        // A new spec for each case, so that no field can carry over from the case before.
        FontSpec spec;
        EXPECT_EQ(font_spec_parse(c.text.c_str(), &spec), c.usable) << c.text;
        EXPECT_EQ(spec.face, c.face) << c.text;
        EXPECT_EQ(spec.flags, c.flags) << c.text;
        EXPECT_EQ(spec.size, c.size) << c.text;
    }
}

TEST(FontSpec, FormatParsesBack)
{
    // Without attributes a single blank stands between the commas. The int{} gives that pair the
    // same type as its neighbours, which the braced list needs.
    for (const auto &[flags, text] : {std::pair{FONT_SPEC_BOLD | FONT_SPEC_UNDERLINE, "Arial,Bold Underline , 100"},
                                      std::pair{0, "Arial, , 100"},
                                      std::pair{int{FONT_SPEC_ITALIC}, "Arial,Italic , 100"}}) {
        FontSpec spec{100, flags, "Arial"};
        // The caller owns the formatted text and releases it with free().
        char *formatted = font_spec_format(&spec);
        EXPECT_STREQ(formatted, text);
        FontSpec back;
        ASSERT_TRUE(font_spec_parse(formatted, &back));
        EXPECT_STREQ(back.face, "Arial");
        EXPECT_EQ(back.flags, flags);
        EXPECT_EQ(back.size, 100);
        free(formatted);
    }
}

// The heights agree with sizes in tenths of a point at 72 points to the inch: 80 at 96 dpi is 8 *
// 96 / 72 = 10.67, rounded to 11. Size 0 gives the same 16 pixels as size 120, and the result is
// held between 1 and 2048.
TEST(FontSpec, PixelHeights)
{
    const struct {
        int size, dpi, height;
    } cases[] = {
        {120, 96, 16}, {80, 96, 11}, {100, 144, 20}, {0, 96, 16}, {1, 96, 1}, {1000000, 96, 2048},
    };
    for (const auto &c : cases) {
        FontSpec spec{c.size, 0, "Arial"};
        EXPECT_EQ(font_spec_pixel_height(&spec, c.dpi), c.height) << c.size << " at " << c.dpi;
    }
}

TEST(AttributeFonts, BoldItalicAndUnderlineMakeTheFont)
{
    // The index is a set of attribute bits. Of these, 1, 4 and 8 choose the font, so entries that
    // differ in the other bits share one pointer.
    CanvasFont *fonts[64] = {};
    create_attribute_fonts("Arial,,120", fonts);
    for (int i = 0; i < 64; ++i)
        ASSERT_NE(fonts[i], nullptr);
    // Ghosted, outlined and shadowed change only the colour or nothing.
    EXPECT_EQ(fonts[2], fonts[0]);
    // Index 53 is 5 plus the two bits 16 and 32, so it must give the very font of index 5.
    EXPECT_EQ(fonts[16 | 32 | 5], fonts[5]);
    EXPECT_NE(fonts[1], fonts[0]);
    EXPECT_NE(fonts[8], fonts[0]);
    EXPECT_EQ(canvas_font_pixel_height(fonts[13]), 16);

    // Reference fonts made directly. Their pointers differ from those in the table, so the
    // measured width of a text stands in for a comparison of the fonts.
    CanvasFont *bold_italic = canvas_font_new("Arial", 16, 1, 1, 0);
    CanvasFont *plain = canvas_font_new("Arial", 16, 0, 0, 0);
    const char *text = "Some wider text";
    EXPECT_EQ(canvas_text_width(fonts[5], text, strlen(text)), canvas_text_width(bold_italic, text, strlen(text)));
    EXPECT_EQ(canvas_text_width(fonts[0], text, strlen(text)), canvas_text_width(plain, text, strlen(text)));
    // Without a difference in width between bold italic and plain, the two equalities above would
    // prove nothing.
    EXPECT_NE(canvas_text_width(fonts[5], text, strlen(text)), canvas_text_width(plain, text, strlen(text)));
    canvas_font_free(bold_italic);
    canvas_font_free(plain);

    // Several entries hold the same pointer, so the table has to be released as a whole and not
    // entry by entry.
    free_attribute_fonts(fonts);
    for (CanvasFont *font : fonts)
        EXPECT_EQ(font, nullptr);
}

TEST(AttributeFonts, UnusableOrSizelessFontTextsStillMeasure)
{
    // The cast gives the null entry the type of the other texts, as the braced list needs.
    for (const char *spec : {",Bold,120", "Times", "", static_cast<const char *>(nullptr)}) {
        CanvasFont *fonts[64] = {};
        create_attribute_fonts(spec, fonts);
        ASSERT_NE(fonts[0], nullptr) << (spec ? spec : "(none)");
        EXPECT_GT(canvas_font_line_height(fonts[0]), 1);
        EXPECT_GT(canvas_font_char_width(fonts[0]), 0);
        // The null test comes first because the other two read the text. "Times" is left out: it
        // has a usable face and lacks just the size.
        if (!spec || spec[0] == ',' || !spec[0]) {
            // The default font, without attributes, everywhere.
            for (CanvasFont *font : fonts)
                EXPECT_EQ(font, fonts[0]);
        }
        free_attribute_fonts(fonts);
    }
    CanvasFont *preview = create_preview_font("Arial,Bold,100");
    ASSERT_NE(preview, nullptr);
    // Size 100 is 10 points, and 10 * 96 / 72 = 13.3 gives 13 pixels.
    EXPECT_EQ(canvas_font_pixel_height(preview), 13);
    canvas_font_free(preview);
}

// A colour is '#' and exactly six digits; any other length gives 0. A character that is no hex
// digit counts as 0 in its place, so "1g" reads as 0x10.
TEST(Colours, Parse)
{
    const struct {
        const char *text;
        uint32_t color;
    } cases[] = {
        {"#FFfF00", 0xffff00}, {"#ff0000", 0xff0000}, {"#0000ff", 0x0000ff}, {"#ffff", 0},
        {"ffffff0", 0},        {"#zz0000", 0},        {"#1g0000", 0x100000}, {"#ffffff0", 0},
        {"", 0},               {nullptr, 0},
    };
    for (const auto &c : cases)
        EXPECT_EQ(viewer_parse_color(c.text), c.color) << (c.text ? c.text : "(none)");
    EXPECT_EQ(viewer_hex_byte("a0"), 0xa0);
    EXPECT_EQ(viewer_hex_byte("x9"), 9);
    EXPECT_EQ(viewer_hex_byte(""), 0);
}

// The configured colour texts, changed for one test.
struct ConfiguredColours {
    // These initialisers run before the constructor body, so they hold the configured pointers
    // before the body replaces them. The texts themselves are neither copied nor freed.
    char *background = config.color_background, *text = config.color_text, *link = config.color_link;
    uint32_t saved[VIEWER_COLOR_COUNT];
    ConfiguredColours(const char *new_background, const char *new_text)
    {
        // The table is saved as well, since viewer_colors_init() writes into it.
        memcpy(saved, viewer_colors, sizeof saved);
        config.color_background = strdup(new_background);
        config.color_text = strdup(new_text);
        config.color_link = nullptr;  // no text: the default
    }
    ~ConfiguredColours()
    {
        // These are the copies from strdup(); the configured texts go back untouched.
        free(config.color_background);
        free(config.color_text);
        config.color_background = background;
        config.color_text = text;
        config.color_link = link;
        memcpy(viewer_colors, saved, sizeof saved);
    }
};

TEST(Colours, TextNeverVanishes)
{
    // Text and background are the same here. The text keeps its colour and the background gives
    // way, from 0x000000 to 0x010000.
    ConfiguredColours colours("#000000", "#000000");
    viewer_colors_init(1L << 24);
    EXPECT_EQ(viewer_colors[COLOR_TEXT], 0x000000u);
    EXPECT_EQ(viewer_colors[COLOR_BACKGROUND], 0x010000u);  // the lowest bit of red
    EXPECT_EQ(viewer_colors[COLOR_LINK], 0x0000ffu);
    EXPECT_EQ(viewer_colors[COLOR_INVALID], 0xff0000u);
}

TEST(Colours, FewScreenColoursShowLinksInTheTextColour)
{
    ConfiguredColours colours("#ffffff", "#102030");
    viewer_colors_init(2);
    for (int slot = COLOR_LINK; slot < VIEWER_COLOR_COUNT; ++slot)
        EXPECT_EQ(viewer_colors[slot], 0x102030u) << slot;
    EXPECT_EQ(viewer_colors[COLOR_BACKGROUND], 0xffffffu);
    // The same texts with 16 colours bring the default link colour back, so the earlier call with
    // 2 leaves nothing behind.
    viewer_colors_init(16);
    EXPECT_EQ(viewer_colors[COLOR_LINK], 0x0000ffu);
}

}  // namespace
