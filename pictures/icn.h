// GEM icon sources: the C source of icon words that resource editors write.
#pragma once

// Keeps no state; a record, its text and the buffers belong to the caller. Safe on the
// compiler's worker threads for records of their own.

#include <cstddef>
#include <cstdint>

#include "pictures/picture.h"

enum IcnTokenKind {
    ICN_TOKEN_STOP,        // end of the text, or a character no token starts with
    ICN_TOKEN_NUMBER,      // value: the number, 32 bits
    ICN_TOKEN_IDENTIFIER,  // text: its first ICN_IDENTIFIER_MAX characters
    ICN_TOKEN_CHARACTER,   // value: the character of a character literal
    ICN_TOKEN_STRING,      // a string literal (its contents are not kept)
    ICN_TOKEN_PUNCTUATOR,  // value: the character
};

constexpr int ICN_IDENTIFIER_MAX = 128;

struct IcnToken {
    IcnTokenKind kind;
    uint32_t value;
    char text[ICN_IDENTIFIER_MAX + 1];
};

// Recognises an icon source (it parses the whole declaration without storing) and fills the
// record: format, planes, size, default palette; the read position is reset to 0.
int pic_icn_detect(PictureInfo *pic, const unsigned char *bytes, int64_t length);

// The next token of text, read from pic->data_offset on and never beyond pic->file_length (the
// length of text); advances pic->data_offset past it.
void pic_icn_next_token(PictureInfo *pic, const unsigned char *text, IcnToken *token);

// Parses the source again and stores its words in the standard layout at destination, which
// holds destination_size bytes: pic->plane_size, and with with_mask a mask plane of height *
// line_bytes bytes behind it (cleared when the source has none). Words the source lacks stay 0.
// 1 on success, 0 when the text is not a readable icon source or the destination too small.
int pic_icn_decode(unsigned char *destination, uint64_t destination_size,
                   const unsigned char *text, int64_t length, PictureInfo *pic, int with_mask);

// The icon source of the standard planes (planes_size bytes: pic->plane_size, and with
// with_mask a mask plane behind them) as a new text of *length bytes that the caller frees with
// free(). NULL for a record of other than 1, 2, 4 or 8 planes or 1..32767 pixels each way, for
// too few bytes, or when memory runs out.
char *pic_icn_write(const unsigned char *planes, uint64_t planes_size, const PictureInfo *pic,
                    int with_mask, size_t *length);
