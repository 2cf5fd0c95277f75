// Binary documents: a file shown as rows of raw bytes, with control characters as symbols.
#include "viewer/document_binary.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

#include "document/fd_io.h"
#include "foundation/charset.h"
#include "foundation/utf8.h"
#include "viewer/document_text.h"
#include "viewer/fonts_colours.h"
#include "viewer/text_measure.h"
#include "viewer/window.h"

// Shows a file as fixed-length rows computed from offsets, with no line table: row r begins at
// byte r * columns, and drawing, hit testing, searching and copying all rest on that. Release,
// go-to, current page and layout are the plain-text ones, since vdoc_setup_text fills the same
// TextRecord for both kinds. The entries are positional and must follow the order of DocumentOps.
const DocumentOps binary_ops = {
    binary_draw_page, plain_release,   plain_goto_node,    plain_current_node,
    binary_search,    binary_hit_test, binary_write_block, plain_layout,
};

namespace {

// For a compiled hypertext data is a QdxDocument, so the kind is checked before the cast.
TextRecord *record_of(const ViewerDocument *doc)
{
    if (!doc || !doc->data || doc->kind != VDOC_BINARY)
        return nullptr;
    return static_cast<TextRecord *>(doc->data);
}

// The bytes of row as they are shown: NUL as a blank, everything else by the binary table.
std::string row_text(const TextRecord *record, int row)
{
    const size_t columns = static_cast<size_t>(record->columns);
    const size_t start = static_cast<size_t>(row) * columns;
    if (row < 0 || start >= record->length)
        return std::string();
    // The last row may be short: 10 bytes in 4 columns give rows of 4, 4 and 2.
    std::string bytes(record->bytes + start, std::min(columns, record->length - start));
    std::replace(bytes.begin(), bytes.end(), '\0', ' ');
    size_t length = 0;
    char *text = viewer_text_utf8(CHARSET_BINARY, bytes.data(), bytes.size(), &length);
    std::string result(text ? text : "", length);
    free(text);
    return result;
}

bool same_byte(unsigned char a, unsigned char b, bool case_sensitive)
{
    // tolower() takes only unsigned char values (or EOF), hence the parameter types; which letters
    // beyond ASCII fold depends on the locale.
    return case_sensitive ? a == b : tolower(a) == tolower(b);
}

// The caller guarantees at + n <= length; nothing is checked here.
bool matches_at(const TextRecord *record, size_t at, const char *pattern, size_t n, bool case_sensitive)
{
    for (size_t i = 0; i < n; ++i)
        if (!same_byte(static_cast<unsigned char>(record->bytes[at + i]), static_cast<unsigned char>(pattern[i]),
                       case_sensitive))
            return false;
    return true;
}

}  // namespace

void binary_draw_page(ViewerWindow *window)
{
    const TextRecord *record = window ? record_of(window->document) : nullptr;
    if (!record || !window->paint_canvas || window->line_height <= 0)
        return;
    const int line_height = window->line_height;
    int saved_clip[4];
    viewer_clip_text_area(window, saved_clip);
    // Starts at the row cut by the top edge: with scroll_y 35 and rows 16 high, that is row 2 at y
    // -3, which is why the text area is clipped first.
    for (int row = std::max(window->scroll_y, 0) / line_height; row < record->line_count; ++row) {
        const int64_t y = int64_t{row} * line_height - window->scroll_y;
        if (y >= window->text_height)
            break;
        std::string text = row_text(record, row);
        viewer_draw_text(window, 0, viewer_text_left(window), static_cast<int>(y) + window->text_y,
                         text.data(), text.size(), viewer_colors[COLOR_TEXT]);
    }
    viewer_restore_clip(window, saved_clip);
}

void binary_hit_test(ViewerWindow *window, int x, int y, TextPosition *out)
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
        // Below the last row the position is one past it at column 0, which binary_write_block
        // turns into the end of the data.
        out->line = record->line_count;
        out->y = static_cast<int>(std::min<int64_t>(int64_t{record->line_count} * line_height, INT_MAX));
        return;
    }
    const int row = static_cast<int>(page_y / line_height);
    out->line = row;
    out->y = static_cast<int>(std::min<int64_t>(int64_t{row} * line_height, INT_MAX));
    const std::string text = row_text(record, row);
    const int64_t point = std::clamp<int64_t>(int64_t{x} + window->scroll_x, INT_MIN, INT_MAX);
    TextBoundary at = viewer_text_boundary(window, 0, text.data(), text.size(), static_cast<int>(point), true);
    // Each byte of the row is one character of its screen text.
    out->column = static_cast<int>(utf8_strlen(text.c_str(), static_cast<ptrdiff_t>(at.offset)));
    out->x = at.x;
}

int binary_search(ViewerWindow *window, int start_row, const char *pattern, bool case_sensitive)
{
    ViewerDocument *doc = window ? window->document : nullptr;
    const TextRecord *record = record_of(doc);
    if (!record || !pattern || !*pattern)
        return -1;
    const size_t n = strlen(pattern);
    // Without this test the subtraction below would wrap around.
    if (n > record->length)
        return -1;
    const size_t last = record->length - n;  // the last offset where the pattern fits
    const size_t columns = static_cast<size_t>(record->columns);
    // A start of last + 1 leaves nothing to search forwards: 10 bytes, a pattern of 3 and 4
    // columns give last 7, and row 2 starts at 8. Backwards the same start is pulled back to 7.
    size_t from = start_row > 0 ? std::min(static_cast<size_t>(start_row) * columns, last + 1) : 0;
    if (doc->search_direction > 0) {
        for (size_t at = from; at <= last; ++at)
            if (matches_at(record, at, pattern, n, case_sensitive))
                return static_cast<int>(at / columns);
    } else {
        // Counting down with at-- in the condition tests offset 0 too and stops without wrapping
        // the unsigned value.
        for (size_t at = std::min(from, last) + 1; at-- > 0;)
            if (matches_at(record, at, pattern, n, case_sensitive))
                return static_cast<int>(at / columns);
    }
    return -1;
}

bool binary_write_block(ViewerWindow *window, bool test_only, const TextSelection *selection, int fd)
{
    const TextRecord *record = window ? record_of(window->document) : nullptr;
    if (!selection || !selection->valid)
        return false;
    if (test_only)
        return true;
    if (!record)
        return false;
    const int64_t columns = record->columns;
    const int64_t length = static_cast<int64_t>(record->length);
    auto offset = [&](const TextPosition &at) {
        return std::clamp<int64_t>(int64_t{at.line} * columns + at.column, 0, length);
    };
    const int64_t from = offset(selection->start);
    const int64_t to = offset(selection->end);
    // An empty or reversed selection succeeds without writing.
    if (to <= from)
        return true;
    return fd_write_all(fd, record->bytes + from, static_cast<size_t>(to - from)) != 0;
}
