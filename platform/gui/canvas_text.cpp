#include "platform/gui/canvas_text.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <memory>
#include <new>
#include <string>
#include <unordered_map>
#include <vector>

#include <glib.h>
#include <pango/pangocairo.h>

#include "platform/gui/canvas.h"
#include "platform/gui/canvas_cairo.h"

namespace {

constexpr int MAX_PIXEL_HEIGHT = 2048;
constexpr uint32_t REPLACEMENT = 0xFFFD;
constexpr uint32_t DOTTED_CIRCLE = 0x25CC;
// Characters below this are kept in a table, the rest in a hash map.
constexpr uint32_t TABLE_CODES = 0x180;

int g_dpi = 96;

// One character as shaped by itself: its glyphs (in CanvasFont::glyphs), widths adjusted so that
// they add up to the whole-pixel advance, and its ink box relative to the pen on the baseline.
struct Shaped {
    bool ready = false;
    PangoFont *font = nullptr;  // the one pango chose, a fallback for some; the CanvasFont holds it
    int advance = 0;
    uint32_t first = 0, count = 0;
    int ink_x0 = 0, ink_y0 = 0, ink_x1 = 0, ink_y1 = 0;  // pixels, half-open, empty when equal
};

PangoFontMap *font_map()
{
    static PangoFontMap *map = pango_cairo_font_map_new();
    return map;
}

PangoLanguage *fixed_language()
{
    // Metrics and fallbacks follow a language; the user's locale must not change them.
    return pango_language_from_string("en");
}

bool is_noncharacter(uint32_t v)
{
    return (v >= 0xFDD0 && v <= 0xFDEF) || (v & 0xFFFE) == 0xFFFE;
}

// Decodes one character of the available bytes (at least 1); an invalid sequence is U+FFFD and
// one byte long.
size_t decode(const unsigned char *s, size_t available, uint32_t *code)
{
    const unsigned char lead = s[0];
    *code = REPLACEMENT;
    if (lead < 0x80) {
        if (lead != 0)
            *code = lead;
        return 1;
    }
    size_t length;
    uint32_t value, smallest;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2, value = lead & 0x1F, smallest = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3, value = lead & 0x0F, smallest = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4, value = lead & 0x07, smallest = 0x10000;
    } else {
        return 1;
    }
    if (available < length)
        return 1;
    for (size_t k = 1; k < length; ++k) {
        if ((s[k] & 0xC0) != 0x80)
            return 1;
        value = (value << 6) | (s[k] & 0x3F);
    }
    if (value < smallest || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF) ||
        is_noncharacter(value))
        return 1;
    *code = value;
    return length;
}

int encode(uint32_t code, char *out)
{
    return g_unichar_to_utf8(static_cast<gunichar>(code), out);
}

int floor_pixels(int units) { return static_cast<int>(std::floor(units / static_cast<double>(PANGO_SCALE))); }
int ceil_pixels(int units) { return static_cast<int>(std::ceil(units / static_cast<double>(PANGO_SCALE))); }

}  // namespace

struct CanvasFont {
    PangoContext *context = nullptr;
    PangoFontDescription *description = nullptr;
    PangoFont *font = nullptr;  // the face's own font, for the metrics
    std::string family;
    int pixel_height = 0;
    int ascent = 0, descent = 0, line_height = 1, char_width = 1;
    bool underline = false;
    int underline_top = 0, underline_height = 1;  // relative to the line box's top
    // The measuring cache; it fills while the font is used, through const pointers too. The
    // table is made on first use: a window makes 64 fonts and uses a few.
    mutable std::unique_ptr<Shaped[]> table;
    mutable std::unordered_map<uint32_t, Shaped> others;
    mutable std::vector<PangoGlyphInfo> glyphs;
    mutable std::vector<PangoFont *> fonts;  // one reference to each font that glyphs came from

    ~CanvasFont()
    {
        for (PangoFont *held : fonts)
            g_object_unref(held);
        if (font)
            g_object_unref(font);
        if (description)
            pango_font_description_free(description);
        if (context)
            g_object_unref(context);
    }
};

