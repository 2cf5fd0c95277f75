// The letter groups and the sort order of the automatic index page.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "compiler/index_letters.h"
#include "compiler/index_page.h"

TEST(IndexPage, TheLetterTableHasItsFigures)
{
    ASSERT_EQ(INDEX_LETTER_COUNT, 1434u);
    EXPECT_EQ(INDEX_LETTERS[0].code_point, 170u);
    EXPECT_EQ(INDEX_LETTERS[0].letter, 'A');
    EXPECT_EQ(INDEX_LETTERS[INDEX_LETTER_COUNT - 1].code_point, 127376u);
    EXPECT_EQ(INDEX_LETTERS[INDEX_LETTER_COUNT - 1].letter, 'D');
    for (size_t i = 1; i < INDEX_LETTER_COUNT; ++i)
        ASSERT_LT(INDEX_LETTERS[i - 1].code_point, INDEX_LETTERS[i].code_point) << i;
    for (size_t i = 0; i < INDEX_LETTER_COUNT; ++i)
        ASSERT_TRUE(INDEX_LETTERS[i].letter >= 'A' && INDEX_LETTERS[i].letter <= 'Z') << i;
}

TEST(IndexPage, NamesAreGroupedByTheirFirstLetter)
{
    const std::vector<std::pair<std::string, int>> cases = {
        {"apple", 0},
        {"Apple", 0},
        {"zebra", 25},
        {"\xc3\x80pfel", 0},        // U+00C0 A with grave
        {"\xc3\x84pfel", 0},        // U+00C4 A with diaeresis
        {"\xc3\x87", 2},            // U+00C7 C with cedilla
        {"\xc2\xba", 14},           // U+00BA masculine ordinal: O
        {"\xc2\xaa", 0},            // U+00AA, the first of the table
        {"\xf0\x9f\x86\x90", 3},    // U+1F190 squared DJ, the last of the table
        {"\xc3\x9f", 26},           // U+00DF sharp s decomposes to nothing
        {"\xc3\x86", 26},           // U+00C6 AE neither
        {"\xc2\xa9", 26},           // below the table's first code point
        {"\xf0\x9f\x86\x91", 26},   // beyond its last
        // Characters of Unicode 12 and later are left out, although they decompose to letters.
        {"\xf0\x9f\x85\xac", 26},   // U+1F16C raised MR sign, Unicode 12
        {"\xea\x9f\xb2", 26},       // U+A7F2 modifier letter capital C, Unicode 14
        {"\xf0\x9f\x85\xab", 12},   // U+1F16B raised MD sign, Unicode 6.1
        {"1st", 26},
        {"_hidden", 26},
        {"", 26},
        {"\xff", 26},               // no character at all
    };
    for (const auto &c : cases)
        EXPECT_EQ(comp_index_group(c.first.c_str()), c.second) << c.first;
    EXPECT_EQ(INDEX_GROUP_LETTERS[comp_index_group("zebra")], 'Z');
    EXPECT_EQ(INDEX_GROUP_LETTERS[comp_index_group("42")], '*');
}

TEST(IndexPage, NamesSortIgnoringCase)
{
    EXPECT_LT(comp_compare_names("apple", "\xc3\x84pfel"), 0);
    EXPECT_LT(comp_compare_names("Apple", "banana"), 0);
    EXPECT_LT(comp_compare_names("apple", "Banana"), 0);
    EXPECT_EQ(comp_compare_names("ZEBRA", "zebra"), 0);
    EXPECT_GT(comp_compare_names("\xc3\xa4pfel", "\xc3\x84"), 0);
}
