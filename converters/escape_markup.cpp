#include "converters/escape_markup.h"

#include <cstdio>
#include <new>
#include <string>

#include "foundation/strings.h"
#include "foundation/utf8.h"

namespace {

const char *const CONTROL_NAMES[32] = {
    nullptr, "soh", "stx", "etx", "eot", "enq", "ack", "bel", "bs",  "ht", "lf",
    "vt",    "ff",  "cr",  "so",  "si",  "dle", "dc1", "dc2", "dc3", "dc4", "nak",
    "syn",   "etb", "can", "em",  "sub", "esc", "fs",  "gs",  "rs",  "us",
};

// The compiler reads a dither mask digit by digit; digit i sets this bit.
const int DITHER_BITS[16] = {0, 15, 1, 2, 4, 6, 3, 5, 7, 8, 9, 10, 12, 14, 11, 13};

bool is_ascii_letter(unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

bool url_keeps(unsigned char c)
{
    return is_ascii_letter(c) || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_' || c == '~';
}

void append_url(std::string &out, const unsigned char *p, unsigned flags)
{
    char hex[4];
    for (; *p; ++p) {
        if (url_keeps(*p) || (*p >= 0x80 && (flags & ESCAPE_KEEP8BIT))) {
            out += static_cast<char>(*p);
        } else if (*p == '\\') {
            out += "%2F";
        } else {
            snprintf(hex, sizeof hex, "%%%02X", *p);
            out += hex;
        }
    }
}

void append_entities(std::string &out, const unsigned char *p, unsigned flags)
{
    char reference[48];
    while (*p) {
        const unsigned char c = *p;
        if (c < 32) {
            out += '&';
            out += CONTROL_NAMES[c];
            out += ';';
        } else if (c == ' ') {
            out += (flags & ESCAPE_NBSP) ? "&nbsp;" : (flags & ESCAPE_IDENT) ? "_" : " ";
        } else if (c == '"') {
            out += (flags & ESCAPE_JSQUOTE) ? "\\&quot;" : "&quot;";
        } else if (c == '&') {
            out += "&amp;";
        } else if (c == '\'') {
            out += "&apos;";
        } else if (c == '<') {
            out += "&lt;";
        } else if (c == '>') {
            out += "&gt;";
        } else if (c == '\\') {
            out += (flags & ESCAPE_SLASH) ? '/' : '\\';
        } else if (c >= 0x80 && !(flags & ESCAPE_KEEP8BIT) && (flags & ESCAPE_NUMREF)) {
            uint32_t value = UTF8_INVALID;
            const char *following = utf8_get_char(reinterpret_cast<const char *>(p), &value);
            if (following <= reinterpret_cast<const char *>(p))
                following = reinterpret_cast<const char *>(p + 1);
            const unsigned long code = value;
            if (code >= 0x590 && code <= 0x5FF && !(flags & ESCAPE_NORTL))
                snprintf(reference, sizeof reference, "<span dir=\"ltr\">&#x%lx;</span>", code);
            else
                snprintf(reference, sizeof reference, "&#x%lx;", code);
            out += reference;
            p = reinterpret_cast<const unsigned char *>(following);
            continue;
        } else {
            out += static_cast<char>(c);
        }
        ++p;
    }
}

}  // namespace

char *escape_markup(const char *text, unsigned flags)
{
    if (!text)
        return nullptr;
    try {
        std::string out;
        const auto *p = reinterpret_cast<const unsigned char *>(text);
        if ((flags & ESCAPE_IDENT) && *p && *p != '_' && !is_ascii_letter(*p))
            out += '_';
        if (flags & ESCAPE_URL)
            append_url(out, p, flags);
        else
            append_entities(out, p, flags);
        return string_dup(out.c_str());
    } catch (const std::bad_alloc &) {
        return nullptr;
    }
}

char *dither_mask_text(uint16_t mask)
{
    char digits[17];
    size_t n = 0;
    unsigned left = mask;
    // Invariant: left holds the mask bits no digit written so far stands for.
    for (int i = 0; i < 16 && left; ++i) {
        const unsigned bit = 1u << DITHER_BITS[i];
        digits[n++] = (mask & bit) ? '1' : '0';
        left &= ~bit;
    }
    digits[n] = '\0';
    return string_dup(digits);
}
