// The fixed byte <-> Unicode tables of the 8-bit character sets (generated data).
#pragma once

// Constant tables; safe anywhere.

#include <cstdint>

// One 8-bit set. A from-Unicode page is indexed by the low byte of a code point below U+10000
// and holds the target byte, 0xFF meaning "no mapping" except for the set's own character at
// byte 0xFF (own_ff), which is why that character is kept beside the pages.
struct CharsetTable {
    int id;
    const uint16_t *to_unicode;          // 256 code points, one per byte
    const uint8_t *const *from_unicode;  // 256 pages, by the high byte of the code point
    uint16_t own_ff;
};

// The table of set id (2 to 9), NULL for any other id.
const CharsetTable *charset_table(int id);
