#include "foundation/utf8.h"

#include <array>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>

#include <glib.h>

#include "foundation/strings.h"

namespace {

bool is_continuation(unsigned char byte) { return byte >= 0x80 && byte <= 0xBF; }

bool is_noncharacter(uint32_t value)
{
    return (value >= 0xFDD0 && value <= 0xFDEF) || (value & 0xFFFE) == 0xFFFE;
}

// Decodes one character from at most `available` bytes and returns how many it takes (at least
// one). Continuation bytes are checked one by one before the next is read, so a NUL ends every
// sequence and a NUL-terminated text is never read past its end even with an unbounded count.
size_t decode_one(const unsigned char *s, size_t available, uint32_t *value)
{
    unsigned char lead = s[0];
    size_t length;
    uint32_t result;
    uint32_t minimum;
    if (lead < 0x80) {
        *value = lead;
        return 1;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        result = lead & 0x1F;
        minimum = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        result = lead & 0x0F;
        minimum = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF7) {
        length = 4;
        result = lead & 0x07;
        minimum = 0x10000;
    } else {
        *value = UTF8_INVALID;
        return 1;
    }
    if (available < length) {
        *value = UTF8_INVALID;
        return 1;
    }
    for (size_t i = 1; i < length; ++i) {
        if (!is_continuation(s[i])) {
            *value = UTF8_INVALID;
            return 1;
        }
        result = (result << 6) | (s[i] & 0x3F);
    }
    bool valid = result >= minimum && result <= 0x10FFFF &&
                 !(result >= 0xD800 && result <= 0xDFFF) && !is_noncharacter(result);
    if (!valid) {
        *value = UTF8_INVALID;
        return 1;
    }
    *value = result;
    return length;
}

constexpr size_t UNBOUNDED = static_cast<size_t>(-1);

const unsigned char *bytes(const char *s) { return reinterpret_cast<const unsigned char *>(s); }

uint32_t lower(uint32_t value) { return static_cast<uint32_t>(g_unichar_tolower(value)); }

// The tail of casecmp: whichever string still has bytes decides, the shorter one sorting first.
int end_difference(const char *a, const char *b)
{
    return static_cast<int>(static_cast<unsigned char>(*a)) -
           static_cast<int>(static_cast<unsigned char>(*b));
}

size_t effective_length(const char *s, ptrdiff_t n)
{
    return n < 0 ? strlen(s) : static_cast<size_t>(n);
}

// Case exists in the first two planes only; every code point beyond folds to itself.
constexpr uint32_t FOLD_LIMIT = 0x20000;
constexpr uint32_t FOLD_PAGES = FOLD_LIMIT >> 8;

// The simple foldings of the characters whose full folding is several code points (status S
// beside F): there the full folding says nothing about the one-to-one mapping.
uint32_t simple_only(uint32_t value)
{
    // 1F88..1F8F, 1F98..1F9F and 1FA8..1FAF: Greek capitals with prosgegrammeni fold to the
    // small letters eight below.
    if (value >= 0x1F88 && value <= 0x1FAF && (value & 0x8))
        return value - 8;
    switch (value) {
    case 0x1E9E: return 0x00DF;
    case 0x1FBC: return 0x1FB3;
    case 0x1FCC: return 0x1FC3;
    case 0x1FFC: return 0x1FF3;
    default: return value;
    }
}

// Where GLib's case data falls short of the folding: case pairs among characters that are no
// letters (Roman numerals, circled letters, the combining ypogegrammeni), which its mappings
// leave out, and Cherokee, which folds to its capitals against the lower-case direction.
bool special_fold(uint32_t value, uint32_t *folded)
{
    if (value == 0x0345)
        *folded = 0x03B9;
    else if (value >= 0x2160 && value <= 0x216F)
        *folded = value + 0x10;
    else if (value >= 0x24B6 && value <= 0x24CF)
        *folded = value + 0x1A;
    else if (value >= 0x13A0 && value <= 0x13F5)
        *folded = value;
    else if (value >= 0x13F8 && value <= 0x13FD)
        *folded = value - 8;
    else if (value >= 0xAB70 && value <= 0xABBF)
        *folded = value - 0xAB70 + 0x13A0;
    else
        return false;
    return true;
}

// GLib knows the full folding only; it is one code point exactly where the simple folding is
// the same mapping (status C), and several where the character also has an S mapping or none.
uint32_t compute_fold(uint32_t value)
{
    char encoded[8];
    int length = utf8_encode_char(encoded, value);
    gchar *folded = g_utf8_casefold(encoded, length);
    if (!folded)
        return value;
    uint32_t first;
    const char *rest = utf8_get_char(folded, &first);
    uint32_t result = *rest ? simple_only(value) : first;
    g_free(folded);
    return result;
}

// The foldings of one page of 256 code points; NULL when each of them folds to itself.
std::unique_ptr<uint32_t[]> build_fold_page(uint32_t page_number)
{
    std::unique_ptr<uint32_t[]> page;
    const uint32_t first = page_number << 8;
    for (uint32_t value = first; value < first + 256; ++value) {
        // Only a character with a case mapping, or one of the S rows, can fold; asking GLib's
        // full folding of every code point would cost a thousand times more.
        gunichar c = value;
        uint32_t folded = value;
        if (!special_fold(value, &folded)) {
            if (g_unichar_tolower(c) == c && g_unichar_toupper(c) == c && g_unichar_totitle(c) == c &&
                simple_only(value) == value)
                continue;
            folded = compute_fold(value);
        }
        if (folded == value)
            continue;
        if (!page) {
            page = std::make_unique<uint32_t[]>(256);
            for (uint32_t i = 0; i < 256; ++i)
                page[i] = first | i;
        }
        page[value & 0xFF] = folded;
    }
    return page;
}

// Each page is built the first time a code point of it is folded: a text touches few of them.
struct FoldTable {
    std::array<std::once_flag, FOLD_PAGES> built;
    std::array<std::unique_ptr<uint32_t[]>, FOLD_PAGES> pages;
};

const uint32_t *fold_page(uint32_t page_number)
{
    static FoldTable table;
    std::call_once(table.built[page_number], [page_number] { table.pages[page_number] = build_fold_page(page_number); });
    return table.pages[page_number].get();
}

}  // namespace

