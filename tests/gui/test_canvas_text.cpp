// Text on the canvas with the pinned fonts: measuring and drawing agree, drawing stays in its box
// and clip, and pages survive a trip through PNG.
#include <cairo.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/gui/canvas.h"
#include "platform/gui/canvas_text.h"
#include "support/pinned_fonts.h"
#include "support/test_support.h"

namespace {

// GoogleTest runs an environment's SetUp once, after main has started and before the first test,
// so a font made inside a test body resolves against the pinned set. A font made in a static
// initialiser would come too early for that.
class PinnedFonts : public testing::Environment {
  public:
    void SetUp() override { pin_test_fonts(LUMORA_SOURCE_DIR); }
};
// Registration has to happen during static initialisation, before the tests run. The variable
// exists only to give the call a place to execute, and GoogleTest owns the environment afterwards,
// so it must not be deleted here.
[[maybe_unused]] testing::Environment *const pinned_fonts =
    testing::AddGlobalTestEnvironment(new PinnedFonts);

// Lets unique_ptr release the handle through the canvas API instead of delete. unique_ptr does not
// call its deleter for a null pointer, so a failed creation never reaches canvas_free.
struct CanvasDeleter {
    void operator()(Canvas *c) const { canvas_free(c); }
};
using CanvasPtr = std::unique_ptr<Canvas, CanvasDeleter>;
struct FontDeleter {
    void operator()(CanvasFont *f) const { canvas_font_free(f); }
};
using FontPtr = std::unique_ptr<CanvasFont, FontDeleter>;

// Written with a zero high byte, so comparing a raw pixel with it also checks that this byte is
// clear.
constexpr uint32_t WHITE = 0xFFFFFF;

// The length goes along explicitly, so a NUL inside the string is measured as part of the text and
// does not end it.
int width_of(const CanvasFont *f, const std::string &text)
{
    return canvas_text_width(f, text.data(), text.size());
}

// The point x, y is the top left corner of the line box, not the baseline. The length is explicit
// for the same reason as in width_of, and the default colour 0 is black.
void draw(Canvas *c, const CanvasFont *f, int x, int y, const std::string &text, uint32_t rgb = 0)
{
    canvas_draw_text(c, f, x, y, text.data(), text.size(), rgb);
}

// Raw pixels, high byte included.
std::vector<uint32_t> raw_pixels(Canvas *c)
{
    std::vector<uint32_t> image;
    // The stride counts pixels here, not bytes, and may exceed the width. Copying only the visible
    // columns packs the rows, so callers index the result as y * width + x and can compare two
    // canvases directly.
    for (int y = 0; y < canvas_height(c); ++y)
        for (int x = 0; x < canvas_width(c); ++x)
            image.push_back(canvas_pixels(c)[static_cast<size_t>(y) * canvas_stride(c) + x]);
    return image;
}

// The text cut before every byte that does not continue a sequence: cuts that never split a
// valid character.
std::vector<std::string> characters(const std::string &text)
{
    std::vector<std::string> pieces;
    for (unsigned char byte : text) {
        // Continuation bytes have the form 10xxxxxx, which the mask turns into 0x80. So
        // "e\xCC\x81" gives "e" and "\xCC\x81", while \xFF and \xFE each start a piece. The empty
        // check keeps back() valid when the text opens with a continuation byte.
        if (pieces.empty() || (byte & 0xC0) != 0x80)
            pieces.emplace_back();
        pieces.back() += static_cast<char>(byte);
    }
    return pieces;
}

// The largest difference of one colour component between two images of one size.
int largest_difference(const std::vector<uint32_t> &a, const std::vector<uint32_t> &b)
{
    // Images of different sizes report 255, the largest possible difference, so they fail any
    // smaller tolerance. The components are cast to int before subtracting because unsigned
    // subtraction would wrap below zero.
    int largest = a.size() == b.size() ? 0 : 255;
    for (size_t i = 0; i < a.size() && i < b.size(); ++i)
        for (int shift = 0; shift < 32; shift += 8)
            largest = std::max(largest, std::abs(int((a[i] >> shift) & 255) - int((b[i] >> shift) & 255)));
    return largest;
}

const std::vector<std::string> &sample_texts()
{
    // Some literals are split because a hex escape takes in every hex digit that follows: without
    // the break, the e after \x9F would become part of the escape. The NUL sample passes its
    // length of 10, as the constructor would otherwise stop at the NUL.
    static const std::vector<std::string> texts = {
        "The quick brown fox jumps over the lazy dog.",
        "AV To WA Ty ffi fl fj -- kerning and ligature pairs",
        "Gr\xC3\xBC\xC3\x9F" "e, fa\xC3\xA7" "ade, na\xC3\xAFve \xE2\x80\x94 \xE2\x80\x9Cquotes\xE2\x80\x9D",
        "e\xCC\x81 a\xCC\x88 combining marks",
        "\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D Hebrew, \xE6\x97\xA5\xE6\x9C\xAC CJK",
        "tab\there, bell\a",
        std::string("nul\0inside", 10),
        "bad \xFF\xFE \xC3 end \xE2\x82",
    };
    return texts;
}

struct TestFont {
    const char *face;
    int height, bold, italic, underline;
};
// Between them the entries switch on bold, italic and underline, alone and combined, over heights
// from 7 to 23, so rounding of advances is tried at small and larger sizes.
const TestFont FONTS[] = {
    {"Arial", 16, 0, 0, 0},       {"Arial", 16, 1, 1, 0}, {"Courier New", 13, 0, 0, 1},
    {"MS Sans Serif", 7, 1, 0, 0}, {"System Font", 23, 0, 1, 0},
};

FontPtr make_font(const TestFont &s)
{
    return FontPtr(canvas_font_new(s.face, s.height, s.bold, s.italic, s.underline));
}

}  // namespace

