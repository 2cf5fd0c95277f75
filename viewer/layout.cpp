// Laying out a hypertext page: its row table, the rows its pictures take, its content size. The
// one place that writes a page's layout.
#include "viewer/layout.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>
#include <vector>

#include "document/qdx_document.h"
#include "document/qdx_format.h"
#include "document/qdx_graphics.h"
#include "document/qdx_node.h"
#include "viewer/document.h"
#include "viewer/document_qdx.h"
#include "viewer/page_walk.h"
#include "viewer/text_measure.h"
#include "viewer/window.h"

namespace {

// What the row table keeps of each row besides its entry. The table is one block: the rows + 1
// entries, then as many of these, so that the page's free() of its table frees both.
struct RowMeta {
    int32_t line;
    uint8_t attribute;
    uint8_t text;
};

// Pictures cannot push a page down further than this many rows together: more than any page
// needs, and a bound on what a damaged page that repeats one tall picture can make us build.
constexpr int64_t MAX_PICTURE_ROWS = 1 << 16;
// Content heights stay far from int overflow whatever is added to them later.
constexpr int64_t MAX_HEIGHT = INT_MAX / 2;

int line_height_of(const ViewerWindow *window)
{
    return window && window->line_height > 0 ? window->line_height : 1;
}

// The pixel height of a picture object's image when it is cached and decoded; 0 otherwise.
int decoded_height(const QdxDocument *qdx, const GraphicsObject *object)
{
    if (!qdx || object->kind != QDX_ESC_IMAGE || !object->limage)
        return 0;
    unsigned index = object->image_index;
    // Only a picture entry's cache slot holds picture data.
    if (index >= qdx->count || !qdx->entries[index] || qdx->entries[index]->kind != QDX_ENTRY_IMAGE)
        return 0;
    const auto *image = static_cast<const ImageData *>(qdx_cache_get(qdx, index));
    return image && image->decoded && image->height > 0 ? image->height : 0;
}

int64_t picture_rows(int height, int line_height) { return (int64_t{height} + line_height - 1) / line_height; }

const RowMeta *meta_of(const LoadedNode *page)
{
    return reinterpret_cast<const RowMeta *>(page->line_table + page->line_count + 1);
}

// The row table as it is built: entries and what belongs to each row.
struct RowBuilder {
    std::vector<const char *> entries;
    std::vector<RowMeta> meta;
    bool full = false;  // memory ran out, or the page has more rows than are kept

    void add(const char *entry, int line, int attribute, bool text)
    {
        if (full)
            return;
        if (entries.size() >= static_cast<size_t>(INT_MAX / 2)) {
            full = true;
            return;
        }
        try {
            entries.push_back(entry);
            meta.push_back(RowMeta{line, static_cast<uint8_t>(attribute), static_cast<uint8_t>(text)});
        } catch (const std::bad_alloc &) {
            full = true;
        }
    }
};

// The picture rows of every line that has limages, by line, for one walk down the page.
struct PictureRows {
    std::vector<std::pair<unsigned, int64_t>> rows;  // sorted by line, one pair per line
    size_t next = 0;
    int64_t budget = MAX_PICTURE_ROWS;

    PictureRows(const QdxDocument *qdx, const GraphicsObject *graphics, int line_height)
    {
        try {
            for (const GraphicsObject *o = graphics; o; o = o->next)
                if (int height = decoded_height(qdx, o))
                    rows.emplace_back(o->line, picture_rows(height, line_height));
        } catch (const std::bad_alloc &) {
            rows.clear();
        }
        std::sort(rows.begin(), rows.end());
        size_t out = 0;
        for (size_t i = 0; i < rows.size(); ++i) {
            if (out > 0 && rows[out - 1].first == rows[i].first)
                rows[out - 1].second += rows[i].second;
            else
                rows[out++] = rows[i];
        }
        rows.resize(out);
    }
    // The rows the pictures of line take; lines are asked for in increasing order.
    int64_t of(unsigned line)
    {
        while (next < rows.size() && rows[next].first < line)
            ++next;
        if (next >= rows.size() || rows[next].first != line)
            return 0;
        int64_t n = std::min(rows[next].second, budget);
        budget -= n;
        return n;
    }
};

void set_title(ViewerWindow *window, const QdxDocument *qdx, const LoadedNode *page)
{
    const char *title = page->title;
    if (!title && page->index < qdx->count && qdx->entries[page->index])
        title = qdx->entries[page->index]->name;
    if (!title)
        return;
    if (char *text = viewer_text_utf8(qdx->charset, title, strlen(title), nullptr)) {
        free(window->title);
        window->title = text;
    }
}

// The width of an item's text in the font it is shown in; attribute is the current one.
int item_width(ViewerWindow *window, const QdxDocument *qdx, const PageItem &item, int attribute)
{
    char *text = nullptr;
    size_t n = 0;
    int font = attribute;
    if (item.type == PAGE_ITEM_TEXT || item.type == PAGE_ITEM_ESC) {
        text = viewer_text_utf8(qdx->charset, item.begin, static_cast<size_t>(item.end - item.begin), &n);
    } else if (item.type == PAGE_ITEM_LINK) {
        text = page_link_text(qdx, &item);
        n = text ? strlen(text) : 0;
        font = link_font_index(attribute);
    }
    int width = text ? viewer_text_width(window, font, text, n) : 0;
    free(text);
    return width;
}

}  // namespace