uint32_t utf8_fold_char(uint32_t code_point)
{
    if (code_point < 0x80)
        return code_point >= 'A' && code_point <= 'Z' ? code_point + 32 : code_point;
    if (code_point >= FOLD_LIMIT)
        return code_point;
    const uint32_t *page = fold_page(code_point >> 8);
    return page ? page[code_point & 0xFF] : code_point;
}

const char *utf8_get_char(const char *s, uint32_t *code_point)
{
    return utf8_get_char_bounded(s, UNBOUNDED, code_point);
}

const char *utf8_get_char_bounded(const char *s, size_t available, uint32_t *code_point)
{
    uint32_t value;
    size_t length = decode_one(bytes(s), available, &value);
    if (code_point)
        *code_point = value;
    return s + length;
}

const char *utf8_next_char(const char *s) { return utf8_get_char(s, nullptr); }

uint32_t utf8_get_char_value(const char *s)
{
    uint32_t value;
    decode_one(bytes(s), UNBOUNDED, &value);
    return value;
}

int utf8_encode_char(char *buffer, uint32_t code_point)
{
    // Beyond 31 bits the scheme has no lead byte; such a value is no character at all.
    if (code_point > 0x7FFFFFFF)
        code_point = UTF8_INVALID;
    unsigned char *out = reinterpret_cast<unsigned char *>(buffer);
    int length;
    unsigned char lead;
    if (code_point < 0x80) {
        out[0] = static_cast<unsigned char>(code_point);
        out[1] = 0;
        return 1;
    } else if (code_point < 0x800) {
        length = 2;
        lead = 0xC0;
    } else if (code_point < 0x10000) {
        length = 3;
        lead = 0xE0;
    } else if (code_point < 0x200000) {
        length = 4;
        lead = 0xF0;
    } else if (code_point < 0x4000000) {
        length = 5;
        lead = 0xF8;
    } else {
        length = 6;
        lead = 0xFC;
    }
    uint32_t rest = code_point;
    for (int i = length - 1; i > 0; --i) {
        out[i] = static_cast<unsigned char>(0x80 | (rest & 0x3F));
        rest >>= 6;
    }
    out[0] = static_cast<unsigned char>(lead | rest);
    out[length] = 0;
    return length;
}

size_t utf8_strlen(const char *s, ptrdiff_t n)
{
    if (!s)
        return 0;
    size_t limit = n < 0 ? UNBOUNDED : static_cast<size_t>(n);
    const unsigned char *p = bytes(s);
    size_t used = 0;
    size_t count = 0;
    // A sequence cut off by the limit is counted byte by byte, as invalid bytes, so that
    // nothing past the first n bytes is read.
    while (used < limit && p[used] != 0) {
        uint32_t ignored;
        used += decode_one(p + used, limit - used, &ignored);
        ++count;
    }
    return count;
}