namespace {

PangoFont *hold_font(const CanvasFont *f, PangoFont *font)
{
    if (std::find(f->fonts.begin(), f->fonts.end(), font) == f->fonts.end()) {
        f->fonts.push_back(font);
        g_object_ref(font);
    }
    return font;
}

const Shaped &shaped(const CanvasFont *f, uint32_t code);

// What pango hands out while a character is shaped, released however the shaping ends.
struct ShapeScratch {
    GList *items = nullptr;
    PangoGlyphString *run = pango_glyph_string_new();
    ShapeScratch() = default;
    ShapeScratch(const ShapeScratch &) = delete;
    ShapeScratch &operator=(const ShapeScratch &) = delete;
    ~ShapeScratch()
    {
        for (GList *l = items; l; l = l->next)
            pango_item_free(static_cast<PangoItem *>(l->data));
        g_list_free(items);
        pango_glyph_string_free(run);
    }
};

// Shapes the character alone. May throw std::bad_alloc from the cache's vectors.
Shaped shape(const CanvasFont *f, uint32_t code)
{
    Shaped s;
    s.ready = true;
    // Harfbuzz puts a dotted circle under a mark that has no base; here the base is the character
    // drawn before it, so that circle is dropped.
    const bool mark = code != DOTTED_CIRCLE && g_unichar_ismark(static_cast<gunichar>(code));
    PangoGlyph circle = PANGO_GLYPH_EMPTY;
    PangoFont *circle_font = nullptr;
    if (mark) {
        const Shaped &c = shaped(f, DOTTED_CIRCLE);
        if (c.count > 0) {
            circle = f->glyphs[c.first].glyph;
            circle_font = c.font;
        }
    }
    char text[8];
    const int length = encode(code, text);
    ShapeScratch scratch;
    scratch.items = pango_itemize(f->context, text, 0, length, nullptr, nullptr);
    if (!scratch.items)
        return s;
    // One character makes one item: items split text only between characters.
    auto *item = static_cast<PangoItem *>(scratch.items->data);
    PangoGlyphString *run = scratch.run;
    pango_shape_with_flags(text + item->offset, item->length, text, length, &item->analysis, run,
                           PANGO_SHAPE_ROUND_POSITIONS);
    s.font = item->analysis.font ? hold_font(f, item->analysis.font) : nullptr;
    int kept = 0;
    int units = 0;
    for (int i = 0; i < run->num_glyphs; ++i) {
        if (mark && s.font == circle_font && run->glyphs[i].glyph == circle)
            continue;
        run->glyphs[kept++] = run->glyphs[i];
        units += run->glyphs[i].geometry.width;
    }
    pango_glyph_string_set_size(run, kept);
    s.advance = std::max(0, PANGO_PIXELS(units));
    if (kept > 0 && s.font) {
        // The last glyph takes up the rounding, so that the glyphs end on the advance.
        run->glyphs[kept - 1].geometry.width += s.advance * PANGO_SCALE - units;
        PangoRectangle ink;
        pango_glyph_string_extents(run, s.font, &ink, nullptr);
        if (ink.width > 0 && ink.height > 0) {
            // One pixel more on each side for the antialiased edge.
            s.ink_x0 = floor_pixels(ink.x) - 1;
            s.ink_y0 = floor_pixels(ink.y) - 1;
            s.ink_x1 = ceil_pixels(ink.x + ink.width) + 1;
            s.ink_y1 = ceil_pixels(ink.y + ink.height) + 1;
        }
        s.first = static_cast<uint32_t>(f->glyphs.size());
        s.count = static_cast<uint32_t>(kept);
        f->glyphs.insert(f->glyphs.end(), run->glyphs, run->glyphs + kept);
    }
    return s;
}

const Shaped &shaped(const CanvasFont *f, uint32_t code)
{
    static const Shaped nothing{true};
    try {
        if (code < TABLE_CODES) {
            if (!f->table)
                f->table = std::make_unique<Shaped[]>(TABLE_CODES);
            if (!f->table[code].ready)
                f->table[code] = shape(f, code);
            return f->table[code];
        }
        auto found = f->others.find(code);
        if (found != f->others.end())
            return found->second;
        return f->others.emplace(code, shape(f, code)).first->second;
    } catch (const std::bad_alloc &) {
        return nothing;
    }
}

// A cairo run of glyphs of one font that follow each other without a gap.
struct GlyphRun {
    PangoGlyphString *glyphs = pango_glyph_string_new();
    PangoFont *font = nullptr;
    int64_t x = 0;   // pen position of the first glyph
    int64_t end = 0; // pen position after the last
    ~GlyphRun() { pango_glyph_string_free(glyphs); }
};

}  // namespace

