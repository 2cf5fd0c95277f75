/*
 * Turns text into forms that markup, URLs, markup comments and script arguments can hold, building
 * each result in a std::string. escape_markup_append chooses between two encoders: append_url for
 * ESCAPE_URL, otherwise append_entities. The encoders for paths and script arguments keep rules of
 * their own but share url_keeps and append_percent, so which bytes a URL may hold bare is decided
 * in one place. CONTROL_NAMES serves both append_control, which writes the entity names into text,
 * and append_entity_subset, which declares them, so the two agree.
 */
#include "converters/escape_markup.h"

#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>

#include "foundation/strings.h"
#include "foundation/utf8.h"

namespace {

// Indexed by byte value, so byte 0x1B finds "esc". Slot 0 is empty because a zero byte ends the
// text and cannot reach append_control; append_entity_subset puts in "nul" itself.
const char *const CONTROL_NAMES[32] = {
    nullptr, "soh", "stx", "etx", "eot", "enq", "ack", "bel", "bs",  "ht", "lf",
    "vt",    "ff",  "cr",  "so",  "si",  "dle", "dc1", "dc2", "dc3", "dc4", "nak",
    "syn",   "etb", "can", "em",  "sub", "esc", "fs",  "gs",  "rs",  "us",
};

// The glyphs the Atari character set shows at its control positions, as HTML and XML output
// declare them. The code points keep the letter case in which they are published.
const struct {
    const char *name;
    const char *code_point;  // hexadecimal
    unsigned char atari;
} ATARI_GLYPHS[] = {
    {"uparrow", "21E7", 0x01},       {"downarrow", "21E9", 0x02},    {"rightarrow", "21E8", 0x03},
    {"leftarrow", "21E6", 0x04},     {"ballotbox", "2610", 0x05},    {"ballotboxcheck", "2611", 0x06},
    {"ballotboxx", "2612", 0x07},    {"checkmark", "2713", 0x08},    {"watch", "231A", 0x09},
    {"bell", "237E", 0x0a},          {"eightnote", "266a", 0x0b},    {"mountain", "26f0", 0x0e},
    {"umbrella", "26f1", 0x0f},      {"circledzero", "24ea", 0x10},  {"circledone", "2460", 0x11},
    {"circledtwo", "2461", 0x12},    {"circledthree", "2462", 0x13}, {"circledfour", "2463", 0x14},
    {"circledfive", "2464", 0x15},   {"circledsix", "2465", 0x16},   {"circledseven", "2466", 0x17},
    {"circledeight", "2467", 0x18},  {"circlednine", "2468", 0x19},  {"capitalschwa", "018f", 0x1a},
    {"fountain", "26f2", 0x1c},      {"flaginhole", "26f3", 0x1d},   {"ferry", "26f4", 0x1e},
    {"sailboat", "26f5", 0x1f},      {"increment", "2206", 0x7f},
};

// The compiler reads a dither mask digit by digit; digit i sets this bit.
const int DITHER_BITS[16] = {0, 15, 1, 2, 4, 6, 3, 5, 7, 8, 9, 10, 12, 14, 11, 13};

bool is_ascii_letter(unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// The slash is not among the kept bytes, so a caller that wants separators to stay must test for
// them first, as escape_url_path does.
bool url_keeps(unsigned char c)
{
    return is_ascii_letter(c) || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_' || c == '~';
}

// The buffer fits exactly: percent sign, two digits and the terminator. Taking an unsigned char
// matters, since a negative char would print more than two digits.
void append_percent(std::string &out, unsigned char c)
{
    char hex[4];
    snprintf(hex, sizeof hex, "%%%02X", c);
    out += hex;
}

// Both separators come out alike: a slash is not kept and gives %2F, and the backslash is written
// as %2F outright. Multi-byte characters are encoded byte by byte unless ESCAPE_KEEP8BIT copies
// them.
void append_url(std::string &out, const unsigned char *p, unsigned flags)
{
    for (; *p; ++p) {
        if (url_keeps(*p) || (*p >= 0x80 && (flags & ESCAPE_KEEP8BIT)))
            out += static_cast<char>(*p);
        else if (*p == '\\')
            out += "%2F";
        else
            append_percent(out, *p);
    }
}

// The character at p as a code point, and the byte after it; a byte that starts no valid
// character is one U+FFFD.
const unsigned char *next_code_point(const unsigned char *p, uint32_t *value)
{
    const char *following = utf8_get_char(reinterpret_cast<const char *>(p), value);
    // The second test catches a decoder that did not advance. Moving on by at least one byte is
    // what lets the callers' loops end.
    if (*value == UTF8_INVALID || following <= reinterpret_cast<const char *>(p)) {
        *value = 0xFFFD;
        return p + 1;
    }
    return reinterpret_cast<const unsigned char *>(following);
}

// Hebrew code points, 0x590 to 0x5FF, get a span that holds them left to right. Where an element
// cannot stand, as in an attribute value, ESCAPE_NORTL leaves the bare reference.
void append_reference(std::string &out, uint32_t code, unsigned flags)
{
    char reference[48];
    if (code >= 0x590 && code <= 0x5FF && !(flags & ESCAPE_NORTL))
        snprintf(reference, sizeof reference, "<span dir=\"ltr\">&#x%lx;</span>",
                 static_cast<unsigned long>(code));
    else
        snprintf(reference, sizeof reference, "&#x%lx;", static_cast<unsigned long>(code));
    out += reference;
}

// Byte 0x1B becomes the reference to U+241B with ESCAPE_CTRLREF and the entity named esc without
// it. Such an entity works only in a document that declares it, as append_entity_subset does.
void append_control(std::string &out, unsigned char c, unsigned flags)
{
    if (flags & ESCAPE_CTRLREF) {
        // The control pictures block has the glyph of every control byte at U+2400 + byte,
        // and of DEL at U+2421.
        append_reference(out, c == 0x7F ? 0x2421 : 0x2400 + c, ESCAPE_NORTL);
        return;
    }
    out += '&';
    out += CONTROL_NAMES[c];
    out += ';';
}

// Bytes that entity mode copies as they are whatever the flags (space and backslash depend on
// them): runs of these go out in one piece.
bool plain_byte(unsigned char c)
{
    return c > ' ' && c < 0x7F && c != '"' && c != '&' && c != '\'' && c != '<' && c != '>' && c != '\\';
}

// Copies runs of plain bytes in one piece and then deals with the single byte or character that
// stopped the run.
void append_entities(std::string &out, const unsigned char *p, unsigned flags)
{
    const bool plain_space = !(flags & (ESCAPE_NBSP | ESCAPE_IDENT));
    while (*p) {
        const unsigned char *run = p;
        while (plain_byte(*p) || (*p == ' ' && plain_space))
            ++p;
        if (p > run)
            out.append(reinterpret_cast<const char *>(run), static_cast<size_t>(p - run));
        if (!*p)
            break;
        const unsigned char c = *p;
        // DEL goes this way only with ESCAPE_CTRLREF, because it lies beyond the 32 entries of
        // CONTROL_NAMES.
        if (c < 32 || (c == 0x7F && (flags & ESCAPE_CTRLREF))) {
            append_control(out, c, flags);
        } else if (c == ' ') {
            out += (flags & ESCAPE_NBSP) ? "&nbsp;" : (flags & ESCAPE_IDENT) ? "_" : " ";
        } else if (c == '"') {
            // The browser decodes the entity before a script sees it, so the backslash ends up in
            // front of a real quote inside the script's string.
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
        } else if (c >= 0x80 && !(flags & ESCAPE_KEEP8BIT)) {
            // Decoding and encoding again replaces broken input: a lone 0xE9 before an "a" comes
            // out as U+FFFD, and the "a" is then read as usual.
            uint32_t value = 0;
            const unsigned char *following = next_code_point(p, &value);
            if (flags & ESCAPE_NUMREF) {
                append_reference(out, value, flags);
            } else {
                char bytes[8];
                const int n = utf8_encode_char(bytes, value);
                out.append(bytes, static_cast<size_t>(n > 0 ? n : 0));
            }
            // The whole character is consumed here, so the step at the end of the loop must be
            // skipped.
            p = following;
            continue;
        } else {
            // Left for this branch are DEL without ESCAPE_CTRLREF and, with ESCAPE_KEEP8BIT, the
            // bytes from 0x80 up.
            out += static_cast<char>(c);
        }
        ++p;
    }
}

void append_script_char(std::string &out, uint32_t code)
{
    char escaped[16];
    if (code >= 0x10000) {
        // JavaScript's four-digit escape holds 16 bits, so higher code points become a surrogate
        // pair: U+1F600 leaves v = 0xF600, which gives d83d and de00.
        const uint32_t v = code - 0x10000;
        snprintf(escaped, sizeof escaped, "\\u%04x\\u%04x", static_cast<unsigned>(0xD800 + (v >> 10)),
                 static_cast<unsigned>(0xDC00 + (v & 0x3FF)));
    } else if (code >= 0x80) {
        snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(code));
    } else if (code < 0x20 || code == 0x7F || code == '"' || code == '\'' || code == '\\' ||
               code == '<' || code == '>' || code == '&' || code == '%') {
        // Quotes and the backslash would end or bend the string; the rest are kept out so that
        // the argument can never read as markup or as a further percent-encoding.
        snprintf(escaped, sizeof escaped, "\\x%02x", static_cast<unsigned>(code));
    } else {
        escaped[0] = static_cast<char>(code);
        escaped[1] = '\0';
    }
    out += escaped;
}

}  // namespace

