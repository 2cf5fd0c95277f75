// Plain-text documents: reading a text file, guessing its character set, splitting it into lines,
// and the operations of a text document.
#include "viewer/document_text.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <glib.h>
#include <unistd.h>

#include "document/fd_io.h"
#include "foundation/catalog.h"
#include "foundation/charset.h"
#include "foundation/config.h"
#include "foundation/messages.h"
#include "foundation/paths.h"
#include "foundation/startup.h"
#include "foundation/utf8.h"
#include "viewer/document_binary.h"
#include "viewer/fonts_colours.h"
#include "viewer/text_measure.h"
#include "viewer/window.h"

// Turns a file that is not a compiled hypertext into a TextRecord and serves it to the windows.
// vdoc_load_text reads the bytes, and vdoc_setup_text makes them binary when they hold a NUL, else
// guesses the character set and has split_lines build the table of line starts. Drawing, hit
// testing and copying all go through text_line_text, so they agree on columns, while searching
// reads the file's own bytes. The entries are positional and follow DocumentOps.
const DocumentOps plain_text_ops = {
    plain_draw_page, plain_release,  plain_goto_node,   plain_current_node,
    plain_search,    plain_hit_test, plain_write_block, plain_layout,
};

namespace {

// Tab stops further apart than this are taken as this: a setting cannot blow a line up.
constexpr int MAX_TABSIZE = 256;
constexpr int MAX_BIN_COLUMNS = 4096;

int tab_size() { return std::clamp(config.tabsize, 0, MAX_TABSIZE); }

// Accepts both kinds because binary documents share plain_layout, which needs their widest and
// line_count.
TextRecord *record_of(const ViewerDocument *doc)
{
    if (!doc || !doc->data || (doc->kind != VDOC_TEXT && doc->kind != VDOC_BINARY))
        return nullptr;
    return static_cast<TextRecord *>(doc->data);
}

// Bytes a UTF-8 lead byte announces (GLib's table: up to six), so that a character counts one
// column.
size_t sequence_length(unsigned char lead)
{
    if (lead >= 0xC0 && lead <= 0xDF)
        return 2;
    if (lead >= 0xE0 && lead <= 0xEF)
        return 3;
    if (lead >= 0xF0 && lead <= 0xF7)
        return 4;
    if (lead >= 0xF8 && lead <= 0xFB)
        return 5;
    if (lead >= 0xFC && lead <= 0xFD)
        return 6;
    // ASCII, stray continuation bytes, 0xFE and 0xFF count as one byte, so a caller stepping by
    // the result always moves on.
    return 1;
}

// One such byte anywhere is enough. All four values lie in 0x80 to 0xBF, the range of UTF-8
// continuation bytes, so the test means something only once UTF-8 has been ruled out, as
// guess_charset does.
bool has_atari_bytes(const TextRecord *record)
{
    for (size_t i = 0; i < record->length; ++i) {
        unsigned char c = static_cast<unsigned char>(record->bytes[i]);
        if (c == 0x81 || c == 0x84 || c == 0x90 || c == 0x94)
            return true;
    }
    return false;
}

void guess_charset(TextRecord *record)
{
    if (record->charset == CHARSET_UTF8) {
        // Valid UTF-8 is taken for what it is; anything else is not UTF-8.
        if (g_utf8_validate(record->bytes, static_cast<gssize>(record->length), nullptr))
            return;
        // Falling back to raw text lets the test below still choose Atari: on a UTF-8 host, a file
        // with a lone 0x84 fails validation, becomes raw text and then CHARSET_ATARIST.
        record->charset = CHARSET_RAWTEXT;
    }
    if ((record->charset == CHARSET_RAWTEXT || record->charset == host_charset()) && has_atari_bytes(record))
        record->charset = CHARSET_ATARIST;
}

// Splits the text into lines at line ends and, past the break column, after the last blank or
// tab (else anywhere). Every line holds at least one character, so the split always advances.
bool split_lines(TextRecord *record)
{
    const int break_column = std::max(config.ascii_break, 0);
    const int tab = tab_size();
    const bool utf8 = record->charset == CHARSET_UTF8;
    const char *p = record->bytes;
    const char *end = p + record->length;
    std::vector<const char *> starts;
    int64_t widest = 0;
    try {
        // The table ends up with one entry more than there are lines, the last being the end of
        // the data. "a\nb" gives starts 0, 2 and 3, hence two lines; "a\n" gives 0 and 2, one
        // line; an empty file gives 0 alone and no lines.
        starts.push_back(p);
        int64_t column = 0;
        const char *candidate = nullptr;  // the last blank or tab of the line
        int64_t candidate_column = 0;     // the column right after it
        // Forgetting the candidate matters: a later break must not jump back to a blank of a line
        // already finished.
        auto new_line = [&](const char *start) {
            starts.push_back(start);
            column = 0;
            candidate = nullptr;
        };
        while (p < end) {
            const unsigned char c = static_cast<unsigned char>(*p);
            // A line end is never wrapped away from its line.
            if (c == '\r' || c == '\n') {
                widest = std::max(widest, column);
                ++p;
                if (c == '\r' && p < end && *p == '\n')
                    ++p;
                new_line(p);
                continue;
            }
            // The check comes before the character is added. With a break column of 10, "hello
            // world" reaches column 10 at the d; the last blank ended at column 6, so p goes back
            // to the w and the first line is "hello " with width 6. Without a blank the line ends
            // right at p. Requiring column > 0 guarantees a character per line even for a break
            // column of 0.
            if (column >= break_column && column > 0) {
                // The line is as wide as the text before the break.
                if (candidate) {
                    widest = std::max(widest, candidate_column);
                    p = candidate + 1;
                } else {
                    widest = std::max(widest, column);
                }
                new_line(p);
                continue;
            }
            if (c == '\t')
                column = tab > 0 ? (column / tab + 1) * tab : column + 1;
            else
                ++column;
            if (c == '\t' || c == ' ') {
                candidate = p;
                candidate_column = column;
            }
            size_t step = utf8 ? sequence_length(c) : 1;
            p += std::min(step, static_cast<size_t>(end - p));
        }
        widest = std::max(widest, column);
        if (starts.back() < end)
            starts.push_back(end);
    } catch (const std::bad_alloc &) {
        // Nothing in the record has changed yet, here or when malloc() fails below, so the caller
        // can simply free it.
        return false;
    }
    auto **table = static_cast<const char **>(malloc(starts.size() * sizeof(char *)));
    if (!table)
        return false;
    std::copy(starts.begin(), starts.end(), table);
    free(record->line_starts);
    record->line_starts = table;
    // The record holds at most INT_MAX bytes, and every line at least one of them.
    record->line_count = static_cast<int>(starts.size() - 1);
    record->widest = static_cast<int>(std::min<int64_t>(widest, INT_MAX));
    return true;
}

// Multiplied in 64 bits, as lines times pixels can exceed an int; only the upper side is limited,
// so neither factor may be negative.
int64_t scaled(int64_t a, int64_t b) { return std::min<int64_t>(a * b, INT_MAX); }

// The line's text converted for the screen, or NULL.
std::string screen_text(const TextRecord *record, int line)
{
    size_t n = 0;
    char *text = text_line_text(record, line, &n);
    if (!text)
        return std::string();
    size_t length = 0;
    char *utf8 = viewer_text_utf8(record->charset, text, n, &length);
    free(text);
    std::string result(utf8 ? utf8 : "", length);
    free(utf8);
    return result;
}

// The code points of UTF-8 text, each by its simple case folding; an invalid byte stands for
// itself as UTF8_INVALID.
std::vector<uint32_t> folded(const char *text, size_t n)
{
    std::vector<uint32_t> points;
    for (const char *p = text, *end = text + n; p < end;) {
        uint32_t c = 0;
        p = utf8_get_char_bounded(p, static_cast<size_t>(end - p), &c);
        points.push_back(utf8_fold_char(c));
    }
    return points;
}

// Whether the line holds the pattern (UTF-8), compared in the line's UTF-8 form: byte for byte
// when case-sensitive, else by case folding, whatever the line's character set, never by the
// bytes of the locale.
bool contains(const char *line, size_t n, int charset, const char *pattern, const std::vector<uint32_t> &folded_pattern,
              bool case_sensitive)
{
    std::string converted;
    if (charset != CHARSET_UTF8) {
        char *utf8 = charset_to_utf8(charset, line, static_cast<ptrdiff_t>(n));
        if (!utf8)
            return false;
        converted = utf8;
        free(utf8);
        line = converted.data();
        n = converted.size();
    }
    if (case_sensitive) {
        const size_t length = strlen(pattern);
        return length <= n && memmem(line, n, pattern, length) != nullptr;
    }
    const std::vector<uint32_t> text = folded(line, n);
    // The caller must have filled folded_pattern: an empty one would match every line that has
    // text.
    return std::search(text.begin(), text.end(), folded_pattern.begin(), folded_pattern.end()) != text.end();
}

}  // namespace

