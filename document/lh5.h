// The LH5 codec: static-Huffman LZ77 streams (8 KiB dictionary) that hold compressed entry data.
#pragma once

// Keeps no state (each call owns its encoder or decoder): the compiler's worker threads pack
// pages with it.

#include <cstddef>
#include <cstdio>
#include <vector>

// Decodes the stream in source until exactly n bytes are in destination. 1 on success; 0 when the
// working state cannot be allocated, or with errno EILSEQ when the stream holds an impossible code
// table or ends before n bytes are produced. Bytes after the n-th output byte are ignored.
int lh5_decode(unsigned char *destination, size_t n, const unsigned char *source,
               size_t source_length);

// The block buffer size lh5_encode uses when it is given 0.
constexpr size_t LH5_DEFAULT_BLOCK_SIZE = 16384;

// Results of lh5_encode_buffer.
constexpr int LH5_ENCODE_NO_MEMORY = 0;
constexpr int LH5_ENCODE_PACKED = 1;    // destination holds the stream, *written bytes (< limit)
constexpr int LH5_ENCODE_TOO_LONG = 2;  // the stream would take limit bytes or more

// Encodes the n source bytes as one stream into destination, which has room for limit bytes.
// block_size is the block buffer size in bytes (0 for the default); it decides where the stream's
// blocks end. On LH5_ENCODE_TOO_LONG the destination's content is unspecified.
int lh5_encode_buffer(const unsigned char *source, size_t n, size_t block_size,
                      unsigned char *destination, size_t limit, size_t *written);

// The whole stream, however long, into *stream (replacing its content). 1, or 0 without memory.
int lh5_encode_vector(const unsigned char *source, size_t n, size_t block_size,
                      std::vector<unsigned char> *stream);

// Writes the n source bytes as one stream at the stream's current position or, when the stream
// would not be shorter than n bytes, the n bytes unchanged; *written (when not NULL) receives the
// number of bytes written, n for unchanged data. 1 on success, 0 without memory or when a write
// fails.
int lh5_encode(FILE *stream, const unsigned char *source, size_t n, size_t block_size,
               size_t *written);
