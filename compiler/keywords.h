// Multi-keyword matcher of the automatic references: the leftmost, longest keyword in a text.
#pragma once

// Each set keeps its own state, read-only once prepared; keeps nothing process-wide.

#include <cstddef>
#include <cstdint>

// The keywords, their payloads and, once prepared, the automaton that finds them.
struct KeywordSet;

// One match. keyword is the number of the keyword: the 0-based position, among all calls of
// keywords_add on the set, of the call that first added these bytes (a repeated add keeps the
// number and the payload of the first one, and uses up a number of its own).
struct KeywordMatch {
    int64_t keyword;
    void *payload;
    ptrdiff_t offset; // start of the match in the searched text
    size_t length;    // bytes matched
};

// An empty set, or none when out of memory.
KeywordSet *keywords_new(void);

// Adds one keyword (bytes compared exactly, case-sensitive) with its payload: 1, or 0 when out
// of memory or when length is not 0 and bytes is none. An empty keyword takes a number but never
// matches. Adding after keywords_prepare undoes the preparation.
int keywords_add(KeywordSet *set, const char *bytes, size_t length, void *payload);

// Builds the search tables after the last add: 1, or 0 when out of memory (the set then finds
// nothing until a later prepare succeeds).
int keywords_prepare(KeywordSet *set);

// The match that starts leftmost in text, and among the matches that start there the longest:
// its offset, with match filled when given; -1 when there is none, and also for a missing, empty
// or unprepared set and for a text shorter than the shortest keyword.
ptrdiff_t keywords_search(const KeywordSet *set, const char *text, size_t length, KeywordMatch *match);

// The same search over text[from, length) with the offset counted from the start of text, for
// callers that go on after a match. Its cost does not depend on from; -1 when from > length.
ptrdiff_t keywords_search_from(const KeywordSet *set, const char *text, size_t length, size_t from,
                               KeywordMatch *match);

// Releases the set with all its memory; none is allowed.
void keywords_free(KeywordSet *set);