void escape_markup_append(std::string &out, const char *text, unsigned flags)
{
    const auto *p = reinterpret_cast<const unsigned char *>(text);
    // With ESCAPE_IDENT "3D view" becomes "_3D_view": the underscore in front comes from here, the
    // other from append_entities. Empty text stays empty.
    if ((flags & ESCAPE_IDENT) && *p && *p != '_' && !is_ascii_letter(*p))
        out += '_';
    if (flags & ESCAPE_URL)
        append_url(out, p, flags);
    else
        append_entities(out, p, flags);
}

char *escape_markup(const char *text, unsigned flags)
{
    if (!text)
        return nullptr;
    try {
        std::string out;
        escape_markup_append(out, text, flags);
        return string_dup(out.c_str());
    } catch (const std::bad_alloc &) {
        return nullptr;
    }
}

char *escape_comment_text(const char *text)
{
    if (!text)
        return nullptr;
    try {
        std::string out;
        for (const char *p = text; *p; ++p) {
            // Looks at the output, not the input, so in "---" only the middle hyphen is replaced:
            // the third follows a semicolon and may stand. Ampersands are left alone, so text that
            // is already escaped can be passed in.
            if (*p == '-' && !out.empty() && out.back() == '-')
                out += "&#45;";
            else
                out += *p;
        }
        return string_dup(out.c_str());
    } catch (const std::bad_alloc &) {
        return nullptr;
    }
}

