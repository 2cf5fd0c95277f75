// Tests of the character-set names and the conversions between 8-bit sets and UTF-8.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <iconv.h>

#include "foundation/charset.h"
#include "foundation/owned.h"
#include "foundation/paths.h"
#include "support/test_support.h"
#include "byte_text.h"

namespace {

// Written here rather than taken from the UTF-8 module so that these tests do not lean on it.
std::string utf8(uint32_t code)
{
    // The sequence length follows from the size of the number alone, with no check for surrogates
    // or for values past U+10FFFF. U+D800 to U+DFFF therefore come out as three bytes like their
    // neighbours, and the sweep over all codes below U+10000 does pass them in. As an example,
    // 0x20AC takes the three-byte branch: 0x20AC >> 12 is 2, giving 0xE2; the middle six bits are
    // 2, giving 0x82; the low six are 0x2C, giving 0xAC.
    std::string s;
    if (code < 0x80) {
        // Code 0 appends a real NUL, so the string has size 1 although its c_str() reads as empty.
        s += static_cast<char>(code);
    } else if (code < 0x800) {
        s += static_cast<char>(0xC0 | (code >> 6));
        s += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        s += static_cast<char>(0xE0 | (code >> 12));
        s += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        s += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        s += static_cast<char>(0xF0 | (code >> 18));
        s += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        s += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        s += static_cast<char>(0x80 | (code & 0x3F));
    }
    return s;
}

// The code point of one byte of set id, read back from the UTF-8 the conversion produced.
uint32_t code_point_of(int id, unsigned char byte)
{
    // The single byte has no terminator after it, so the length of 1 in the call below is what
    // bounds the read.
    char in = static_cast<char>(byte);
    OwnedString out(charset_to_utf8(id, &in, 1));
    EXPECT_NE(out, nullptr);
    const unsigned char *p = reinterpret_cast<const unsigned char *>(out.get());
    // The byte count alone selects the decoding formula below; the lead and continuation bits are
    // masked off without being checked.
    size_t n = strlen(out.get());
    if (n == 0)
        return 0;  // a NUL byte that stayed a NUL
    if (n == 1)
        return p[0];
    // The shifts bind tighter than the |, so C3 A9 gives (0x03 << 6) | 0x29 = 0xE9.
    if (n == 2)
        return (p[0] & 0x1Fu) << 6 | (p[1] & 0x3Fu);
    if (n == 3)
        return (p[0] & 0x0Fu) << 12 | (p[1] & 0x3Fu) << 6 | (p[2] & 0x3Fu);
    // Longer output yields a value above the Unicode range, so a comparison with a real code point
    // fails instead of matching by accident.
    return 0xFFFFFFFF;
}

// Whole-string helper for the table-driven tests. The result is rebuilt from a C string and so
// ends at the first NUL; tests with NUL bytes inside the text have to call the conversion
// directly. A null result is recorded as a failure and returned as an empty string, which lets the
// calling loop go on.
std::string from_utf8(int id, const std::string &text, int *lossy)
{
    auto input = exact_copy(text);
    OwnedString out(utf8_to_charset(id, input.get(), static_cast<ptrdiff_t>(text.size()), lossy));
    EXPECT_NE(out, nullptr);
    return out ? std::string(out.get()) : std::string();
}

// The sets swept by the from-Unicode test. An id added here also needs an entry in the fallbacks
// map, even an empty one, because the test looks it up with at(), which throws for a missing key.
const int eight_bit_sets[] = {CHARSET_ATARIST, CHARSET_CP850,  CHARSET_MACROMAN, CHARSET_CP1252,
                              CHARSET_CP1250,  CHARSET_LATIN1, CHARSET_BINARY,   CHARSET_RAWTEXT};

// Names have to match as a whole. A trailing space ("utf-8 "), a shorter form ("latin") and an
// extra digit ("cp12520") all give CHARSET_UNKNOWN instead of the nearest known set.
TEST(CharsetNames, FromNameTakesTheFirstMatchingRowIgnoringAsciiCase)
{
    struct Case {
        const char *name;
        int id;
    };
    const Case cases[] = {
        {"Windows-1252", CHARSET_CP1252}, {"LATIN1", CHARSET_LATIN1},  {"TOS", CHARSET_ATARIST},
        {"tos", CHARSET_ATARIST},         {"utf-8", CHARSET_UTF8},     {"UTF8", CHARSET_UTF8},
        {"IBM850", CHARSET_CP850},        {"os2", CHARSET_CP850},      {"MacIntosh", CHARSET_MACROMAN},
        {"csmacintosh", CHARSET_MACROMAN}, {"win", CHARSET_CP1252},     {"ISO", CHARSET_CP1252},
        {"MS-EE", CHARSET_CP1250},        {"iso_8859-1", CHARSET_LATIN1}, {"CsIsoLatin1", CHARSET_LATIN1},
        // Known but unsupported names, a name listed twice, unknown names and near misses.
        {"greek", CHARSET_UNKNOWN},       {"windows-1251", CHARSET_UNKNOWN},
        {"nextstep", CHARSET_UNKNOWN},    {"koi8-r", CHARSET_UNKNOWN}, {"", CHARSET_UNKNOWN},
        {"utf-8 ", CHARSET_UNKNOWN},      {"latin", CHARSET_UNKNOWN},  {"cp12520", CHARSET_UNKNOWN},
    };
    for (const Case &c : cases)
        EXPECT_EQ(charset_from_name(c.name), c.id) << c.name;
    // A null name is an accepted argument and counts as unknown.
    EXPECT_EQ(charset_from_name(nullptr), CHARSET_UNKNOWN);
}

// An id without a name of its own is shown as two lower-case hex digits, so 200 becomes "Charset
// 0xc8".
TEST(CharsetNames, CanonicalNamesAndTheNumberedFormForIdsWithoutAName)
{
    struct Case {
        int id;
        const char *name;
    };
    const Case cases[] = {
        {CHARSET_UNKNOWN, "Unknown"},   {CHARSET_UTF8, "UTF-8"},       {CHARSET_ATARIST, "atarist"},
        {CHARSET_CP850, "850"},         {CHARSET_MACROMAN, "macroman"}, {CHARSET_CP1252, "CP1252"},
        {CHARSET_CP1250, "CP1250"},     {CHARSET_LATIN1, "iso-8859-1"}, {CHARSET_BINARY, "Charset 0x08"},
        {CHARSET_RAWTEXT, "Charset 0x09"}, {200, "Charset 0xc8"},
    };
    for (const Case &c : cases)
        EXPECT_STREQ(charset_name(c.id), c.name) << c.id;
    // Each canonical name must lead back to its own id, so a name written out by one function can
    // be read by the other. The loop relies on the ids from CHARSET_UTF8 to CHARSET_LATIN1 being
    // consecutive.
    for (int id = CHARSET_UTF8; id <= CHARSET_LATIN1; ++id)
        EXPECT_EQ(charset_from_name(charset_name(id)), id);
}

// The bare numbers 6 and 255 are expected to fall to UTF-8, the same answer as for OS_UNIX,
// whereas OS_UNKNOWN gets the Atari set.
TEST(CharsetNames, DefaultSetOfEachOperatingSystem)
{
    const int expected[][2] = {
        {OS_UNKNOWN, CHARSET_ATARIST}, {OS_AMIGA, CHARSET_CP850},      {OS_ATARI, CHARSET_ATARIST},
        {OS_MACINTOSH, CHARSET_MACROMAN}, {OS_WINDOWS, CHARSET_CP1252}, {OS_UNIX, CHARSET_UTF8},
        {6, CHARSET_UTF8},             {255, CHARSET_UTF8},
    };
    for (const auto &row : expected)
        EXPECT_EQ(charset_for_os(row[0]), row[1]) << row[0];
    EXPECT_EQ(host_charset(), CHARSET_UTF8);
}

// Bytes where the conversion deliberately differs from glibc's table of the same code page.
struct IconvException {
    // The pair of id and byte is the key. The code field holds what the conversion under test must
    // give, not what glibc gives.
    int id;
    unsigned char byte;
    uint32_t code;
};
// For Windows-1252, bytes 0x8D, 0x8F and 0x9D take the letters that Windows-1250 has in those
// places; the other filled gaps keep the control character of the same number, such as 0x81 to
// U+0081. Whatever a gap is given must differ from the set's other characters, or the round-trip
// test would get a different byte back.
const IconvException iconv_exceptions[] = {
    // glibc's MACINTOSH has GREEK CAPITAL LETTER DELTA (U+0394) at 0xC6 and a private-use
    // character (U+E01E) at 0xF0; the published Mac OS Roman page has INCREMENT and the Apple
    // logo. (Both agree on the euro sign at 0xDB.)
    {CHARSET_MACROMAN, 0xC6, 0x2206},
    {CHARSET_MACROMAN, 0xF0, 0xF8FF},
    // The bytes that Windows-1252 and Windows-1250 leave undefined (glibc rejects them) are
    // given characters so that every byte of a file survives a conversion.
    {CHARSET_CP1252, 0x81, 0x0081},
    {CHARSET_CP1252, 0x8D, 0x0164},
    {CHARSET_CP1252, 0x8F, 0x0179},
    {CHARSET_CP1252, 0x90, 0x0090},
    {CHARSET_CP1252, 0x9D, 0x0165},
    {CHARSET_CP1250, 0x81, 0x0081},
    {CHARSET_CP1250, 0x83, 0x0083},
    {CHARSET_CP1250, 0x88, 0x0088},
    {CHARSET_CP1250, 0x90, 0x0090},
    {CHARSET_CP1250, 0x98, 0x0098},
};

// glibc's code point for one byte, or -1 where its table leaves the byte undefined.
int64_t glibc_code_point(iconv_t converter, unsigned char byte)
{
    // Calling iconv with null buffers puts the converter back in its initial state, so a byte that
    // failed earlier cannot influence this one.
    iconv(converter, nullptr, nullptr, nullptr, nullptr);
    char in = static_cast<char>(byte);
    unsigned char out[8] = {};
    char *in_pointer = &in;
    char *out_pointer = reinterpret_cast<char *>(out);
    size_t in_left = 1, out_left = sizeof out;
    // iconv reports an unmappable byte by returning (size_t)-1, which is the case for the gaps in
    // a code page.
    if (iconv(converter, &in_pointer, &in_left, &out_pointer, &out_left) == static_cast<size_t>(-1))
        return -1;
    // One character in UTF-32 takes exactly four bytes; any other amount is treated like an
    // undefined byte.
    if (sizeof out - out_left != 4)
        return -1;
    // The bytes are joined lowest first, to match UTF-32LE. The top one is widened before its
    // shift so that it cannot run into the sign bit of an int, which keeps real results
    // non-negative and distinct from -1.
    return out[0] | out[1] << 8 | out[2] << 16 | static_cast<int64_t>(out[3]) << 24;
}

TEST(CharsetTables, PublishedCodePagesAgreeWithGlibcExceptWhereListed)
{
    const std::pair<int, const char *> pages[] = {
        {CHARSET_CP850, "CP850"},   {CHARSET_MACROMAN, "MACINTOSH"}, {CHARSET_CP1252, "CP1252"},
        {CHARSET_CP1250, "CP1250"}, {CHARSET_LATIN1, "ISO-8859-1"},
    };
    for (const auto &[id, glibc_name] : pages) {
        // iconv_open takes the target first and the source second. Naming the byte order in the
        // target matters: plain UTF-32 would put a byte order mark in front of the output, and the
        // four-byte check in glibc_code_point would then reject it.
        iconv_t converter = iconv_open("UTF-32LE", glibc_name);
        // Failure is signalled by (iconv_t)-1, not by null. The test stops here because a
        // converter that did not open cannot be used or closed.
        ASSERT_NE(converter, reinterpret_cast<iconv_t>(-1)) << glibc_name;
        for (int byte = 0; byte < 256; ++byte) {
            uint32_t ours = code_point_of(id, static_cast<unsigned char>(byte));
            const IconvException *exception = nullptr;
            for (const IconvException &e : iconv_exceptions)
                if (e.id == id && e.byte == byte)
                    exception = &e;
            // A listed byte is checked against its own entry and glibc is not consulted, so the
            // list replaces the comparison for that byte.
            if (exception) {
                EXPECT_EQ(ours, exception->code) << glibc_name << " byte " << byte;
                continue;
            }
            int64_t theirs = glibc_code_point(converter, static_cast<unsigned char>(byte));
            // Comparing as 64-bit values keeps an undefined byte from matching anything: -1
            // differs even from 0xFFFFFFFF, which widens to 4294967295. A gap in glibc's page that
            // has no entry in the exception list therefore fails here.
            EXPECT_EQ(static_cast<int64_t>(ours), theirs) << glibc_name << " byte " << byte;
        }
        iconv_close(converter);
    }
}

// There is no iconv page to compare with here, so chosen bytes are spelled out, many of them at
// the edges of a run: 0x11 and 0x19 are the ends of U+2460 to U+2468. Among the low bytes, 0x00
// and 0x09 stay as they are while 0x0A becomes U+237E.
TEST(CharsetTables, AtariSetAndUnknownSetShowTheSameCharacters)
{
    const std::pair<unsigned char, uint32_t> cases[] = {
        {0x00, 0x0000}, {0x01, 0x2191}, {0x08, 0x2713}, {0x09, 0x0009}, {0x0A, 0x237E},
        {0x10, 0x24EA}, {0x11, 0x2460}, {0x19, 0x2468}, {0x1A, 0x018F}, {0x1B, 0x241B},
        {0x1F, 0x241F}, {0x20, 0x0020}, {0x7E, 0x007E}, {0x7F, 0x2206}, {0x80, 0x00C7},
        {0x9E, 0x00DF}, {0x9F, 0x0192}, {0xA9, 0x2310}, {0xC0, 0x0133}, {0xC2, 0x05D0},
        {0xD8, 0x05DF}, {0xDD, 0x00A7}, {0xE1, 0x03B2}, {0xFC, 0x207F}, {0xFF, 0x00AF},
    };
    for (const auto &[byte, code] : cases)
        EXPECT_EQ(code_point_of(CHARSET_ATARIST, byte), code) << int(byte);
    // CHARSET_UNKNOWN reads as the Atari set when converting to UTF-8. This holds for that
    // direction only: utf8_to_charset with the same id copies its text, as the FromUtf8Cases table
    // expects.
    for (int byte = 0; byte < 256; ++byte)
        EXPECT_EQ(code_point_of(CHARSET_UNKNOWN, static_cast<unsigned char>(byte)),
                  code_point_of(CHARSET_ATARIST, static_cast<unsigned char>(byte)));
}

TEST(CharsetTables, DisplaySetsAreWindows1252WithControlPictures)
{
    for (int b = 0; b < 256; ++b) {
        unsigned char byte = static_cast<unsigned char>(b);
        uint32_t base = code_point_of(CHARSET_CP1252, byte);
        // Control bytes move to the picture block by offset, so 0x0A becomes U+240A; 0x7F lies
        // outside that run and has U+2421. The raw-text set differs from the binary one in a
        // single byte, the tab, which stays a real tab.
        uint32_t binary = byte < 0x20 ? 0x2400 + byte : byte == 0x7F ? 0x2421 : base;
        uint32_t rawtext = byte == 0x09 ? 0x0009 : binary;
        EXPECT_EQ(code_point_of(CHARSET_BINARY, byte), binary) << b;
        EXPECT_EQ(code_point_of(CHARSET_RAWTEXT, byte), rawtext) << b;
    }
}

// The display sets are left out because utf8_to_charset copies text for them instead of converting
// it. The round trip can hold only while no two bytes of a set share a code point, so this test
// also guards the tables against duplicates.
TEST(CharsetTables, EveryByteOfASetSurvivesTheRoundTrip)
{
    std::string all;
    for (int b = 0; b < 256; ++b)
        all += static_cast<char>(b);
    for (int id = CHARSET_ATARIST; id <= CHARSET_LATIN1; ++id) {
        OwnedString text(charset_to_utf8(id, all.data(), 256));
        ASSERT_NE(text, nullptr);
        // The NUL byte comes first, so the UTF-8 length has to be found past it.
        size_t length = 1 + strlen(text.get() + 1);
        int lossy = 0;
        OwnedString back(utf8_to_charset(id, text.get(), static_cast<ptrdiff_t>(length), &lossy));
        ASSERT_NE(back, nullptr);
        // The length is given explicitly because the first byte is a NUL, at which a plain C
        // string would end.
        EXPECT_EQ(std::string(back.get(), 256), all) << id;
        EXPECT_EQ(back.get()[256], '\0');
        // Byte 0xFF is part of the input, so this also shows that a set's genuine 0xFF character
        // is not mistaken for the replacement byte.
        EXPECT_EQ(lossy, 0) << id;
    }
}

// Fall-backs: code points a set cannot hold that still convert to a byte. {first, last, byte}
struct Fallback {
    // Both ends are included, and the byte rises along with the code point. {0x2460, 0x2468, 0x11}
    // thus sends U+2460 to 0x11 and U+2468 to 0x19.
    uint32_t first, last;
    unsigned char byte;
};
const std::vector<Fallback> symbol_fallbacks = {
    {0x2317, 0x2317, 0xF2}, {0x231A, 0x231A, 0x09}, {0x237A, 0x237A, 0x0A}, {0x240C, 0x240C, 0x0C},
    {0x240D, 0x240D, 0x0D}, {0x241B, 0x241B, 0x1B}, {0x2460, 0x2468, 0x11}, {0x24EA, 0x24EA, 0x10},
};
// Joins two lists, working on its own copy of the left one. A bare braced list cannot be an
// operand of +, which is why the entries that use this spell out std::vector<Fallback>.
std::vector<Fallback> operator+(std::vector<Fallback> a, const std::vector<Fallback> &b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}
// In the display sets the low bytes show pictures, so the real control characters need a fall-back
// to reach the same bytes: U+240A and U+000A both give 0x0A. These lists apply to
// utf8_char_to_charset; converting a whole string to a display set copies it.
const std::vector<Fallback> display_fallbacks = {
    {0x0000, 0x001F, 0x00}, {0x007F, 0x007F, 0x7F}, {0x017A, 0x017A, 0x8F}, {0x0191, 0x0191, 0x83},
    {0x039C, 0x039C, 0xB5}, {0x03BC, 0x03BC, 0xB5}, {0x2317, 0x2317, 0xF2}, {0x231A, 0x231A, 0x09},
    {0x237A, 0x237A, 0x0A}, {0x2420, 0x2420, 0x20}, {0x2460, 0x2468, 0x11}, {0x247F, 0x247F, 0x7F},
    {0x24EA, 0x24EA, 0x10},
};
// This map has to stay below the two shared lists, since objects in one source file are
// initialised in order of definition and their contents are copied in here. The empty lists state
// that a set has no fall-backs and must remain for the at() lookup. In a range such as {0x24F5,
// 0x24FD, 0x31}, U+24F7 is two past the start and gives 0x33, the digit 3.
const std::map<int, std::vector<Fallback>> fallbacks = {
    {CHARSET_ATARIST,
     {{0x0001, 0x0008, 0x01}, {0x000A, 0x001F, 0x0A}, {0x007F, 0x007F, 0x7F}, {0x00A4, 0x00A4, 0xDE},
      {0x00C1, 0x00C1, 0xA0}, {0x00C2, 0x00C2, 0x83}, {0x00C8, 0x00C8, 0x8A}, {0x00CA, 0x00CA, 0x88},
      {0x00CB, 0x00CB, 0x89}, {0x00CC, 0x00CC, 0x8D}, {0x00CD, 0x00CD, 0xA1}, {0x00CE, 0x00CE, 0x8C},
      {0x00CF, 0x00CF, 0x8B}, {0x00D2, 0x00D2, 0xF2}, {0x00D3, 0x00D3, 0xA2}, {0x00D4, 0x00D4, 0xF4},
      {0x00D9, 0x00D9, 0xF9}, {0x00DA, 0x00DA, 0xA3}, {0x00DB, 0x00DB, 0xFB}, {0x0178, 0x0178, 0x98},
      {0x0191, 0x0191, 0x9F}, {0x019F, 0x019F, 0x1A}, {0x0259, 0x0259, 0x1A}, {0x0391, 0x0391, 0xE0},
      {0x0392, 0x0392, 0xE1}, {0x0394, 0x0394, 0xEB}, {0x039C, 0x039C, 0xE6}, {0x03A0, 0x03A0, 0xE3},
      {0x03A4, 0x03A4, 0xE7}, {0x03B3, 0x03B3, 0xE2}, {0x03B8, 0x03B8, 0xE9}, {0x03C9, 0x03C9, 0xEA},
      {0x20AC, 0x20AC, 0xDE}, {0x21E6, 0x21E6, 0x04}, {0x21E7, 0x21E7, 0x01}, {0x21E8, 0x21E8, 0x03},
      {0x21E9, 0x21E9, 0x02}, {0x231A, 0x231A, 0x09}, {0x2400, 0x240B, 0x00}, {0x2410, 0x241A, 0x10},
      {0x24F5, 0x24FD, 0x31}, {0x24FF, 0x24FF, 0x30}, {0x26F0, 0x26F0, 0x0E}, {0x26F1, 0x26F1, 0x0F},
      {0x26F2, 0x26F5, 0x1C}}},
    {CHARSET_CP850,
     std::vector<Fallback>{{0x0178, 0x0178, 0x98}, {0x0191, 0x0191, 0x9F}, {0x039C, 0x039C, 0xE6},
                           {0x03BC, 0x03BC, 0xE6}, {0x20AC, 0x20AC, 0xDE}} +
         symbol_fallbacks},
    {CHARSET_MACROMAN,
     std::vector<Fallback>{{0x00A4, 0x00A4, 0xDE}, {0x0191, 0x0191, 0xC4}, {0x039C, 0x039C, 0xB5},
                           {0x03BC, 0x03BC, 0xB5}, {0x03A0, 0x03A0, 0xB9}, {0x03C9, 0x03C9, 0xBD}} +
         symbol_fallbacks},
    {CHARSET_CP1252,
     {{0x017A, 0x017A, 0x8F}, {0x0191, 0x0191, 0x83}, {0x0313, 0x0313, 0x96}, {0x0314, 0x0314, 0x97},
      {0x0318, 0x0318, 0x91}, {0x0319, 0x0319, 0x92}, {0x031A, 0x031A, 0x82}, {0x031C, 0x031C, 0x93},
      {0x031D, 0x031D, 0x94}, {0x031E, 0x031E, 0x84}, {0x0320, 0x0320, 0x86}, {0x0321, 0x0321, 0x87},
      {0x0322, 0x0322, 0x95}, {0x0326, 0x0326, 0x85}, {0x0330, 0x0330, 0x89}, {0x0339, 0x0339, 0x8B},
      {0x033A, 0x033A, 0x9B}, {0x039C, 0x039C, 0xB5}, {0x03BC, 0x03BC, 0xB5}, {0x2317, 0x2317, 0xF2},
      {0x231A, 0x231A, 0x09}, {0x237A, 0x237A, 0x0A}, {0x2400, 0x241F, 0x00}, {0x2460, 0x2468, 0x11},
      {0x24EA, 0x24EA, 0x10}}},
    {CHARSET_CP1250, {}},
    {CHARSET_LATIN1, {}},
    {CHARSET_BINARY, display_fallbacks},
    {CHARSET_RAWTEXT, display_fallbacks},
};

// Every code point below U+10000 in every set: the lowest byte that shows it, else its
// fall-back, else 0xFF with the lossy flag, the set's own 0xFF character excepted.
TEST(CharsetTables, FromUnicodeIsTheInverseWithLowestBytePlusFallbacks)
{
    for (int id : eight_bit_sets) {
        std::map<uint32_t, unsigned char> expected;
        // Counting down makes the lowest byte the last one written, so it wins when several bytes
        // show the same character.
        for (int b = 255; b >= 0; --b)
            expected[code_point_of(id, static_cast<unsigned char>(b))] = static_cast<unsigned char>(b);
        const uint32_t own_ff = code_point_of(id, 0xFF);
        // emplace leaves an existing key alone, so a character the set really holds keeps its own
        // byte even if a fall-back range covers it.
        for (const Fallback &f : fallbacks.at(id))
            for (uint32_t code = f.first; code <= f.last; ++code)
                expected.emplace(code, static_cast<unsigned char>(f.byte + (code - f.first)));
        for (uint32_t code = 0; code < 0x10000; ++code) {
            // Surrogates are in no table, so they are expected to end as 0xFF with the flag set.
            // For code 0 the source is an empty C string, and the call must still write a byte
            // followed by a terminator.
            std::string source = utf8(code);
            char destination[8];
            int lossy = 0;
            utf8_char_to_charset(id, source.c_str(), destination, &lossy);
            auto it = expected.find(code);
            unsigned char want = it == expected.end() ? 0xFF : it->second;
            // A fall-back counts as a faithful conversion: the euro sign in CHARSET_CP850 gives
            // 0xDE with the flag clear. The second half of the condition would apply to a
            // fall-back ending on 0xFF, which cannot be told from the replacement byte.
            bool want_lossy = it == expected.end() || (want == 0xFF && code != own_ff);
            // ASSERT is used here because a wrong table could otherwise print tens of thousands of
            // failures for one set.
            ASSERT_EQ(static_cast<unsigned char>(destination[0]), want) << id << " U+" << std::hex << code;
            ASSERT_EQ(destination[1], '\0');
            ASSERT_EQ(lossy != 0, want_lossy) << id << " U+" << std::hex << code;
        }
    }
}

TEST(CharsetConversion, FromUtf8Cases)
{
    const std::string e_acute = "\xC3\xA9", euro = "\xE2\x82\xAC", emoji = "\xF0\x9F\x98\x80";
    struct Case {
        int id;
        std::string text;
        std::string expected;
        bool lossy;
    };
    // The euro rows show three outcomes: a byte of its own in Windows-1252 (0x80), a fall-back
    // that leaves the flag clear in the Atari set (0xDE), and a loss in Latin-1 (0xFF). In "a\xFF"
    // "b" the literal is split because b is a hex digit and would be read as part of the escape.
    const Case cases[] = {
        {CHARSET_ATARIST, e_acute, "\x82", false},
        {CHARSET_CP850, e_acute, "\x82", false},
        {CHARSET_MACROMAN, e_acute, "\x8E", false},
        {CHARSET_CP1252, e_acute, "\xE9", false},
        {CHARSET_CP1250, e_acute, "\xE9", false},
        {CHARSET_LATIN1, e_acute, "\xE9", false},
        {CHARSET_CP1252, euro, "\x80", false},
        {CHARSET_MACROMAN, euro, "\xDB", false},
        {CHARSET_ATARIST, euro, "\xDE", false},
        {CHARSET_CP850, euro, "\xDE", false},
        {CHARSET_LATIN1, euro, "\xFF", true},
        {CHARSET_LATIN1, "\xC3\xBF", "\xFF", false},  // U+00FF is the set's own 0xFF
        {CHARSET_LATIN1, "\xC4\x80", "\xFF", true},   // U+0100
        {CHARSET_CP1250, "\xC3\xA0", "\xFF", true},   // U+00E0 is not in Windows-1250
        {CHARSET_ATARIST, "\xC2\xAF", "\xFF", false},
        {CHARSET_CP850, "\xC2\xA0", "\xFF", false},
        {CHARSET_MACROMAN, "\xCB\x87", "\xFF", false},
        {CHARSET_CP1250, "\xCB\x99", "\xFF", false},
        {CHARSET_MACROMAN, "\xEF\xA3\xBF", "\xF0", false},  // U+F8FF
        // Above U+FFFF: one byte for the whole character.
        {CHARSET_CP1252, "a" + emoji + "b", "a\xFF" "b", true},
        {CHARSET_ATARIST, emoji, "\xFF", true},
        // Invalid UTF-8 converts byte by byte; a sequence cut off at the end is invalid too.
        {CHARSET_CP1252, "\xC0\x80", "\xFF\xFF", true},
        {CHARSET_CP1252, "x\xE2\x82", "x\xFF\xFF", true},
        {CHARSET_LATIN1, "\xC3", "\xFF", true},
        // Ids without a from-Unicode table copy the text.
        {CHARSET_UTF8, e_acute + emoji, e_acute + emoji, false},
        {CHARSET_UNKNOWN, e_acute, e_acute, false},
        {CHARSET_BINARY, e_acute, e_acute, false},
        {CHARSET_RAWTEXT, "\xC0", "\xC0", false},
        {42, e_acute, e_acute, false},
        {CHARSET_CP1252, "", "", false},
    };
    for (const Case &c : cases) {
        // The flag has to be cleared for each case, since a conversion that loses nothing leaves
        // an earlier 1 in place.
        int lossy = 0;
        EXPECT_EQ(from_utf8(c.id, c.text, &lossy), c.expected) << c.id << " " << c.text;
        EXPECT_EQ(lossy != 0, c.lossy) << c.id << " " << c.text;
    }
}

TEST(CharsetConversion, LossyFlagIsOnlyEverSet)
{
    // Starting from 1 shows that a lossless conversion does not reset the flag. A caller can
    // therefore convert many pieces with one variable and look at it once at the end.
    int lossy = 1;
    EXPECT_EQ(from_utf8(CHARSET_LATIN1, "plain \xC3\xA9", &lossy), "plain \xE9");
    EXPECT_EQ(lossy, 1);

    char destination[8];
    utf8_char_to_charset(CHARSET_LATIN1, "a", destination, &lossy);
    EXPECT_EQ(lossy, 1);

    // Without an address the replacement still happens.
    EXPECT_EQ(from_utf8(CHARSET_LATIN1, "\xE2\x82\xAC", nullptr), "\xFF");
    EXPECT_NE(utf8_char_to_charset(CHARSET_LATIN1, "\xE2\x82\xAC", destination, nullptr), nullptr);
    EXPECT_EQ(destination[0], '\xFF');
    // Byte 0x80 is the euro sign in Windows-1252 and has no place in Latin-1, so the replacement
    // must also work through charset_convert when there is nowhere to report it.
    OwnedString converted(charset_convert(CHARSET_CP1252, CHARSET_LATIN1, "\x80", 1, nullptr));
    EXPECT_STREQ(converted.get(), "\xFF");
}

TEST(CharsetConversion, NulBytesInsideTheLengthAreConverted)
{
    // The comparisons take a fixed length that includes the terminator. Here three bytes become a,
    // NUL, C3, A9 and a final NUL, five in all; a conversion that stopped at the inner NUL would
    // not match.
    OwnedString a(charset_to_utf8(CHARSET_CP1252, "a\0\xE9", 3));
    EXPECT_EQ(std::string(a.get(), 5), std::string("a\0\xC3\xA9\0", 5));
    // Equal source and target still have to honour the length, so the copying path is checked
    // separately from the table path.
    OwnedString b(charset_to_utf8(CHARSET_UTF8, "a\0b", 3));
    EXPECT_EQ(std::string(b.get(), 4), std::string("a\0b\0", 4));
    OwnedString c(utf8_to_charset(CHARSET_CP1252, "a\0\xC3\xA9", 4, nullptr));
    EXPECT_EQ(std::string(c.get(), 4), std::string("a\0\xE9\0", 4));
    // This route passes through UTF-8, where the text is C3 A9 00 C3 A9. Its length of five must
    // be carried from the first step to the second, or the last character would be lost.
    OwnedString d(charset_convert(CHARSET_CP1252, CHARSET_MACROMAN, "\xE9\0\xE9", 3, nullptr));
    EXPECT_EQ(std::string(d.get(), 4), std::string("\x8E\0\x8E\0", 4));
    // In the binary set a NUL turns into a visible picture, so the result holds no inner NUL and a
    // C string comparison is enough.
    OwnedString e(charset_to_utf8(CHARSET_BINARY, "\0", 1));
    EXPECT_STREQ(e.get(), "\xE2\x90\x80");  // U+2400

    // A negative length stops at the first NUL.
    OwnedString f(charset_to_utf8(CHARSET_CP1252, "\xE9\0\xE9", -1));
    EXPECT_STREQ(f.get(), "\xC3\xA9");
    OwnedString g(utf8_to_charset(CHARSET_CP1252, "\xC3\xA9\0\xC3\xA9", -1, nullptr));
    EXPECT_STREQ(g.get(), "\xE9");
}

TEST(CharsetConversion, ReadsNoFurtherThanTheLength)
{
    std::string bytes = "\xE9\x80";
    auto input = exact_copy(bytes);
    // The second byte is the last one allowed. It expands to three bytes, so the output is five
    // bytes long for an input of two.
    OwnedString a(charset_to_utf8(CHARSET_CP1252, input.get(), 2));
    EXPECT_STREQ(a.get(), "\xC3\xA9\xE2\x82\xAC");
    // The first byte of a two-byte sequence given alone must not pull in the byte after it.
    std::string text = "\xC3\xA9";
    auto utf8_input = exact_copy(text);
    int lossy = 0;
    // Reading on past the length would find A9, complete the character and give E9 with the flag
    // clear. The expected 0xFF and lossy value of 1 tell the two behaviours apart.
    OwnedString b(utf8_to_charset(CHARSET_CP1252, utf8_input.get(), 1, &lossy));
    EXPECT_STREQ(b.get(), "\xFF");
    EXPECT_EQ(lossy, 1);
    // With a length of 1 the 0x80 that follows in the buffer must not show up as a euro sign in
    // the result.
    OwnedString c(charset_convert(CHARSET_CP1252, CHARSET_UTF8, input.get(), 1, nullptr));
    EXPECT_STREQ(c.get(), "\xC3\xA9");
}

TEST(CharsetConversion, NullInputGivesNull)
{
    int lossy = 0;
    // Null is tested with a negative length, where the length would have to be measured from the
    // pointer, and with a positive one. The converting and the copying paths are both covered, as
    // each must notice the null before touching the text.
    EXPECT_EQ(charset_to_utf8(CHARSET_CP1252, nullptr, -1), nullptr);
    EXPECT_EQ(charset_to_utf8(CHARSET_UTF8, nullptr, 3), nullptr);
    EXPECT_EQ(utf8_to_charset(CHARSET_CP1252, nullptr, -1, &lossy), nullptr);
    EXPECT_EQ(charset_convert(CHARSET_CP1252, CHARSET_UTF8, nullptr, -1, &lossy), nullptr);
    EXPECT_EQ(charset_convert(CHARSET_CP1252, CHARSET_CP1252, nullptr, -1, &lossy), nullptr);
    // Null input is not a loss, so the flag stays as it was.
    EXPECT_EQ(lossy, 0);
    // Empty text is different from no text: it gives an empty string, not null.
    OwnedString empty(charset_to_utf8(CHARSET_ATARIST, "", -1));
    EXPECT_STREQ(empty.get(), "");
}

TEST(CharsetConversion, SingleCharacterConversion)
{
    struct Case {
        int id;
        std::string source;
        std::string expected;
        size_t consumed;
        bool lossy;
    };
    // The display sets do use their tables here, unlike in whole-string conversion, so U+2409
    // becomes byte 0x09. CHARSET_UTF8 copies one complete character, or a single byte if the
    // sequence is invalid, while ids without a table copy one byte at a time. After "\xC3(" only
    // the stray lead byte is used up, so the bracket is still there for the next call.
    const Case cases[] = {
        {CHARSET_CP1252, "\xC3\xA9z", "\xE9", 2, false},
        {CHARSET_CP1252, "\xF0\x9F\x98\x80z", "\xFF", 4, true},
        {CHARSET_CP1252, "\xC3(", "\xFF", 1, true},
        {CHARSET_BINARY, "\xE2\x90\x89", "\x09", 3, false},   // U+2409 back to its byte
        {CHARSET_RAWTEXT, "\t", "\x09", 1, false},
        {CHARSET_BINARY, "\xE2\x82\xAC", "\x80", 3, false},
        {CHARSET_UTF8, "\xE2\x82\xACz", "\xE2\x82\xAC", 3, false},
        {CHARSET_UTF8, "\x80z", "\x80", 1, false},
        {CHARSET_UNKNOWN, "\xC3\xA9", "\xC3", 1, false},
        {10, "\xC3\xA9", "\xC3", 1, false},
    };
    for (const Case &c : cases) {
        char destination[8];
        // Filling the buffer with a visible letter makes a missing terminator show up as extra x
        // characters in the comparison.
        memset(destination, 'x', sizeof destination);
        int lossy = 0;
        // The returned pointer is where the next character starts, so its distance from the source
        // is the number of bytes used. A loop over a string depends on that value to advance.
        const char *after = utf8_char_to_charset(c.id, c.source.c_str(), destination, &lossy);
        EXPECT_EQ(std::string(destination), c.expected) << c.id << " " << c.source;
        EXPECT_EQ(static_cast<size_t>(after - c.source.c_str()), c.consumed) << c.id << " " << c.source;
        EXPECT_EQ(lossy != 0, c.lossy) << c.id << " " << c.source;
    }
}

TEST(CharsetConversion, ConvertBetweenSets)
{
    struct Case {
        int from, to;
        std::string text;
        std::string expected;
        bool lossy;
    };
    // An unknown source is copied here, although charset_to_utf8 would read the same byte 0x82 as
    // Atari text and give C3 A9. In the last group, the Mac byte 0xF0 is U+F8FF, which
    // Windows-1252 lacks, so the second step replaces it and sets the flag.
    const Case cases[] = {
        // Copies: equal ids, a source outside 1 to 7, a target outside 1 to 9.
        {CHARSET_CP1252, CHARSET_CP1252, "\xE9", "\xE9", false},
        {CHARSET_UNKNOWN, CHARSET_UTF8, "\x82", "\x82", false},
        {CHARSET_BINARY, CHARSET_UTF8, "\x82", "\x82", false},
        {CHARSET_RAWTEXT, CHARSET_CP1252, "\x82", "\x82", false},
        {CHARSET_CP1252, CHARSET_UNKNOWN, "\xE9", "\xE9", false},
        {CHARSET_CP1252, 10, "\xE9", "\xE9", false},
        // From and to UTF-8.
        {CHARSET_UTF8, CHARSET_CP1252, "\xC3\xA9", "\xE9", false},
        {CHARSET_UTF8, CHARSET_LATIN1, "\xE2\x82\xAC", "\xFF", true},
        {CHARSET_UTF8, CHARSET_BINARY, "\xC3\xA9", "\xC3\xA9", false},
        {CHARSET_CP1252, CHARSET_UTF8, "\xE9", "\xC3\xA9", false},
        // Between 8-bit sets, through UTF-8; the display sets as targets give UTF-8.
        {CHARSET_CP1252, CHARSET_MACROMAN, "\xE9\x80", "\x8E\xDB", false},
        {CHARSET_CP1252, CHARSET_LATIN1, "a\x80", "a\xFF", true},
        {CHARSET_MACROMAN, CHARSET_CP1252, "\xF0", "\xFF", true},
        {CHARSET_ATARIST, CHARSET_BINARY, "\x82", "\xC3\xA9", false},
        {CHARSET_CP1252, CHARSET_RAWTEXT, "\x80\x09", "\xE2\x82\xAC\x09", false},
    };
    for (const Case &c : cases) {
        int lossy = 0;
        OwnedString out(charset_convert(c.from, c.to, c.text.data(),
                                        static_cast<ptrdiff_t>(c.text.size()), &lossy));
        ASSERT_NE(out, nullptr);
        // The result is read as a C string, so a case added to this table must not contain a NUL
        // byte.
        EXPECT_EQ(std::string(out.get()), c.expected) << c.from << " -> " << c.to;
        EXPECT_EQ(lossy != 0, c.lossy) << c.from << " -> " << c.to;
    }
}

}  // namespace
