/*
 * Tests the UTF-8 decoder and encoder, the functions built on them for length, caseless
 * comparison, search and folding, the conversion to and from UTF-16, and the copying of program
 * arguments. Most tests walk a table of cases and name the failing one in the message. One rule
 * runs through them: an invalid sequence counts byte by byte, each byte giving the value
 * UTF8_INVALID. Where a length limit is given, exact_copy supplies a buffer of just that many
 * bytes, so a read past the limit can be noticed. OwnedMemory holds the buffers that the
 * conversions return.
 */
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "foundation/charset.h"
#include "foundation/owned.h"
#include "foundation/strings.h"
#include "foundation/utf8.h"
#include "support/test_support.h"
#include "byte_text.h"

namespace {

constexpr uint32_t X = UTF8_INVALID;

// Decodes the whole string one step at a time and checks on the way that utf8_get_char,
// utf8_next_char and utf8_get_char_value agree on each step. The string's terminating NUL lies
// behind the last byte, so a sequence cut by the end meets a byte that cannot continue it.
std::vector<uint32_t> decode_all(const std::string &bytes)
{
    std::vector<uint32_t> values;
    const char *p = bytes.c_str();
    const char *end = p + bytes.size();
    while (p < end) {
        uint32_t value = 0;
        const char *next = utf8_get_char(p, &value);
        EXPECT_GT(next, p);
        EXPECT_EQ(next, utf8_next_char(p));
        EXPECT_EQ(value, utf8_get_char_value(p));
        values.push_back(value);
        p = next;
    }
    return values;
}

}  // namespace

