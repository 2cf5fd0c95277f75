// The constants of the LH5 method that its encoder and decoder must agree on.
#pragma once

// Constants only; safe anywhere.

constexpr unsigned LH5_CHAR_CODES = 510;     // 256 literals and the match lengths 3 to 256
constexpr unsigned LH5_POSITION_CODES = 14;  // distance classes of an 8 KiB dictionary
constexpr unsigned LH5_LENGTH_CODES = 19;    // the code that transmits the literal/length lengths
// Bits of the symbol counts that open the three code tables of a block.
constexpr unsigned LH5_CHAR_COUNT_BITS = 9;
constexpr unsigned LH5_POSITION_COUNT_BITS = 4;
constexpr unsigned LH5_LENGTH_COUNT_BITS = 5;
constexpr unsigned LH5_MAX_CODE_BITS = 16;
constexpr unsigned LH5_MATCH_BASE = 253;  // length symbol s stands for a match of s - 253 bytes
// The lengths of the code-length code carry a 2-bit count of zero lengths after this many.
constexpr int LH5_LENGTH_ZEROS_AFTER = 3;
