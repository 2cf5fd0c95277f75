// The ASCII letter that accented and compatibility letters are filed under on the index page.
#pragma once

// Constant table; safe anywhere.

#include <cstddef>
#include <cstdint>

struct IndexLetter {
    uint32_t code_point;
    char letter;  // 'A' to 'Z'
};

// Sorted by code point, for a binary search.
extern const IndexLetter INDEX_LETTERS[];
extern const size_t INDEX_LETTER_COUNT;
