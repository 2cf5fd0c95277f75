// Printers that write UTF-8 texts to a terminal as they are and convert them for redirected streams.
#pragma once

// Keeps no state of its own (the platform keeps the answers for the standard streams); called
// from the main thread, never from the compiler's worker threads.

#include <cstdarg>
#include <cstdio>

#include "foundation/strings.h"

int charset_vfprintf(FILE *stream, int charset_id, const char *format, va_list args)
    __attribute__((format(printf, 3, 0)));
int charset_fprintf(FILE *stream, int charset_id, const char *format, ...)
    __attribute__((format(printf, 3, 4)));
int charset_printf(int charset_id, const char *format, ...) __attribute__((format(printf, 2, 3)));
int host_vfprintf(FILE *stream, const char *format, va_list args)
    __attribute__((format(printf, 2, 0)));
int host_fprintf(FILE *stream, const char *format, ...) __attribute__((format(printf, 2, 3)));
int host_printf(const char *format, ...) __attribute__((format(printf, 1, 2)));
int strbuf_printf_charset(StrBuf *buffer, int charset_id, const char *format, ...)
    __attribute__((format(printf, 3, 4)));