TEST(CanvasFonts, ConfiguredFacesArePinnedToDejaVu)
{
    struct Case {
        const char *face;
        const char *family;
    };
    // A null, empty or unknown face falls back to the sans family and still yields a font.
    const Case cases[] = {
        {"Arial", "DejaVu Sans"},         {"MS Sans Serif", "DejaVu Sans"},
        {"System Font", "DejaVu Sans"},   {"Courier New", "DejaVu Sans Mono"},
        {nullptr, "DejaVu Sans"},         {"", "DejaVu Sans"},
        {"No Such Face", "DejaVu Sans"},
    };
    for (const Case &k : cases) {
        FontPtr f(canvas_font_new(k.face, 16, 0, 0, 0));
        ASSERT_TRUE(f) << (k.face ? k.face : "(null)");
        EXPECT_STREQ(canvas_font_family(f.get()), k.family) << (k.face ? k.face : "(null)");
    }
    // A monospaced face gives every character one advance.
    FontPtr mono(canvas_font_new("Courier New", 16, 0, 0, 0));
    EXPECT_EQ(width_of(mono.get(), "iiiii"), width_of(mono.get(), "WWWWW"));
    // The counterpart to the check above: a measure that merely counted characters would pass the
    // monospaced test but fail this one.
    FontPtr sans(canvas_font_new("Arial", 16, 0, 0, 0));
    EXPECT_LT(width_of(sans.get(), "iiiii"), width_of(sans.get(), "WWWWW"));
}

TEST(CanvasFonts, SizesStayUsableWhateverTheHeight)
{
    struct Case {
        int asked;
        int height;  // after the default and the clamping
    };
    // Zero and negative heights take the default, which at 96 dpi is 12 * 96 / 72 = 16. Heights
    // from 1 to 2048 are kept, and larger ones stop at 2048.
    const Case cases[] = {{0, 16}, {-5, 16}, {INT_MIN, 16}, {1, 1}, {16, 16}, {2048, 2048},
                          {100000, 2048}, {INT_MAX, 2048}};
    for (const Case &k : cases) {
        FontPtr f(canvas_font_new("Arial", k.asked, 0, 0, 0));
        ASSERT_TRUE(f) << k.asked;
        EXPECT_EQ(canvas_font_pixel_height(f.get()), k.height) << k.asked;
        EXPECT_GE(canvas_font_line_height(f.get()), 1) << k.asked;
        EXPECT_GE(canvas_font_char_width(f.get()), 1) << k.asked;
        EXPECT_GE(canvas_font_ascent(f.get()), 0) << k.asked;
        EXPECT_LE(canvas_font_ascent(f.get()), canvas_font_line_height(f.get())) << k.asked;
    }
    FontPtr small(canvas_font_new("Arial", 10, 0, 0, 0)), large(canvas_font_new("Arial", 40, 0, 0, 0));
    EXPECT_LT(canvas_font_line_height(small.get()), canvas_font_line_height(large.get()));
    EXPECT_LT(canvas_font_char_width(small.get()), canvas_font_char_width(large.get()));

    // The default height follows the resolution: 12 points.
    canvas_set_dpi(144);
    FontPtr at_144(canvas_font_new("Arial", 0, 0, 0, 0));
    // The resolution is shared by the whole process, so it goes back to 96 before anything is
    // checked. The font made at 144 dpi keeps its height of 12 * 144 / 72 = 24 after the reset.
    canvas_set_dpi(96);
    EXPECT_EQ(canvas_font_pixel_height(at_144.get()), 24);
    EXPECT_EQ(canvas_dpi(), 96);
}