TEST(Utf8Decode, FollowsTheValidationRule)
{
    struct Case {
        const char *name;
        std::string bytes;
        std::vector<uint32_t> values;
    };
    // A refused sequence takes one byte, and decoding resumes at the next. ED A0 80 would be the
    // surrogate U+D800, so ED is invalid, and A0 and 80 then stand alone and are invalid too:
    // three values. Overlong forms, U+FDD0 to U+FDEF and the last two code points of a plane are
    // refused likewise. Literals such as "\xC3" "A" are split because a hex escape would swallow
    // the A as another digit.
    const std::vector<Case> cases = {
        {"ascii", "A~", {0x41, 0x7E}},
        {"two bytes", "\xC2\x80\xC3\xA9\xDF\xBF", {0x80, 0xE9, 0x7FF}},
        {"overlong NUL", "\xC0\x80", {X, X}},
        {"overlong two-byte lead C1", "\xC1\xBF", {X, X}},
        {"overlong three bytes", "\xE0\x80\x80", {X, X, X}},
        {"smallest three bytes", "\xE0\xA0\x80", {0x800}},
        {"below the surrogates", "\xED\x9F\xBF", {0xD7FF}},
        {"high surrogate", "\xED\xA0\x80", {X, X, X}},
        {"low surrogate", "\xED\xBF\xBF", {X, X, X}},
        {"U+FDD0", "\xEF\xB7\x90", {X, X, X}},
        {"U+FDEF", "\xEF\xB7\xAF", {X, X, X}},
        {"U+FDF0", "\xEF\xB7\xB0", {0xFDF0}},
        {"U+FFFD", "\xEF\xBF\xBD", {0xFFFD}},
        {"U+FFFE", "\xEF\xBF\xBE", {X, X, X}},
        {"U+FFFF", "\xEF\xBF\xBF", {X, X, X}},
        {"four bytes", "\xF0\x9D\x84\x9E", {0x1D11E}},
        {"overlong four bytes", "\xF0\x8F\xBF\xBF", {X, X, X, X}},
        {"U+1FFFE", "\xF0\x9F\xBF\xBE", {X, X, X, X}},
        {"U+10FFFD", "\xF4\x8F\xBF\xBD", {0x10FFFD}},
        {"U+10FFFF", "\xF4\x8F\xBF\xBF", {X, X, X, X}},
        {"above U+10FFFF", "\xF4\x90\x80\x80", {X, X, X, X}},
        {"five-byte form", "\xF8\x88\x80\x80\x80", {X, X, X, X, X}},
        {"lone continuation and FE FF", "\x80\xFE\xFF", {X, X, X}},
        {"lead cut by an ASCII byte", "\xC3" "A", {X, 0x41}},
        {"three-byte lead cut by an ASCII byte", "\xE2\x82" "A", {X, X, 0x41}},
        {"sequence cut by the end", "\xF0\x9D\x84", {X, X, X}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(decode_all(c.bytes), c.values) << c.name;
}

TEST(Utf8Decode, NulIsOneCharacterOfValueZero)
{
    const char text[] = "";
    // Starts at 1, so that the zero checked below must have been written by the call.
    uint32_t value = 1;
    EXPECT_EQ(utf8_get_char(text, &value), text + 1);
    EXPECT_EQ(value, 0u);
    EXPECT_EQ(utf8_get_char_value(text), 0u);
}

// A sequence that does not fit within the limit is invalid and uses one byte: E2 82 AC with two
// bytes available gives UTF8_INVALID and a step of 1. The NUL case needs an explicit length, as a
// plain literal would end at the NUL.
TEST(Utf8Decode, BoundedDecodingStopsAtTheLimit)
{
    struct Case {
        const char *name;
        std::string bytes;
        size_t available;
        uint32_t value;
        size_t used;
    };
    const std::vector<Case> cases = {
        {"ascii", "A", 1, 0x41, 1},
        {"two bytes, all there", "\xC3\xA9", 2, 0xE9, 2},
        {"two bytes, one there", "\xC3\xA9", 1, X, 1},
        {"three bytes, two there", "\xE2\x82\xAC", 2, X, 1},
        {"four bytes, all there", "\xF0\x9D\x84\x9E", 4, 0x1D11E, 4},
        {"four bytes, three there", "\xF0\x9D\x84\x9E", 3, X, 1},
        {"NUL inside the limit", std::string("\xC3\0", 2), 2, X, 1},
        {"invalid lead", "\xFF", 1, X, 1},
    };
    for (const Case &c : cases) {
        // Only the bytes inside the limit exist, so the sanitizer sees any read past it.
        auto input = exact_copy(c.bytes.substr(0, c.available));
        uint32_t value = 0;
        const char *next = utf8_get_char_bounded(input.get(), c.available, &value);
        EXPECT_EQ(value, c.value) << c.name;
        EXPECT_EQ(static_cast<size_t>(next - input.get()), c.used) << c.name;
    }
}

// The encoder does not validate: the surrogate 0xD800 is written as three bytes although the
// decoder refuses them. The cases sit at the edges of each length; a four-byte form holds 3 + 3 x
// 6 = 21 bits, so 0x1FFFFF is its last value and 0x200000 takes five bytes.
TEST(Utf8Encode, WritesOneToSixBytes)
{
    struct Case {
        uint32_t code_point;
        std::string bytes;
    };
    const std::vector<Case> cases = {
        {0x41, "A"},
        {0xE9, "\xC3\xA9"},
        {0x7FF, "\xDF\xBF"},
        {0x800, "\xE0\xA0\x80"},
        {0xD800, "\xED\xA0\x80"},
        {0xFFFF, "\xEF\xBF\xBF"},
        {0x10000, "\xF0\x90\x80\x80"},
        {0x1D11E, "\xF0\x9D\x84\x9E"},
        {0x1FFFFF, "\xF7\xBF\xBF\xBF"},
        {0x200000, "\xF8\x88\x80\x80\x80"},
        {0x3FFFFFF, "\xFB\xBF\xBF\xBF\xBF"},
        {0x4000000, "\xFC\x84\x80\x80\x80\x80"},
        {0x7FFFFFFF, "\xFD\xBF\xBF\xBF\xBF\xBF"},
        // Past 31 bits there is no form: the value is written as the invalid character.
        {0x80000000, "\xEF\xBF\xBF"},
        {0xFFFFFFFF, "\xEF\xBF\xBF"},
    };
    for (const Case &c : cases) {
        // Six bytes and the terminator need seven places. Filling the buffer with 0x55 first shows
        // that the terminating NUL is really written.
        char buffer[8];
        memset(buffer, 0x55, sizeof buffer);
        int length = utf8_encode_char(buffer, c.code_point);
        ASSERT_EQ(length, static_cast<int>(c.bytes.size())) << std::hex << c.code_point;
        EXPECT_EQ(hex(std::string(buffer, length)), hex(c.bytes)) << std::hex << c.code_point;
        EXPECT_EQ(buffer[length], '\0');
    }
    char buffer[8];
    // Code point 0 is one byte long, and that byte is itself zero, so the length cannot be found
    // with strlen.
    EXPECT_EQ(utf8_encode_char(buffer, 0), 1);
    EXPECT_EQ(buffer[0], '\0');
}

TEST(Utf8Encode, EveryCharacterRoundTrips)
{
    char buffer[8];
    for (uint32_t cp = 1; cp <= 0x10FFFF; ++cp) {
        // The last condition catches both final code points of each plane: 0x1FFFE and 0x1FFFF
        // both give 0xFFFE under the mask 0xFFFE.
        bool character = !(cp >= 0xD800 && cp <= 0xDFFF) && !(cp >= 0xFDD0 && cp <= 0xFDEF) &&
                         (cp & 0xFFFE) != 0xFFFE;
        int length = utf8_encode_char(buffer, cp);
        uint32_t value = 0;
        const char *end = utf8_get_char(buffer, &value);
        if (character) {
            ASSERT_EQ(value, cp);
            ASSERT_EQ(end, buffer + length);
        } else {
            // The encoder writes these code points all the same, but the decoder must refuse them
            // and move on by a single byte.
            ASSERT_EQ(value, UTF8_INVALID) << std::hex << cp;
            ASSERT_EQ(end, buffer + 1);
        }
    }
}

TEST(Utf8Strlen, CountsCharactersWithinTheLimit)
{
    const std::string mixed = "a\xC3\xA9\xE2\x82\xAC\xF0\x9D\x84\x9E";  // a é € 𝄞, ten bytes
    struct Case {
        std::string bytes;
        ptrdiff_t n;
        size_t count;
    };
    // A limit of 5 covers "a", "é" and the first two bytes of "€", which count singly: 1 + 1 + 2 =
    // 4. A limit of 9 leaves three bytes of the last character: 3 + 3 = 6. A NUL inside the limit
    // ends the count, and -1 means up to the NUL.
    const std::vector<Case> cases = {
        {mixed, -1, 4},
        {mixed, 10, 4},
        {mixed, 3, 2},
        {mixed, 0, 0},
        {std::string("ab\0cd", 5), 5, 2},
        {"\xC0\x80\xFF", -1, 3},
        // The bytes of a sequence cut off by the limit are invalid bytes inside the limit.
        {mixed, 5, 4},
        {mixed, 9, 6},
    };
    for (const Case &c : cases) {
        if (c.n >= 0) {
            auto copy = exact_copy(c.bytes.substr(0, static_cast<size_t>(c.n)));
            EXPECT_EQ(utf8_strlen(copy.get(), c.n), c.count) << hex(c.bytes) << " n=" << c.n;
        } else {
            EXPECT_EQ(utf8_strlen(c.bytes.c_str(), c.n), c.count) << hex(c.bytes);
        }
    }
    EXPECT_EQ(utf8_strlen(nullptr, -1), 0u);
}

// Differing characters give -1 or 1, but when one string is a prefix of the other, the result is
// the next raw byte of the longer one. That byte is taken as unsigned: C3 gives -195, not 61.
TEST(Utf8Casecmp, ComparesSimpleLowerCase)
{
    struct Case {
        const char *a;
        const char *b;
        int expected;
    };
    const std::vector<Case> cases = {
        {"ÄBC", "äbc", 0},
        {"", "", 0},
        {"ΣΟΦΊΑ", "σοφία", 0},
        // No multi-character folding and no final-sigma context.
        {"Straße", "STRASSE", 1},
        {"ΣΟΦΊΑΣ", "σοφίας", 1},
        // Ordered by the lower-cased code points, not by the bytes.
        {"a", "B", -1},
        {"B", "a", 1},
        {"\xFF", "a", 1},
        // When one string ends, the first byte of the other's rest, negated when b is longer.
        {"abc", "abcd", -'d'},
        {"abcd", "ABC", 'd'},
        {"Ä", "ä\xC3\xA9", -0xC3},
    };
    for (const Case &c : cases)
        EXPECT_EQ(utf8_casecmp(c.a, c.b), c.expected) << c.a << " / " << c.b;
}

// The limit counts bytes of the second string, not characters. "äy" takes three bytes, so a limit
// of 2 compares only "ä" and finds equality, while 3 reaches x against y and gives -1. The end of
// either string still ends the comparison before the limit.
TEST(Utf8Casecmp, BoundedByTheBytesOfTheSecondString)
{
    struct Case {
        const char *a;
        const char *b;
        size_t n;
        int expected;
    };
    const std::vector<Case> cases = {
        {"Hello world", "HELLO", 5, 0},
        {"Hello", "HELP", 3, 0},
        {"Hello", "HELP", 4, -1},
        {"Hel", "HELLO", 5, -'L'},
        {"abcd", "abc", 10, 'd'},
        {"abc", "ABC", 10, 0},
        {"x", "y", 0, 0},
        {"Äx", "äy", 2, 0},
        {"Äx", "äy", 3, -1},
    };
    for (const Case &c : cases)
        EXPECT_EQ(utf8_ncasecmp(c.a, c.b, c.n), c.expected) << c.a << " / " << c.b << " " << c.n;
}

TEST(Utf8Casestr, FindsTheFirstCaseInsensitiveMatch)
{
    struct Case {
        const char *haystack;
        const char *needle;
        ptrdiff_t offset;  // -1: not found
    };
    // Offsets are in bytes. In "aaab" the attempt at 0 fails at its third character and the search
    // must resume at 1, not behind the part already matched. An empty needle is found at the
    // start, even in an empty haystack.
    const std::vector<Case> cases = {
        {"Text: σοφία und mehr", "ΣΟΦΊΑ", 6},
        {"abc", "", 0},
        {"", "", 0},
        {"", "a", -1},
        {"abc", "abcd", -1},
        {"aaab", "AAB", 1},
        {"xÄBy", "äb", 1},
        {"σοφίας", "ΣΟΦΊΑΣ", -1},
        {"Straße", "STRASSE", -1},
        // Only character positions are tried, never the middle of a sequence.
        {"\xC3\xA9", "\xA9", -1},
    };
    for (const Case &c : cases) {
        const char *found = utf8_casestr(c.haystack, c.needle);
        if (c.offset < 0) {
            EXPECT_EQ(found, nullptr) << c.haystack << " / " << c.needle;
        } else {
            EXPECT_EQ(found, c.haystack + c.offset) << c.haystack << " / " << c.needle;
        }
    }
}

// The simple folding of CaseFolding.txt, also where GLib's case mappings say otherwise or
// nothing (non-letters with case, Cherokee) and where the full folding is several characters.
TEST(Utf8Fold, FoldsAsTheUnicodeSimpleFolding)
{
    struct Case {
        uint32_t code_point;
        uint32_t folded;
        const char *what;
    };
    const std::vector<Case> cases = {
        {'A', 'a', "ASCII capital"},
        {'z', 'z', "ASCII small"},
        {'@', '@', "ASCII non-letter"},
        {0x212A, 'k', "Kelvin sign"},
        {0x017F, 's', "long s"},
        {0x00B5, 0x03BC, "micro sign"},
        {0x03A3, 0x03C3, "capital sigma"},
        {0x03C2, 0x03C3, "final sigma"},
        {0x00DF, 0x00DF, "sharp s (full folding: ss)"},
        {0x1E9E, 0x00DF, "capital sharp s"},
        {0x0130, 0x0130, "capital I with dot (no simple folding)"},
        {0x0131, 0x0131, "dotless i"},
        {0x01C5, 0x01C6, "title-case digraph"},
        {0x1F88, 0x1F80, "capital alpha with prosgegrammeni"},
        {0x0345, 0x03B9, "combining ypogegrammeni"},
        {0x2160, 0x2170, "Roman numeral one"},
        {0x24B6, 0x24D0, "circled A"},
        {0x13A0, 0x13A0, "Cherokee capital"},
        {0xAB70, 0x13A0, "Cherokee small"},
        {0x13F8, 0x13F0, "Cherokee small ye"},
        {0x10400, 0x10428, "Deseret capital"},
        {0x1E900, 0x1E922, "Adlam capital"},
        {0x20000, 0x20000, "CJK beyond the cased planes"},
        {UTF8_INVALID, UTF8_INVALID, "invalid"},
        {0x110000, 0x110000, "beyond Unicode"},
        {0xFFFFFFFF, 0xFFFFFFFF, "largest value"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(utf8_fold_char(c.code_point), c.folded) << c.what;
}

// Equality depends on how the set reads the bytes: C4 and E4 match in CP1252. With id 42 ASCII
// letters still match without case, but that same pair does not.
TEST(Utf8Casecmp, InACharacterSet)
{
    struct Case {
        int id;
        const char *a;
        const char *b;
        bool equal;
    };
    const std::vector<Case> cases = {
        {CHARSET_UTF8, "Ä", "ä", true},
        {CHARSET_CP1252, "\xC4" "B", "\xE4" "b", true},
        {CHARSET_ATARIST, "\x8E", "\x84", true},  // Ä and ä in the Atari ST set
        {CHARSET_LATIN1, "\xC4", "\xC5", false},
        {42, "ABC", "abc", true},
        {42, "\xC4", "\xE4", false},
    };
    for (const Case &c : cases) {
        // Only zero or not zero is checked, since the table fixes no order between unequal
        // strings.
        int result = charset_strcasecmp(c.id, c.a, c.b);
        if (c.equal) {
            EXPECT_EQ(result, 0) << "charset " << c.id;
        } else {
            EXPECT_NE(result, 0) << "charset " << c.id;
        }
    }
}

TEST(Utf16, FromUtf8WithSurrogatePairs)
{
    struct Case {
        std::string bytes;
        ptrdiff_t n;
        std::u16string units;
    };
    const std::vector<Case> cases = {
        {"\xF0\x9D\x84\x9E", -1, u"\xD834\xDD1E"},
        {"A\xC3\xA9\xE2\x82\xAC", -1, u"A\x00E9\x20AC"},
        {"A\xFF\xED\xA0\x80", -1, u"A\xFFFF\xFFFF\xFFFF\xFFFF"},
        {"", -1, u""},
        {"abc", 2, u"ab"},
        // A sequence cut off by the count: its bytes inside the count are invalid each.
        {"a\xF0\x9D\x84\x9E", 3, u"a\xFFFF\xFFFF"},
    };
    for (const Case &c : cases) {
        // Starts at a value that no case expects, so a count that is never written would be
        // noticed.
        size_t count = 99;
        OwnedMemory<char16_t> wide;
        if (c.n >= 0) {
            auto copy = exact_copy(c.bytes.substr(0, static_cast<size_t>(c.n)));
            wide.reset(utf8_to_utf16(copy.get(), c.n, &count));
        } else {
            wide.reset(utf8_to_utf16(c.bytes.c_str(), c.n, &count));
        }
        ASSERT_NE(wide, nullptr);
        EXPECT_EQ(count, c.units.size()) << hex(c.bytes);
        // Building the string from the bare pointer relies on a terminating zero unit, so this
        // also checks that one was written at the right place.
        EXPECT_EQ(std::u16string(wide.get()), c.units) << hex(c.bytes);
    }
    size_t count = 99;
    EXPECT_EQ(utf8_to_utf16(nullptr, -1, &count), nullptr);
    EXPECT_EQ(count, 0u);
}

TEST(Utf16, ToUtf8CombinesOnlyRealPairs)
{
    struct Case {
        std::u16string units;
        ptrdiff_t n;
        std::string bytes;
    };
    // A high surrogate joins only with a low one directly behind it. Alone or in the wrong order,
    // each half is written as its own three bytes, D834 as ED A0 B4, which the decoder above would
    // refuse.
    const std::vector<Case> cases = {
        {u"\xD834\xDD1E", -1, "\xF0\x9D\x84\x9E"},
        {u"\xDC00", -1, "\xED\xB0\x80"},
        {u"\xD834", -1, "\xED\xA0\xB4"},
        {u"\xD834" u"A", -1, "\xED\xA0\xB4" "A"},
        {u"\xDD1E\xD834", -1, "\xED\xB4\x9E\xED\xA0\xB4"},
        {u"A\x00E9\x20AC", -1, "A\xC3\xA9\xE2\x82\xAC"},
        {u"", -1, ""},
        // The count ends the text even between the halves of a pair.
        {u"\xD834\xDD1E", 1, "\xED\xA0\xB4"},
    };
    for (const Case &c : cases) {
        std::unique_ptr<char16_t[]> copy(new char16_t[c.units.size() + 1]);
        std::copy(c.units.begin(), c.units.end(), copy.get());
        copy[c.units.size()] = c.n >= 0 ? u'X' : 0;  // a count must not look at the unit after it
        OwnedMemory<char> text(utf16_to_utf8(copy.get(), c.n >= 0 ? c.n : -1));
        ASSERT_NE(text, nullptr);
        EXPECT_EQ(hex(text.get()), hex(c.bytes));
        if (c.n < 0) {
            // wide_to_utf8 takes no count, so it is called only when the copy ends with a zero
            // unit.
            OwnedMemory<char> same(wide_to_utf8(copy.get()));
            EXPECT_EQ(hex(same.get()), hex(c.bytes));
        }
    }
    EXPECT_EQ(utf16_to_utf8(nullptr, -1), nullptr);
}

TEST(Utf16, ValidTextRoundTrips)
{
    const char *text = "Grüße, σοφία, € und 𝄞";
    size_t count = 0;
    OwnedMemory<char16_t> wide(utf8_to_utf16(text, -1, &count));
    ASSERT_NE(wide, nullptr);
    // Passing the count makes the way back independent of the terminator.
    OwnedMemory<char> back(utf16_to_utf8(wide.get(), static_cast<ptrdiff_t>(count)));
    EXPECT_STREQ(back.get(), text);
}

TEST(Utf8Argv, CopiesTheArgumentsAsTheyAre)
{
    char arg0[] = "vtc";
    char arg1[] = "-o";
    char arg2[] = "r\xC3\xA9sum\xC3\xA9.qdx";
    char arg3[] = "\xFF raw";
    // The byte FF is not valid UTF-8 and must be copied without being converted or replaced.
    char *argv[] = {arg0, arg1, arg2, arg3, nullptr};
    char **copy = build_utf8_argv(4, argv);
    ASSERT_NE(copy, nullptr);
    ASSERT_EQ(strv_length(copy), 4u);
    for (int i = 0; i < 4; ++i) {
        EXPECT_STREQ(copy[i], argv[i]);
        // Different addresses prove that the strings themselves were copied, not merely the
        // pointers.
        EXPECT_NE(copy[i], argv[i]);
    }
    EXPECT_EQ(copy[4], nullptr);
    strv_free(copy);

    // No arguments still give an allocated list that holds only the closing null, so callers can
    // tell it from a null result.
    char **empty = build_utf8_argv(0, argv);
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty[0], nullptr);
    strv_free(empty);
}