void canvas_set_dpi(int dpi)
{
    g_dpi = std::clamp(dpi, 1, 10000);
}

int canvas_dpi(void) { return g_dpi; }

CanvasFont *canvas_font_new(const char *face, int pixel_height, int bold, int italic, int underline)
{
    PangoFontMap *map = font_map();
    if (!map)
        return nullptr;
    CanvasFont *f = new (std::nothrow) CanvasFont;
    if (!f)
        return nullptr;
    if (pixel_height <= 0)
        pixel_height = (12 * g_dpi + 36) / 72;
    f->pixel_height = std::clamp(pixel_height, 1, MAX_PIXEL_HEIGHT);
    f->underline = underline != 0;
    f->context = pango_font_map_create_context(map);
    pango_cairo_context_set_resolution(f->context, g_dpi);
    cairo_font_options_t *options = cairo_font_options_create();
    cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
    cairo_font_options_set_subpixel_order(options, CAIRO_SUBPIXEL_ORDER_DEFAULT);
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_SLIGHT);
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_ON);
    pango_cairo_context_set_font_options(f->context, options);
    cairo_font_options_destroy(options);
    pango_context_set_language(f->context, fixed_language());
    pango_context_set_base_dir(f->context, PANGO_DIRECTION_LTR);
    pango_context_set_round_glyph_positions(f->context, TRUE);

    f->description = pango_font_description_new();
    pango_font_description_set_family(f->description, face && *face ? face : "Sans");
    pango_font_description_set_absolute_size(f->description, f->pixel_height * PANGO_SCALE);
    pango_font_description_set_weight(f->description, bold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
    pango_font_description_set_style(f->description, italic ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL);
    pango_context_set_font_description(f->context, f->description);
    f->font = pango_context_load_font(f->context, f->description);
    if (!f->font) {
        delete f;
        return nullptr;
    }
    PangoFontDescription *loaded = pango_font_describe(f->font);
    const char *family = loaded ? pango_font_description_get_family(loaded) : nullptr;
    f->family = family ? family : "";
    if (loaded)
        pango_font_description_free(loaded);

    PangoFontMetrics *metrics = pango_font_get_metrics(f->font, fixed_language());
    f->ascent = std::max(0, ceil_pixels(pango_font_metrics_get_ascent(metrics)));
    f->descent = std::max(0, ceil_pixels(pango_font_metrics_get_descent(metrics)));
    f->line_height = std::max(1, f->ascent + f->descent);
    f->char_width = std::max(1, PANGO_PIXELS(pango_font_metrics_get_approximate_char_width(metrics)));
    // The underline keeps a pixel's gap below the baseline and stays inside the line box.
    f->underline_height = std::max(1, PANGO_PIXELS(pango_font_metrics_get_underline_thickness(metrics)));
    const int below = std::max(1, PANGO_PIXELS(-pango_font_metrics_get_underline_position(metrics)));
    f->underline_top = std::max(0, std::min(f->ascent + below, f->line_height - f->underline_height));
    pango_font_metrics_unref(metrics);
    return f;
}

void canvas_font_free(CanvasFont *f) { delete f; }

int canvas_font_line_height(const CanvasFont *f) { return f ? f->line_height : 1; }
int canvas_font_ascent(const CanvasFont *f) { return f ? f->ascent : 0; }
int canvas_font_char_width(const CanvasFont *f) { return f ? f->char_width : 1; }
int canvas_font_pixel_height(const CanvasFont *f) { return f ? f->pixel_height : 0; }
const char *canvas_font_family(const CanvasFont *f) { return f ? f->family.c_str() : ""; }

int canvas_text_width(const CanvasFont *f, const char *utf8, size_t n)
{
    if (!f || !utf8)
        return 0;
    const auto *s = reinterpret_cast<const unsigned char *>(utf8);
    int64_t width = 0;
    for (size_t i = 0; i < n && width < INT_MAX;) {
        uint32_t code;
        if (s[i] < 0x80 && s[i] != 0) {
            // ASCII without the decoder: most text is, and a page is measured often.
            code = s[i++];
        } else {
            i += decode(s + i, n - i, &code);
        }
        width += shaped(f, code).advance;
    }
    return static_cast<int>(std::min<int64_t>(width, INT_MAX));
}

