// Character-set ids, names and aliases, and conversion between 8-bit sets and UTF-8.
#include "foundation/charset.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "foundation/catalog.h"
#include "foundation/charset_tables.h"
#include "foundation/paths.h"
#include "foundation/strings.h"
#include "foundation/utf8.h"

namespace {

// Read in both directions: charset_name goes from id to the first matching spelling,
// charset_from_name from any spelling to its id. A row with CHARSET_UNKNOWN records a name that is
// known but has no conversion of its own.
struct CharsetName {
    const char *name;
    int id;
};

// Searched from the top, so the order matters: the first row of an id is its canonical name,
// and a name listed twice belongs to its first row.
const CharsetName charset_names[] = {
    {"UTF-8", CHARSET_UTF8}, {"utf8", CHARSET_UTF8},
    {"atarist", CHARSET_ATARIST}, {"tos", CHARSET_ATARIST}, {"atari", CHARSET_ATARIST},
    {"850", CHARSET_CP850}, {"cp850", CHARSET_CP850}, {"ibm850", CHARSET_CP850},
    {"cspc850multilingual", CHARSET_CP850}, {"os2", CHARSET_CP850},
    {"macroman", CHARSET_MACROMAN}, {"mac", CHARSET_MACROMAN}, {"macintosh", CHARSET_MACROMAN},
    {"csmacintosh", CHARSET_MACROMAN},
    {"CP1252", CHARSET_CP1252}, {"ms-ansi", CHARSET_CP1252}, {"windows-1252", CHARSET_CP1252},
    {"WIN", CHARSET_CP1252}, {"iso", CHARSET_CP1252},
    {"CP1250", CHARSET_CP1250}, {"ms-ee", CHARSET_CP1250}, {"windows-1250", CHARSET_CP1250},
    {"iso-8859-1", CHARSET_LATIN1}, {"iso-ir-100", CHARSET_LATIN1}, {"iso8859-1", CHARSET_LATIN1},
    {"iso_8859-1", CHARSET_LATIN1}, {"latin1", CHARSET_LATIN1}, {"l1", CHARSET_LATIN1},
    {"csisolatin1", CHARSET_LATIN1},
    {"CP1251", CHARSET_UNKNOWN}, {"ms-cyrl", CHARSET_UNKNOWN}, {"windows-1251", CHARSET_UNKNOWN},
    {"russian", CHARSET_UNKNOWN}, {"CP1253", CHARSET_UNKNOWN}, {"greek", CHARSET_UNKNOWN},
    {"ms-greek", CHARSET_UNKNOWN}, {"windows-1253", CHARSET_UNKNOWN}, {"CP1254", CHARSET_UNKNOWN},
    {"ms-turk", CHARSET_UNKNOWN}, {"turkish", CHARSET_UNKNOWN}, {"windows-1254", CHARSET_UNKNOWN},
    {"CP1255", CHARSET_UNKNOWN}, {"hebrew", CHARSET_UNKNOWN}, {"ms-hebr", CHARSET_UNKNOWN},
    {"windows-1255", CHARSET_UNKNOWN}, {"CP1256", CHARSET_UNKNOWN}, {"arabic", CHARSET_UNKNOWN},
    {"ms-arab", CHARSET_UNKNOWN}, {"windows-1256", CHARSET_UNKNOWN}, {"CP1257", CHARSET_UNKNOWN},
    {"baltic", CHARSET_UNKNOWN}, {"winbaltrim", CHARSET_UNKNOWN}, {"windows-1257", CHARSET_UNKNOWN},
    {"CP1258", CHARSET_UNKNOWN}, {"windows-1258", CHARSET_UNKNOWN}, {"iso-8859-2", CHARSET_UNKNOWN},
    {"iso-ir-101", CHARSET_UNKNOWN}, {"iso8859-2", CHARSET_UNKNOWN},
    {"iso_8859-2", CHARSET_UNKNOWN}, {"latin2", CHARSET_UNKNOWN}, {"l2", CHARSET_UNKNOWN},
    {"csisolatin2", CHARSET_UNKNOWN}, {"iso-8859-3", CHARSET_UNKNOWN},
    {"iso-ir-109", CHARSET_UNKNOWN}, {"iso8859-3", CHARSET_UNKNOWN},
    {"iso_8859-3", CHARSET_UNKNOWN}, {"latin3", CHARSET_UNKNOWN}, {"l3", CHARSET_UNKNOWN},
    {"csisolatin3", CHARSET_UNKNOWN}, {"iso-8859-4", CHARSET_UNKNOWN},
    {"iso-ir-110", CHARSET_UNKNOWN}, {"iso8859-4", CHARSET_UNKNOWN},
    {"iso_8859-4", CHARSET_UNKNOWN}, {"latin4", CHARSET_UNKNOWN}, {"l4", CHARSET_UNKNOWN},
    {"csisolatin4", CHARSET_UNKNOWN}, {"iso-8859-5", CHARSET_UNKNOWN},
    {"iso-ir-144", CHARSET_UNKNOWN}, {"iso8859-5", CHARSET_UNKNOWN},
    {"iso_8859-5", CHARSET_UNKNOWN}, {"cyrillic", CHARSET_UNKNOWN},
    {"csisolatincyrillic", CHARSET_UNKNOWN}, {"iso-8859-6", CHARSET_UNKNOWN},
    {"iso-ir-127", CHARSET_UNKNOWN}, {"iso8859-6", CHARSET_UNKNOWN},
    {"iso_8859-6", CHARSET_UNKNOWN}, {"arabic", CHARSET_UNKNOWN},
    {"csisolatinarabic", CHARSET_UNKNOWN}, {"asmo-708", CHARSET_UNKNOWN},
    {"ecma-114", CHARSET_UNKNOWN}, {"iso-8859-7", CHARSET_UNKNOWN}, {"iso-ir-126", CHARSET_UNKNOWN},
    {"iso8859-7", CHARSET_UNKNOWN}, {"iso_8859-7", CHARSET_UNKNOWN}, {"greek", CHARSET_UNKNOWN},
    {"greek8", CHARSET_UNKNOWN}, {"csisolatingreek", CHARSET_UNKNOWN},
    {"ecma-118", CHARSET_UNKNOWN}, {"elot_928", CHARSET_UNKNOWN}, {"iso-8859-8", CHARSET_UNKNOWN},
    {"iso-ir-138", CHARSET_UNKNOWN}, {"iso8859-8", CHARSET_UNKNOWN},
    {"iso_8859-8", CHARSET_UNKNOWN}, {"hebrew", CHARSET_UNKNOWN},
    {"csisolatinhebrew", CHARSET_UNKNOWN}, {"iso-8859-9", CHARSET_UNKNOWN},
    {"iso-ir-148", CHARSET_UNKNOWN}, {"iso8859-9", CHARSET_UNKNOWN},
    {"iso_8859-9", CHARSET_UNKNOWN}, {"latin5", CHARSET_UNKNOWN}, {"l5", CHARSET_UNKNOWN},
    {"csisolatin5", CHARSET_UNKNOWN}, {"turkish", CHARSET_UNKNOWN},
    {"iso-8859-10", CHARSET_UNKNOWN}, {"iso-ir-157", CHARSET_UNKNOWN},
    {"iso8859-10", CHARSET_UNKNOWN}, {"iso_8859-10", CHARSET_UNKNOWN}, {"latin6", CHARSET_UNKNOWN},
    {"l6", CHARSET_UNKNOWN}, {"csisolatin6", CHARSET_UNKNOWN}, {"nordic", CHARSET_UNKNOWN},
    {"iso-8859-11", CHARSET_UNKNOWN}, {"iso8859-11", CHARSET_UNKNOWN},
    {"iso_8859-11", CHARSET_UNKNOWN}, {"thai", CHARSET_UNKNOWN}, {"iso-8859-13", CHARSET_UNKNOWN},
    {"iso-ir-179", CHARSET_UNKNOWN}, {"iso8859-13", CHARSET_UNKNOWN},
    {"iso_8859-13", CHARSET_UNKNOWN}, {"latin7", CHARSET_UNKNOWN}, {"l7", CHARSET_UNKNOWN},
    {"csisolatin7", CHARSET_UNKNOWN}, {"baltic", CHARSET_UNKNOWN}, {"iso-8859-14", CHARSET_UNKNOWN},
    {"iso-ir-199", CHARSET_UNKNOWN}, {"iso8859-14", CHARSET_UNKNOWN},
    {"iso_8859-14", CHARSET_UNKNOWN}, {"latin8", CHARSET_UNKNOWN}, {"l8", CHARSET_UNKNOWN},
    {"csisolatin8", CHARSET_UNKNOWN}, {"iso-celtic", CHARSET_UNKNOWN}, {"celtic", CHARSET_UNKNOWN},
    {"iso-8859-15", CHARSET_UNKNOWN}, {"iso-ir-203", CHARSET_UNKNOWN},
    {"iso8859-15", CHARSET_UNKNOWN}, {"iso_8859-15", CHARSET_UNKNOWN}, {"latin9", CHARSET_UNKNOWN},
    {"l9", CHARSET_UNKNOWN}, {"csisolatin9", CHARSET_UNKNOWN}, {"iso-8859-16", CHARSET_UNKNOWN},
    {"iso-ir-226", CHARSET_UNKNOWN}, {"iso8859-16", CHARSET_UNKNOWN},
    {"iso_8859-16", CHARSET_UNKNOWN}, {"latin10", CHARSET_UNKNOWN}, {"l10", CHARSET_UNKNOWN},
    {"csisolatin10", CHARSET_UNKNOWN}, {"mac_ce", CHARSET_UNKNOWN},
    {"maccentraleurope", CHARSET_UNKNOWN}, {"437", CHARSET_UNKNOWN}, {"cp437", CHARSET_UNKNOWN},
    {"ibm437", CHARSET_UNKNOWN}, {"cspc8codepage437", CHARSET_UNKNOWN}, {"dos", CHARSET_UNKNOWN},
    {"hp8", CHARSET_UNKNOWN}, {"hp-roman8", CHARSET_UNKNOWN}, {"r8", CHARSET_UNKNOWN},
    {"roman8", CHARSET_UNKNOWN}, {"cshproman8", CHARSET_UNKNOWN}, {"next", CHARSET_UNKNOWN},
    {"nextstep", CHARSET_UNKNOWN},
};
// Adding or dropping a row stops the build until this count is changed as well.
static_assert(std::size(charset_names) == 170, "every known name and alias has its row");

// Bytes of a set that is named but not supported still have to show as something.
const CharsetTable *to_unicode_table(int id)
{
    // CHARSET_UNKNOWN borrows the Atari table. CHARSET_UTF8 has no table, so it yields NULL, which
    // to_utf8 takes as "copy the bytes as they are".
    return charset_table(id == CHARSET_UNKNOWN ? CHARSET_ATARIST : id);
}

// Narrower than to_unicode_table: just the ids 2 to 7 can be encoded into. For CHARSET_UNKNOWN,
// CHARSET_BINARY and CHARSET_RAWTEXT the answer is NULL, and from_utf8 then copies its text
// unchanged.
const CharsetTable *from_unicode_table(int id)
{
    return id >= CHARSET_ATARIST && id <= CHARSET_LATIN1 ? charset_table(id) : nullptr;
}

// The table must not be NULL, but lossy may be. The flag is set on a character without a mapping
// and otherwise left alone, so one flag can collect the losses of a whole text.
unsigned char byte_for(const CharsetTable *table, uint32_t code, int *lossy)
{
    // The high byte of the code picks the page and the low byte the entry: U+20AC is entry 0xAC of
    // page 0x20. A code from U+10000 up has no page and keeps this 0xFF; it can't equal the 16-bit
    // own_ff either, so it counts as lost.
    unsigned char byte = 0xFF;
    if (code < 0x10000)
        byte = table->from_unicode[code >> 8][code & 0xFF];
    // 0xFF in a page means "no mapping", except for the one character that really is 0xFF.
    if (byte == 0xFF && code != table->own_ff && lossy)
        *lossy = 1;
    // An unmapped character still yields a byte, 0xFF, so the output keeps one byte per character.
    return byte;
}

// Zero is a real count and gives an empty text; just a negative n asks for strlen. With a count
// given, the text needs no NUL at its end.
size_t length_of(const char *s, ptrdiff_t n) { return n < 0 ? strlen(s) : static_cast<size_t>(n); }

// n never exceeds PTRDIFF_MAX: it is a strlen or a caller's non-negative count.
char *copy_bytes(const char *s, size_t n, size_t *length)
{
    // The count is passed explicitly rather than left to strlen, since the bytes may contain NULs.
    char *result = string_ndup(s, static_cast<ptrdiff_t>(n));
    if (result && length)
        *length = n;
    // When the copy fails, *length has not been written, so callers must check the result before
    // using it.
    return result;
}

// The n bytes of set id as a new UTF-8 string, its length in *length; NUL bytes are kept.
char *to_utf8(int id, const char *bytes, size_t n, size_t *length)
{
    // No table means that the bytes pass through unconverted, which is right for text that is
    // UTF-8 already.
    const CharsetTable *table = to_unicode_table(id);
    if (!table)
        return copy_bytes(bytes, n, length);
    // Every code point of a table is below U+10000, so a byte grows to at most three.
    if (n > (SIZE_MAX - 1) / 3)
        return nullptr;
    // Room for the worst case plus the NUL: two bytes that both map to three-byte characters need
    // 7. The check above keeps this sum from wrapping round to a small block.
    char *result = static_cast<char *>(malloc(3 * n + 1));
    if (!result)
        return nullptr;
    size_t out = 0;
    for (size_t i = 0; i < n; ++i) {
        char encoded[8];
        // The cast matters where char is signed: byte 0xE9 would otherwise become a negative index
        // instead of 233.
        int count = utf8_encode_char(encoded, table->to_unicode[static_cast<unsigned char>(bytes[i])]);
        memcpy(result + out, encoded, static_cast<size_t>(count));
        out += static_cast<size_t>(count);
    }
    // The NUL is not counted in out, so the length handed back is that of the text alone.
    result[out] = '\0';
    // Mostly ASCII text would otherwise keep three times the room it needs.
    if (out < 3 * n)
        if (char *smaller = static_cast<char *>(realloc(result, out + 1)))
            result = smaller;
    // If the realloc failed, the larger block is still valid and is what gets returned; shrinking
    // is never a reason to fail.
    if (length)
        *length = out;
    return result;
}

// The n bytes of UTF-8 text as a new string of set id (one byte per character).
char *from_utf8(int id, const char *text, size_t n, int *lossy)
{
    // Without a table for the target the text is copied and lossy is not touched.
    const CharsetTable *table = from_unicode_table(id);
    if (!table)
        return copy_bytes(text, n, nullptr);
    // One byte per character can't need more than the UTF-8 form did: "café" has 5 bytes here and
    // 4 in an 8-bit set. The spare room is not given back.
    char *result = static_cast<char *>(malloc(n + 1));
    if (!result)
        return nullptr;
    const char *p = text;
    const char *end = text + n;
    size_t out = 0;
    // Each character consumes at least one byte, so out never passes n.
    while (p < end) {
        uint32_t code;
        // The count of remaining bytes goes along because the text may end at n without a NUL,
        // even in the middle of a character.
        p = utf8_get_char_bounded(p, static_cast<size_t>(end - p), &code);
        result[out++] = static_cast<char>(byte_for(table, code, lossy));
    }
    // At most n bytes were written, so the NUL fits in the extra byte.
    result[out] = '\0';
    return result;
}

}  // namespace

