// The text of a laid-out hypertext page: hit tests, row texts, searching, writing a selection.
#include "viewer/page_text.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

#include "document/fd_io.h"
#include "document/qdx_document.h"
#include "document/qdx_node.h"
#include "foundation/charset.h"
#include "foundation/utf8.h"
#include "viewer/document.h"
#include "viewer/document_qdx.h"
#include "viewer/layout.h"
#include "viewer/page_walk.h"
#include "viewer/text_measure.h"
#include "viewer/window.h"

namespace {

// The UTF-8 text an item shows (links their texts); empty for items that show nothing.
std::string item_text(const QdxDocument *qdx, const PageItem &item)
{
    char *text = nullptr;
    size_t n = 0;
    if (item.type == PAGE_ITEM_TEXT || item.type == PAGE_ITEM_ESC)
        text = viewer_text_utf8(qdx->charset, item.begin, static_cast<size_t>(item.end - item.begin), &n);
    else if (item.type == PAGE_ITEM_LINK && (text = page_link_text(qdx, &item)))
        n = strlen(text);
    // std::string must not be built from a null pointer, so an item without text passes ""
    // instead. The copy lets the C string be freed here.
    std::string result(text ? text : "", n);
    free(text);
    return result;
}

// The row's text, with the attributes of each piece for measuring it.
std::string row_text(const QdxDocument *qdx, const PageRow &row)
{
    // Column values in a TextPosition are byte offsets into this string. page_hit_test adds up the
    // same pieces, so a change in what counts as text has to be made for both.
    std::string text;
    for (const char *p = row.begin; p < row.end;) {
        PageItem item;
        page_read_item(p, row.end, &item);
        p = item.next;
        if (item.type == PAGE_ITEM_END)
            break;
        text += item_text(qdx, item);
    }
    return text;
}

// Each row is searched on its own, so a phrase that runs on into the next row is not found.
bool row_matches(const std::string &text, const char *pattern, bool case_sensitive)
{
    return case_sensitive ? strstr(text.c_str(), pattern) != nullptr : utf8_casestr(text.c_str(), pattern) != nullptr;
}

}  // namespace

// Here x and y count from the text area's corner: text_x and text_y are not subtracted, unlike in
// link_hit_test. out->line is a row of the row table, picture rows included, and out->column a
// count of UTF-8 bytes. A point above the page, or a window without one, gives all zeros.
void page_hit_test(ViewerWindow *window, int x, int y, TextPosition *out)
{
    if (!out)
        return;
    *out = TextPosition{0, 0, 0, 0};
    LoadedNode *page = page_of_window(window);
    const QdxDocument *qdx = page ? vdoc_qdx(window->document) : nullptr;
    const int rows = page_row_count(page);
    if (!qdx || rows == 0 || window->line_height <= 0)
        return;
    const int line_height = window->line_height;
    const int64_t page_y = int64_t{y} + window->scroll_y;
    if (page_y < 0)
        return;
    // With y = 40, scroll_y = 100 and rows of 16, the point is at 140, so in row 8, whose top is
    // 128.
    const int64_t row_index = page_y / line_height;
    if (row_index >= rows) {
        // Below the page the line is one past the last row, with column 0; code that uses the
        // position must allow for that index.
        out->line = rows;
        out->y = static_cast<int>(std::min<int64_t>(int64_t{rows} * line_height, INT_MAX));
        return;
    }
    const int r = static_cast<int>(row_index);
    out->line = r;
    out->y = static_cast<int>(std::min<int64_t>(int64_t{r} * line_height, INT_MAX));
    PageRow row;
    if (!page_row(page, r, &row))
        return;

    // The point's x in the row; the pieces of the row are measured in their fonts until the one
    // that reaches it.
    const int64_t target = int64_t{x} + window->scroll_x;
    const int point = static_cast<int>(std::max<int64_t>(std::min<int64_t>(target, INT_MAX), INT_MIN));
    int attribute = row.attribute;
    int64_t left = 0;     // width of the pieces before this one
    size_t length = 0;    // their bytes
    for (const char *p = row.begin; p < row.end;) {
        PageItem item;
        page_read_item(p, row.end, &item);
        p = item.next;
        if (item.type == PAGE_ITEM_END)
            break;
        // Takes no room, but changes the font of the pieces after it.
        if (item.type == PAGE_ITEM_ATTRIBUTE) {
            attribute = item.attribute;
            continue;
        }
        const std::string text = item_text(qdx, item);
        if (text.empty())
            continue;
        const int font = item.type == PAGE_ITEM_LINK ? link_font_index(attribute) : attribute;
        const int width = viewer_text_width(window, font, text.data(), text.size());
        // The first piece that reaches the point wins, so a point on the border of two belongs to
        // the earlier one. With pieces 30 and 50 wide and the point at 45, the second is chosen
        // with inside = 15, and the column is the first piece's bytes plus the offset found. A
        // point left of the row lands in its first piece.
        if (left + width >= point) {
            const int inside = static_cast<int>(point - left);
            TextBoundary at = viewer_text_boundary(window, font, text.data(), text.size(), inside, false);
            out->column = static_cast<int>(length + at.offset);
            out->x = static_cast<int>(left + at.x);
            return;
        }
        left += width;
        length += text.size();
    }
    // Beyond the end of the row's text.
    out->column = static_cast<int>(std::min<size_t>(length, INT_MAX));
    out->x = static_cast<int>(std::min<int64_t>(left, INT_MAX));
}