// Widths must add up exactly, so neither kerning nor ligatures may change an advance: "AV" is as
// wide as "A" plus "V". Code that finds a position by measuring a prefix depends on this.
TEST(CanvasText, WidthIsTheSumOfItsCharacters)
{
    for (const TestFont &spec : FONTS) {
        FontPtr f = make_font(spec);
        ASSERT_TRUE(f);
        for (const std::string &text : sample_texts()) {
            const std::vector<std::string> pieces = characters(text);
            const int whole = width_of(f.get(), text);
            EXPECT_GT(whole, 0) << text;
            int sum = 0;
            std::string prefix;
            for (const std::string &piece : pieces) {
                sum += width_of(f.get(), piece);
                prefix += piece;
                // Each cut is checked from both sides, so the rest of the text must measure the
                // same without its prefix. At the last cut substr receives the full length, which
                // is allowed and gives an empty string of width 0.
                EXPECT_EQ(width_of(f.get(), prefix) + width_of(f.get(), text.substr(prefix.size())), whole)
                    << spec.face << " " << spec.height << ": cut after " << prefix.size() << " of " << text;
            }
            EXPECT_EQ(sum, whole) << spec.face << " " << spec.height << ": " << text;
        }
        EXPECT_EQ(canvas_text_width(f.get(), "", 0), 0);
        // A null pointer measures 0 even when the length claims five bytes.
        EXPECT_EQ(canvas_text_width(f.get(), nullptr, 5), 0);
    }
}

TEST(CanvasText, InvalidUtf8CountsAsReplacementCharacters)
{
    struct Case {
        const char *name;
        std::string bytes;
        int replacements;
    };
    // In each case every byte costs one replacement mark: the cut-off triple "\xE2\x82" counts as
    // two, not one. U+FFFE and NUL are treated the same way although their encodings are well
    // formed. NUL needs the sized constructor, or the string would be empty.
    const Case cases[] = {
        {"stray byte", "\xFF", 1},
        {"cut-off pair", "\xC3", 1},
        {"cut-off triple", "\xE2\x82", 2},
        {"overlong NUL", "\xC0\x80", 2},
        {"overlong three bytes", "\xE0\x80\xAF", 3},
        {"surrogate", "\xED\xA0\x80", 3},
        {"noncharacter", "\xEF\xBF\xBE", 3},
        {"beyond U+10FFFF", "\xF4\x90\x80\x80", 4},
        {"NUL", std::string("\0", 1), 1},
        {"lone continuation bytes", "\x80\xBF", 2},
    };
    FontPtr f(canvas_font_new("Arial", 16, 0, 0, 0));
    const int replacement = width_of(f.get(), "\xEF\xBF\xBD");
    // With a replacement width of 0 the equalities below would hold for any count, so the test
    // stops here in that case.
    ASSERT_GT(replacement, 0);
    for (const Case &k : cases) {
        EXPECT_EQ(width_of(f.get(), k.bytes), k.replacements * replacement) << k.name;
        // Shown as it is measured.
        CanvasPtr shown(canvas_new(120, 30)), replaced(canvas_new(120, 30));
        draw(shown.get(), f.get(), 2, 2, k.bytes);
        std::string marks;
        for (int i = 0; i < k.replacements; ++i)
            marks += "\xEF\xBF\xBD";
        draw(replaced.get(), f.get(), 2, 2, marks);
        // Equal widths alone could hide a different glyph. Equal pixels show that the same marks
        // are drawn at the same places.
        EXPECT_EQ(raw_pixels(shown.get()), raw_pixels(replaced.get())) << k.name;
    }
}