// The result belongs to the table, the catalog or the static buffer, so callers must not free it.
const char *charset_name(int id)
{
    // Must come before the search: the first row with this id is "CP1251", which would be a wrong
    // answer for an unknown set.
    if (id == CHARSET_UNKNOWN)
        return msg_translate("lumora", "Unknown");
    for (const CharsetName &row : charset_names)
        if (row.id == id)
            return row.name;
    // Reached by ids without a row, such as CHARSET_BINARY, which untranslated reads "Charset
    // 0x08". The next such call overwrites the text, so a caller that needs two of these names at
    // once must copy the first.
    static char buffer[64];
    snprintf(buffer, sizeof buffer, msg_translate("lumora", "Charset 0x%02x"),
             static_cast<unsigned>(id));
    return buffer;
}

// Kept apart from charset_name because the canonical names there differ: CHARSET_CP850 is "850" in
// the table but is declared as "IBM850". An id without a case of its own is declared as UTF-8.
const char *charset_declared_name(int id)
{
    switch (id) {
    case CHARSET_UTF8: return "UTF-8";
    case CHARSET_ATARIST: return "x-atarist";
    case CHARSET_CP850: return "IBM850";
    case CHARSET_MACROMAN: return "macintosh";
    case CHARSET_CP1252: return "windows-1252";
    case CHARSET_CP1250: return "windows-1250";
    case CHARSET_LATIN1: return "ISO-8859-1";
    default: return "UTF-8";
    }
}