void canvas_draw_text(Canvas *c, const CanvasFont *f, int x, int y, const char *utf8, size_t n,
                      uint32_t rgb)
{
    if (!c || !f || !utf8 || n == 0)
        return;
    int clip_x, clip_y, clip_w, clip_h;
    canvas_get_clip(c, &clip_x, &clip_y, &clip_w, &clip_h);
    const int64_t clip_x1 = static_cast<int64_t>(clip_x) + clip_w;
    const int64_t clip_y1 = static_cast<int64_t>(clip_y) + clip_h;
    const int64_t baseline = static_cast<int64_t>(y) + f->ascent;
    // No glyph reaches further than a line height beyond its line box (accents, italics, marks
    // of fallback fonts); a line farther away is not even decoded.
    const int64_t reach = f->line_height;
    if (clip_w <= 0 || clip_h <= 0 || static_cast<int64_t>(y) + f->line_height + reach <= clip_y ||
        y - reach >= clip_y1)
        return;

    cairo_t *cr = nullptr;
    int64_t ink_x0 = INT64_MAX, ink_y0 = INT64_MAX, ink_x1 = INT64_MIN, ink_y1 = INT64_MIN;
    GlyphRun run;
    auto flush = [&]() {
        if (run.glyphs->num_glyphs == 0)
            return;
        if (!cr) {
            cr = canvas_cairo_begin(c);
            if (cr)
                cairo_set_source_rgb(cr, ((rgb >> 16) & 255) / 255.0, ((rgb >> 8) & 255) / 255.0,
                                     (rgb & 255) / 255.0);
        }
        if (cr) {
            // The run touches the clip, so its coordinates are small enough for cairo.
            cairo_move_to(cr, static_cast<double>(run.x), static_cast<double>(baseline));
            pango_cairo_show_glyph_string(cr, run.font, run.glyphs);
        }
        pango_glyph_string_set_size(run.glyphs, 0);
    };

    const auto *s = reinterpret_cast<const unsigned char *>(utf8);
    int64_t pen = x;
    for (size_t i = 0; i < n;) {
        uint32_t code;
        i += decode(s + i, n - i, &code);
        const Shaped &g = shaped(f, code);
        const bool inked = g.count > 0 && g.ink_x0 < g.ink_x1 && pen + g.ink_x1 > clip_x &&
                           pen + g.ink_x0 < clip_x1 && baseline + g.ink_y1 > clip_y &&
                           baseline + g.ink_y0 < clip_y1;
        if (inked) {
            if (run.glyphs->num_glyphs > 0 && (run.font != g.font || run.end != pen))
                flush();
            if (run.glyphs->num_glyphs == 0) {
                run.font = g.font;
                run.x = pen;
            }
            const int have = run.glyphs->num_glyphs;
            pango_glyph_string_set_size(run.glyphs, have + static_cast<int>(g.count));
            std::copy_n(f->glyphs.data() + g.first, g.count, run.glyphs->glyphs + have);
            run.end = pen + g.advance;
            ink_x0 = std::min(ink_x0, pen + g.ink_x0);
            ink_x1 = std::max(ink_x1, pen + g.ink_x1);
            ink_y0 = std::min(ink_y0, baseline + g.ink_y0);
            ink_y1 = std::max(ink_y1, baseline + g.ink_y1);
        } else if (pen - reach >= clip_x1) {
            break;  // advances never go backwards, so nothing after this is visible
        }
        pen += g.advance;
    }
    flush();
    if (cr) {
        // Inked glyphs touch the clip, so their box is near it and fits an int.
        const int64_t x0 = std::max<int64_t>(ink_x0, clip_x), x1 = std::min(ink_x1, clip_x1);
        const int64_t y0 = std::max<int64_t>(ink_y0, clip_y), y1 = std::min(ink_y1, clip_y1);
        canvas_cairo_done(c, static_cast<int>(x0), static_cast<int>(y0), static_cast<int>(x1 - x0),
                          static_cast<int>(y1 - y0));
    }
    if (f->underline) {
        // pen may have stopped at the clip's right edge; the underline ends there too then.
        const int64_t x0 = std::clamp<int64_t>(x, clip_x, clip_x1);
        const int64_t x1 = std::clamp<int64_t>(pen, clip_x, clip_x1);
        canvas_fill_rect(c, static_cast<int>(x0), y + f->underline_top, static_cast<int>(x1 - x0),
                         f->underline_height, rgb);
    }
}
