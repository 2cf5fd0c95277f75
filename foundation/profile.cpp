/*
 * Keeps an INI file as one text buffer plus an index of where the section names sit in it. Loading
 * reads the file, or makes a comment header when there is none, and records the sections. Reads
 * find the section in the index, scan its body for the key and convert the bytes after '='. Edits
 * go through replace_range, which splices the text and shifts the index, so the rest of the file
 * keeps its comments and order. Nothing reaches the disk until profile_write hands over the whole
 * text, and a failed load blocks that.
 */
#include "foundation/profile.h"

#include <cerrno>
#include <cstdarg>
#include <charconv>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "foundation/files.h"
#include "foundation/safe_write.h"
#include "foundation/startup.h"
#include "foundation/userdirs.h"

#ifndef LUMORA_VERSION
#define LUMORA_VERSION "1.0.0"
#endif

namespace {

// Where one section name sits in the text: an offset, not a pointer, because the buffer may move
// when it grows. For '[Main]' starting at 10 the offset is 11 and the length 4.
struct ProfileSection {
    size_t name_offset;  // the character after '['
    size_t name_length;
};

constexpr size_t SECTION_GROWTH = 100;
// Numbers are read from at most this many bytes of a value.
constexpr size_t NUMBER_BYTES = 19;
constexpr size_t WIDE_NUMBER_BYTES = 63;

}  // namespace

// Made by calloc and released by free, so no constructor or destructor runs: members must be plain
// types for which zero bytes are a valid start.
struct ProfileFile {
    char *path;
    char *buffer;  // NUL-terminated; NULL while there is no text
    int is_new;
    int dirty;
    // Set when the file could not be read, as opposed to not being there. profile_write then
    // refuses and reports load_errno.
    int load_failed;
    int load_errno;
    const char *true_word;
    const char *false_word;
    size_t length;
    size_t capacity;
    size_t section_count;
    size_t section_capacity;
    ProfileSection *sections;
};

