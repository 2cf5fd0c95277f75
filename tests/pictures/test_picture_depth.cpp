// The colour-depth names of pictures in messages.
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "pictures/picture_depth.h"

namespace {

// Checks the text at the edges of each range of plane counts: 1 to 8 give the number of colours,
// two to that power, so 4 gives x16.
TEST(PicDepthText, NamesEveryRangeOfPlanes)
{
    struct Row {
        int planes;
        const char *text;
    };
    const Row rows[] = {
        {-1, " unknown--1"}, {0, " unknown-0"},    {1, "x2"},           {4, "x16"},
        {8, "x256"},         {9, " hicolor-9"},    {16, " hicolor-16"}, {17, " truecolor-17"},
        {24, " truecolor-24"}, {32, " truecolor-32"},
    };
    for (const Row &row : rows) {
        char *text = pic_depth_text(row.planes);
        EXPECT_STREQ(text, row.text) << row.planes;
        // The caller owns the returned text and releases it with free.
        free(text);
    }
}

}  // namespace
