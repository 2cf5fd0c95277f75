// Drawing a laid-out hypertext page into the window's canvas: text runs, attributes and links.
// Only the rows in view are visited: the row table says where each starts and under which
// attributes, so a redraw at the end of a long page costs what one at its start does.
#include "viewer/page_draw.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "document/qdx_document.h"
#include "document/qdx_format.h"
#include "document/qdx_graphics.h"
#include "document/qdx_node.h"
#include "foundation/config.h"
#include "viewer/document_qdx.h"
#include "viewer/fonts_colours.h"
#include "viewer/layout.h"
#include "viewer/page_walk.h"
#include "viewer/text_measure.h"
#include "viewer/window.h"

namespace {

uint32_t text_color(int attribute)
{
    return viewer_colors[(attribute & QDX_ATTR_GHOSTED) ? COLOR_GHOSTED : COLOR_TEXT];
}

uint32_t link_color(const QdxDocument *qdx, unsigned target, int attribute)
{
    uint32_t color = viewer_colors[link_color_slot(qdx, target)];
    if ((attribute | config.link_effect) & QDX_ATTR_GHOSTED)
        color |= 0x888888;
    return color;
}

// Draws the text of one row whose top is y (relative to the text area), from x0 on.
void draw_row(ViewerWindow *window, const QdxDocument *qdx, const PageRow &row, int x0, int y)
{
    int attribute = row.attribute;
    int64_t x = x0;
    for (const char *p = row.begin; p < row.end && x < window->text_width;) {
        PageItem item;
        page_read_item(p, row.end, &item);
        p = item.next;
        if (item.type == PAGE_ITEM_END)
            break;
        if (item.type == PAGE_ITEM_ATTRIBUTE) {
            attribute = item.attribute;
            continue;
        }
        char *text = nullptr;
        size_t n = 0;
        int font = attribute;
        uint32_t color = text_color(attribute);
        if (item.type == PAGE_ITEM_TEXT || item.type == PAGE_ITEM_ESC) {
            text = viewer_text_utf8(qdx->charset, item.begin, static_cast<size_t>(item.end - item.begin), &n);
        } else if (item.type == PAGE_ITEM_LINK) {
            text = page_link_text(qdx, &item);
            n = text ? strlen(text) : 0;
            font = link_font_index(attribute);
            color = link_color(qdx, item.target, attribute);
        }
        if (!text)
            continue;
        const int width = viewer_text_width(window, font, text, n);
        if (x + width > 0)
            viewer_draw_text(window, font, static_cast<int>(x + window->text_x), y + window->text_y, text, n,
                             color);
        x += width;
        free(text);
    }
}

// The graphics of the lines above first_line whose objects may reach down into view.
void draw_graphics_above(ViewerWindow *window, const LoadedNode *page, int first_line, int x0)
{
    std::vector<int> lines;
    for (const GraphicsObject *o = page->graphics; o; o = o->next)
        if (static_cast<int>(o->line) < first_line)
            lines.push_back(o->line);
    std::sort(lines.begin(), lines.end());
    lines.erase(std::unique(lines.begin(), lines.end()), lines.end());
    for (int line : lines) {
        const int row = page_line_first_row(page, line);
        const int64_t y = int64_t{row} * window->line_height - window->scroll_y;
        if (row >= 0 && y > INT_MIN && y < INT_MAX)
            draw_line_graphics(window, page->graphics, static_cast<unsigned>(line), x0, static_cast<int>(y));
    }
}

}  // namespace

int draw_line_graphics(ViewerWindow *window, const GraphicsObject *graphics, unsigned line, int x0, int y)
{
    // Pictures, lines and boxes are not drawn yet; the text starts below the line's pictures.
    return limage_row_offset(window, graphics, line, y);
}

void page_draw(ViewerWindow *window)
{
    LoadedNode *page = page_of_window(window);
    const QdxDocument *qdx = page ? vdoc_qdx(window->document) : nullptr;
    if (!qdx || !window->paint_canvas || window->line_height <= 0)
        return;
    const int rows = page_row_count(page);
    const int line_height = window->line_height;
    const int first = window->scroll_y > 0 ? window->scroll_y / line_height : 0;
    PageRow row;
    if (first >= rows || !page_row(page, first, &row))
        return;
    int saved_clip[4];
    viewer_clip_text_area(window, saved_clip);
    const int x0 = static_cast<int>(std::clamp<int64_t>(-int64_t{window->scroll_x}, INT_MIN, INT_MAX));
    draw_graphics_above(window, page, row.line, x0);
    // Each line from the one in view at the top: its graphics (from its first row), then its text
    // row below them.
    for (int r = page_line_first_row(page, row.line); r >= 0 && r < rows;) {
        const int64_t top = int64_t{r} * line_height - window->scroll_y;
        if (top >= window->text_height || !page_row(page, r, &row))
            break;
        draw_line_graphics(window, page->graphics, static_cast<unsigned>(row.line), x0, static_cast<int>(top));
        const int line = row.line;
        while (!row.text && r + 1 < rows && page_row(page, r + 1, &row) && row.line == line)
            ++r;
        const int64_t y = int64_t{r} * line_height - window->scroll_y;
        if (row.text && row.line == line && y < window->text_height && y + line_height > 0)
            draw_row(window, qdx, row, x0, static_cast<int>(y));
        ++r;
    }
    viewer_restore_clip(window, saved_clip);
}
