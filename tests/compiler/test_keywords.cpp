// Tests of the automatic-reference matcher, against a brute-force reference over random sets.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "compiler/keywords.h"
#include "foundation/owned.h"
#include "support/message_capture.h"
#include "support/test_support.h"

namespace {

using SetPtr = Owned<KeywordSet, keywords_free>;

void *payload_of(size_t i) {
    return reinterpret_cast<void *>(uintptr_t(0x1000 + i));
}

SetPtr make_set(const std::vector<std::string> &keywords) {
    SetPtr set(keywords_new());
    EXPECT_TRUE(set);
    for (size_t i = 0; i < keywords.size(); i++)
        EXPECT_EQ(keywords_add(set.get(), keywords[i].data(), keywords[i].size(), payload_of(i)), 1);
    EXPECT_EQ(keywords_prepare(set.get()), 1);
    return set;
}

// The leftmost start; there, the longest keyword; of equal keywords the first added.
ptrdiff_t reference_search(const std::vector<std::string> &keywords, const std::string &text, size_t from,
                           KeywordMatch *match) {
    for (size_t start = from; start < text.size(); start++) {
        ptrdiff_t best = -1;
        for (size_t k = 0; k < keywords.size(); k++) {
            const std::string &w = keywords[k];
            if (w.empty() || w.size() > text.size() - start || text.compare(start, w.size(), w) != 0) continue;
            if (best < 0 || w.size() > keywords[size_t(best)].size()) best = ptrdiff_t(k);
        }
        if (best >= 0) {
            *match = {best, payload_of(size_t(best)), ptrdiff_t(start), keywords[size_t(best)].size()};
            return ptrdiff_t(start);
        }
    }
    *match = {-1, nullptr, -1, 0};
    return -1;
}

std::string describe(const std::vector<std::string> &keywords, const std::string &text, size_t from) {
    std::string s = "keywords:";
    for (const std::string &w : keywords) s += " [" + w + "]";
    return s + "\ntext: [" + text + "] from " + std::to_string(from);
}

void expect_same_as_reference(const KeywordSet *set, const std::vector<std::string> &keywords,
                              const std::string &text, size_t from) {
    KeywordMatch want, got;
    ptrdiff_t want_at = reference_search(keywords, text, from, &want);
    ptrdiff_t got_at = keywords_search_from(set, text.data(), text.size(), from, &got);
    ASSERT_EQ(got_at, want_at) << describe(keywords, text, from);
    if (want_at < 0) return;
    ASSERT_EQ(got.keyword, want.keyword) << describe(keywords, text, from);
    ASSERT_EQ(got.payload, want.payload) << describe(keywords, text, from);
    ASSERT_EQ(got.offset, want.offset) << describe(keywords, text, from);
    ASSERT_EQ(got.length, want.length) << describe(keywords, text, from);
}

// Scans a text the way the compiler does, each search going on right after the previous match.
std::vector<KeywordMatch> scan_all(const KeywordSet *set, const std::string &text) {
    std::vector<KeywordMatch> found;
    KeywordMatch m;
    size_t from = 0;
    while (keywords_search_from(set, text.data(), text.size(), from, &m) >= 0) {
        found.push_back(m);
        from = size_t(m.offset) + m.length;
    }
    return found;
}

std::string random_word(std::mt19937 &rng, const std::string &alphabet, size_t min_len, size_t max_len) {
    std::uniform_int_distribution<size_t> len(min_len, max_len), pick(0, alphabet.size() - 1);
    std::string w(len(rng), ' ');
    for (char &c : w) c = alphabet[pick(rng)];
    return w;
}

// Random keywords, some of them prefixes, suffixes or repeats of earlier ones, so that the
// overlapping cases are frequent.
std::vector<std::string> random_keywords(std::mt19937 &rng, const std::string &alphabet, size_t count,
                                         size_t max_len) {
    std::vector<std::string> keywords;
    std::uniform_int_distribution<int> kind(0, 9);
    while (keywords.size() < count) {
        int k = kind(rng);
        if (keywords.empty() || k < 5) {
            keywords.push_back(random_word(rng, alphabet, 1, max_len));
            continue;
        }
        const std::string &base = keywords[std::uniform_int_distribution<size_t>(0, keywords.size() - 1)(rng)];
        size_t cut = std::uniform_int_distribution<size_t>(1, base.size())(rng);
        if (k == 5)
            keywords.push_back(base.substr(0, cut));
        else if (k == 6)
            keywords.push_back(base.substr(base.size() - cut));
        else if (k == 7)
            keywords.push_back(base);
        else
            keywords.push_back(base + random_word(rng, alphabet, 1, 3));
    }
    return keywords;
}

// Random text with keywords planted in it, or without them when plant is false.
std::string random_text(std::mt19937 &rng, const std::string &alphabet, const std::vector<std::string> &keywords,
                        size_t length, bool plant) {
    std::string text;
    std::uniform_int_distribution<int> choice(0, 3);
    while (text.size() < length) {
        if (plant && choice(rng) == 0)
            text += keywords[std::uniform_int_distribution<size_t>(0, keywords.size() - 1)(rng)];
        else
            text += random_word(rng, alphabet, 1, 4);
    }
    text.resize(length);
    return text;
}

TEST(Keywords, EdgeCasesOfTheMatcher) {
    struct Case {
        std::vector<std::string> keywords;
        std::string text;
        ptrdiff_t offset;
        int64_t keyword;
        size_t length;
    };
    const std::vector<Case> cases = {
        // The longest keyword among those that start leftmost.
        {{"Tree", "Tree view"}, "a Tree view", 2, 1, 9},
        {{"Tree view", "Tree"}, "a Tree view", 2, 0, 9},
        // The leftmost start wins over a keyword that starts later, even a longer one.
        {{"view", "Tree view"}, "a Tree view", 2, 1, 9},
        {{"ee view", "Tree"}, "a Tree view", 2, 1, 4},
        // One keyword of one byte: its first occurrence.
        {{"x"}, "abxcx", 2, 0, 1},
        // Bytes compare exactly.
        {{"tree"}, "Tree", -1, -1, 0},
        {{"tree", "view"}, "Tree View", -1, -1, 0},
        // A text shorter than the shortest keyword.
        {{"abc", "abcd"}, "ab", -1, -1, 0},
        {{"abc"}, "ab", -1, -1, 0},
        // Bytes above 127 and NUL are ordinary bytes.
        {{std::string("\xc3\xa9t\xc3\xa9"), std::string("a\0b", 3)}, std::string("x\0a\0b \xc3\xa9t\xc3\xa9", 11), 2, 1, 3},
        // A keyword that is a suffix of a longer, unfinished one.
        {{"b", "abbbbc"}, "abbbb", 1, 0, 1},
        // A keyword inside a longer match is hidden by it.
        {{"Index", "The Index page"}, "See The Index page.", 4, 1, 14},
    };
    for (const Case &c : cases) {
        SetPtr set = make_set(c.keywords);
        KeywordMatch m;
        ptrdiff_t at = keywords_search(set.get(), c.text.data(), c.text.size(), &m);
        EXPECT_EQ(at, c.offset) << describe(c.keywords, c.text, 0);
        EXPECT_EQ(m.offset, c.offset);
        EXPECT_EQ(m.keyword, c.keyword);
        EXPECT_EQ(m.length, c.length);
        if (c.offset >= 0) {
            EXPECT_EQ(m.payload, payload_of(size_t(c.keyword)));
        }
    }
}

TEST(Keywords, RepeatedKeywordKeepsFirstPayloadAndNumber) {
    // A node and an alias of the same name; the repeat still uses up a number.
    SetPtr set = make_set({"Intro", "Other", "Intro", "Last"});
    KeywordMatch m;
    std::string text = "see Intro";
    ASSERT_EQ(keywords_search(set.get(), text.data(), text.size(), &m), 4);
    EXPECT_EQ(m.keyword, 0);
    EXPECT_EQ(m.payload, payload_of(0));
    text = "the Last one";
    ASSERT_EQ(keywords_search(set.get(), text.data(), text.size(), &m), 4);
    EXPECT_EQ(m.keyword, 3);

    // The same with only one distinct keyword.
    SetPtr single = make_set({"Intro", "Intro"});
    text = "Intro";
    ASSERT_EQ(keywords_search(single.get(), text.data(), text.size(), &m), 0);
    EXPECT_EQ(m.keyword, 0);
    EXPECT_EQ(m.payload, payload_of(0));
}

TEST(Keywords, NothingToFind) {
    MessageCapture messages;
    KeywordMatch m;
    const char *text = "some text";
    EXPECT_EQ(keywords_search(nullptr, text, 9, &m), -1);
    EXPECT_EQ(m.offset, -1);

    SetPtr empty(keywords_new());
    ASSERT_TRUE(empty);
    EXPECT_EQ(keywords_prepare(empty.get()), 1);
    EXPECT_EQ(keywords_search(empty.get(), text, 9, &m), -1);

    SetPtr set = make_set({"text"});
    EXPECT_EQ(keywords_search(set.get(), text, 0, &m), -1);
    EXPECT_EQ(keywords_search(set.get(), nullptr, 9, &m), -1);
    EXPECT_EQ(keywords_search_from(set.get(), text, 9, 10, &m), -1);
    EXPECT_EQ(keywords_search_from(set.get(), text, 9, 9, &m), -1);
    EXPECT_EQ(keywords_search_from(set.get(), text, 9, 5, &m), 5);
    EXPECT_EQ(keywords_search(set.get(), text, 9, nullptr), 5);
    keywords_free(nullptr);
    // Failing searches are the callers' to report: the matcher prints nothing.
    EXPECT_EQ(messages.text(), "");
}

TEST(Keywords, EmptyKeywordTakesANumberButNeverMatches) {
    // A zero-length match would stop a caller that goes on right after each match.
    SetPtr set = make_set({"", "ab", ""});
    KeywordMatch m;
    EXPECT_EQ(keywords_search(set.get(), "xyz", 3, &m), -1);
    ASSERT_EQ(keywords_search(set.get(), "xab", 3, &m), 1);
    EXPECT_EQ(m.keyword, 1);

    SetPtr only_empty = make_set({""});
    EXPECT_EQ(keywords_search(only_empty.get(), "xyz", 3, &m), -1);
}

TEST(Keywords, SearchNeedsPrepareAgainAfterAnAdd) {
    SetPtr set = make_set({"alpha", "beta"});
    KeywordMatch m;
    std::string text = "gamma beta";
    EXPECT_EQ(keywords_search(set.get(), text.data(), text.size(), &m), 6);
    ASSERT_EQ(keywords_add(set.get(), "gamma", 5, payload_of(2)), 1);
    EXPECT_EQ(keywords_search(set.get(), text.data(), text.size(), &m), -1);
    ASSERT_EQ(keywords_prepare(set.get()), 1);
    EXPECT_EQ(keywords_search(set.get(), text.data(), text.size(), &m), 0);
    EXPECT_EQ(m.keyword, 2);

    SetPtr unprepared(keywords_new());
    ASSERT_EQ(keywords_add(unprepared.get(), "beta", 4, nullptr), 1);
    EXPECT_EQ(keywords_search(unprepared.get(), text.data(), text.size(), &m), -1);
    EXPECT_EQ(keywords_add(unprepared.get(), nullptr, 3, nullptr), 0);
}

TEST(Keywords, SameResultsAsBruteForce) {
    struct Shape {
        std::string alphabet;
        size_t keywords;
        size_t max_len;
        int sets;
    };
    const std::vector<Shape> shapes = {
        {"ab", 1, 4, 60},     {"ab", 2, 4, 60},       {"abc", 2, 6, 60},    {"ab", 8, 6, 40},
        {"abc", 30, 6, 30},   {"abcd", 200, 8, 10},  {"ab", 300, 12, 5},  {"abcdefgh", 1000, 6, 3},
        {"ab ", 40, 20, 10},
    };
    std::mt19937 rng(20240611);
    for (const Shape &shape : shapes) {
        for (int n = 0; n < shape.sets; n++) {
            std::vector<std::string> keywords = random_keywords(rng, shape.alphabet, shape.keywords, shape.max_len);
            SetPtr set = make_set(keywords);
            for (int t = 0; t < 20; t++) {
                size_t length = std::uniform_int_distribution<size_t>(0, 120)(rng);
                std::string text = random_text(rng, shape.alphabet, keywords, length, t % 4 != 0);
                // Every start offset, which covers the searches after a rejected match.
                for (size_t from = 0; from <= text.size(); from++) {
                    expect_same_as_reference(set.get(), keywords, text, from);
                    if (HasFatalFailure()) return;
                }
            }
        }
    }
}

TEST(Keywords, SameResultsAsBruteForceOverAllBytes) {
    // Many byte classes, NUL and high bytes, so that the deeper states fall back to sparse links.
    std::string alphabet;
    for (int b = 0; b < 256; b++) alphabet += char(b);
    std::mt19937 rng(77);
    for (size_t count : {2u, 50u, 3000u}) {
        std::vector<std::string> keywords = random_keywords(rng, alphabet, count, 5);
        for (int i = 0; i < 200 && count == 3000; i++) keywords.push_back(keywords[size_t(i)].substr(0, 1) + "\x01");
        SetPtr set = make_set(keywords);
        for (int t = 0; t < 40; t++) {
            std::string text = random_text(rng, alphabet, keywords, 200, t % 5 != 0);
            for (size_t from = 0; from <= text.size(); from += 3) {
                expect_same_as_reference(set.get(), keywords, text, from);
                if (HasFatalFailure()) return;
            }
        }
    }
}

TEST(Keywords, ScanGoingOnAfterEachMatch) {
    // A long line, searched match after match as the compiler does: the matches never overlap,
    // and a keyword inside a longer match is not found again.
    SetPtr set = make_set({"Tree", "Tree view", "view", "ee", "Index"});
    std::string text;
    for (int i = 0; i < 2000; i++) text += "a Tree view, Trees and Index. ";
    std::vector<KeywordMatch> found = scan_all(set.get(), text);
    ASSERT_EQ(found.size(), 2000u * 3);
    for (size_t i = 0; i < found.size(); i += 3) {
        size_t base = (i / 3) * 30;
        EXPECT_EQ(found[i].offset, ptrdiff_t(base + 2));
        EXPECT_EQ(found[i].length, 9u);
        EXPECT_EQ(found[i + 1].offset, ptrdiff_t(base + 13));
        EXPECT_EQ(found[i + 1].keyword, 0);
        EXPECT_EQ(found[i + 2].offset, ptrdiff_t(base + 23));
        EXPECT_EQ(found[i + 2].keyword, 4);
    }
}

} // namespace
