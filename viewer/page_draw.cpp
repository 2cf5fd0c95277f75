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
#include "viewer/bitmaps.h"
#include "viewer/document_qdx.h"
#include "viewer/draw.h"
#include "viewer/fonts_colours.h"
#include "viewer/layout.h"
#include "viewer/page_walk.h"
#include "viewer/screen.h"
#include "viewer/text_measure.h"
#include "viewer/window.h"

namespace {

// Attributes serve twice: here the ghosted bit picks the colour, while draw_row passes the same
// value on as the font index.
uint32_t text_color(int attribute)
{
    return viewer_colors[(attribute & QDX_ATTR_GHOSTED) ? COLOR_GHOSTED : COLOR_TEXT];
}

uint32_t link_color(const QdxDocument *qdx, unsigned target, int attribute)
{
    uint32_t color = viewer_colors[link_color_slot(qdx, target)];
    // Ghosting comes from the text around the link or from the configured link effect. The OR
    // lifts each colour channel to at least 0x88: 0x0000ff becomes 0x8888ff and black becomes mid
    // grey.
    if ((attribute | config.link_effect) & QDX_ATTR_GHOSTED)
        color |= 0x888888;
    return color;
}

// Draws the text of one row whose top is y (relative to the text area), from x0 on.
void draw_row(ViewerWindow *window, const QdxDocument *qdx, const PageRow &row, int x0, int y)
{
    // Starts from the attributes the row table recorded, so no earlier row has to be read.
    int attribute = row.attribute;
    // 64 bits wide, because a far negative x0 and the widths of a long row are added up here.
    int64_t x = x0;
    // Stops at the right edge of the text area; what follows in the row cannot be seen.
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
        // Items that show nothing, and texts that could not be made, take no width.
        if (!text)
            continue;
        const int width = viewer_text_width(window, font, text, n);
        // Pieces wholly to the left are measured but not drawn. With x0 = -100 and a first piece
        // 80 wide, that piece ends at -20 and is skipped, and the next is drawn from -20. Together
        // with the loop's test this also keeps x small enough for the cast.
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
    // Only lines strictly above: page_draw draws the graphics of first_line itself.
    for (const GraphicsObject *o = page->graphics; o; o = o->next)
        if (static_cast<int>(o->line) < first_line)
            lines.push_back(o->line);
    std::sort(lines.begin(), lines.end());
    // draw_line_graphics draws all objects of a line, so a line with two objects must be listed
    // once or both would be drawn twice. unique drops only neighbours, hence the sort before it,
    // which also gives top-down order.
    lines.erase(std::unique(lines.begin(), lines.end()), lines.end());
    for (int line : lines) {
        // -1 when the line has no row; the test below then skips it.
        const int row = page_line_first_row(page, line);
        const int64_t y = int64_t{row} * window->line_height - window->scroll_y;
        // The limits make the cast to int valid for pages whose pixel height exceeds an int.
        if (row >= 0 && y > INT_MIN && y < INT_MAX)
            draw_line_graphics(window, page->graphics, static_cast<unsigned>(line), x0, static_cast<int>(y));
    }
}

}  // namespace

