/*
 * Turns UTF-8 text into markup or a percent-encoded value and returns it as a new string.
 * html_markup does the main work: it escapes first and converts to the output set afterwards,
 * while html_attribute and html_source_text only choose its flags or feed it line by line.
 * html_percent stands apart and works on bytes alone.
 */
#include "converters/html_text.h"

#include <cstdio>

#include "converters/conv_text.h"
#include "converters/escape_markup.h"
#include "foundation/charset.h"
#include "foundation/utf8.h"

std::string html_markup(int charset, const std::string &utf8, unsigned flags)
{
    flags |= ESCAPE_CTRLREF;
    if (charset == CHARSET_UTF8) {
        std::string out;
        out.reserve(utf8.size() + utf8.size() / 8);
        // ASCII output fits any page, so no character set step is needed on this path.
        escape_markup_append(out, utf8.c_str(), flags | ESCAPE_NUMREF);
        return out;
    }
    // Escaped in UTF-8 first (markup characters are ASCII in every set), then character by
    // character into the set, with a reference for each character it lacks.
    const std::string escaped = conv_take_text(escape_markup(utf8.c_str(), flags & ~ESCAPE_NUMREF));
    std::string out;
    out.reserve(escaped.size());
    const char *p = escaped.c_str();
    while (*p) {
        // ASCII is copied untouched, including the references just written; escaping again would
        // turn &lt; into &amp;lt;.
        if (static_cast<unsigned char>(*p) < 0x80) {
            out += *p++;
            continue;
        }
        char bytes[8];
        int lossy = 0;
        const char *next = utf8_char_to_charset(charset, p, bytes, &lossy);
        // Steps at least one byte, so that a malformed sequence cannot stall the loop.
        if (!next || next <= p)
            next = p + 1;
        // A set may put a character on a control byte (the Atari glyphs): markup takes none.
        const auto first = static_cast<unsigned char>(bytes[0]);
        if (lossy || first < 0x20 || first == 0x7F) {
            uint32_t code = 0;
            utf8_get_char(p, &code);
            char reference[16];
            // The code point goes out in hexadecimal: U+20AC becomes &#x20ac;.
            snprintf(reference, sizeof reference, "&#x%lx;", static_cast<unsigned long>(code));
            out += reference;
        } else {
            out += bytes;
        }
        p = next;
    }
    return out;
}

std::string html_attribute(int charset, const std::string &utf8)
{
    return html_markup(charset, utf8, ESCAPE_NORTL);
}

std::string html_percent(const std::string &utf8)
{
    static const char HEX[] = "0123456789ABCDEF";
    std::string out;
    // The bytes are read unsigned, so that the shift below yields an index from 0 to 15. A space
    // becomes %20, and é, two bytes in UTF-8, becomes %C3%A9.
    for (const unsigned char c : utf8) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
            c == '.' || c == '_' || c == '~') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += HEX[c >> 4];
            out += HEX[c & 15];
        }
    }
    return out;
}

std::string html_source_text(int charset, const std::string &utf8)
{
    std::string out;
    for (size_t from = 0; from < utf8.size();) {
        size_t eol = utf8.find('\n', from);
        if (eol == std::string::npos)
            eol = utf8.size();
        out += html_markup(charset, utf8.substr(from, eol - from), 0);
        if (eol < utf8.size())
            out += '\n';
        // Steps over the line end. For "a\n" this reaches the size and the loop stops, so no empty
        // line is added; without a final line end none is made up.
        from = eol + 1;
    }
    return out;
}