TextRecord *text_record_new(size_t length)
{
    // Rows and columns are ints: a larger file could not be shown whole.
    if (length > static_cast<size_t>(INT_MAX)) {
        errno = EFBIG;
        return nullptr;
    }
    // Record, bytes and a closing NUL share one block, so the bytes are never freed on their own
    // and live exactly as long as the record.
    auto *record = static_cast<TextRecord *>(calloc(1, sizeof(TextRecord) + length + 1));
    if (!record) {
        errno = ENOMEM;
        return nullptr;
    }
    record->length = length;
    record->bytes = reinterpret_cast<char *>(record + 1);
    record->bytes[length] = '\0';
    record->charset = host_charset();
    record->columns = 1;
    return record;
}

void text_record_free(TextRecord *record)
{
    if (!record)
        return;
    free(record->line_starts);
    free(record);
}

int vdoc_load_text(ViewerDocument *doc, int fd)
{
    const char *name = path_basename(doc->path);
    off_t size = lseek(fd, 0, SEEK_END);
    // A descriptor that cannot seek, such as a pipe, ends here. The rewind is needed because
    // finding the size moved to the end.
    if (size < 0 || lseek(fd, 0, SEEK_SET) != 0)
        return -2;
    TextRecord *record = text_record_new(static_cast<size_t>(size));
    if (!record) {
        print_last_errno(name);
        return -2;
    }
    if (fd_read_fully(fd, record->bytes, record->length) != record->length) {
        print_error_line(name, msg_translate("lumora", "while reading"));
        text_record_free(record);
        return -2;
    }
    record->charset = host_charset();
    // From here on the record belongs to vdoc_setup_text, which frees it when it fails.
    return vdoc_setup_text(doc, record);
}

