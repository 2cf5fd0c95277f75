// Multi-keyword matcher of the automatic references.
//
// The keywords form a trie of their bytes in reading order, numbered breadth first, with
// failure links (an Aho-Corasick automaton). The states nearest the root, where a scan of
// ordinary text spends most of its time, get complete transition rows over byte classes;
// deeper states keep only their children, sorted by byte, and fall back along the failure links.
// One left-to-right pass finds the leftmost-longest match and stops as soon as no keyword that
// starts at or before the best start so far can still be completed, so a search costs the
// distance to the match plus at most the longest keyword, wherever in the text it starts.
#include "compiler/keywords.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

constexpr uint32_t NO_STATE = UINT32_MAX;
constexpr size_t NO_KEYWORD = SIZE_MAX;

// Transition cells of the complete rows (4 bytes each): the first three levels of a large
// manual's names, where ordinary text keeps the scan most of the time.
constexpr size_t DENSE_CELL_BUDGET = size_t(1) << 20;

struct KeywordEntry {
    size_t offset; // into KeywordSet::bytes
    size_t length;
    void *payload;
};

// What the scan loop reads for every byte, kept together for the cache.
struct HotState {
    uint32_t depth;
    uint32_t out;       // deepest accepting state on the failure chain (itself included)
    uint32_t out_depth; // its depth, 0 when there is none
};

struct ColdState {
    uint32_t fail;
    uint32_t first_child; // children are numbered consecutively, in increasing byte order
    uint32_t child_count;
};

} // namespace

struct KeywordSet {
    std::string bytes; // every added keyword, back to back
    std::vector<KeywordEntry> entries; // one per add; the index is the keyword number
    size_t shortest = SIZE_MAX;         // over the non-empty keywords
    bool prepared = false;

    // The one distinct keyword, when there is exactly one: found with a plain substring search.
    size_t single = NO_KEYWORD;

    // The automaton, for two or more distinct keywords.
    uint32_t class_count = 0;
    uint16_t byte_class[256] = {}; // 0: a byte that occurs in no keyword
    uint32_t dense_count = 0;      // states 0 .. dense_count-1 have complete rows
    std::vector<uint32_t> dense;   // dense_count rows of class_count next states
    std::vector<HotState> hot;
    std::vector<ColdState> cold;
    std::vector<unsigned char> label; // byte on the edge into each state
    std::vector<size_t> accept;       // keyword number ending at each state, or NO_KEYWORD
    std::vector<unsigned char> has_out; // 1 where out is set: the first scan loop reads only this
};

