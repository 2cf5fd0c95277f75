#include "tools/zendra/scan.h"

#include <cstring>
#include <new>

#include "foundation/utf8.h"

namespace {

constexpr size_t NOT_FOUND = static_cast<size_t>(-1);

unsigned char byte_at(const char *text, size_t i) { return static_cast<unsigned char>(text[i]); }

unsigned char ascii_fold(unsigned char byte)
{
    return byte >= 'A' && byte <= 'Z' ? static_cast<unsigned char>(byte + 32) : byte;
}

bool is_ascii(const char *text, size_t length)
{
    // Eight bytes at a time: a line of plain English text is rejected or accepted in a few steps.
    size_t i = 0;
    for (; i + 8 <= length; i += 8) {
        uint64_t word;
        memcpy(&word, text + i, sizeof word);
        if (word & 0x8080808080808080ull)
            return false;
    }
    for (; i < length; ++i)
        if (byte_at(text, i) >= 0x80)
            return false;
    return true;
}

size_t fold_shift(const SearchPattern *p, uint32_t code_point)
{
    if (code_point >= 0x110000)
        return p->folded.size();
    const size_t *page = p->pages[code_point >> 8].get();
    return page ? page[code_point & 0xFF] : p->default_page[code_point & 0xFF];
}

// A page of its own the first time an entry in it is set: the shared default page stays all m.
void set_fold_shift(SearchPattern *p, uint32_t code_point, size_t value)
{
    if (code_point >= 0x110000)
        return;
    std::unique_ptr<size_t[]> &page = p->pages[code_point >> 8];
    if (!page) {
        page = std::make_unique<size_t[]>(256);
        for (size_t i = 0; i < 256; ++i)
            page[i] = p->folded.size();
    }
    page[code_point & 0xFF] = value;
}

void build_byte_table(SearchPattern *p)
{
    const size_t m = p->bytes.size();
    for (size_t &shift : p->byte_shift)
        shift = m;
    for (size_t i = 0; i + 1 < m; ++i)
        p->byte_shift[static_cast<unsigned char>(p->bytes[i])] = m - 1 - i;
    const unsigned char last = static_cast<unsigned char>(p->bytes[m - 1]);
    p->byte_last_shift = p->byte_shift[last];
    p->byte_shift[last] = 0;
}

void build_fold_tables(SearchPattern *p)
{
    const char *text = p->bytes.data();
    const size_t length = p->bytes.size();
    for (size_t used = 0; used < length;) {
        uint32_t value;
        const char *next = utf8_get_char_bounded(text + used, length - used, &value);
        used = static_cast<size_t>(next - text);
        const uint32_t folded = utf8_fold_char(value);
        p->folded.push_back(folded);
        if (folded >= 0x80)
            p->folded_ascii = false;
    }
    const size_t m = p->folded.size();
    p->default_page = std::make_unique<size_t[]>(256);
    for (size_t i = 0; i < 256; ++i)
        p->default_page[i] = m;
    p->pages = std::make_unique<std::unique_ptr<size_t[]>[]>(SCAN_PAGE_COUNT);
    for (size_t i = 0; i + 1 < m; ++i)
        set_fold_shift(p, p->folded[i], m - 1 - i);
    p->fold_last_shift = fold_shift(p, p->folded[m - 1]);
    set_fold_shift(p, p->folded[m - 1], 0);

    // A pattern whose folding is ASCII is searched in lines without foldings into ASCII byte by
    // byte; such bytes fold without decoding, so both cases of a letter take its shift.
    for (size_t &shift : p->ascii_shift)
        shift = m;
    if (!p->folded_ascii)
        return;
    for (unsigned byte = 0; byte < 128; ++byte)
        p->ascii_shift[byte] = fold_shift(p, ascii_fold(static_cast<unsigned char>(byte)));
}

// The whole-word rule at a match [start, end) of line: no word byte directly before or after.
bool accepted(const SearchPattern *p, const char *line, size_t length, size_t start, size_t end)
{
    if (!p->whole_word)
        return true;
    if (start > 0 && p->word_byte[byte_at(line, start - 1)])
        return false;
    return end >= length || !p->word_byte[byte_at(line, end)];
}

// Horspool over bytes from position from: the first match's start, or NOT_FOUND. shift is
// indexed by the text's byte, equal compares a candidate.
template <typename Equal>
size_t horspool_bytes(const char *line, size_t length, size_t from, size_t m, const size_t *shift,
                      size_t last_shift, Equal equal)
{
    // Invariant: no match starts in [from, q - (m - 1)).
    for (size_t q = from + m - 1; q < length;) {
        const size_t step = shift[byte_at(line, q)];
        if (step == 0) {
            const size_t candidate = q - (m - 1);
            if (equal(candidate))
                return candidate;
            q += last_shift;
        } else {
            q += step;
        }
    }
    return NOT_FOUND;
}

int find_case_sensitive(SearchPattern *p, const char *line, size_t length, size_t *start, size_t *end)
{
    const size_t m = p->bytes.size();
    const char *pattern = p->bytes.data();
    for (size_t from = 0; from + m <= length;) {
        const size_t found = horspool_bytes(line, length, from, m, p->byte_shift, p->byte_last_shift,
                                            [&](size_t at) { return memcmp(line + at, pattern, m) == 0; });
        if (found == NOT_FOUND)
            return 0;
        if (accepted(p, line, length, found, found + m)) {
            *start = found;
            *end = found + m;
            return 1;
        }
        // A match the word rule refuses may overlap an acceptable one: try from its next byte.
        from = found + 1;
    }
    return 0;
}

// Only two characters beyond ASCII fold into it: the long s and the Kelvin sign.
bool holds_folding_into_ascii(const char *line, size_t length)
{
    return memmem(line, length, "\xC5\xBF", 2) != nullptr || memmem(line, length, "\xE2\x84\xAA", 3) != nullptr;
}

// A pattern that folds to ASCII matches only ASCII bytes of a line without those two, so the
// line's bytes are searched as they are; every other byte shifts the whole pattern on.
int find_folded_ascii(SearchPattern *p, const char *line, size_t length, size_t *start, size_t *end)
{
    const size_t m = p->folded.size();
    const uint32_t *pattern = p->folded.data();
    for (size_t from = 0; from + m <= length;) {
        const size_t found = horspool_bytes(line, length, from, m, p->ascii_shift, p->fold_last_shift,
                                            [&](size_t at) {
                                                for (size_t j = 0; j < m; ++j)
                                                    if (ascii_fold(byte_at(line, at + j)) != pattern[j])
                                                        return false;
                                                return true;
                                            });
        if (found == NOT_FOUND)
            return 0;
        if (accepted(p, line, length, found, found + m)) {
            *start = found;
            *end = found + m;
            return 1;
        }
        from = found + 1;
    }
    return 0;
}

// Lines with other characters are folded code point by code point first; the shifts count code
// points, so a character whose folding has another length in bytes shifts no match away.
int find_folded(SearchPattern *p, const char *line, size_t length, size_t *start, size_t *end)
{
    std::vector<uint32_t> &text = p->line_folded;
    std::vector<size_t> &offsets = p->line_offsets;
    text.clear();
    offsets.clear();
    for (size_t used = 0; used < length;) {
        uint32_t value;
        const char *next = utf8_get_char_bounded(line + used, length - used, &value);
        text.push_back(utf8_fold_char(value));
        offsets.push_back(used);
        used = static_cast<size_t>(next - line);
    }
    offsets.push_back(length);

    const size_t n = text.size();
    const size_t m = p->folded.size();
    const uint32_t *pattern = p->folded.data();
    for (size_t from = 0; from + m <= n;) {
        size_t found = NOT_FOUND;
        // Invariant: no match starts in [from, q - (m - 1)).
        for (size_t q = from + m - 1; q < n;) {
            const size_t step = fold_shift(p, text[q]);
            if (step == 0) {
                const size_t candidate = q - (m - 1);
                if (memcmp(text.data() + candidate, pattern, m * sizeof(uint32_t)) == 0) {
                    found = candidate;
                    break;
                }
                q += p->fold_last_shift;
            } else {
                q += step;
            }
        }
        if (found == NOT_FOUND)
            return 0;
        if (accepted(p, line, length, offsets[found], offsets[found + m])) {
            *start = offsets[found];
            *end = offsets[found + m];
            return 1;
        }
        from = found + 1;
    }
    return 0;
}

}  // namespace