int vdoc_setup_text(ViewerDocument *doc, TextRecord *record)
{
    if (!doc || !record) {
        text_record_free(record);
        return -2;
    }
    // Any earlier data goes first, while kind and ops still describe it; a failure after this
    // leaves the document without data.
    vdoc_drop_data(doc);
    record->bytes[record->length] = '\0';
    // The closing NUL lies outside length and does not count. One NUL in the file makes it binary,
    // so text documents never contain one.
    if (memchr(record->bytes, '\0', record->length)) {
        record->charset = CHARSET_BINARY;
        record->columns = std::clamp(config.bin_columns, 1, MAX_BIN_COLUMNS);
        record->widest = record->columns;
        // Rounded up for a short last row: 10 bytes in 4 columns give (10 + 3) / 4 = 3 rows.
        record->line_count = static_cast<int>((record->length + record->columns - 1) / record->columns);
        doc->ops = &binary_ops;
        doc->kind = VDOC_BINARY;
    } else {
        guess_charset(record);
        if (!split_lines(record)) {
            text_record_free(record);
            return -2;
        }
        doc->ops = &plain_text_ops;
        doc->kind = VDOC_TEXT;
        doc->nav_flags |= NAV_SAVE;
    }
    doc->data = record;
    doc->line_to_show = 0;
    vdoc_data_changed(doc);
    return doc->kind;
}