namespace {

// The picture an image object shows, once its entry is cached and fixed; else NULL.
const FixedBitmap *object_bitmap(const QdxDocument *qdx, const GraphicsObject *o, const ImageData **image_out)
{
    // There are three outcomes: no usable image leaves *image_out untouched; a decoded image
    // without a device bitmap sets it and returns NULL; otherwise both are given. draw_picture
    // tells them apart by the image, not by the return value.
    const unsigned index = o->image_index;
    if (!qdx || index >= qdx->count || !qdx->entries[index] || qdx->entries[index]->kind != QDX_ENTRY_IMAGE)
        return nullptr;
    const auto *image = static_cast<const ImageData *>(qdx_cache_get(qdx, index));
    if (!image || !image->decoded)
        return nullptr;
    *image_out = image;
    return fixed_bitmap(image->data);
}

// Half the int range, so that two clamped values can still be added without overflow.
int clamp_int(int64_t value) { return static_cast<int>(std::clamp<int64_t>(value, INT_MIN / 2, INT_MAX / 2)); }

// Text-area coordinates to canvas coordinates.
struct Place {
    int dx, dy;
    CanvasPoint at(int64_t x, int64_t y) const { return {clamp_int(x + dx), clamp_int(y + dy)}; }
};

// y is the top of the picture in the text area. *next_y is changed only by a limage picture, so
// the caller sets it beforehand.
void draw_picture(ViewerWindow *window, const QdxDocument *qdx, const GraphicsObject *o, int x0, int64_t y,
                  const Place &place, int64_t *next_y)
{
    const ImageData *image = nullptr;
    const FixedBitmap *bitmap = object_bitmap(qdx, o, &image);
    // No decoded image means no size either: nothing is drawn and no rows are taken, as in the
    // layout.
    if (!image)
        return;
    const int64_t w = image->width, h = image->height;
    int64_t x;
    // Column 0 means centred in the page's width, 75 characters if the document gives none. At 8
    // pixels a character that is 600, so a picture 200 wide starts at 200 and one 700 wide at 0.
    // Other columns count from 1: column 5 starts at 32.
    if (o->x == 0) {
        const int64_t line_width = int64_t{qdx->width ? qdx->width : 75} * window->char_width;
        x = std::max<int64_t>(0, (line_width - w) / 2);
    } else {
        x = int64_t{o->x - 1} * window->char_width;
    }
    // Tested before the text area's offset is added. A picture out of view is not drawn but still
    // moves *next_y below, so the line's later objects keep their place.
    if (x + x0 < window->text_width && x + x0 + w > 0 && y < window->text_height && y + h > 0) {
        const CanvasPoint p = place.at(x + x0, y);
        const bool transparent = config.transparent_pics;
        // Transparent pictures are combined with what is already on the canvas instead of
        // replacing it: AND for mono ones, and for the others OR on screens of up to 8 bits and
        // AND on deeper ones.
        if (bitmap && bitmap->mono)
            W_Draw_Image(window->paint_canvas, p.x, p.y, image->width, image->height, bitmap, DRAW_BLACK, DRAW_WHITE,
                         transparent ? CANVAS_AND : CANVAS_COPY);
        else if (bitmap)
            W_Draw_Picture(window->paint_canvas, p.x, p.y, {0, 0, image->width, image->height}, bitmap,
                           !transparent ? CANVAS_COPY : screen_depth() <= 8 ? CANVAS_OR : CANVAS_AND);
        else
            W_Draw_Image(window->paint_canvas, p.x, p.y, image->width, image->height, nullptr, 0, 0, CANVAS_COPY);
    }
    // Rounded up to whole rows, as the layout does: 50 pixels with rows of 16 take (50 + 15) / 16
    // = 4 rows, or 64 pixels.
    if (o->limage && image->height > 0)
        *next_y = y + (int64_t{image->height} + window->line_height - 1) / window->line_height * window->line_height;
}

void draw_line_object(ViewerWindow *window, const GraphicsObject *o, int x0, int64_t y, const Place &place,
                      uint32_t color)
{
    // Sizes are in characters and rows and may be negative, for a line running left or up from its
    // anchor.
    int64_t w = int64_t{o->width} * window->char_width;
    int64_t h = int64_t{o->height} * window->line_height;
    // A zero size still covers one pixel, so a width of 0 gives a vertical line and a height of 0
    // a horizontal one.
    if (w == 0)
        w = 1;
    if (h == 0)
        h = 1;
    const int64_t ax = int64_t{o->x - 1} * window->char_width + x0, ay = y;
    // The line runs from the anchor corner to the opposite one; on a negative axis the anchor
    // corner is the pixel before the anchor.
    const int64_t x_start = w > 0 ? ax : ax - 1, x_end = w > 0 ? ax + w - 1 : ax + w;
    const int64_t y_start = h > 0 ? ay : ay - 1, y_end = h > 0 ? ay + h - 1 : ay + h;
    const CanvasPoint points[2] = {place.at(x_start, y_start), place.at(x_end, y_end)};
    W_Polyline(window->paint_canvas, points, 2, o->style, color);
    // The anchor is the first point, so the low two bits of arrow_ends refer to the ends in that
    // order.
    W_Arrows(window->paint_canvas, points, 2, color, o->arrow_ends & 3);
}

void draw_box(ViewerWindow *window, const GraphicsObject *o, int x0, int64_t y, const Place &place, uint32_t color)
{
    const int64_t x = int64_t{o->x - 1} * window->char_width + x0;
    const int64_t w = int64_t{o->width} * window->char_width;
    const int64_t h = int64_t{o->height} * window->line_height;
    if (!(x < window->text_width && x + w > 0 && y < window->text_height && y + h > 0))
        return;
    const CanvasPoint p = place.at(x, y);
    const DrawRect r = {p.x, p.y, clamp_int(w), clamp_int(h)};
    // For boxes the object's attribute field holds the fill pattern, not text attributes.
    const int pattern = o->attribute;
    if (o->kind == QDX_ESC_RBOX) {
        W_RBox(window->paint_canvas, r, pattern, color);
    } else if (pattern == 0) {
        W_Box(window->paint_canvas, r, 1, color);
    } else {
        W_Fill(window->paint_canvas, r, pattern, color);
        // Pattern 0 is an outline alone and pattern 8 a fill alone; the other patterns get both.
        if (pattern != 8)
            W_Box(window->paint_canvas, r, 1, color);
    }
}

}  // namespace