// Case is ignored, so "Latin1" gives CHARSET_LATIN1. NULL, an unlisted name and a listed name
// without support all give CHARSET_UNKNOWN, and the caller can't tell them apart.
int charset_from_name(const char *name)
{
    if (!name)
        return CHARSET_UNKNOWN;
    for (const CharsetName &row : charset_names)
        if (ascii_strcasecmp(row.name, name) == 0)
            return row.id;
    return CHARSET_UNKNOWN;
}

// An unknown system gets the Atari set, the same fallback that to_unicode_table uses. Systems
// without a case get UTF-8, and host_charset depends on that for OS_UNIX.
int charset_for_os(int os)
{
    switch (os) {
    case OS_UNKNOWN:
        return CHARSET_ATARIST;
    case OS_AMIGA:
        return CHARSET_CP850;
    case OS_ATARI:
        return CHARSET_ATARIST;
    case OS_MACINTOSH:
        return CHARSET_MACROMAN;
    case OS_WINDOWS:
        return CHARSET_CP1252;
    default:
        return CHARSET_UTF8;
    }
}

int host_charset(void) { return charset_for_os(OS_UNIX); }

// The caller frees the result. NULL comes back for NULL input as well as for failed memory. The
// converted length is not reported, so NUL bytes inside a counted text hide what follows them from
// strlen.
char *charset_to_utf8(int id, const char *bytes, ptrdiff_t n)
{
    if (!bytes)
        return nullptr;
    return to_utf8(id, bytes, length_of(bytes, n), nullptr);
}