// Builds the form of a line that is shown and copied: tabs become blanks and the line end is left
// off. The caller frees it. The answer is NULL for a line out of range, without memory, and for
// binary records, which have no line table.
char *text_line_text(const TextRecord *record, int line, size_t *n)
{
    if (n)
        *n = 0;
    if (!record || !record->line_starts || line < 0 || line >= record->line_count)
        return nullptr;
    const char *p = record->line_starts[line];
    const char *end = record->line_starts[line + 1];
    const int tab = tab_size();
    const bool utf8 = record->charset == CHARSET_UTF8;
    std::string text;
    try {
        int64_t column = 0;
        for (; p < end && *p != '\0' && *p != '\r' && *p != '\n'; ++p) {
            const unsigned char c = static_cast<unsigned char>(*p);
            if (c == '\t' && tab > 0) {
                // The same arithmetic as in split_lines, or the widths would disagree: from column
                // 5 with tabs of 4, stop is 8 and three blanks are added.
                int64_t stop = (column / tab + 1) * tab;
                text.append(static_cast<size_t>(stop - column), ' ');
                column = stop;
                continue;
            }
            text.push_back(static_cast<char>(c));
            // A character of UTF-8 text is one column, whatever number of bytes it takes.
            if (!utf8 || (c & 0xC0) != 0x80)
                ++column;
        }
    } catch (const std::bad_alloc &) {
        return nullptr;
    }
    char *result = static_cast<char *>(malloc(text.size() + 1));
    if (!result)
        return nullptr;
    memcpy(result, text.c_str(), text.size() + 1);
    if (n)
        *n = text.size();
    return result;
}

// Serves text and binary documents alike. The kind stays as it was; with data NULL, record_of
// already answers NULL.
void plain_release(ViewerDocument *doc)
{
    if (!doc || !doc->data)
        return;
    text_record_free(static_cast<TextRecord *>(doc->data));
    doc->data = nullptr;
    vdoc_data_changed(doc);
}

// There is just one page, so name and number are ignored; the layout is reached through ops with
// no page.
bool plain_goto_node(ViewerWindow *window, const char *name, unsigned number)
{
    if (!window || !window->document || !window->document->ops)
        return false;
    window->document->ops->layout(window, nullptr);
    return true;
}

int plain_current_node(ViewerWindow *window) { return -1; }

void plain_layout(ViewerWindow *window, struct LoadedNode *page)
{
    if (!window)
        return;
    window->page = nullptr;
    const TextRecord *record = record_of(window->document);
    const int64_t char_width = window->char_width > 0 ? window->char_width : 1;
    const int64_t line_height = window->line_height > 0 ? window->line_height : 1;
    window->content_width = record ? static_cast<int>(scaled(record->widest, char_width)) : 0;
    window->content_height = record ? static_cast<int>(scaled(record->line_count, line_height)) : 0;
    const char *path = window->document ? window->document->path : "";
    if (char *title = viewer_text_utf8(CHARSET_UTF8, path, strlen(path), nullptr)) {
        free(window->title);
        window->title = title;
    }
}

void plain_draw_page(ViewerWindow *window)
{
    const TextRecord *record = window ? record_of(window->document) : nullptr;
    if (!record || !window->paint_canvas || window->line_height <= 0)
        return;
    const int line_height = window->line_height;
    int saved_clip[4];
    viewer_clip_text_area(window, saved_clip);
    // Begins at the line cut by the top edge and stops below the text area, so only visible lines
    // are converted, however long the file is.
    for (int line = std::max(window->scroll_y, 0) / line_height; line < record->line_count; ++line) {
        const int64_t y = int64_t{line} * line_height - window->scroll_y;
        if (y >= window->text_height)
            break;
        std::string text = screen_text(record, line);
        viewer_draw_text(window, 0, viewer_text_left(window), static_cast<int>(y) + window->text_y,
                         text.data(), text.size(), viewer_colors[COLOR_TEXT]);
    }
    viewer_restore_clip(window, saved_clip);
}

