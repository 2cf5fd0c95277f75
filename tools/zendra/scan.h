// Finding zendra's pattern in one line of page text: Horspool over bytes when case counts,
// over case-folded code points when it does not, with the whole-word rule on top.
#pragma once

// A pattern record belongs to one search on one thread; its scratch buffers change with every
// line.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

// Code points are folded into pages of 256 shifts; only the pages of code points that occur in
// the pattern are allocated, every other page is the shared default.
constexpr uint32_t SCAN_PAGE_COUNT = 0x110000 >> 8;

struct SearchPattern {
    bool case_sensitive = false;
    bool whole_word = false;
    std::vector<char> bytes;  // the pattern as given
    bool word_byte[256] = {};  // bytes that belong to a word: the word characters, 0x80 and above

    // Case-sensitive search: shifts in bytes for the byte under the window's last position.
    size_t byte_shift[256] = {};
    size_t byte_last_shift = 0;  // the shift of the pattern's last byte before it became 0

    // Case-folding search, in code points. The pattern folded; its shifts; the shift of its last
    // code point before that became 0.
    std::vector<uint32_t> folded;
    bool folded_ascii = true;  // every folded code point of the pattern is ASCII
    size_t ascii_shift[256] = {};  // the same shifts for lines of ASCII only, by folded byte
    std::unique_ptr<size_t[]> default_page;
    std::unique_ptr<std::unique_ptr<size_t[]>[]> pages;  // SCAN_PAGE_COUNT, NULL: the default
    size_t fold_last_shift = 0;

    // Scratch of the folding search: the line's folded code points and the byte offset of each
    // (one more offset, the line's length, at the end).
    std::vector<uint32_t> line_folded;
    std::vector<size_t> line_offsets;
};

// NULL when memory runs out. pattern holds length bytes (at least one); word_chars is the set of
// characters that count as parts of a word for whole_word.
SearchPattern *search_pattern_new(const char *pattern, size_t length, int case_sensitive,
                                  int whole_word, const char *word_chars);
void search_pattern_free(SearchPattern *pattern);

// The first acceptable match in line[0, length): 1 with its bytes [*start, *end), or 0. Without
// regard to case the match may be longer or shorter in bytes than the pattern (a Kelvin sign
// matches a k). NULL line is an empty one. 0 also when memory for the scratch runs out.
int search_line_match(SearchPattern *pattern, const char *line, size_t length, size_t *start,
                      size_t *end);
