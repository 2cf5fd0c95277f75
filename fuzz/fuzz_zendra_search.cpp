// Fuzz target of zendra's line search and hit entry: the first byte chooses case and word modes,
// the second the pattern's length; the pattern and the line follow. The match must be the one a
// brute force over every start finds, and the hit entry must stay three lines of the source.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/charset.h"
#include "foundation/program.h"
#include "foundation/utf8.h"
#include "tools/zendra/hitlist.h"
#include "tools/zendra/scan.h"

const char *const program_name = "fuzz_zendra_search";
int program_main(int, char **) { return 0; }

namespace {

const char WORD_CHARS[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_";

bool word_byte(unsigned char byte) { return byte >= 0x80 || (byte && strchr(WORD_CHARS, byte)); }

bool word_ok(const std::string &line, size_t start, size_t end)
{
    return (start == 0 || !word_byte(static_cast<unsigned char>(line[start - 1]))) &&
           (end >= line.size() || !word_byte(static_cast<unsigned char>(line[end])));
}

void decode(const std::string &text, std::vector<uint32_t> *folded, std::vector<size_t> *offsets)
{
    for (size_t used = 0; used < text.size();) {
        uint32_t value;
        const char *next = utf8_get_char_bounded(text.data() + used, text.size() - used, &value);
        folded->push_back(utf8_fold_char(value));
        offsets->push_back(used);
        used = static_cast<size_t>(next - text.data());
    }
    offsets->push_back(text.size());
}

// 1 with the span of the first acceptable match, by trying every start.
int brute_force(const std::string &pattern, const std::string &line, bool case_sensitive, bool word,
                size_t *start, size_t *end)
{
    if (case_sensitive) {
        for (size_t i = 0; i + pattern.size() <= line.size(); ++i)
            if (line.compare(i, pattern.size(), pattern) == 0 && (!word || word_ok(line, i, i + pattern.size()))) {
                *start = i;
                *end = i + pattern.size();
                return 1;
            }
        return 0;
    }
    std::vector<uint32_t> p, t;
    std::vector<size_t> po, to;
    decode(pattern, &p, &po);
    decode(line, &t, &to);
    for (size_t i = 0; i + p.size() <= t.size(); ++i) {
        if (memcmp(t.data() + i, p.data(), p.size() * sizeof(uint32_t)) == 0 &&
            (!word || word_ok(line, to[i], to[i + p.size()]))) {
            *start = to[i];
            *end = to[i + p.size()];
            return 1;
        }
    }
    return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 3)
        return 0;
    const bool case_sensitive = data[0] & 1;
    const bool word = data[0] & 2;
    const size_t n = 1 + data[1] % 32;
    if (size < 2 + n)
        return 0;
    const std::string pattern(reinterpret_cast<const char *>(data) + 2, n);
    const std::string line(reinterpret_cast<const char *>(data) + 2 + n, size - 2 - n);

    SearchPattern *p = search_pattern_new(pattern.data(), pattern.size(), case_sensitive, word, WORD_CHARS);
    if (!p)
        abort();
    size_t start = 0, end = 0;
    const int found = search_line_match(p, line.data(), line.size(), &start, &end);
    search_pattern_free(p);
    size_t want_start = 0, want_end = 0;
    const int expected = brute_force(pattern, line, case_sensitive, word, &want_start, &want_end);
    if (found != expected || (found && (start != want_start || end != want_end)))
        abort();

    // The hit as zendra writes it: one link line, one text line, one blank line, whatever the
    // bytes of the line, the names and the title hold.
    char *buffer = nullptr;
    size_t length = 0;
    FILE *out = open_memstream(&buffer, &length);
    if (!out)
        return 0;
    const Hit hit{pattern.c_str(), line.c_str(), pattern.c_str(), line.c_str(), 1, line.data(), line.size(),
                  found ? start : 0, found ? end : 0};
    hitlist_write_hit(out, CHARSET_UTF8, &hit);
    fclose(out);
    const std::string entry(buffer, length);
    free(buffer);
    size_t breaks = 0;
    for (char c : entry)
        breaks += c == '\n' || c == '\r';
    if (breaks != 3 || entry.compare(0, 2, "@{") != 0 || entry.compare(entry.size() - 2, 2, "\n\n") != 0 ||
        entry.find("\n: ") == std::string::npos)
        abort();
    return 0;
}