// The caller clears the flag behind lossy before the first call, or passes NULL if losses don't
// matter.
char *utf8_to_charset(int id, const char *text, ptrdiff_t n, int *lossy)
{
    if (!text)
        return nullptr;
    return from_utf8(id, text, length_of(text, n), lossy);
}

// Returns the position after the character taken, so a caller can walk through a text. It must
// stop at the NUL itself, as the byte copy at the end steps past whatever it finds. With a NULL
// argument the source comes back and does not advance.
const char *utf8_char_to_charset(int id, const char *source, char *destination, int *lossy)
{
    if (!source || !destination)
        return source;
    // Asks charset_table directly, so CHARSET_BINARY and CHARSET_RAWTEXT are encoded through their
    // tables here, whereas from_unicode_table refuses them.
    if (const CharsetTable *table = charset_table(id)) {
        uint32_t code;
        const char *after = utf8_get_char(source, &code);
        destination[0] = static_cast<char>(byte_for(table, code, lossy));
        destination[1] = '\0';
        return after;
    }
    // The whole sequence is copied without decoding, so nothing can be lost and the flag stays as
    // it is.
    if (id == CHARSET_UTF8) {
        const char *after = utf8_next_char(source);
        size_t count = static_cast<size_t>(after - source);
        memcpy(destination, source, count);
        destination[count] = '\0';
        return after;
    }
    // Ids without a table, CHARSET_UNKNOWN among them, take a single byte, even out of a longer
    // UTF-8 sequence.
    destination[0] = source[0];
    destination[1] = '\0';
    return source + 1;
}