namespace {

bool is_line_end(char c) { return c == '\n' || c == '\r'; }

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// Only 'A' to 'Z' folded. The caller guarantees n bytes at text; name has no NUL among its first
// n bytes, so a NUL in the text is a mismatch and the comparison never stops short of n.
bool names_equal(const char *text, const char *name, size_t n)
{
    return ascii_strncasecmp(text, name, n) == 0;
}

// Position of the first byte of the line after the one holding pos (LF, CR or CR LF).
size_t next_line(const ProfileFile *p, size_t pos)
{
    while (pos < p->length && !is_line_end(p->buffer[pos]))
        pos++;
    // CR LF counts as one line end: for 'a', CR, LF, 'b' the scan from 0 returns 3, not 2, which
    // would add an empty line.
    if (pos < p->length && p->buffer[pos] == '\r') {
        pos++;
        if (pos < p->length && p->buffer[pos] == '\n')
            pos++;
    } else if (pos < p->length) {
        pos++;
    }
    return pos;
}

// End of a value: the first CR, LF or NUL from pos, or the end of the text.
size_t value_end(const ProfileFile *p, size_t pos)
{
    while (pos < p->length && !is_line_end(p->buffer[pos]) && p->buffer[pos] != '\0')
        pos++;
    return pos;
}

// Makes room for one more entry without adding it, so find_or_add_section can reserve the slot
// before it touches the text.
bool grow_sections(ProfileFile *p)
{
    if (p->section_count < p->section_capacity)
        return true;
    size_t wanted = p->section_capacity + SECTION_GROWTH;
    void *grown = realloc(p->sections, wanted * sizeof(ProfileSection));
    if (!grown)
        return false;
    p->sections = static_cast<ProfileSection *>(grown);
    p->section_capacity = wanted;
    return true;
}

bool add_section(ProfileFile *p, size_t offset, size_t name_length)
{
    if (!grow_sections(p))
        return false;
    p->sections[p->section_count++] = {offset, name_length};
    return true;
}

bool index_sections(ProfileFile *p)
{
    p->section_count = 0;
    size_t pos = 0;
    while (pos < p->length) {
        const char *b = p->buffer;
        // A header needs '[' as the first byte of its line, and '[]' gives no entry. A missing ']'
        // is accepted; the name then runs to the line end.
        if (b[pos] == '[' && pos + 1 < p->length && b[pos + 1] != ']' && !is_line_end(b[pos + 1])) {
            size_t end = pos + 1;
            while (end < p->length && b[end] != ']' && !is_line_end(b[end]))
                end++;
            if (!add_section(p, pos + 1, end - pos - 1))
                return false;
        }
        pos = next_line(p, pos);
    }
    return true;
}

// Turns the old_length bytes at pos into the new bytes, moving the tail and every section name
// behind the edit. On failure nothing has changed.
bool replace_range(ProfileFile *p, size_t pos, size_t old_length, const char *bytes,
                   size_t new_length)
{
    if (pos > p->length || old_length > p->length - pos)
        return false;
    size_t kept = p->length - old_length;
    // The 1 is the closing NUL: needed + 1 must not wrap round to a tiny allocation.
    if (new_length > SIZE_MAX - 1 - kept)
        return false;
    size_t needed = kept + new_length;
    // The block grows to the exact size needed and is not shrunk here. Growing can move it, so
    // bytes must not point into p->buffer.
    if (!p->buffer || needed > p->capacity) {
        char *grown = static_cast<char *>(realloc(p->buffer, needed + 1));
        if (!grown) {
            grown = static_cast<char *>(malloc(needed + 1));
            if (!grown)
                return false;
            if (p->buffer)
                memcpy(grown, p->buffer, p->length + 1);
            free(p->buffer);
        }
        if (!p->buffer)
            grown[0] = '\0';
        p->buffer = grown;
        p->capacity = needed;
    }
    size_t tail = pos + old_length;
    // The tail moves before the new bytes go in, since a longer replacement would overwrite its
    // start; memmove because the two ranges can overlap.
    memmove(p->buffer + pos + new_length, p->buffer + tail, p->length - tail);
    if (new_length)
        memcpy(p->buffer + pos, bytes, new_length);
    // With 3 bytes replaced by 5, a name at 50 behind the edit moves to 52; names in front stay
    // put. No name may lie inside the replaced range, as its offset would not be corrected.
    for (size_t i = 0; i < p->section_count; i++)
        if (p->sections[i].name_offset >= tail)
            p->sections[i].name_offset = p->sections[i].name_offset - old_length + new_length;
    p->length = needed;
    p->buffer[p->length] = '\0';
    return true;
}

// Returns an index into sections, or -1 when there is no match or no text. With two headers of the
// same name the first one wins, for reads and writes alike.
long find_section(const ProfileFile *p, const char *name)
{
    if (!p || !p->buffer || !name)
        return -1;
    size_t n = strlen(name);
    for (size_t i = 0; i < p->section_count; i++)
        if (p->sections[i].name_length == n &&
            names_equal(p->buffer + p->sections[i].name_offset, name, n))
            return long(i);
    return -1;
}

// Skips from the name to the next line, so whatever follows ']' on the header line is ignored.
// Equals p->length when the header is the last line.
size_t body_start(const ProfileFile *p, long section)
{
    return next_line(p, p->sections[section].name_offset);
}

bool line_matches_key(const ProfileFile *p, size_t line, const char *key, size_t key_length)
{
    // line must not exceed p->length or the difference wraps. The test leaves room for the key and
    // one more byte, the '=' read below.
    if (key_length >= p->length - line)
        return false;
    // The '=' must follow the key at once: neither 'Width =5' nor 'WidthMax=5' matches 'Width'.
    return names_equal(p->buffer + line, key, key_length) && p->buffer[line + key_length] == '=';
}

// Every line from the body's start up to the next '[' line or the end of the text.
template <typename Visit>
void for_each_body_line(const ProfileFile *p, long section, Visit visit)
{
    // visit gets the offset of a line's first byte and returns false to stop. It must leave the
    // text alone, because the next line is looked up from the same offset.
    size_t line = body_start(p, section);
    while (line < p->length && p->buffer[line] != '[') {
        if (!visit(line))
            return;
        line = next_line(p, line);
    }
}

// Stops at the first matching line, so a repeated key further down has no effect. *line_out is
// written only on success.
bool find_key_line(const ProfileFile *p, const char *section, const char *key, size_t *line_out)
{
    if (!key)
        return false;
    long s = find_section(p, section);
    if (s < 0)
        return false;
    size_t key_length = strlen(key);
    bool found = false;
    for_each_body_line(p, s, [&](size_t line) {
        if (line_matches_key(p, line, key, key_length)) {
            *line_out = line;
            found = true;
            return false;
        }
        return true;
    });
    return found;
}

// Where the value of a found key starts and ends.
bool find_value(const ProfileFile *p, const char *section, const char *key, size_t *begin,
                size_t *end)
{
    size_t line;
    if (!find_key_line(p, section, key, &line))
        return false;
    *begin = line + strlen(key) + 1;
    *end = value_end(p, *begin);
    return true;
}

// The value as the number readers see it: quotes end it, escapes mean nothing, and only the
// first limit bytes count.
bool number_text(const ProfileFile *p, const char *section, const char *key, size_t limit,
                 std::string *text)
{
    size_t begin, end;
    if (!find_value(p, section, key, &begin, &end))
        return false;
    const char *b = p->buffer;
    // Only a quote directly after '=' counts as one; behind a blank it is part of the plain text.
    if (begin < end && b[begin] == '"') {
        size_t stop = begin + 1;
        while (stop < end && b[stop] != '"' && stop - begin - 1 < limit)
            stop++;
        text->assign(b + begin + 1, stop - begin - 1);
        return true;
    }
    if (end - begin > limit)
        end = begin + limit;
    while (end > begin && is_blank(b[end - 1]))
        end--;
    text->assign(b + begin, end - begin);
    return true;
}

// What all number readers share: *out is 0 for a missing key, else what convert makes of the
// first limit bytes of the value.
template <typename Number, typename Convert>
int get_number(const ProfileFile *p, const char *section, const char *key, size_t limit,
               Number *out, Convert convert)
{
    *out = 0;
    std::string text;
    if (!number_text(p, section, key, limit, &text))
        return 0;
    *out = convert(text);
    // 1 tells that the key exists, not that its value is a number: 'Width=abc' gives 1 and *out 0.
    return 1;
}

// The n bytes at s, NUL bytes included, as a new NUL-terminated string.
char *copy_bytes(const char *s, size_t n) { return string_ndup(s, static_cast<ptrdiff_t>(n)); }

// A missing section is appended at the end of the text, a blank line before its header.
// -1 when there is no room for it.
long find_or_add_section(ProfileFile *p, const char *section)
{
    long s = find_section(p, section);
    if (s >= 0)
        return s;
    std::string header;
    // If the text does not end with a line end, this LF only finishes its last line and no blank
    // line appears.
    if (p->length > 0)
        header += '\n';
    header += '[';
    size_t name_offset = p->length + header.size();
    header += section;
    header += "]\n";
    // The slot is reserved before the text changes, so add_section below cannot fail and leave a
    // header without an entry.
    if (!grow_sections(p) || !replace_range(p, p->length, 0, header.data(), header.size()))
        return -1;
    // Recorded only after the edit: replace_range would shift an entry already pointing behind the
    // old end.
    add_section(p, name_offset, strlen(section));
    return long(p->section_count - 1);
}

// Every put function ends here. It overwrites the value of the first matching line or adds a line,
// and the section too if needed. A failed call also leaves dirty set.
bool set_value(ProfileFile *p, const char *section, const char *key, const char *value)
{
    if (!p)
        return false;
    p->dirty = 1;
    if (!section || !key || !value)
        return false;
    long s = find_or_add_section(p, section);
    if (s < 0)
        return false;
    size_t key_length = strlen(key);
    size_t value_length = strlen(value);
    // The insertion point follows the last body line that is not a comment, so new keys go
    // after the existing ones but in front of the blank line before the next header.
    size_t insert_at = body_start(p, s);
    bool first = true;
    size_t line = insert_at;
    while (true) {
        // In the last section a new key goes to the very end of the text, after any trailing
        // comments or blank lines.
        if (line >= p->length) {
            insert_at = p->length;
            break;
        }
        if (p->buffer[line] == '[')
            break;
        // insert_at is the start of a line, and the new key goes in front of it. For 'a=1', 'b=2',
        // a blank line and '[Next]' it ends on the blank line.
        if (!first && p->buffer[line] != ';')
            insert_at = line;
        if (line_matches_key(p, line, key, key_length)) {
            // Only the bytes from '=' to value_end are replaced, so the line keeps its own line
            // ending.
            size_t begin = line + key_length + 1;
            return replace_range(p, begin, value_end(p, begin) - begin, value, value_length);
        }
        first = false;
        line = next_line(p, line);
    }
    std::string added;
    // Without this LF the new key would be glued to an unfinished last line, as in 'a=1b=2'.
    if (insert_at == p->length && p->length > 0 && !is_line_end(p->buffer[p->length - 1]))
        added += '\n';
    added.append(key, key_length);
    added += '=';
    added.append(value, value_length);
    added += '\n';
    return replace_range(p, insert_at, 0, added.data(), added.size());
}

// The quotes protect trailing blanks from the trimming in profile_get_string, and unquoted
// reverses each escape. A tab becomes a backslash and a 't'.
std::string quoted(const char *value)
{
    std::string text = "\"";
    for (const char *c = value; *c; c++) {
        switch (*c) {
        case '\t': text += "\\t"; break;
        case '\n': text += "\\n"; break;
        // A raw CR would end the line on reading and let the rest pass for keys or headers.
        case '\r': text += "\\r"; break;
        case '"': text += "\\\""; break;
        case '\\': text += "\\\\"; break;
        default: text += *c; break;
        }
    }
    text += '"';
    return text;
}

// begin lies behind the opening quote. Decoding ends at the first quote without a backslash, or at
// end, so a missing closing quote is accepted and text behind a closing one is ignored.
char *unquoted(const char *b, size_t begin, size_t end)
{
    std::string text;
    for (size_t i = begin; i < end; i++) {
        char c = b[i];
        if (c == '"')
            break;
        if (c != '\\') {
            text += c;
            continue;
        }
        if (++i >= end)
            break;  // a backslash at the very end is dropped
        switch (b[i]) {
        case 'n': text += '\n'; break;
        case 't': text += '\t'; break;
        case 'r': text += '\r'; break;
        default: text += b[i]; break;
        }
    }
    return copy_bytes(text.data(), text.size());
}

bool put_formatted(ProfileFile *p, const char *section, const char *key, const char *format,
                   ...) __attribute__((format(printf, 4, 5)));

bool put_formatted(ProfileFile *p, const char *section, const char *key, const char *format, ...)
{
    char text[64];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    return set_value(p, section, key, text);
}

std::string header_text(const char *app_name)
{
    // ctime's form is fixed English whatever the locale, unlike strftime's names.
    time_t now = time(NULL);
    char when[64] = "";
    if (ctime_r(&now, when)) {
        size_t n = strlen(when);
        // ctime_r ends its text with LF, which would break the comment line and leave '.' on a
        // line of its own.
        if (n > 0 && when[n - 1] == '\n')
            when[n - 1] = '\0';
    }
    const char *user = user_name();
    std::string text = "; ";
    text += app_name ? app_name : "";
    text += " Preferences File\n; Written by ";
    text += program_name ? program_name : "";
    text += " " LUMORA_VERSION " for ";
    text += user ? user : "";
    text += " on ";
    text += when;
    text += ".\n; See the Lumora documentation for the meaning of each key.\n\n";
    return text;
}

// section_count must be zeroed along with the text, since the entries are offsets into it. The
// array itself stays for reuse.
void drop_text(ProfileFile *p)
{
    free(p->buffer);
    p->buffer = NULL;
    p->length = p->capacity = 0;
    p->section_count = 0;
}

// Expects p->buffer to be NULL, as drop_text leaves it, because the pointer is overwritten without
// a free. The object changes only after the whole stream has been read.
bool read_stream(ProfileFile *p, FILE *stream)
{
    std::string text;
    char chunk[8192];
    size_t got;
    while ((got = fread(chunk, 1, sizeof chunk, stream)) > 0)
        text.append(chunk, got);
    // fread returns 0 both at the end and on an error; ferror tells a half-read file from a
    // complete one.
    if (ferror(stream))
        return false;
    p->buffer = copy_bytes(text.data(), text.size());
    if (!p->buffer) {
        errno = ENOMEM;
        return false;
    }
    p->length = p->capacity = text.size();
    return true;
}

}  // namespace