namespace {

void clear_automaton(KeywordSet *set) {
    set->prepared = false;
    set->single = NO_KEYWORD;
    set->class_count = 0;
    memset(set->byte_class, 0, sizeof set->byte_class);
    set->dense_count = 0;
    set->dense = {};
    set->hot = {};
    set->cold = {};
    set->label = {};
    set->accept = {};
    set->has_out = {};
}

const unsigned char *entry_bytes(const KeywordSet *set, size_t index) {
    return reinterpret_cast<const unsigned char *>(set->bytes.data()) + set->entries[index].offset;
}

uint32_t find_child(const KeywordSet *set, uint32_t state, unsigned char byte) {
    const ColdState &c = set->cold[state];
    const unsigned char *labels = set->label.data() + c.first_child;
    uint32_t lo = 0, hi = c.child_count;
    while (lo < hi) {
        uint32_t mid = lo + (hi - lo) / 2;
        if (labels[mid] < byte)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo < c.child_count && labels[lo] == byte ? c.first_child + lo : NO_STATE;
}

// The automaton's move from state on byte. The root has a complete row, so the failure walk
// always ends.
inline uint32_t step(const KeywordSet *set, uint32_t state, unsigned char byte) {
    uint32_t cls = set->byte_class[byte];
    if (state < set->dense_count) return set->dense[size_t(state) * set->class_count + cls];
    if (cls == 0) return 0; // a byte of no keyword: nothing can go on through it
    for (;;) {
        if (state < set->dense_count) return set->dense[size_t(state) * set->class_count + cls];
        uint32_t child = find_child(set, state, byte);
        if (child != NO_STATE) return child;
        state = set->cold[state].fail;
    }
}

// Builds the trie breadth first from the distinct keywords in byte order: the keywords that share
// a state's prefix form one run of the sorted list, and the runs of its children follow in byte
// order, so each state's children come out consecutive and sorted.
bool build_trie(KeywordSet *set, const std::vector<size_t> &sorted) {
    size_t total = 0;
    for (size_t index : sorted) total += set->entries[index].length;
    if (total >= size_t(UINT32_MAX) - 1) return false;
    size_t state_limit = total + 1;

    set->hot.reserve(state_limit);
    set->cold.reserve(state_limit);
    set->label.reserve(state_limit);
    set->accept.reserve(state_limit);
    std::vector<size_t> run_start, run_end;
    run_start.reserve(state_limit);
    run_end.reserve(state_limit);

    set->hot.push_back({0, NO_STATE, 0});
    set->cold.push_back({0, 0, 0});
    set->label.push_back(0);
    set->accept.push_back(NO_KEYWORD);
    run_start.push_back(0);
    run_end.push_back(sorted.size());

    for (size_t s = 0; s < set->hot.size(); s++) {
        uint32_t depth = set->hot[s].depth;
        size_t lo = run_start[s], hi = run_end[s];
        // A keyword equal to the prefix sorts before all that extend it.
        if (lo < hi && set->entries[sorted[lo]].length == depth) set->accept[s] = sorted[lo++];
        set->cold[s].first_child = uint32_t(set->hot.size());
        while (lo < hi) {
            unsigned char byte = entry_bytes(set, sorted[lo])[depth];
            size_t next = lo + 1;
            while (next < hi && entry_bytes(set, sorted[next])[depth] == byte) next++;
            set->hot.push_back({depth + 1, NO_STATE, 0});
            set->cold.push_back({0, 0, 0});
            set->label.push_back(byte);
            set->accept.push_back(NO_KEYWORD);
            run_start.push_back(lo);
            run_end.push_back(next);
            lo = next;
        }
        set->cold[s].child_count = uint32_t(set->hot.size()) - set->cold[s].first_child;
    }
    return true;
}

// Failure links, output links and the complete rows, in breadth-first order: everything a state
// needs comes from shallower states, which are done by then.
void link_states(KeywordSet *set) {
    bool used[256] = {};
    for (size_t s = 1; s < set->label.size(); s++) used[set->label[s]] = true;
    set->class_count = 1;
    for (int b = 0; b < 256; b++) {
        if (!used[b]) continue;
        set->byte_class[b] = static_cast<uint16_t>(set->class_count);
        set->class_count++;
    }

    size_t states = set->hot.size();
    set->has_out.assign(states, 0);
    size_t rows = std::max<size_t>(1, DENSE_CELL_BUDGET / set->class_count);
    set->dense_count = uint32_t(std::min(states, rows));
    set->dense.assign(size_t(set->dense_count) * set->class_count, 0);

    for (size_t s = 0; s < states; s++) {
        const ColdState c = set->cold[s];
        uint32_t fail = c.fail;
        if (s < set->dense_count) {
            // Where the state has no child, it moves as its failure state does.
            uint32_t *row = set->dense.data() + s * set->class_count;
            if (s != 0) memcpy(row, set->dense.data() + size_t(fail) * set->class_count, set->class_count * sizeof *row);
            for (uint32_t child = c.first_child; child < c.first_child + c.child_count; child++)
                row[set->byte_class[set->label[child]]] = child;
        }
        for (uint32_t child = c.first_child; child < c.first_child + c.child_count; child++) {
            uint32_t child_fail = s == 0 ? 0 : step(set, fail, set->label[child]);
            set->cold[child].fail = child_fail;
            HotState &h = set->hot[child];
            if (set->accept[child] != NO_KEYWORD) {
                h.out = child;
                h.out_depth = h.depth;
            } else {
                h.out = set->hot[child_fail].out;
                h.out_depth = set->hot[child_fail].out_depth;
            }
            set->has_out[child] = h.out != NO_STATE;
        }
    }
}

void fill_match(const KeywordSet *set, size_t keyword, size_t offset, size_t length, KeywordMatch *match) {
    if (!match) return;
    match->keyword = int64_t(keyword);
    match->payload = set->entries[keyword].payload;
    match->offset = ptrdiff_t(offset);
    match->length = length;
}

ptrdiff_t search_single(const KeywordSet *set, const unsigned char *text, size_t length, KeywordMatch *match) {
    const KeywordEntry &e = set->entries[set->single];
    const void *found = memmem(text, length, entry_bytes(set, set->single), e.length);
    if (!found) return -1;
    size_t offset = size_t(static_cast<const unsigned char *>(found) - text);
    fill_match(set, set->single, offset, e.length, match);
    return ptrdiff_t(offset);
}

ptrdiff_t search_automaton(const KeywordSet *set, const unsigned char *text, size_t length, KeywordMatch *match) {
    const HotState *hot = set->hot.data();
    const unsigned char *has_out = set->has_out.data();
    uint32_t state = 0;
    size_t i = 0;

    // Until the first match only the output links matter.
    for (; i < length; i++) {
        state = step(set, state, text[i]);
        if (has_out[state]) break;
    }
    if (i == length) return -1;

    // The longest output ends here, so it starts furthest left of all that end here.
    uint32_t best = hot[state].out;
    size_t best_length = hot[state].out_depth;
    size_t best_start = i + 1 - best_length;
    // Invariant: the state is the longest suffix of the text read that is a prefix of some
    // keyword, so once it starts right of best_start no keyword starting at or before
    // best_start can still end later.
    for (i++; i < length; i++) {
        state = step(set, state, text[i]);
        const HotState &h = hot[state];
        if (i + 1 - h.depth > best_start) break;
        if (h.out == NO_STATE) continue;
        size_t start = i + 1 - h.out_depth;
        if (start < best_start || (start == best_start && h.out_depth > best_length)) {
            best = h.out;
            best_length = h.out_depth;
            best_start = start;
        }
    }
    fill_match(set, set->accept[best], best_start, best_length, match);
    return ptrdiff_t(best_start);
}

void clear_match(KeywordMatch *match) {
    if (!match) return;
    match->keyword = -1;
    match->payload = nullptr;
    match->offset = -1;
    match->length = 0;
}

} // namespace

KeywordSet *keywords_new(void) {
    return new (std::nothrow) KeywordSet;
}

int keywords_add(KeywordSet *set, const char *bytes, size_t length, void *payload) {
    if (!set || (length > 0 && !bytes)) return 0;
    try {
        // Reserve first, so that a failure leaves the set as it was.
        if (set->entries.size() == set->entries.capacity())
            set->entries.reserve(set->entries.size() * 2 + 16);  // geometric: adds stay linear
        set->bytes.append(bytes ? bytes : "", length);
        set->entries.push_back({set->bytes.size() - length, length, payload});
    } catch (const std::bad_alloc &) {
        return 0;
    } catch (const std::length_error &) {
        return 0;
    }
    if (length > 0) set->shortest = std::min(set->shortest, length);
    if (set->prepared) clear_automaton(set);
    return 1;
}

int keywords_prepare(KeywordSet *set) {
    if (!set) return 0;
    clear_automaton(set);
    try {
        // The distinct non-empty keywords in byte order; of equal ones the first added stays.
        std::vector<size_t> sorted;
        sorted.reserve(set->entries.size());
        for (size_t i = 0; i < set->entries.size(); i++)
            if (set->entries[i].length > 0) sorted.push_back(i);
        auto less = [set](size_t a, size_t b) {
            const KeywordEntry &ea = set->entries[a], &eb = set->entries[b];
            int c = memcmp(entry_bytes(set, a), entry_bytes(set, b), std::min(ea.length, eb.length));
            if (c != 0) return c < 0;
            if (ea.length != eb.length) return ea.length < eb.length;
            return a < b;
        };
        std::sort(sorted.begin(), sorted.end(), less);
        auto same = [set](size_t a, size_t b) {
            const KeywordEntry &ea = set->entries[a], &eb = set->entries[b];
            return ea.length == eb.length && memcmp(entry_bytes(set, a), entry_bytes(set, b), ea.length) == 0;
        };
        sorted.erase(std::unique(sorted.begin(), sorted.end(), same), sorted.end());

        if (sorted.size() == 1) {
            set->single = sorted[0];
        } else if (sorted.size() > 1) {
            if (!build_trie(set, sorted)) {
                clear_automaton(set);
                return 0;
            }
            link_states(set);
        }
    } catch (const std::bad_alloc &) {
        clear_automaton(set);
        return 0;
    } catch (const std::length_error &) {
        clear_automaton(set);
        return 0;
    }
    set->prepared = true;
    return 1;
}

ptrdiff_t keywords_search(const KeywordSet *set, const char *text, size_t length, KeywordMatch *match) {
    return keywords_search_from(set, text, length, 0, match);
}

ptrdiff_t keywords_search_from(const KeywordSet *set, const char *text, size_t length, size_t from,
                               KeywordMatch *match) {
    clear_match(match);
    if (!set || !set->prepared || !text || from > length) return -1;
    size_t rest = length - from;
    if (set->shortest == SIZE_MAX || rest < set->shortest) return -1;
    const unsigned char *start = reinterpret_cast<const unsigned char *>(text) + from;
    ptrdiff_t found;
    if (set->single != NO_KEYWORD)
        found = search_single(set, start, rest, match);
    else if (!set->hot.empty())
        found = search_automaton(set, start, rest, match);
    else
        return -1;
    if (found < 0) return -1;
    if (match) match->offset += ptrdiff_t(from);
    return found + ptrdiff_t(from);
}

void keywords_free(KeywordSet *set) {
    delete set;
}
