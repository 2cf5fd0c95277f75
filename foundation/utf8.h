// UTF-8 decoding under one validation rule, UTF-16 conversion and case-insensitive matching.
#pragma once

// Keeps no state but the folding table, whose pages are built on first use, each once under
// std::call_once; safe on the compiler's worker threads.

#include <cstddef>
#include <cstdint>

// Value of an invalid sequence; decoding it consumes exactly one byte.
constexpr uint32_t UTF8_INVALID = 0xFFFF;

const char *utf8_get_char(const char *s, uint32_t *code_point);
// The same for a text that is not NUL-terminated: nothing at or beyond s + available is read
// (available is at least 1), and a sequence cut off there is invalid.
const char *utf8_get_char_bounded(const char *s, size_t available, uint32_t *code_point);
const char *utf8_next_char(const char *s);
uint32_t utf8_get_char_value(const char *s);
int utf8_encode_char(char *buffer, uint32_t code_point);  // buffer holds at least 7 bytes
size_t utf8_strlen(const char *s, ptrdiff_t n);
int utf8_casecmp(const char *a, const char *b);
int utf8_ncasecmp(const char *a, const char *b, size_t n);
const char *utf8_casestr(const char *haystack, const char *needle);
// Unicode simple case folding (the one-to-one mappings of CaseFolding.txt, statuses C and S,
// without the Turkic ones): two code points match ignoring case when their foldings are equal.
// Every other value, UTF8_INVALID and values beyond U+10FFFF included, folds to itself.
uint32_t utf8_fold_char(uint32_t code_point);

// UTF-16 strings are NUL-terminated arrays of char16_t; results belong to the caller (free()).
char16_t *utf8_to_utf16(const char *s, ptrdiff_t n, size_t *count);
char *utf16_to_utf8(const char16_t *wide, ptrdiff_t n);
char *wide_to_utf8(const char16_t *wide);

// The program's argument vector as NULL-terminated owned UTF-8 strings (strv_free).
char **build_utf8_argv(int argc, char **argv);
