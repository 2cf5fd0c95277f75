// Text made safe for markup: entities, identifiers and URL parts of UTF-8 text, and the text
// form of a picture's dither mask, shared by the writers that produce markup or source.
#pragma once

// Keeps no state; safe anywhere, the compiler's worker threads included.

#include <cstdint>
#include <string>

#include "foundation/strings.h"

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
    ESCAPE_CTRLREF = 0x100,  // control bytes become references to their glyphs, not entities
};

// A new string (free()), NULL for NULL text or when memory runs out. Unless ESCAPE_KEEP8BIT or
// ESCAPE_URL is set the text is read as UTF-8, and a byte that starts no valid character stands
// for U+FFFD, so that what comes out is always well-formed UTF-8 (or ASCII with ESCAPE_NUMREF).
char *escape_markup(const char *text, unsigned flags);
// The same appended to out (std::bad_alloc when memory runs out).
void escape_markup_append(std::string &out, const char *text, unsigned flags);

// Text fit for the inside of a markup comment: no "--" (the second of two hyphens becomes a
// character reference, which a comment shows as it stands). A new string, NULL for NULL.
char *escape_comment_text(const char *text);

// A name as a relative URL path: each part between separators ("/" or backslash)
// percent-encoded as UTF-8, joined by "/", leading separators dropped, so that no name
// becomes a scheme, a host or an absolute path. A new string, NULL for NULL.
char *escape_url_path(const char *text);

// A UTF-8 text as the inside of a double-quoted JavaScript string inside a javascript: URL
// inside an attribute: escaped for JavaScript (ASCII only), then percent-encoded, so that
// neither a backslash nor a "%22" can end the string. A new string, NULL for NULL.
char *escape_script_url_argument(const char *text);

// Appends the internal DTD subset of HTML and XML output, from " [" to "]": the entities of
// the control bytes and of the Atari glyphs, each commented with its Atari byte and code point,
// and "nbsp" as a plain space. The caller closes the declaration.
void append_entity_subset(StrBuf *out);

// The digits the compiler reads back as mask, shortest form: "" for 0. A new string, NULL when
// memory runs out.
char *dither_mask_text(uint16_t mask);
