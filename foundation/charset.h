// Character-set ids, names and aliases, and conversion between 8-bit sets and UTF-8.
#pragma once

// Keeps no state, but charset_name answers an unknown id in a static buffer and names are
// translated through the process-wide catalogs: not for the compiler's worker threads.

#include <cstddef>

enum CharsetId : int {
    CHARSET_UNKNOWN = 0,
    CHARSET_UTF8 = 1,
    CHARSET_ATARIST = 2,
    CHARSET_CP850 = 3,
    CHARSET_MACROMAN = 4,
    CHARSET_CP1252 = 5,
    CHARSET_CP1250 = 6,
    CHARSET_LATIN1 = 7,
    CHARSET_BINARY = 8,
    CHARSET_RAWTEXT = 9,
};

const char *charset_name(int id);
// The name a document declares its encoding by (XML declarations, meta charset): a registered
// name where the set has one, a private "x-" name for the Atari set.
const char *charset_declared_name(int id);
int charset_from_name(const char *name);
int charset_for_os(int os);
int host_charset(void);

// New strings; n < 0 means up to the NUL. The lossy flag is only ever set, never cleared.
char *charset_to_utf8(int id, const char *bytes, ptrdiff_t n);
char *utf8_to_charset(int id, const char *text, ptrdiff_t n, int *lossy);
// Writes one character and a NUL to destination: up to 5 bytes when the target is UTF-8.
const char *utf8_char_to_charset(int id, const char *source, char *destination, int *lossy);
char *charset_convert(int from, int to, const char *text, ptrdiff_t n, int *lossy);
// Compares ignoring case as utf8_casecmp does, the texts taken in the given character set.
int charset_strcasecmp(int charset_id, const char *a, const char *b);
