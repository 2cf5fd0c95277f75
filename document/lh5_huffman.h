// Huffman codes of the LH5 encoder: lengths limited to 16 bits, canonical code values.
#pragma once

// Keeps no state; safe on the compiler's worker threads (the LH5 encoder runs there).

#include <cstdint>

#include "document/lh5_method.h"

// The largest alphabet is the literal/length one.
constexpr unsigned LH5_HUFFMAN_MAX_SYMBOLS = LH5_CHAR_CODES;
constexpr unsigned LH5_HUFFMAN_MAX_BITS = LH5_MAX_CODE_BITS;

// Code lengths (at most 16, forming a complete prefix code) and canonical codes (shorter codes
// first, equal lengths in symbol order) for the symbols of nonzero frequency; the others get
// length 0. With fewer than two such symbols nothing is coded and the result is that symbol (0
// when there is none), to be sent as a single-code alphabet; otherwise -1. symbols is at most
// LH5_HUFFMAN_MAX_SYMBOLS.
int lh5_huffman_code(unsigned symbols, const uint32_t *freq, uint8_t *lengths, uint16_t *codes);