// The result comes from malloc and is the caller's to free; NULL means no document, no such row or
// no memory. The page is used as passed, without going through page_of_window.
char *page_row_text(ViewerWindow *window, LoadedNode *page, int row)
{
    const QdxDocument *qdx = window ? vdoc_qdx(window->document) : nullptr;
    PageRow info;
    if (!qdx || !page || !page_row(page, row, &info))
        return nullptr;
    std::string text = row_text(qdx, info);
    char *result = static_cast<char *>(malloc(text.size() + 1));
    if (result)
        memcpy(result, text.c_str(), text.size() + 1);
    return result;
}

int page_search(ViewerWindow *window, int start_row, const char *pattern, bool case_sensitive)
{
    LoadedNode *page = page_of_window(window);
    const QdxDocument *qdx = page ? vdoc_qdx(window->document) : nullptr;
    const int rows = page_row_count(page);
    if (!qdx || !pattern || !*pattern || rows == 0)
        return -1;
    PageRow row;
    // The document holds the direction. start_row itself is searched, so repeating a search means
    // passing the row after or before the last match. Forward, a negative start means row 0;
    // backward, a start past the end means the last row. The search does not wrap round and gives
    // -1 when it runs out.
    if (window->document->search_direction > 0) {
        for (int r = start_row < 0 ? 0 : start_row; r < rows; ++r)
            if (page_row(page, r, &row) && row_matches(row_text(qdx, row), pattern, case_sensitive))
                return r;
    } else {
        for (int r = start_row >= rows ? rows - 1 : start_row; r >= 0; --r)
            if (page_row(page, r, &row) && row_matches(row_text(qdx, row), pattern, case_sensitive))
                return r;
    }
    return -1;
}

bool page_write_block(ViewerWindow *window, bool test_only, const TextSelection *selection, int fd)
{
    // Answered before the page or selection is looked at; a test writes nothing.
    if (test_only)
        return true;
    LoadedNode *page = page_of_window(window);
    const QdxDocument *qdx = page ? vdoc_qdx(window->document) : nullptr;
    if (!qdx || !selection || !selection->valid)
        return false;
    const int rows = page_row_count(page);
    const TextPosition &start = selection->start;
    const TextPosition &end = selection->end;
    // end.line may equal rows, as page_hit_test gives for a point below the page, so both limits
    // are needed. start must not come after end: the loop would write nothing and still report
    // success.
    for (int r = start.line < 0 ? 0 : start.line; r <= end.line && r < rows; ++r) {
        PageRow row;
        if (!page_row(page, r, &row))
            break;
        std::string text = row_text(qdx, row);
        // The end is cut before the start, because cutting the front first would shift end.column
        // on a selection within one row. "hello world" from 6 to 9 becomes "hello wor", then
        // "wor".
        if (r == end.line && end.column >= 0 && static_cast<size_t>(end.column) < text.size())
            text.resize(static_cast<size_t>(end.column));
        if (r == start.line)
            text = start.column > 0 && static_cast<size_t>(start.column) < text.size() ? text.substr(static_cast<size_t>(start.column))
                   : start.column > 0                                                 ? std::string()
                                                                                      : text;
        int lossy = 0;
        // Written in the host's charset rather than UTF-8; characters it lacks do not stop the
        // write, as lossy is not looked at.
        char *bytes = utf8_to_charset(host_charset(), text.data(), static_cast<ptrdiff_t>(text.size()), &lossy);
        if (!bytes)
            return false;
        bool ok = fd_write_all(fd, bytes, strlen(bytes)) != 0;
        free(bytes);
        // Rows written before a failure stay in the file.
        if (!ok)
            return false;
        // Rows before the last one end in a newline; the last gets one only if the selection ends
        // at its column 0.
        if ((r != end.line || end.column == 0) && !fd_write_all(fd, "\n", 1))
            return false;
    }
    return true;
}