void plain_hit_test(ViewerWindow *window, int x, int y, TextPosition *out)
{
    if (!out)
        return;
    *out = TextPosition{0, 0, 0, 0};
    const TextRecord *record = window ? record_of(window->document) : nullptr;
    if (!record || window->line_height <= 0)
        return;
    const int line_height = window->line_height;
    const int64_t page_y = int64_t{y} + window->scroll_y;
    if (page_y < 0)
        return;
    if (page_y / line_height >= record->line_count) {
        // One past the last line; plain_write_block stops at line_count, so a selection ending
        // here takes in the whole last line.
        out->line = record->line_count;
        out->y = static_cast<int>(scaled(record->line_count, line_height));
        return;
    }
    const int line = static_cast<int>(page_y / line_height);
    out->line = line;
    out->y = static_cast<int>(scaled(line, line_height));
    size_t n = 0;
    char *text = text_line_text(record, line, &n);
    if (!text)
        return;
    // The characters of the line are the characters of its screen text, one for one: the offset
    // in the screen text maps back to the byte of the line.
    size_t length = 0;
    char *shown = viewer_text_utf8(record->charset, text, n, &length);
    const int64_t point = std::clamp<int64_t>(int64_t{x} + window->scroll_x, INT_MIN, INT_MAX);
    TextBoundary at{0, 0, false};
    if (shown)
        at = viewer_text_boundary(window, 0, shown, length, static_cast<int>(point), true);
    size_t characters = shown ? utf8_strlen(shown, static_cast<ptrdiff_t>(at.offset)) : 0;
    size_t byte = 0;
    // The column counts bytes of text_line_text's result, which plain_write_block cuts by. Outside
    // UTF-8 a character is one byte there: in "für" the boundary after the ü is offset 3 on
    // screen, which is 2 characters and so column 2.
    if (record->charset == CHARSET_UTF8)
        byte = at.offset;  // the screen text is the line's own text
    else
        byte = std::min(characters, n);
    out->column = static_cast<int>(std::min<size_t>(byte, INT_MAX));
    out->x = at.x;
    free(shown);
    free(text);
}

int plain_search(ViewerWindow *window, int start_row, const char *pattern, bool case_sensitive)
{
    ViewerDocument *doc = window ? window->document : nullptr;
    const TextRecord *record = record_of(doc);
    if (!record || !record->line_starts || !pattern || !*pattern)
        return -1;
    const std::vector<uint32_t> folded_pattern = case_sensitive ? std::vector<uint32_t>{} : folded(pattern, strlen(pattern));
    auto matches = [&](int line) {
        // The range runs over the file's own bytes, line end and unexpanded tabs included. Each
        // line is searched alone, so a match never spans two of them, even where split_lines made
        // the break.
        const char *begin = record->line_starts[line];
        return contains(begin, static_cast<size_t>(record->line_starts[line + 1] - begin), record->charset, pattern,
                        folded_pattern, case_sensitive);
    };
    if (doc->search_direction > 0) {
        for (int line = std::max(start_row, 0); line < record->line_count; ++line)
            if (matches(line))
                return line;
    } else {
        // Both directions include start_row. Backwards, a start past the end is pulled back to the
        // last line and a negative one finds nothing.
        for (int line = std::min(start_row, record->line_count - 1); line >= 0; --line)
            if (matches(line))
                return line;
    }
    return -1;
}

// Writes the lines in their own character set, as text_line_text builds them; a failure can leave
// earlier lines already written.
bool plain_write_block(ViewerWindow *window, bool test_only, const TextSelection *selection, int fd)
{
    const TextRecord *record = window ? record_of(window->document) : nullptr;
    if (!selection || !selection->valid)
        return false;
    if (test_only)
        return true;
    if (!record)
        return false;
    const TextPosition &start = selection->start;
    const TextPosition &end = selection->end;
    for (int line = std::max(start.line, 0); line <= end.line && line < record->line_count; ++line) {
        size_t n = 0;
        char *text = text_line_text(record, line, &n);
        if (!text)
            return false;
        // Both limits apply when the selection lies in one line: columns 3 to 5 write 2 bytes. The
        // end is set first and from is held to it, so the unsigned difference cannot wrap. A
        // negative end column takes the line to its end.
        size_t from = 0, to = n;
        if (line == end.line && end.column >= 0)
            to = std::min(to, static_cast<size_t>(end.column));
        if (line == start.line && start.column > 0)
            from = std::min(static_cast<size_t>(start.column), to);
        bool ok = fd_write_all(fd, text + from, to - from) != 0;
        free(text);
        if (!ok)
            return false;
        if ((line != end.line || end.column == 0) && !fd_write_all(fd, "\n", 1))
            return false;
    }
    return true;
}