TEST(CanvasText, ACombiningMarkSitsOnTheCharacterBefore)
{
    FontPtr f(canvas_font_new("Arial", 16, 0, 0, 0));
    const std::string bare = "e", marked = "e\xCC\x81";  // e and a combining acute
    // As widths add up, this also means that the combining mark on its own advances by 0.
    EXPECT_EQ(width_of(f.get(), marked), width_of(f.get(), bare));
    CanvasPtr plain(canvas_new(40, 30)), accented(canvas_new(40, 30));
    draw(plain.get(), f.get(), 10, 5, bare);
    draw(accented.get(), f.get(), 10, 5, marked);
    // The two canvases differ only by the mark, so each differing pixel belongs to it. The count
    // matters because a mark that was not drawn at all would leave nothing for the position check
    // to reject.
    int accent = 0;
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 40; ++x)
            if (canvas_get_pixel(plain.get(), x, y) != canvas_get_pixel(accented.get(), x, y)) {
                ++accent;
                // Over the e, not beside it, and without a dotted circle.
                EXPECT_TRUE(x >= 10 && x < 10 + width_of(f.get(), bare)) << x << "," << y;
            }
    EXPECT_GT(accent, 0);
}

TEST(CanvasText, DrawsInItsColourInsideItsLineBox)
{
    FontPtr f(canvas_font_new("Arial", 16, 0, 0, 0));
    CanvasPtr c(canvas_new(200, 60));
    const std::string text = "HT, Hello world";
    // The start point leaves a margin to the left and above, so ink that strays out of the line
    // box lands on the canvas and is caught, not cut off at its edge.
    const int x = 10, y = 20, w = width_of(f.get(), text), h = canvas_font_line_height(f.get());
    draw(c.get(), f.get(), x, y, text, 0xFF0000);
    int changed = 0, solid = 0;
    for (int py = 0; py < 60; ++py)
        for (int px = 0; px < 200; ++px) {
            const uint32_t v = canvas_pixels(c.get())[py * canvas_stride(c.get()) + px];
            EXPECT_EQ(v >> 24, 0u) << "high byte at " << px << "," << py;
            if (v == WHITE)
                continue;
            ++changed;
            solid += v == 0xFF0000;
            EXPECT_TRUE(px >= x && px < x + w && py >= y && py < y + h) << px << "," << py;
            // Red blended over white keeps red full and green equal to blue.
            EXPECT_EQ(v >> 16, 0xFFu) << px << "," << py;
            EXPECT_EQ((v >> 8) & 0xFF, v & 0xFF) << px << "," << py;
        }
    // An empty canvas would pass every check in the loop, so a minimum of ink is required.
    EXPECT_GT(changed, 50);
    EXPECT_GT(solid, 0);  // the bar of the T lies on whole pixels
}

TEST(CanvasText, DrawingMovesByTheMeasuredWidth)
{
    // Drawn in pieces, each at the width of what came before, a text is the same pixels as
    // drawn whole: hit tests that measure see what is on the screen. Only where the antialiased
    // edges of two neighbours share a pixel may one pass blend them differently from two, by at
    // most a quarter of the ink (a * b for coverages a and b); a glyph one pixel off differs by
    // far more at its stems.
    for (const TestFont &spec : FONTS) {
        FontPtr f = make_font(spec);
        for (const std::string &text : sample_texts()) {
            CanvasPtr whole(canvas_new(480, 40)), pieces(canvas_new(480, 40));
            draw(whole.get(), f.get(), 3, 4, text);
            int x = 3;
            for (const std::string &piece : characters(text)) {
                draw(pieces.get(), f.get(), x, 4, piece);
                x += width_of(f.get(), piece);
            }
            EXPECT_EQ(x - 3, width_of(f.get(), text));
            // The bound follows from two edges of coverage 0.5 meeting in one pixel: one pass can
            // add them to 1.0, while two passes reach 0.75. The gap of 0.25 * 255 = 63.75 rounds
            // up to 64.
            EXPECT_LE(largest_difference(raw_pixels(pieces.get()), raw_pixels(whole.get())), 64)
                << spec.face << " " << spec.height << ": " << text;
        }
    }
}