int draw_line_graphics(ViewerWindow *window, const GraphicsObject *graphics, unsigned line, int x0, int y)
{
    const QdxDocument *qdx = window ? vdoc_qdx(window->document) : nullptr;
    // Even when nothing can be drawn the caller gets the y at which the text belongs.
    if (!qdx || !window->paint_canvas || window->line_height <= 0)
        return limage_row_offset(window, graphics, line, y);
    const Place place = {window->text_x, window->text_y};
    const uint32_t color = viewer_colors[COLOR_TEXT];
    // Runs down the line's objects in list order. Only limage pictures move it, so a box or line
    // listed after one starts below that picture.
    int64_t at = y;
    for (const GraphicsObject *o = graphics; o; o = o->next) {
        if (o->line != line)
            continue;
        switch (o->kind) {
        case QDX_ESC_IMAGE: {
            int64_t next = at;
            draw_picture(window, qdx, o, x0, at, place, &next);
            // Capped so that very tall pictures cannot push it out of the int range.
            at = std::min<int64_t>(next, INT_MAX / 2);
            break;
        }
        case QDX_ESC_LINE:
            draw_line_object(window, o, x0, at, place, color);
            break;
        case QDX_ESC_BOX:
        case QDX_ESC_RBOX:
            draw_box(window, o, x0, at, place, color);
            break;
        default:
            break;
        }
    }
    // The text starts where the layout put it: below the line's pictures that are shown.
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
    // The row that holds the top pixel: scroll_y 50 with rows of 16 gives row 3, which is partly
    // cut off.
    const int first = window->scroll_y > 0 ? window->scroll_y / line_height : 0;
    PageRow row;
    // A page scrolled past its end draws nothing. row also supplies the line to start from below.
    if (first >= rows || !page_row(page, first, &row))
        return;
    int saved_clip[4];
    // There must be no return between here and the restore at the end, or the canvas would keep
    // the narrowed clip.
    viewer_clip_text_area(window, saved_clip);
    // Negated in 64 bits, because negating INT_MIN as an int overflows.
    const int x0 = static_cast<int>(std::clamp<int64_t>(-int64_t{window->scroll_x}, INT_MIN, INT_MAX));
    // Drawn first, so that the text in view comes out on top of graphics reaching down from above.
    draw_graphics_above(window, page, row.line, x0);
    // Each line from the one in view at the top: its graphics (from its first row), then its text
    // row below them.
    for (int r = page_line_first_row(page, row.line); r >= 0 && r < rows;) {
        const int64_t top = int64_t{r} * line_height - window->scroll_y;
        if (top >= window->text_height || !page_row(page, r, &row))
            break;
        draw_line_graphics(window, page->graphics, static_cast<unsigned>(row.line), x0, static_cast<int>(top));
        const int line = row.line;
        // Skips the picture rows. For a line starting at row 10 with four of them, the graphics
        // start at row 10 and the text is drawn at row 14.
        while (!row.text && r + 1 < rows && page_row(page, r + 1, &row) && row.line == line)
            ++r;
        const int64_t y = int64_t{r} * line_height - window->scroll_y;
        // The line is compared again because the loop above may have read a row of the next line
        // into row; that row is left for the next round.
        if (row.text && row.line == line && y < window->text_height && y + line_height > 0)
            draw_row(window, qdx, row, x0, static_cast<int>(y));
        ++r;
    }
    viewer_restore_clip(window, saved_clip);
}