// With a NULL path the object works in memory only: edits create the text on demand, while load
// and write return 0.
ProfileFile *profile_new(const char *path)
{
    ProfileFile *p = static_cast<ProfileFile *>(calloc(1, sizeof(ProfileFile)));
    if (!p)
        return NULL;
    if (path) {
        p->path = strdup(path);
        if (!p->path) {
            free(p);
            return NULL;
        }
    }
    p->is_new = 1;
    p->true_word = "True";
    p->false_word = "False";
    return p;
}

// Discards the current text and its edits first. Returns 1 also when there is no file, with a
// fresh comment header as the text.
int profile_load(ProfileFile *p, const char *app_name)
{
    if (!p || !p->path)
        return 0;
    drop_text(p);
    p->load_failed = 0;
    FILE *stream = file_fopen(p->path, "rb");
    if (!stream) {
        // Only a file that is not there is new; one we cannot read must never be replaced.
        // ENOTDIR too proves there is no such file: a folder on the way is a plain file.
        if (errno != ENOENT && errno != ENOTDIR) {
            p->load_failed = 1;
            p->load_errno = errno;
            p->is_new = 0;
            return 0;
        }
        std::string header = header_text(app_name);
        p->buffer = copy_bytes(header.data(), header.size());
        if (!p->buffer)
            return 0;
        p->length = p->capacity = header.size();
        return 1;
    }
    struct stat status;
    bool ok = true;
    // On Linux a folder opens for reading without an error, so it has to be told apart here.
    if (fstat(fileno(stream), &status) == 0 && S_ISDIR(status.st_mode)) {
        errno = EISDIR;
        ok = false;
    }
    if (ok)
        ok = read_stream(p, stream);
    int saved = errno;
    fclose(stream);
    if (ok && !index_sections(p)) {
        saved = ENOMEM;
        ok = false;
    }
    // A text with an incomplete index is dropped too: its unlisted sections would look missing and
    // be added a second time.
    if (!ok) {
        drop_text(p);
        p->load_failed = 1;
        p->load_errno = saved;
        p->is_new = 0;
        return 0;
    }
    p->is_new = 0;
    return 1;
}

