// Geometry texts and frames kept in the work area.
#include <climits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "viewer/geometry.h"

namespace {

struct GeometryCase {
    const char *text;
    int flags;
    int x, y, w, h;  // what is stored, starting from -1 each
};

}  // namespace

// In the flags, 1, 2, 4 and 8 say that x, y, width and height were given; 0x10 and 0x20 mark a
// negative x and y. So "+10-20" gives 1 + 2 + 0x20 = 0x23. A malformed text returns 0 and stores
// nothing, even if it begins well, as "640x480+10+" does.
TEST(Geometry, ParsesTheX11Forms)
{
    const std::vector<GeometryCase> cases = {
        {"640x480+10+20", 0x0F, 10, 20, 640, 480},
        {"=640x480+10+20", 0x0F, 10, 20, 640, 480},
        {"640x480", 0x0C, -1, -1, 640, 480},
        {"640X480", 0x0C, -1, -1, 640, 480},
        {"640", 0x04, -1, -1, 640, -1},
        {"x480", 0x08, -1, -1, -1, 480},
        {"+10-20", 0x23, 10, -20, -1, -1},
        {"-10+20", 0x13, -10, 20, -1, -1},
        {"+10", 0x01, 10, -1, -1, -1},
        {"640x480+10+", 0, -1, -1, -1, -1},
        {"640y480", 0, -1, -1, -1, -1},
        {"", 0, -1, -1, -1, -1},
        {"x", 0, -1, -1, -1, -1},
        {"X480", 0, -1, -1, -1, -1},
        {"640x480+10+20+30", 0, -1, -1, -1, -1},
        {"640x+480", 0, -1, -1, -1, -1},
        {"640x480++10", 0, -1, -1, -1, -1},
        // Numbers beyond an int are malformed, not wrapped around into a small or negative size.
        {"99999999999x480", 0, -1, -1, -1, -1},
        {"4294967936x480", 0, -1, -1, -1, -1},
        {"640x480+2147483648+0", 0, -1, -1, -1, -1},
        {"2147483647x1+-0", 0, -1, -1, -1, -1},
        {"2147483647x2147483647-2147483647-2147483647", 0x3F, -2147483647, -2147483647, 2147483647, 2147483647},
    };
    for (const GeometryCase &c : cases) {
        // Values that a text does not name must keep this -1, so the four are set anew for each
        // case.
        int x = -1, y = -1, w = -1, h = -1;
        EXPECT_EQ(parse_geometry(c.text, &x, &y, &w, &h), c.flags) << c.text;
        EXPECT_EQ(x, c.x) << c.text;
        EXPECT_EQ(y, c.y) << c.text;
        EXPECT_EQ(w, c.w) << c.text;
        EXPECT_EQ(h, c.h) << c.text;
    }
}

TEST(Geometry, ParseIntStopsBehindTheDigitsAndRefusesOverflow)
{
    const char *end = nullptr;
    const char *text = "-2147483648x";
    EXPECT_EQ(parse_int(text, &end), INT_MIN);
    // The sign and ten digits make 11 characters, so the end points at the "x".
    EXPECT_EQ(end, text + 11);
    text = "+12ab";
    EXPECT_EQ(parse_int(text, &end), 12);
    EXPECT_EQ(end, text + 3);
    text = "2147483648";
    parse_int(text, &end);
    // An end equal to the start is the sign of failure, for overflow as well as for a lone sign.
    // The returned number is not checked then.
    EXPECT_EQ(end, text);
    text = "-";
    parse_int(text, &end);
    EXPECT_EQ(end, text);
}

// A size that is not positive is replaced by its default, each side for itself: width -5 takes the
// default while 480 stays. Larger sizes are cut to the area, then the position is moved until the
// frame fits: x 5000 with width 640 becomes 1280 - 640 = 640.
TEST(Geometry, FramesStayInTheWorkArea)
{
    const GuiRect area = {0, 0, 1280, 1024};
    struct Case {
        GuiRect in, out;
    };
    const std::vector<Case> cases = {
        {{10, 20, 640, 480}, {10, 20, 640, 480}},
        {{0, 0, 0, 0}, {0, 0, DEFAULT_FRAME_WIDTH, DEFAULT_FRAME_HEIGHT}},
        {{5000, 5000, 640, 480}, {640, 544, 640, 480}},
        {{-300, -10, 640, 480}, {0, 0, 640, 480}},
        {{INT_MAX, INT_MIN, INT_MAX, INT_MAX}, {0, 0, 1280, 1024}},
        {{1000, 900, 400, 300}, {880, 724, 400, 300}},
        {{INT_MIN, INT_MAX, -5, 480}, {0, 544, DEFAULT_FRAME_WIDTH, 480}},
    };
    for (const Case &c : cases) {
        GuiRect r = keep_on_screen(c.in, area);
        EXPECT_EQ(r.x, c.out.x);
        EXPECT_EQ(r.y, c.out.y);
        EXPECT_EQ(r.w, c.out.w);
        EXPECT_EQ(r.h, c.out.h);
    }
    // A work area that does not start at the origin (a panel on the left or at the top).
    GuiRect r = keep_on_screen({0, 0, 300, 200}, {64, 32, 800, 600});
    // The frame asked for at 0, 0 lies outside this area and moves to its corner.
    EXPECT_EQ(r.x, 64);
    EXPECT_EQ(r.y, 32);
}