char *escape_url_path(const char *text)
{
    if (!text)
        return nullptr;
    try {
        std::string out;
        const auto *p = reinterpret_cast<const unsigned char *>(text);
        // "\pics\a b.gif" becomes "pics/a%20b.gif": the first separator goes, the inner one turns
        // into a slash.
        while (*p == '/' || *p == '\\')
            ++p;
        for (; *p; ++p) {
            if (*p == '/' || *p == '\\')
                out += '/';
            else if (url_keeps(*p))
                out += static_cast<char>(*p);
            else
                append_percent(out, *p);
        }
        return string_dup(out.c_str());
    } catch (const std::bad_alloc &) {
        return nullptr;
    }
}

// Works in two passes whose order matters: a browser undoes the percent-encoding before it runs
// the script, so the script escapes must lie beneath it. A double quote becomes \x22 in the first
// pass and %5Cx22 in the second.
char *escape_script_url_argument(const char *text)
{
    if (!text)
        return nullptr;
    try {
        std::string script;
        const auto *p = reinterpret_cast<const unsigned char *>(text);
        while (*p) {
            uint32_t value = *p;
            p = *p >= 0x80 ? next_code_point(p, &value) : p + 1;
            append_script_char(script, value);
        }
        std::string out;
        for (const unsigned char c : script) {
            if (url_keeps(c))
                out += static_cast<char>(c);
            else
                append_percent(out, c);
        }
        return string_dup(out.c_str());
    } catch (const std::bad_alloc &) {
        return nullptr;
    }
}

namespace {

void append_entity_line(StrBuf *out, const char *name, const char *code_point, unsigned char atari)
{
    char line[128];
    const unsigned long value = strtoul(code_point, nullptr, 16);
    // The entity's value is decimal while the comment keeps the hexadecimal text of the table:
    // "237E" is written as 9086 in the entity and as U+237E behind it.
    int n = snprintf(line, sizeof line, "<!ENTITY %-3s \"&#%lu;\">", name, value);
    // The comments line up in one column.
    while (n > 0 && n < 37 && static_cast<size_t>(n) < sizeof line - 1)
        line[n++] = ' ';
    // The padding has overwritten the first terminator; this call writes a new one.
    if (n > 0)
        snprintf(line + n, sizeof line - static_cast<size_t>(n), "<!-- 0x%02x U+%s -->\n", atari, code_point);
    strbuf_append(out, line);
}

}  // namespace

void append_entity_subset(StrBuf *out)
{
    strbuf_append(out, " [\n");
    for (const auto &glyph : ATARI_GLYPHS)
        append_entity_line(out, glyph.name, glyph.code_point, glyph.atari);
    // The control pictures block has the glyph of every control byte at U+2400 + byte.
    for (unsigned c = 0; c < 32; ++c) {
        char code_point[8];
        snprintf(code_point, sizeof code_point, "%04x", 0x2400 + c);
        // Some bytes are declared twice under different names, such as 0x0a as "bell" for the
        // Atari glyph and as "lf" for the control picture.
        append_entity_line(out, c == 0 ? "nul" : CONTROL_NAMES[c], code_point, static_cast<unsigned char>(c));
    }
    append_entity_line(out, "del", "2421", 0x7f);
    strbuf_append(out, "<!ENTITY nbsp \"&#32;\">\n");
    strbuf_append(out, "]");
}

// Stops as soon as no set bit is left, which drops trailing zeros: for mask 0x0002 the digits for
// bits 0 and 15 are "0", the one for bit 1 is "1", and the text is "001".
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