// The result of the load is not passed on; callers learn of a read error from profile_load_failed.
// NULL means that the object could not be allocated.
ProfileFile *profile_open(const char *path, const char *app_name)
{
    ProfileFile *p = profile_new(path);
    if (p)
        profile_load(p, app_name);
    return p;
}

void profile_free(ProfileFile *p)
{
    if (!p)
        return;
    free(p->buffer);
    free(p->sections);
    free(p->path);
    free(p);
}

// Writes whether or not the object is dirty, and clears dirty only once the file is in place.
// After a failure the text is still there for another try.
int profile_write(ProfileFile *p)
{
    if (!p || !p->path) {
        errno = EINVAL;
        return 0;
    }
    // Edits after a failed load can build a small new text; writing that would wipe out contents
    // that were never read.
    if (p->load_failed) {
        errno = p->load_errno ? p->load_errno : EIO;
        return 0;
    }
    // An empty text is never a settings file: refuse rather than empty the one on disk.
    if (p->length == 0) {
        errno = EINVAL;
        return 0;
    }
    if (!safe_write_file(p->path, p->buffer, p->length))
        return 0;
    p->dirty = 0;
    return 1;
}

int profile_is_new(const ProfileFile *p) { return p ? p->is_new : 0; }

int profile_load_failed(const ProfileFile *p) { return p ? p->load_failed : 0; }