TEST(CanvasText, DrawsOnlyWithinTheClip)
{
    // Italics lean out of their advance, so a glyph may reach into a clip that its advance
    // stops short of; every left edge of the clip across the text is tried.
    const TestFont specs[] = {{"Arial", 16, 0, 0, 1}, {"Arial", 23, 1, 1, 0}};
    for (const TestFont &spec : specs) {
        FontPtr f = make_font(spec);
        const std::string text = "Hello fjord, clipped world";
        CanvasPtr full(canvas_new(200, 40));
        draw(full.get(), f.get(), 5, 5, text);
        // The unclipped drawing is the reference: clipping may remove pixels but must not alter
        // the ones it keeps, antialiased edges included.
        const std::vector<uint32_t> a = raw_pixels(full.get());
        for (int left = 0; left < 120; left += 1) {
            CanvasPtr clipped(canvas_new(200, 40));
            // The arguments are left, top, width and height, so the clip covers rows 9 to 17 and
            // 60 columns. With left at most 119 it ends by column 178, within the canvas.
            canvas_set_clip(clipped.get(), left, 9, 60, 9);
            draw(clipped.get(), f.get(), 5, 5, text);
            const std::vector<uint32_t> b = raw_pixels(clipped.get());
            int inside_ink = 0;
            for (int y = 0; y < 40; ++y)
                for (int x = 0; x < 200; ++x) {
                    const bool inside = x >= left && x < left + 60 && y >= 9 && y < 18;
                    // ASSERT ends the test at the first wrong pixel. EXPECT could report up to
                    // 8000 pixels for each clip position.
                    ASSERT_EQ(b[y * 200 + x], inside ? a[y * 200 + x] : WHITE)
                        << spec.face << " " << spec.height << ", clip from " << left << ": " << x << "," << y;
                    inside_ink += inside && b[y * 200 + x] != WHITE;
                }
            // Ensures that each clip position really crosses the text, since comparing blank areas
            // would prove nothing.
            EXPECT_GT(inside_ink, 0);
        }
    }
}

TEST(CanvasText, FarCoordinatesDrawWhatReachesTheCanvas)
{
    FontPtr f(canvas_font_new("Arial", 16, 0, 0, 1));
    // A text that starts far off to the left shows the same tail as that tail drawn at 0.
    const std::string head = "0123456789 far left ", tail = "   visible";
    const int head_width = width_of(f.get(), head);
    CanvasPtr far(canvas_new(120, 30)), near(canvas_new(120, 30));
    draw(far.get(), f.get(), -head_width, 3, head + tail);
    draw(near.get(), f.get(), 0, 3, tail);
    EXPECT_EQ(raw_pixels(far.get()), raw_pixels(near.get()));

    struct Case {
        int x, y;
    };
    // Near the int limits, adding a width or line height to the coordinate would overflow an int,
    // and wrapped text or underline could land on the canvas. The last case lies in range but ends
    // well left of column 0.
    const Case cases[] = {{INT_MIN, 0}, {INT_MAX, 0}, {0, INT_MIN}, {0, INT_MAX},
                          {INT_MAX - 5, INT_MAX - 5}, {INT_MIN, INT_MIN}, {-head_width * 40, 3}};
    for (const Case &k : cases) {
        CanvasPtr c(canvas_new(120, 30));
        draw(c.get(), f.get(), k.x, k.y, head + tail);
        for (uint32_t v : raw_pixels(c.get()))
            ASSERT_EQ(v, WHITE) << k.x << "," << k.y;
    }

    // A megabyte of text from the left edge: drawing stops at the right edge, measuring goes on.
    const std::string long_text(1 << 20, 'x');
    CanvasPtr c(canvas_new(120, 30));
    draw(c.get(), f.get(), 0, 3, long_text);
    bool last_column_inked = false;
    // The font is underlined, so the last column has ink even if it falls in a gap between two
    // letters.
    for (int y = 3; y < 3 + canvas_font_line_height(f.get()); ++y)
        last_column_inked |= canvas_get_pixel(c.get(), 119, y) != WHITE;
    EXPECT_TRUE(last_column_inked);
    EXPECT_EQ(width_of(f.get(), long_text), (1 << 20) * width_of(f.get(), "x"));
    // Widths beyond an int stop at INT_MAX.
    FontPtr huge(canvas_font_new("Arial", 2048, 0, 0, 0));
    // Rounding the division down and adding ten guarantees a true width above INT_MAX. For a W of
    // 2000 pixels, 1073741 + 10 characters make 2147502000, past the limit of 2147483647.
    const std::string wide((INT_MAX / width_of(huge.get(), "W")) + 10, 'W');
    EXPECT_EQ(width_of(huge.get(), wide), INT_MAX);
}

