#include "tools/zendra/hitlist.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "foundation/charset.h"
#include "foundation/console.h"
#include "foundation/out_of_memory.h"
#include "foundation/paths.h"
#include "foundation/utf8.h"

namespace {

// A source line ends at CR or LF, and a NUL ends what the reader takes of it: inside a text
// they would start a line of their own, which could be a command.
bool ends_source_line(unsigned char byte) { return byte == '\r' || byte == '\n' || byte == '\0'; }

std::string quoted(const char *text, ptrdiff_t length = -1)
{
    char *escaped = quote_escape(text ? text : "", length);
    if (!escaped)
        out_of_memory();
    std::string copy = escaped;
    free(escaped);
    return copy;
}

// Text that has been UTF-8 inside the program, in the hit list's character set.
std::string in_charset(int charset, const std::string &utf8)
{
    if (charset == CHARSET_UTF8)
        return utf8;
    int lossy = 0;
    char *converted = utf8_to_charset(charset, utf8.c_str(), static_cast<ptrdiff_t>(utf8.size()), &lossy);
    if (!converted)
        out_of_memory();
    std::string copy = converted;
    free(converted);
    return copy;
}

void put(FILE *out, const std::string &text) { fwrite(text.data(), 1, text.size(), out); }

// The line as text of the page: '@' doubled so that no markup or command can start in it, the
// match between bold on and bold off.
std::string hit_text(int charset, const Hit *hit)
{
    std::string text;
    text.reserve(hit->length + 16);
    const char *line = hit->line;
    const size_t length = hit->length;
    for (size_t i = 0; i < length;) {
        // A character is converted whole; a match boundary inside one (a byte pattern that
        // starts or ends inside a character) goes before it or after it.
        size_t next = i + 1;
        const unsigned char byte = static_cast<unsigned char>(line[i]);
        if (byte >= 0x80 && charset != CHARSET_UTF8) {
            uint32_t ignored;
            next = static_cast<size_t>(utf8_get_char_bounded(line + i, length - i, &ignored) - line);
        }
        if (i <= hit->match_start && hit->match_start < next)
            text += "@{B}";
        if (byte == '@') {
            text += "@@";
        } else if (ends_source_line(byte)) {
            text += ' ';
        } else if (byte < 0x80 || charset == CHARSET_UTF8) {
            text += static_cast<char>(byte);
        } else {
            const std::string character(line + i, next - i);
            char converted[8];
            int lossy = 0;
            utf8_char_to_charset(charset, character.c_str(), converted, &lossy);
            text += converted;
        }
        if (i < hit->match_end && hit->match_end <= next)
            text += "@{b}";
        i = next;
    }
    return text;
}

}  // namespace

char *quote_escape(const char *text, ptrdiff_t length)
{
    if (!text)
        return nullptr;
    const size_t n = length < 0 ? strlen(text) : static_cast<size_t>(length);
    std::string out;
    try {
        out.reserve(n + 8);
        for (size_t i = 0; i < n; ++i) {
            const char c = text[i];
            if (c == '"' || c == '\\')
                out += '\\';
            out += ends_source_line(static_cast<unsigned char>(c)) ? ' ' : c;
        }
    } catch (const std::bad_alloc &) {
        return nullptr;
    }
    return string_ndup(out.data(), static_cast<ptrdiff_t>(out.size()));
}

void hitlist_write_header(FILE *out, const HitListHeader *h)
{
    // The compiler reads these before it knows the input's character set: plain ASCII.
    fprintf(out, "@if VERSION >= 6\n");
    fprintf(out, "@os %s\n", os_name(host_os()));
    fprintf(out, "@charset %s\n", charset_name(host_charset()));
    fprintf(out, "@inputenc %s\n", charset_name(h->out_charset));
    fprintf(out, "@lang any\n");
    fprintf(out, "@endif\n");

    std::string rest;
    rest += "@database \"" + quoted(h->database) + "\"\n";
    rest += "@subject \"" + quoted(h->subject) + "\"\n";
    rest += "@author \"Program Zendra\"\n";
    rest += "@$VER: zendra.qdx 1.00 (@:__DATE__)\n";
    rest += "@options \"-s -i\"\n";
    rest += "\n";
    rest += "@node Main \"" + quoted(h->title) +
            quoted(h->pattern, static_cast<ptrdiff_t>(h->pattern_length)) + "\"\n";
    rest += "\n";
    put(out, in_charset(h->out_charset, rest));
}

void hitlist_write_hit(FILE *out, int out_charset, const Hit *hit)
{
    std::string entry = "@{\"" + quoted(hit->file_label) + ", Node '" + quoted(hit->node_title) +
                        "'\" link \"" + quoted(hit->file_path) + "/" + quoted(hit->node_name) + "\" " +
                        std::to_string(hit->line_number) + "}\n";
    put(out, in_charset(out_charset, entry));
    put(out, ": " + hit_text(out_charset, hit) + "\n\n");
}

void hitlist_write_end(FILE *out) { fputs("@endnode\n", out); }