int profile_is_dirty(const ProfileFile *p) { return p ? p->dirty : 0; }

const char *profile_get_path(const ProfileFile *p) { return p ? p->path : NULL; }

ProfileFile *profile_set_bool_words(ProfileFile *p, const char *true_word, const char *false_word)
{
    // Both words or neither. They serve writing only: profile_get_bool has its own fixed list, so
    // a true word that is neither in it nor a number reads back as 0.
    if (p && true_word && false_word) {
        p->true_word = true_word;
        p->false_word = false_word;
    }
    return p;
}

// The pointer is good until the next edit or load, either of which can move or free the text.
const char *profile_text(const ProfileFile *p, size_t *length)
{
    if (length)
        *length = p ? p->length : 0;
    return p ? p->buffer : NULL;
}

// *out is a new string for the caller to free; it is NULL when the key is missing.
int profile_get_string(const ProfileFile *p, const char *section, const char *key, char **out)
{
    *out = NULL;
    size_t begin, end;
    if (!find_value(p, section, key, &begin, &end))
        return 0;
    const char *b = p->buffer;
    if (begin < end && b[begin] == '"') {
        *out = unquoted(b, begin + 1, end);
        return 1;
    }
    // Only trailing blanks go: 'Name= a ' yields ' a'.
    while (end > begin && is_blank(b[end - 1]))
        end--;
    *out = copy_bytes(b + begin, end - begin);
    return 1;
}

