/*
 * Turns X11 geometry text into numbers and flag bits, and fits a frame rectangle into a work area.
 * parse_geometry moves one cursor through the text and calls read_digits for each number, which
 * leaves the overflow check to parse_int. Nothing is kept between calls, and keep_on_screen does
 * not depend on the parser.
 */
#include "viewer/geometry.h"

#include <climits>

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Digits only, no sign: every part of a geometry after its introducer must start with a digit.
bool read_digits(const char **p, int *value)
{
    const char *end;
    // parse_int would accept a sign of its own, so without this test "+-5" would pass as an
    // offset.
    if (!is_digit(**p))
        return false;
    *value = parse_int(*p, &end);
    if (end == *p)
        return false;
    *p = end;
    return true;
}

int clamp(int v, int low, int high) { return v < low ? low : (v > high ? high : v); }

}  // namespace

int parse_int(const char *text, const char **end)
{
    const char *p = text;
    bool negative = false;
    if (*p == '+' || *p == '-')
        negative = *p++ == '-';
    // Accumulated as a negative number, whose range is the larger one, so that INT_MIN fits.
    long long value = 0;
    const char *digits = p;
    while (is_digit(*p)) {
        value = value * 10 - (*p - '0');
        // Tested after each digit, so the sum cannot run away: 2147483649 is refused at its last
        // digit.
        if (value < static_cast<long long>(INT_MIN)) {
            *end = text;
            return 0;
        }
        ++p;
    }
    if (p == digits) {
        *end = text;
        return 0;
    }
    // "-2147483648" fits an int, but the same digits without the minus are one above INT_MAX and
    // are refused here.
    if (!negative && -value > INT_MAX) {
        *end = text;
        return 0;
    }
    *end = p;
    return static_cast<int>(negative ? value : -value);
}

int parse_geometry(const char *text, int *x, int *y, int *width, int *height)
{
    if (!text || !*text)
        return 0;
    const char *p = text;
    if (*p == '=')
        ++p;
    int flags = 0;
    int w = 0, h = 0, px = 0, py = 0;
    if (*p != '+' && *p != '-') {
        if (*p != 'x') {
            if (!read_digits(&p, &w))
                return 0;
            flags |= GEOMETRY_WIDTH;
        }
        // A capital X counts only behind a width: "200X100" parses, while "X100" already failed at
        // the width.
        if (*p == 'x' || (*p == 'X' && (flags & GEOMETRY_WIDTH))) {
            ++p;
            if (!read_digits(&p, &h))
                return 0;
            flags |= GEOMETRY_HEIGHT;
        }
    }
    if (*p == '+' || *p == '-') {
        bool negative = *p++ == '-';
        if (!read_digits(&p, &px))
            return 0;
        // The flag tells "-0" from "+0", which both store 0.
        if (negative) {
            px = -px;
            flags |= GEOMETRY_X_NEGATIVE;
        }
        flags |= GEOMETRY_X;
        if (*p == '+' || *p == '-') {
            negative = *p++ == '-';
            if (!read_digits(&p, &py))
                return 0;
            if (negative) {
                py = -py;
                flags |= GEOMETRY_Y_NEGATIVE;
            }
            flags |= GEOMETRY_Y;
        }
    }
    // Storing waits until the whole text is accepted, so "80x24abc" changes none of the caller's
    // values.
    if (*p)
        return 0;
    if (flags & GEOMETRY_X)
        *x = px;
    if (flags & GEOMETRY_Y)
        *y = py;
    if (flags & GEOMETRY_WIDTH)
        *width = w;
    if (flags & GEOMETRY_HEIGHT)
        *height = h;
    return flags;
}

GuiRect keep_on_screen(GuiRect frame, GuiRect work_area)
{
    if (work_area.w < 1 || work_area.h < 1)
        return frame;
    if (frame.w <= 0)
        frame.w = DEFAULT_FRAME_WIDTH;
    if (frame.h <= 0)
        frame.h = DEFAULT_FRAME_HEIGHT;
    // The size is settled before the position, whose upper bound depends on it: in a work area
    // from 0 to 1000, a frame 300 wide at 900 moves to 700.
    if (frame.w > work_area.w)
        frame.w = work_area.w;
    if (frame.h > work_area.h)
        frame.h = work_area.h;
    // Both bounds are inside int: the frame is no larger than the work area.
    frame.x = clamp(frame.x, work_area.x, work_area.x + (work_area.w - frame.w));
    frame.y = clamp(frame.y, work_area.y, work_area.y + (work_area.h - frame.h));
    return frame;
}
