/*
 * Formats UTF-8 text and writes it in the character set its destination needs. The stream printers
 * all end in charset_vfprintf, which takes one of three routes: a terminal gets the text
 * unconverted, a UTF-8 stream goes straight to vfprintf, and any other stream gets a converted
 * copy. The host_ printers do the same with the character set that host_charset names.
 * strbuf_printf_charset formats and converts alike, but appends to a buffer and returns 0 or -1
 * instead of a length.
 */
#include "foundation/console.h"

#include <cstdlib>

#include "foundation/charset.h"
#include "foundation/utf8.h"
#include "platform/console.h"

int charset_vfprintf(FILE *stream, int charset_id, const char *format, va_list args)
{
    if (!stream)
        return -1;
    if (platform_stream_is_terminal(stream)) {
        // A terminal shows UTF-8 itself, so the chosen character set does not apply to it.
        char *text = string_vprintf(format, args);
        if (!text)
            return -1;
        int result = -1;
        // The result is measured with utf8_strlen because fputs promises no more than a
        // non-negative value on success.
        if (fputs(text, stream) >= 0)
            result = static_cast<int>(utf8_strlen(text, -1));
        free(text);
        return result;
    }
    // An argument list can be walked only once, so each route hands args to exactly one formatter.
    if (charset_id == CHARSET_UTF8)
        return vfprintf(stream, format, args);
    char *text = string_vprintf(format, args);
    if (!text)
        return -1;
    char *converted = utf8_to_charset(charset_id, text, -1, nullptr);
    free(text);
    if (!converted)
        return -1;
    int result = fputs(converted, stream);
    free(converted);
    // On this route a success is whatever non-negative value fputs gave: callers can test its
    // sign, but not read it as a length.
    return result < 0 ? -1 : result;
}

int charset_fprintf(FILE *stream, int charset_id, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    int result = charset_vfprintf(stream, charset_id, format, args);
    va_end(args);
    return result;
}

int charset_printf(int charset_id, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    int result = charset_vfprintf(stdout, charset_id, format, args);
    va_end(args);
    return result;
}

int host_vfprintf(FILE *stream, const char *format, va_list args)
{
    return charset_vfprintf(stream, host_charset(), format, args);
}

int host_fprintf(FILE *stream, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    int result = host_vfprintf(stream, format, args);
    va_end(args);
    return result;
}

int host_printf(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    int result = host_vfprintf(stdout, format, args);
    va_end(args);
    return result;
}

int strbuf_printf_charset(StrBuf *buffer, int charset_id, const char *format, ...)
{
    if (!buffer)
        return -1;
    va_list args;
    va_start(args, format);
    char *text = string_vprintf(format, args);
    va_end(args);
    if (!text)
        return -1;
    if (charset_id != CHARSET_UTF8) {
        int lossy = 0;
        char *converted = utf8_to_charset(charset_id, text, -1, &lossy);
        free(text);
        if (!converted)
            return -1;
        text = converted;
    }
    strbuf_append(buffer, text);
    free(text);
    return 0;
}