int profile_get_char(const ProfileFile *p, const char *section, const char *key, char *out)
{
    *out = '\0';
    char *text;
    if (!profile_get_string(p, section, key, &text))
        return 0;
    // Escapes are already decoded, so a quoted \n gives LF. An empty value gives NUL and still
    // returns 1.
    if (text)
        *out = text[0];
    free(text);
    return 1;
}

int profile_get_int(const ProfileFile *p, const char *section, const char *key, int *out)
{
    return get_number(p, section, key, NUMBER_BYTES, out, [](const std::string &text) {
        // Base 0 heeds the prefix: '0x1F' is 31 and '010' is 8.
        long n = strtol(text.c_str(), NULL, 0);
        // Clamped as a 32-bit long would have been, never wrapped into a different number.
        return n > INT_MAX ? INT_MAX : n < INT_MIN ? INT_MIN : int(n);
    });
}

// Three-valued: 1, 0, or -1 for 'undef'. The whole text must match a word, in any letter case;
// otherwise it is read as a number.
int profile_get_bool(const ProfileFile *p, const char *section, const char *key, int *out)
{
    return get_number(p, section, key, NUMBER_BYTES, out, [](const std::string &text) {
        static const struct {
            const char *word;
            int value;
        } words[] = {{"true", 1}, {"on", 1},  {"yes", 1},    {"false", 0},
                     {"off", 0},  {"no", 0},  {"undef", -1}};
        for (const auto &w : words)
            if (ascii_strcasecmp(text.c_str(), w.word) == 0)
                return w.value;
        // '-1' stays -1, any other nonzero number is 1, and text without digits gives 0. Base 10
        // means that '0x1' is 0.
        long n = strtol(text.c_str(), NULL, 10);
        return n == -1 ? -1 : n != 0 ? 1 : 0;
    });
}

int profile_get_ubyte(const ProfileFile *p, const char *section, const char *key, uint8_t *out)
{
    return get_number(p, section, key, NUMBER_BYTES, out, [](const std::string &text) {
        // '300' gives 255, and so does '-1', which strtoul wraps to its largest value.
        unsigned long n = strtoul(text.c_str(), NULL, 0);
        return n > UINT8_MAX ? uint8_t(UINT8_MAX) : uint8_t(n);
    });
}

int profile_get_uint(const ProfileFile *p, const char *section, const char *key, unsigned *out)
{
    return get_number(p, section, key, NUMBER_BYTES, out, [](const std::string &text) {
        unsigned long n = strtoul(text.c_str(), NULL, 0);
        return n > UINT_MAX ? UINT_MAX : unsigned(n);
    });
}