TEST(CanvasText, UnderlineRunsUnderSpacesToo)
{
    FontPtr f(canvas_font_new("Arial", 16, 0, 0, 1));
    // Spaces leave no ink of their own, so every coloured pixel found below belongs to the
    // underline.
    const int w = width_of(f.get(), "   "), h = canvas_font_line_height(f.get());
    CanvasPtr c(canvas_new(60, 30));
    draw(c.get(), f.get(), 7, 4, "   ", 0x0000FF);
    int rows = 0;
    for (int y = 0; y < 30; ++y) {
        int inked = 0;
        for (int x = 0; x < 60; ++x) {
            const uint32_t v = canvas_get_pixel(c.get(), x, y);
            // No blended shades are allowed: the underline must fill whole pixel rows.
            EXPECT_TRUE(v == WHITE || v == 0x0000FF) << x << "," << y;
            inked += v == 0x0000FF;
            if (v == 0x0000FF) {
                EXPECT_TRUE(x >= 7 && x < 7 + w && y > 4 + canvas_font_ascent(f.get()) && y < 4 + h)
                    << x << "," << y;
            }
        }
        // Together with the position check, a row with exactly w inked pixels must run without a
        // gap from x = 7 to 7 + w.
        EXPECT_TRUE(inked == 0 || inked == w) << "row " << y;
        rows += inked > 0;
    }
    EXPECT_GE(rows, 1);
}

TEST(CanvasPng, RoundTripsADrawnPage)
{
    FontPtr f(canvas_font_new("Arial", 16, 1, 0, 1));
    CanvasPtr c(canvas_new(97, 41));
    const CanvasPoint triangle[] = {{3, 40}, {50, 2}, {96, 40}};
    canvas_fill_polygon(c.get(), triangle, 3, nullptr, 0x3366CC, 0);
    canvas_line(c.get(), 0, 0, 96, 40, 0xFF8800, 0xF198, nullptr);
    draw(c.get(), f.get(), 4, 10, "PNG \xC3\xA9t\xC3\xA9", 0x102030);
    const std::string dir = test_temp_dir();
    const std::string path = dir + "/page.png";
    ASSERT_EQ(canvas_write_png(c.get(), path.c_str()), 1);
    CanvasPtr back(canvas_read_png(path.c_str()));
    ASSERT_TRUE(back);
    EXPECT_EQ(canvas_width(back.get()), 97);
    EXPECT_EQ(canvas_height(back.get()), 41);
    // The comparison takes in the high byte, so a page read back must match the original in all 32
    // bits.
    EXPECT_EQ(raw_pixels(back.get()), raw_pixels(c.get()));

    write_file(dir + "/not.png", "this is not a PNG file");
    // Reading reports failure with a null canvas, for a file with the wrong content as for one
    // that does not exist. Writing reports it with 0, and does not create missing folders.
    EXPECT_EQ(canvas_read_png((dir + "/not.png").c_str()), nullptr);
    EXPECT_EQ(canvas_read_png((dir + "/missing.png").c_str()), nullptr);
    EXPECT_EQ(canvas_write_png(c.get(), (dir + "/no/such/folder.png").c_str()), 0);
}

TEST(CanvasPng, TransparencyReadsAsPaintedOverWhite)
{
    cairo_surface_t *image = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 3, 1);
    auto *p = reinterpret_cast<uint32_t *>(cairo_image_surface_get_data(image));
    // The image is a single row, so the three pixels can be indexed without the stride.
    p[0] = 0x00000000;  // transparent
    p[1] = 0x80800000;  // half-covered red (premultiplied)
    p[2] = 0xFF00FF00;  // opaque green
    // Cairo requires this call after its pixel memory is written directly and before the surface
    // is used again.
    cairo_surface_mark_dirty(image);
    const std::string path = test_temp_dir() + "/alpha.png";
    ASSERT_EQ(cairo_surface_write_to_png(image, path.c_str()), CAIRO_STATUS_SUCCESS);
    cairo_surface_destroy(image);
    CanvasPtr c(canvas_read_png(path.c_str()));
    ASSERT_TRUE(c);
    EXPECT_EQ(canvas_get_pixel(c.get(), 0, 0), WHITE);
    const uint32_t half = canvas_get_pixel(c.get(), 1, 0);
    EXPECT_EQ(half >> 16, 0xFFu);
    // With alpha 128 the white below contributes 255 * 127 / 255 = 127 to each component, and red
    // becomes 128 + 127 = 255. The tolerance of 1 allows for rounding when colours are converted
    // to and from premultiplied form.
    EXPECT_NEAR(double((half >> 8) & 0xFF), 127.0, 1.0);
    EXPECT_EQ((half >> 8) & 0xFF, half & 0xFF);
    EXPECT_EQ(canvas_get_pixel(c.get(), 2, 0), 0x00FF00u);
    // Once painted over white, the pixel must not carry its old alpha in the high byte, or raw
    // comparisons with drawn canvases would fail.
    EXPECT_EQ(raw_pixels(c.get())[1] >> 24, 0u);
}