int utf8_casecmp(const char *a, const char *b)
{
    while (*a && *b) {
        uint32_t ca, cb;
        a = utf8_get_char(a, &ca);
        b = utf8_get_char(b, &cb);
        uint32_t la = lower(ca), lb = lower(cb);
        if (la != lb)
            return la < lb ? -1 : 1;
    }
    return end_difference(a, b);
}

int utf8_ncasecmp(const char *a, const char *b, size_t n)
{
    const char *b_start = b;
    while (static_cast<size_t>(b - b_start) < n) {
        if (!*a || !*b)
            return end_difference(a, b);
        uint32_t ca, cb;
        a = utf8_get_char(a, &ca);
        b = utf8_get_char(b, &cb);
        uint32_t la = lower(ca), lb = lower(cb);
        if (la != lb)
            return la < lb ? -1 : 1;
    }
    return 0;
}

const char *utf8_casestr(const char *haystack, const char *needle)
{
    if (!*needle)
        return haystack;
    for (const char *start = haystack; *start; start = utf8_next_char(start)) {
        const char *h = start;
        const char *p = needle;
        // Invariant: every needle character before p matched the haystack character before h.
        while (*p) {
            if (lower(utf8_get_char_value(h)) != lower(utf8_get_char_value(p)))
                break;
            h = utf8_next_char(h);
            p = utf8_next_char(p);
        }
        if (!*p)
            return start;
    }
    return nullptr;
}

char16_t *utf8_to_utf16(const char *s, ptrdiff_t n, size_t *count)
{
    if (count)
        *count = 0;
    if (!s)
        return nullptr;
    size_t length = effective_length(s, n);
    // No byte yields more than one unit: only four-byte sequences make a pair.
    if (length >= SIZE_MAX / sizeof(char16_t))
        return nullptr;
    char16_t *wide = static_cast<char16_t *>(malloc((length + 1) * sizeof(char16_t)));
    if (!wide)
        return nullptr;
    const unsigned char *p = bytes(s);
    size_t used = 0;
    size_t units = 0;
    while (used < length) {
        uint32_t value;
        used += decode_one(p + used, length - used, &value);
        if (value >= 0x10000) {
            value -= 0x10000;
            wide[units++] = static_cast<char16_t>(0xD800 | (value >> 10));
            wide[units++] = static_cast<char16_t>(0xDC00 | (value & 0x3FF));
        } else {
            wide[units++] = static_cast<char16_t>(value);
        }
    }
    wide[units] = 0;
    if (count)
        *count = units;
    return wide;
}

char *utf16_to_utf8(const char16_t *wide, ptrdiff_t n)
{
    if (!wide)
        return nullptr;
    size_t length;
    if (n < 0) {
        length = 0;
        while (wide[length])
            ++length;
    } else {
        length = static_cast<size_t>(n);
    }
    // At most three bytes per unit: a pair takes four bytes for two units.
    if (length >= (SIZE_MAX - 1) / 3)
        return nullptr;
    char *text = static_cast<char *>(malloc(length * 3 + 1));
    if (!text)
        return nullptr;
    size_t out = 0;
    for (size_t i = 0; i < length; ++i) {
        uint32_t value = wide[i];
        if (value >= 0xD800 && value <= 0xDBFF && i + 1 < length && wide[i + 1] >= 0xDC00 &&
            wide[i + 1] <= 0xDFFF) {
            value = 0x10000 + ((value - 0xD800) << 10) + (wide[i + 1] - 0xDC00u);
            ++i;
        }
        char encoded[7];
        int size = utf8_encode_char(encoded, value);
        memcpy(text + out, encoded, static_cast<size_t>(size));
        out += static_cast<size_t>(size);
    }
    text[out] = 0;
    return text;
}

char *wide_to_utf8(const char16_t *wide) { return utf16_to_utf8(wide, -1); }

char **build_utf8_argv(int argc, char **argv)
{
    size_t total = (argc > 0 && argv) ? static_cast<size_t>(argc) : 0;
    char **vector = static_cast<char **>(calloc(total + 1, sizeof(char *)));
    if (!vector)
        return nullptr;
    for (size_t i = 0; i < total && argv[i]; ++i) {
        vector[i] = strdup(argv[i]);
        if (!vector[i]) {
            strv_free(vector);
            return nullptr;
        }
    }
    return vector;
}