SearchPattern *search_pattern_new(const char *pattern, size_t length, int case_sensitive,
                                  int whole_word, const char *word_chars)
{
    if (!pattern || length == 0)
        return nullptr;
    try {
        auto p = std::make_unique<SearchPattern>();
        p->case_sensitive = case_sensitive != 0;
        p->whole_word = whole_word != 0;
        p->bytes.assign(pattern, pattern + length);
        for (const char *c = word_chars ? word_chars : ""; *c; ++c)
            p->word_byte[static_cast<unsigned char>(*c)] = true;
        for (unsigned byte = 0x80; byte < 256; ++byte)
            p->word_byte[byte] = true;
        if (p->case_sensitive)
            build_byte_table(p.get());
        else
            build_fold_tables(p.get());
        return p.release();
    } catch (const std::bad_alloc &) {
        return nullptr;
    }
}

void search_pattern_free(SearchPattern *pattern) { delete pattern; }

int search_line_match(SearchPattern *pattern, const char *line, size_t length, size_t *start,
                      size_t *end)
{
    if (!pattern || !line || length == 0)
        return 0;
    if (pattern->case_sensitive)
        return find_case_sensitive(pattern, line, length, start, end);
    const bool ascii = is_ascii(line, length);
    if (pattern->folded_ascii && (ascii || !holds_folding_into_ascii(line, length)))
        return find_folded_ascii(pattern, line, length, start, end);
    // No folding of an ASCII character leaves ASCII.
    if (ascii)
        return 0;
    try {
        return find_folded(pattern, line, length, start, end);
    } catch (const std::bad_alloc &) {
        return -1;
    }
}
