// Text made safe for markup: entities, identifiers and URL parts of UTF-8 text, and the text
// form of a picture's dither mask, shared by the writers that produce markup or source.
#pragma once

// Keeps no state; safe anywhere, the compiler's worker threads included.

#include <cstdint>

// Flag bits of escape_markup.
enum EscapeFlags : unsigned {
    ESCAPE_SLASH = 0x01,     // a backslash becomes "/" (entity mode)
    ESCAPE_NBSP = 0x02,      // a space becomes "&nbsp;" (entity mode)
    ESCAPE_URL = 0x04,       // percent-encoding instead of entities
    ESCAPE_JSQUOTE = 0x08,   // a double quote becomes backslash + "&quot;"
    ESCAPE_KEEP8BIT = 0x10,  // bytes 0x80 and above are copied unchanged
    ESCAPE_IDENT = 0x20,     // an identifier: "_" for spaces and before a bad first character
    ESCAPE_NUMREF = 0x40,    // a non-ASCII character becomes a hexadecimal character reference
    ESCAPE_NORTL = 0x80,     // no left-to-right span around Hebrew references
};

// A new string (free()), NULL for NULL text or when memory runs out.
char *escape_markup(const char *text, unsigned flags);

// The digits the compiler reads back as mask, shortest form: "" for 0. A new string, NULL when
// memory runs out.
char *dither_mask_text(uint16_t mask);