int limage_row_offset(ViewerWindow *window, const GraphicsObject *graphics, unsigned line, int y)
{
    const QdxDocument *qdx = window ? vdoc_qdx(window->document) : nullptr;
    const int line_height = line_height_of(window);
    int64_t result = y;
    for (const GraphicsObject *o = graphics; o; o = o->next)
        if (o->line == line)
            if (int height = decoded_height(qdx, o))
                result = std::min(result + picture_rows(height, line_height) * line_height, MAX_HEIGHT);
    return static_cast<int>(result);
}

LoadedNode *page_of_window(ViewerWindow *window)
{
    if (!window || !window->page)
        return nullptr;
    const ViewerDocument *doc = window->document;
    if (!vdoc_qdx(doc) || window->page_generation != doc->data_generation) {
        window->page = nullptr;
        return nullptr;
    }
    return window->page;
}

void page_layout(ViewerWindow *window, LoadedNode *page)
{
    if (!window)
        return;
    window->page = page;
    window->page_generation = 0;
    QdxDocument *qdx = vdoc_qdx(window->document);
    if (!page || !qdx) {
        window->page = nullptr;
        return;
    }
    window->page_generation = window->document->data_generation;
    set_title(window, qdx, page);

    free(page->line_table);
    page->line_table = nullptr;
    page->line_count = 0;
    page->page_height = 0;

    const int line_height = line_height_of(window);
    const char *data = page->data_begin;
    const char *end = page->data_end;
    PictureRows pictures(qdx, page->graphics, line_height);
    RowBuilder rows;
    int64_t y = 0;
    unsigned line = 0;
    // Rows from the builder's count up to y / line_height belong to the pictures of line, whose
    // text starts at start under attribute.
    auto add_picture_rows = [&](const char *start, int attribute) {
        y = std::min(y + pictures.of(line) * line_height, MAX_HEIGHT);
        while (!rows.full && static_cast<int64_t>(rows.entries.size()) < y / line_height)
            rows.add(start, static_cast<int>(line), attribute, false);
    };
    add_picture_rows(data, 0);

    int attribute = 0;
    int line_attribute = 0;
    int64_t width = 0, widest = 0;
    bool line_has_text = false;
    const char *line_start = data;
    for (const char *p = data; p < end && !rows.full;) {
        PageItem item;
        page_read_item(p, end, &item);
        p = item.next;
        switch (item.type) {
        case PAGE_ITEM_ATTRIBUTE:
            attribute = item.attribute;
            break;
        case PAGE_ITEM_TEXT:
        case PAGE_ITEM_ESC:
        case PAGE_ITEM_LINK:
            width += item_width(window, qdx, item, attribute);
            line_has_text = true;
            break;
        case PAGE_ITEM_END:
            widest = std::max(widest, width);
            rows.add(line_start, static_cast<int>(line), line_attribute, true);
            y = std::min(y + line_height, MAX_HEIGHT);
            ++line;
            line_start = p;
            line_attribute = attribute;
            width = 0;
            line_has_text = false;
            add_picture_rows(line_start, attribute);
            break;
        default:
            break;
        }
    }
    // Text after the last NUL is a line of its own; the rows of the pictures of the line after it
    // follow.
    if (line_has_text && !rows.full) {
        widest = std::max(widest, width);
        rows.add(line_start, static_cast<int>(line), line_attribute, true);
        y = std::min(y + line_height, MAX_HEIGHT);
        ++line;
        add_picture_rows(end, attribute);
    }

    // A table that could not be built whole keeps the rows it has.
    const size_t count = rows.entries.size();
    const size_t bytes = (count + 1) * (sizeof(char *) + sizeof(RowMeta));
    auto **table = static_cast<char **>(malloc(bytes));
    if (table) {
        for (size_t i = 0; i < count; ++i)
            table[i] = const_cast<char *>(rows.entries[i]);
        table[count] = const_cast<char *>(end);
        auto *meta = reinterpret_cast<RowMeta *>(table + count + 1);
        std::copy(rows.meta.begin(), rows.meta.end(), meta);
        meta[count] = RowMeta{static_cast<int32_t>(line), static_cast<uint8_t>(attribute), 0};
        page->line_table = table;
        page->line_count = static_cast<int>(count);
    }
    const int64_t height = table ? std::min<int64_t>(y, static_cast<int64_t>(count) * line_height) : 0;
    page->page_height = static_cast<int>(height);
    window->content_height = page->page_height;
    window->content_width = static_cast<int>(std::min<int64_t>(table ? widest : 0, MAX_HEIGHT));
}

int page_row_count(const LoadedNode *page) { return page && page->line_table ? page->line_count : 0; }

bool page_row(const LoadedNode *page, int row, PageRow *out)
{
    if (row < 0 || row >= page_row_count(page))
        return false;
    const RowMeta &meta = meta_of(page)[row];
    out->begin = page->line_table[row];
    out->end = page->line_table[row + 1];
    out->line = meta.line;
    out->attribute = meta.attribute;
    out->text = meta.text != 0;
    return true;
}

int page_line_first_row(const LoadedNode *page, int line)
{
    const int count = page_row_count(page);
    if (count == 0 || line < 0)
        return -1;
    // Lines never decrease from row to row: the first row whose line is not below the one asked.
    const RowMeta *meta = meta_of(page);
    int low = 0, high = count;
    while (low < high) {
        int middle = low + (high - low) / 2;
        if (meta[middle].line < line)
            low = middle + 1;
        else
            high = middle;
    }
    return low < count && meta[low].line == line ? low : -1;
}