char *charset_convert(int from, int to, const char *text, ptrdiff_t n, int *lossy)
{
    if (!text)
        return nullptr;
    size_t length = length_of(text, n);
    // Equal or unusable ids give a plain copy, not a failure. The upper limits differ:
    // CHARSET_BINARY and CHARSET_RAWTEXT are accepted as targets but not as sources.
    if (from == to || from < CHARSET_UTF8 || from > CHARSET_LATIN1 || to < CHARSET_UTF8 ||
        to > CHARSET_RAWTEXT)
        return copy_bytes(text, length, nullptr);
    // The ids differ from here on, so with UTF-8 on either side a single step is enough.
    if (from == CHARSET_UTF8)
        return from_utf8(to, text, length, lossy);
    if (to == CHARSET_UTF8)
        return to_utf8(from, text, length, nullptr);
    // The intermediate text keeps its length so that NUL bytes inside n survive both steps.
    size_t middle_length;
    // Two 8-bit sets meet in UTF-8: CP1252 byte 0xE9 becomes C3 A9 and then byte 0x82 in CP850.
    char *middle = to_utf8(from, text, length, &middle_length);
    if (!middle)
        return nullptr;
    char *result = from_utf8(to, middle, middle_length, lossy);
    free(middle);
    return result;
}

// Neither text may be NULL: a NULL would come back from the conversion as NULL and be treated as
// failed memory.
int charset_strcasecmp(int charset_id, const char *a, const char *b)
{
    if (charset_id == CHARSET_UTF8)
        return utf8_casecmp(a, b);
    // Decoding first lets accented letters match: Latin-1 0xC9 and 0xE9 are É and é, which a
    // comparison of ASCII letters would see as different. CHARSET_UNKNOWN is read through the
    // Atari table.
    if (charset_id == CHARSET_UNKNOWN ||
        (charset_id >= CHARSET_ATARIST && charset_id <= CHARSET_RAWTEXT)) {
        char *ua = charset_to_utf8(charset_id, a, -1);
        char *ub = charset_to_utf8(charset_id, b, -1);
        if (!ua || !ub)
            out_of_memory();
        int result = utf8_casecmp(ua, ub);
        free(ua);
        free(ub);
        return result;
    }
    // Ids outside the enum fall back to the comparison that folds just ASCII letters.
    return ascii_strcasecmp(a, b);
}