int profile_get_int64(const ProfileFile *p, const char *section, const char *key, int64_t *out)
{
    return get_number(p, section, key, WIDE_NUMBER_BYTES, out, [](const std::string &text) {
        // strtoll stops at the limits of its type by itself, so no clamp is needed.
        return int64_t(strtoll(text.c_str(), NULL, 0));
    });
}

int profile_get_uint64(const ProfileFile *p, const char *section, const char *key, uint64_t *out)
{
    return get_number(p, section, key, WIDE_NUMBER_BYTES, out, [](const std::string &text) {
        return uint64_t(strtoull(text.c_str(), NULL, 0));
    });
}

int profile_put_string(ProfileFile *p, const char *section, const char *key, const char *value)
{
    if (p)
        p->dirty = 1;
    if (!p || !value)
        return 0;
    // The temporary string lives until set_value returns, so its pointer stays valid throughout
    // the call.
    return set_value(p, section, key, quoted(value).c_str());
}

// Stores value without quotes or escapes, so a line break in it starts a new line of the file.
// value must not point into profile_text, whose block the edit may move.
int profile_put_raw(ProfileFile *p, const char *section, const char *key, const char *value)
{
    return set_value(p, section, key, value);
}

// A NUL is stored as an empty quoted string, which profile_get_char reads back as NUL.
int profile_put_char(ProfileFile *p, const char *section, const char *key, char value)
{
    char text[2] = {value, '\0'};
    return profile_put_string(p, section, key, text);
}

int profile_put_int(ProfileFile *p, const char *section, const char *key, int n)
{
    return put_formatted(p, section, key, "%d", n);
}

int profile_put_bool(ProfileFile *p, const char *section, const char *key, int b)
{
    if (!p)
        return 0;
    // -1 is tested first, as it would otherwise count as true.
    return set_value(p, section, key, b == -1 ? "undef" : b ? p->true_word : p->false_word);
}

int profile_put_ubyte(ProfileFile *p, const char *section, const char *key, uint8_t n)
{
    return put_formatted(p, section, key, "%u", unsigned(n));
}

int profile_put_hex(ProfileFile *p, const char *section, const char *key, unsigned n)
{
    // The 0x prefix lets profile_get_uint, with its base 0, read the number back: 255 is written
    // as 0xff.
    return put_formatted(p, section, key, "0x%x", n);
}

int profile_put_int64(ProfileFile *p, const char *section, const char *key, int64_t n)
{
    return put_formatted(p, section, key, "%lld", static_cast<long long>(n));
}

int profile_put_uint64(ProfileFile *p, const char *section, const char *key, uint64_t n)
{
    return put_formatted(p, section, key, "%llu", static_cast<unsigned long long>(n));
}

// Removes the first matching line only; a repeated key further down then becomes the one that is
// read. dirty is set even when nothing is found.
int profile_delete_key(ProfileFile *p, const char *section, const char *key)
{
    if (!p)
        return 0;
    p->dirty = 1;
    size_t line;
    if (!find_key_line(p, section, key, &line))
        return 0;
    // A NUL ends the removal in front of it, like the end of the text.
    size_t end = value_end(p, line);
    // The line end goes too, CR LF as a pair, or an empty line would remain.
    if (end < p->length && p->buffer[end] == '\r') {
        end++;
        if (end < p->length && p->buffer[end] == '\n')
            end++;
    } else if (end < p->length && p->buffer[end] == '\n') {
        end++;
    }
    return replace_range(p, line, end - line, NULL, 0) ? 1 : 0;
}

// Sections 'A' and 'Bc' give A, NUL, Bc, NUL and the closing NUL, with *count 2. Repeated headers
// are listed each time.
char *profile_section_names(const ProfileFile *p, size_t *count)
{
    if (count)
        *count = 0;
    std::string names;
    size_t n = p && p->buffer ? p->section_count : 0;
    for (size_t i = 0; i < n; i++) {
        names.append(p->buffer + p->sections[i].name_offset, p->sections[i].name_length);
        names += '\0';
    }
    char *list = copy_bytes(names.data(), names.size());
    if (list && count)
        *count = n;
    return list;
}

