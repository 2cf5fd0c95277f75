// Base64 (RFC 4648, standard alphabet, "=" padding, no line breaks) for the data URLs of the
// XML writer.
#pragma once

// Keeps no global state; a codec belongs to its user. Safe on any thread for codecs of its own.

#include <cstddef>

struct Base64Codec {
    unsigned char *data;   // the decoded form: an encode's input, a decode's result; owned
    char *text;            // the encoded form, NUL-terminated; owned
    size_t data_capacity;
    size_t text_capacity;
    size_t data_length;
    size_t text_length;
    // Character to its 6-bit value; BASE64_PAD for "=", BASE64_INVALID for the rest. A character
    // with its top bit set maps as the same character without it.
    unsigned char decode_table[256];
};

constexpr unsigned char BASE64_PAD = 255;
constexpr unsigned char BASE64_INVALID = 254;

// A codec with empty buffers; NULL when out of memory.
Base64Codec *base64_new();
void base64_free(Base64Codec *codec);

// Encodes length bytes into the codec's text (they are kept as its data too). 0 for no bytes or
// no memory; the text is then empty.
int base64_encode(Base64Codec *codec, const unsigned char *bytes, size_t length);

// Decodes length characters into the codec's data, skipping blanks and the control characters
// 0x07-0x0D. 0, with no data, for text that holds no group, a character outside the alphabet,
// misplaced padding, a lone last character, or no memory.
int base64_decode(Base64Codec *codec, const char *text, size_t length);

const char *base64_text(const Base64Codec *codec);
size_t base64_text_length(const Base64Codec *codec);
const unsigned char *base64_data(const Base64Codec *codec);
size_t base64_data_length(const Base64Codec *codec);
