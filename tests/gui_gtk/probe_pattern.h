// The picture the window probe paints into its text area, which its test finds again on the
// screen pixel for pixel.
#pragma once

#include <cstdint>

struct ProbeRect {
    int x, y, w, h;
    uint32_t rgb;
};

// Solid rectangles over the stripes, so that an offset, a scaling or a swapped channel shows.
constexpr ProbeRect PROBE_RECTS[] = {
    {20, 20, 100, 60, 0xFF0000},
    {200, 100, 50, 150, 0x00FF00},
    {300, 250, 120, 40, 0x0000FF},
    {0, 0, 3, 3, 0xFFFFFF},
};

constexpr uint32_t PROBE_POPUP_RGB = 0xFFD700;

// Stripes 8 pixels wide whose colour also runs with x and y: no two neighbouring pixels along
// a row or a column are alike.
inline uint32_t probe_pixel(int x, int y)
{
    for (const ProbeRect &r : PROBE_RECTS)
        if (x >= r.x && x < r.x + r.w && y >= r.y && y < r.y + r.h)
            return r.rgb;
    const uint32_t red = uint32_t(x * 7) & 0xFF, green = uint32_t(y * 5) & 0xFF;
    const uint32_t blue = ((x / 8 + y / 8) % 2) ? 0xC0 : 0x30;
    return red << 16 | green << 8 | blue;
}