namespace {

StrVec to_strvec(const std::vector<std::string> &items)
{
    // The extra slot is the closing NULL. Zeroed memory also keeps a half-filled vector
    // terminated, so strv_free can release it after a failure.
    char **vector = static_cast<char **>(calloc(items.size() + 1, sizeof(char *)));
    if (!vector)
        return NULL;
    for (size_t i = 0; i < items.size(); i++) {
        vector[i] = copy_bytes(items[i].data(), items[i].size());
        if (!vector[i]) {
            strv_free(vector);
            return NULL;
        }
    }
    return vector;
}

std::vector<std::string> body_lines(const ProfileFile *p, long section)
{
    std::vector<std::string> lines;
    for_each_body_line(p, section, [&](size_t line) {
        size_t end = line;
        while (end < p->length && !is_line_end(p->buffer[end]))
            end++;
        lines.emplace_back(p->buffer + line, end - line);
        return true;
    });
    return lines;
}

}  // namespace

// A section without keys gives an empty vector, not NULL. A repeated key is listed each time.
StrVec profile_key_names(const ProfileFile *p, const char *section)
{
    long s = find_section(p, section);
    if (s < 0)
        return NULL;
    std::vector<std::string> keys;
    for (const std::string &line : body_lines(p, s)) {
        size_t equals = line.find('=');
        // The name runs to the first '=': 'a=b=c' gives 'a'. Finding '=' also proves that line[0]
        // exists.
        if (equals != std::string::npos && line[0] != ';' && line[0] != '=')
            keys.push_back(line.substr(0, equals));
    }
    return to_strvec(keys);
}

StrVec profile_section_lines(const ProfileFile *p, const char *section)
{
    long s = find_section(p, section);
    if (s < 0)
        return NULL;
    return to_strvec(body_lines(p, s));
}

// Swaps everything between the header and the next '[' line in one edit. text should hold no '['
// line: the index is not rebuilt here, so find_section would not know such a header until the next
// load.
int profile_set_section_body(ProfileFile *p, const char *section, const char *text)
{
    if (!p)
        return 0;
    p->dirty = 1;
    if (!section || !text)
        return 0;
    long s = find_or_add_section(p, section);
    if (s < 0)
        return 0;
    size_t begin = body_start(p, s);
    size_t end = begin;
    for_each_body_line(p, s, [&](size_t line) {
        end = next_line(p, line);
        return true;
    });
    // The body must stay lines of its own: apart from the header before it and the header after.
    std::string body;
    if (begin == p->length && p->length > 0 && !is_line_end(p->buffer[p->length - 1]))
        body += '\n';
    body += text;
    // An empty text gets no LF, so it clears the body.
    if (!body.empty() && !is_line_end(body.back()))
        body += '\n';
    return replace_range(p, begin, end - begin, body.data(), body.size()) ? 1 : 0;
}

char *profile_format_double(double value)
{
    char text[64];
    // 17 significant digits are enough to read back the same double; 0.1 comes out as
    // 0.10000000000000001. to_chars adds no NUL, so one byte is held back for it.
    auto result = std::to_chars(text, text + sizeof text - 1, value, std::chars_format::general, 17);
    if (result.ec != std::errc())
        return NULL;
    *result.ptr = '\0';
    return strdup(text);
}

int profile_parse_double(const char *text, double *out)
{
    *out = 0;
    if (!text)
        return 0;
    // from_chars skips no blanks and accepts no '+', so both are handled here.
    while (is_blank(*text))
        text++;
    // In '+-5' the plus stays, which makes from_chars fail instead of reading -5.
    if (*text == '+' && text[1] != '-')
        text++;
    double value = 0;
    // Reading stops at the first character that does not fit, so '1.5px' gives 1.5. Text without a
    // number, or one out of range, returns 0 and leaves *out 0.
    auto result = std::from_chars(text, text + strlen(text), value, std::chars_format::general);
    if (result.ec != std::errc())
        return 0;
    *out = value;
    return 1;
}
