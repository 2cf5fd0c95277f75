// ByteRun1 packing of byte rows (the run-length code of IFF ILBM bodies).
#pragma once

// Keeps no state; safe on any thread.

#include <cstddef>
#include <cstdint>

// The most bytes that packing a row of n bytes can give: every stretch literal, one count byte
// per 128 bytes.
size_t pic_byterun1_worst(size_t n);

// Packs the n bytes of row into out (capacity bytes): runs of three or more equal bytes become
// runs, everything else literal stretches, each at most 128 bytes. Returns the bytes written, or
// 0 when they would not fit in capacity (never for capacity >= pic_byterun1_worst(n)).
size_t pic_byterun1_pack(unsigned char *out, size_t capacity, const unsigned char *row, size_t n);

// Unpacks codes from source (source_length bytes) until row holds n bytes; a run or stretch
// that reaches past the row is cut at its end. Returns the source bytes used, or -1 when the
// source ends before the row is full.
int64_t pic_byterun1_unpack(unsigned char *row, size_t n, const unsigned char *source,
                            size_t source_length);
