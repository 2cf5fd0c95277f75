// zendra's line search: the first acceptable match of a line, case-sensitive over bytes or by
// Unicode simple case folding over code points, with the whole-word rule; and against a brute
// force over random lines where folded characters change their length in bytes.
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "foundation/utf8.h"
#include "tools/zendra/scan.h"

namespace {

// Given to every pattern and also used by word_byte, so that the search and the brute force agree
// on what a word is.
const char WORD_CHARS[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_";

// Offsets in bytes of the line, with end one past the match. They mean something only when found
// is 1.
struct Match {
    int found;
    size_t start;
    size_t end;
};

// Builds a pattern for one search and frees it again, so no state passes from one case to the
// next. If no pattern is made, the failure is recorded and the result reads as no hit.
Match find(const std::string &pattern, const std::string &line, bool case_sensitive, bool word)
{
    SearchPattern *p = search_pattern_new(pattern.data(), pattern.size(), case_sensitive, word, WORD_CHARS);
    EXPECT_NE(p, nullptr);
    Match m{0, 0, 0};
    if (p)
        m.found = search_line_match(p, line.data(), line.size(), &m.start, &m.end);
    search_pattern_free(p);
    return m;
}

TEST(ZendraScan, FindsTheFirstAcceptableMatch)
{
    struct Case {
        const char *what;
        std::string pattern;
        std::string line;
        bool case_sensitive;
        bool word;
        long start;  // -1: no hit
        long end;
    };
    // Offsets count bytes of the line, not of the pattern: the Kelvin sign takes three bytes, so
    // "ks" matches it and an s from 0 to 4. After a refused match the search may move on by one
    // character only: in "xa a a" the "a a" at 1 follows an x and is refused, and the accepted one
    // at 3 begins with the last character of the refused one.
    const std::vector<Case> cases = {
        {"plain", "world", "hello world", false, false, 6, 11},
        {"one character makes every position a candidate", "x", "abcx", true, false, 3, 4},
        {"one character, folded", "X", "abcx", false, false, 3, 4},
        {"twice: only the first", "ab", "xxab ab", false, false, 2, 4},
        {"at the start", "he", "hello", true, false, 0, 2},
        {"longer than the line", "hello!", "hello", false, false, -1, 0},
        {"case counts with -I", "World", "hello world", true, false, -1, 0},
        {"case-sensitive exact bytes", "o w", "hello world", true, false, 4, 7},
        {"upper-case pattern, lower-case text", "WORLD", "hello world", false, false, 6, 11},
        {"Horspool skips past a near miss", "abcab", "abcaxabcab", true, false, 5, 10},
        // The whole-word rule with the default word characters.
        {"word between blanks", "ab", "x ab y", false, true, 2, 4},
        {"word at the line start", "ab", "ab y", false, true, 0, 2},
        {"word at the line end", "ab", "x ab", false, true, 2, 4},
        {"word repeated without a blank", "ab", "abab", false, true, -1, 0},
        {"word after a letter", "ab", "xab y", false, true, -1, 0},
        {"word before a letter", "ab", "x abx", false, true, -1, 0},
        {"word after a refused one", "ab", "abx ab", false, true, 4, 6},
        {"a byte 0x80 or above is a word byte before", "ab", "\xC3\xA9" "ab", false, true, -1, 0},
        {"a byte 0x80 or above is a word byte after", "ab", "ab\xC3\xA9", false, true, -1, 0},
        {"underscore is a word character", "ab", "_ab", false, true, -1, 0},
        {"punctuation is not", "ab", "(ab)", false, true, 1, 3},
        {"an accepted match overlapping a refused one", "a a", "xa a a", false, true, 3, 6},
        {"the same with -I", "a a", "xa a a", true, true, 3, 6},
        // Folding that changes the length in bytes: the match is measured in the text.
        {"Kelvin sign in the text", "ks", "\xE2\x84\xAA" "s", false, false, 0, 4},
        {"Kelvin sign in the pattern", "\xE2\x84\xAA" "s", "oks", false, false, 1, 3},
        {"long s", "sun", "\xC5\xBF" "un", false, false, 0, 4},
        {"capital sharp s folds to sharp s", "stra\xC3\x9F" "e", "STRA\xE1\xBA\x9E" "E", false, false, 0, 8},
        {"sharp s is not ss", "strasse", "stra\xC3\x9F" "e", false, false, -1, 0},
        {"final sigma", "\xCF\x83\xCE\xBF\xCF\x86", "\xCE\xA3\xCE\x9F\xCE\xA6", false, false, 0, 6},
        {"dotless i stays apart", "i", "\xC4\xB1", false, false, -1, 0},
        {"Cherokee", "\xE1\x8E\xA0", "x\xEA\xAD\xB0", false, false, 1, 4},
        {"beyond U+FFFF", "\xF0\x90\x90\x80", "a \xF0\x90\x90\xA8 b", false, false, 2, 6},
        {"beyond U+FFFF, then on", "b", "\xF0\x90\x90\xA8 B", false, false, 5, 6},
        {"a match after folded characters of other lengths", "abc", "\xE2\x84\xAA\xC5\xBF abc", false, false, 6, 9},
        {"ASCII line, non-ASCII folding", "\xC3\xA9", "e E", false, false, -1, 0},
        {"ASCII pattern in a line beyond ASCII", "CAF", "\xE2\x80\x98" "caf\xC3\xA9", false, false, 3, 6},
        {"ASCII word next to a character beyond ASCII", "caf", "\xE2\x80\x98" "caf\xC3\xA9 caf", false, true, 9, 12},
        {"invalid bytes stand for themselves", "a\xFF" "b", "xa\xFF" "b", false, false, 1, 4},
        {"a byte pattern inside a character", "\xA9", "caf\xC3\xA9", true, false, 4, 5},
        {"folded pattern never starts inside a character", "\xA9", "caf\xC3\xA9", false, false, -1, 0},
        {"empty line", "a", "", false, false, -1, 0},
    };
    for (const Case &c : cases) {
        const Match m = find(c.pattern, c.line, c.case_sensitive, c.word);
        // A case without a hit has no offsets to compare, and its -1 would become a huge number
        // when cast to size_t.
        if (c.start < 0) {
            EXPECT_EQ(m.found, 0) << c.what;
        } else {
            EXPECT_EQ(m.found, 1) << c.what;
            EXPECT_EQ(m.start, static_cast<size_t>(c.start)) << c.what;
            EXPECT_EQ(m.end, static_cast<size_t>(c.end)) << c.what;
        }
    }
}

// The byte search of ASCII patterns in lines beyond ASCII relies on this.
TEST(ZendraScan, OnlyTheLongSAndTheKelvinSignFoldIntoAscii)
{
    std::vector<uint32_t> into_ascii;
    // Starts above ASCII, whose own characters naturally fold into ASCII, and tries every value up
    // to the last code point. The results come in ascending order, so the expected list can be
    // written in a fixed order.
    for (uint32_t c = 0x80; c <= 0x10FFFF; ++c)
        if (utf8_fold_char(c) < 0x80)
            into_ascii.push_back(c);
    // The parentheses keep the preprocessor from taking the comma inside the braces as a separator
    // of macro arguments.
    EXPECT_EQ(into_ascii, (std::vector<uint32_t>{0x017F, 0x212A}));
}

TEST(ZendraScan, RefusesAnEmptyPattern)
{
    EXPECT_EQ(search_pattern_new("", 0, 0, 0, WORD_CHARS), nullptr);
    // The length is 3 here, so the null pointer alone must be the reason to refuse.
    EXPECT_EQ(search_pattern_new(nullptr, 3, 1, 0, WORD_CHARS), nullptr);
}

// The code points of a text, each with its byte offset.
struct Decoded {
    std::vector<uint32_t> folded;
    // One entry longer than folded: the last is the size of the text. Character i covers the bytes
    // from offsets[i] up to offsets[i + 1].
    std::vector<size_t> offsets;
};

// Folds each character but keeps its place in the unfolded text. The Kelvin sign followed by "s"
// gives folded k and s with the offsets 0, 3 and 4.
Decoded decode(const std::string &text)
{
    Decoded d;
    // The loop has no step of its own and relies on the decoder moving on by at least one byte,
    // also for an invalid one.
    for (size_t used = 0; used < text.size();) {
        uint32_t value;
        const char *next = utf8_get_char_bounded(text.data() + used, text.size() - used, &value);
        d.folded.push_back(utf8_fold_char(value));
        d.offsets.push_back(used);
        used = static_cast<size_t>(next - text.data());
    }
    // Lets a match that reaches the end of the line look up its end like any other.
    d.offsets.push_back(text.size());
    return d;
}

// Any byte from 0x80 up counts as part of a word, so even a typographic quotation mark beside a
// word prevents a whole-word match. The parameter is unsigned so that this comparison works.
bool word_byte(unsigned char byte) { return byte >= 0x80 || strchr(WORD_CHARS, byte) != nullptr; }

// Looks only at the two bytes just outside the match; the ends of the line count as word
// boundaries. For "ab" in "x abx" the match is 2 to 4 and line[4] is an x, so it is refused.
bool word_ok(const std::string &line, size_t start, size_t end)
{
    return (start == 0 || !word_byte(static_cast<unsigned char>(line[start - 1]))) &&
           (end >= line.size() || !word_byte(static_cast<unsigned char>(line[end])));
}

// Every start position in turn: what the search must find, by the definition.
Match brute_force(const std::string &pattern, const std::string &line, bool case_sensitive, bool word)
{
    // With case the comparison is by bytes, so a match may begin inside a character: the byte A9
    // is found at 4 in "café".
    if (case_sensitive) {
        // Written as a sum because line.size() - pattern.size() would wrap around for a pattern
        // longer than the line.
        for (size_t i = 0; i + pattern.size() <= line.size(); ++i)
            if (line.compare(i, pattern.size(), pattern) == 0 && (!word || word_ok(line, i, i + pattern.size())))
                return {1, i, i + pattern.size()};
        return {0, 0, 0};
    }
    const Decoded p = decode(pattern);
    const Decoded t = decode(line);
    // Counted in characters, not bytes, since equal characters may differ in length between
    // pattern and line.
    const size_t m = p.folded.size();
    // i + m is at most the number of characters in the line, which is the index of the last
    // offset, so the end lookup below stays in range.
    for (size_t i = 0; i + m <= t.folded.size(); ++i) {
        bool equal = true;
        for (size_t j = 0; j < m && equal; ++j)
            equal = t.folded[i + j] == p.folded[j];
        // The word rule is applied to the original bytes of the line, through the offsets, and not
        // to the folded characters.
        if (equal && (!word || word_ok(line, t.offsets[i], t.offsets[i + m])))
            return {1, t.offsets[i], t.offsets[i + m]};
    }
    return {0, 0, 0};
}

TEST(ZendraScan, AgreesWithABruteForceOnRandomLines)
{
    // Characters that fold onto each other with other lengths in bytes, word and non-word
    // characters, one beyond U+FFFF and an invalid byte.
    const std::vector<std::string> alphabet = {
        "k", "K", "\xE2\x84\xAA", "s", "S", "\xC5\xBF", "\xC3\x9F", "\xE1\xBA\x9E", "a", "A", " ", "_",
        "\xC3\xA9", "\xC3\x89", "\xF0\x90\x90\x80", "\xF0\x90\x90\xA8", "\xFF", "-",
    };
    // A fixed seed makes every run try the same texts, so a failure can be repeated. The numbers
    // are reduced with % because the library's distributions may give other values on other
    // platforms.
    std::mt19937 random(20170730);
    // count is in characters of the alphabet; the text may have up to four times as many bytes.
    auto text_of = [&](size_t count) {
        std::string text;
        for (size_t i = 0; i < count; ++i)
            text += alphabet[random() % alphabet.size()];
        return text;
    };
    for (int round = 0; round < 4000; ++round) {
        // One to four characters and never none, as an empty pattern is refused. The line has 0 to
        // 23, so empty lines and lines shorter than the pattern occur as well.
        const std::string pattern = text_of(1 + random() % 4);
        const std::string line = text_of(random() % 24);
        // About one round in three is case-sensitive, which leaves the larger share to folding.
        const bool case_sensitive = random() % 3 == 0;
        const bool word = random() % 2 == 0;
        const Match expected = brute_force(pattern, line, case_sensitive, word);
        const Match got = find(pattern, line, case_sensitive, word);
        ASSERT_EQ(got.found, expected.found) << "pattern '" << pattern << "' line '" << line << "' -I "
                                             << case_sensitive << " -w " << word;
        // Without a hit only found is compared, as the offsets then have no meaning.
        if (expected.found) {
            ASSERT_EQ(got.start, expected.start) << "pattern '" << pattern << "' line '" << line << "'";
            ASSERT_EQ(got.end, expected.end) << "pattern '" << pattern << "' line '" << line << "'";
        }
    }
}

}  // namespace
