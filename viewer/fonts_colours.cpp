// Font texts, the 64 attribute fonts of a window, and the colour table pages are drawn in.
#include "viewer/fonts_colours.h"

#include <cctype>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

#include "document/qdx_format.h"
#include "foundation/config.h"
#include "foundation/strings.h"
#include "platform/gui/canvas_text.h"

// Indexed by ViewerColorSlot, so the order here must follow that enum. The values match the
// fallbacks in viewer_colors_init and the fixed colour of COLOR_INVALID.
uint32_t viewer_colors[VIEWER_COLOR_COUNT] = {
    0xffffff, 0x000000, 0x0000ff, 0x00ff00, 0xff0000, 0xff00ff,
    0xff00ff, 0xff00ff, 0xff0000, 0xff0000, 0xff0000, 0xcccccc,
};

namespace {

// The face the system falls back to for a font text it cannot use.
constexpr char DEFAULT_FACE[] = "System Font";
// Heights beyond this are refused by the canvas anyway, and make no sense on a screen.
constexpr int MAX_PIXEL_HEIGHT = 2048;

bool is_blank(char c) { return c == ' ' || c == '\t'; }

std::string trimmed(const char *begin, const char *end)
{
    while (begin < end && is_blank(*begin))
        ++begin;
    while (end > begin && is_blank(end[-1]))
        --end;
    return std::string(begin, end);
}

// Decimal digits after optional blanks and sign; anything else ends the number.
int parse_size(const char *begin, const char *end)
{
    while (begin < end && is_blank(*begin))
        ++begin;
    bool negative = begin < end && *begin == '-';
    if (begin < end && (*begin == '-' || *begin == '+'))
        ++begin;
    long value = 0;
    // Once value reaches INT_MAX / 10 further digits are passed over, so the product cannot
    // overflow even where long has 32 bits.
    for (; begin < end && isdigit(static_cast<unsigned char>(*begin)); ++begin)
        if (value < INT_MAX / 10)
            value = value * 10 + (*begin - '0');
    // A negative size becomes 0, which font_spec_pixel_height treats as missing: "-120" ends up as
    // the default 120.
    return negative ? 0 : static_cast<int>(value > INT_MAX / 10 ? INT_MAX / 10 : value);
}

// Words match in either case and unknown ones are skipped: "bold ITALIC" gives 1 | 4 = 5.
int parse_attributes(const char *begin, const char *end)
{
    static const struct {
        const char *word;
        int flag;
    } words[] = {{"Bold", FONT_SPEC_BOLD}, {"Italic", FONT_SPEC_ITALIC}, {"Underline", FONT_SPEC_UNDERLINE}};
    int flags = 0;
    while (begin < end) {
        while (begin < end && is_blank(*begin))
            ++begin;
        const char *word = begin;
        while (begin < end && !is_blank(*begin))
            ++begin;
        std::string w(word, begin);
        for (const auto &row : words)
            if (!w.empty() && ascii_strcasecmp(w.c_str(), row.word) == 0)
                flags |= row.flag;
    }
    return flags;
}

// The style comes from index, not from spec.flags: slot 0 of "Arial,Bold,120" is a plain font. An
// unusable text still passes on its size, so only face and style fall back.
CanvasFont *font_for(const FontSpec &spec, bool usable, int index)
{
    if (!usable)
        return canvas_font_new(DEFAULT_FACE, font_spec_pixel_height(&spec, canvas_dpi()), 0, 0, 0);
    return canvas_font_new(spec.face, font_spec_pixel_height(&spec, canvas_dpi()), (index & QDX_ATTR_BOLD) != 0,
                           (index & QDX_ATTR_ITALIC) != 0, (index & QDX_ATTR_UNDERLINED) != 0);
}

}  // namespace

// Splits at the first two commas; a third ends the size. "Arial,Bold Italic,120" gives face
// "Arial", flags 5 and size 120, while "Arial" alone leaves flags and size at 0.
bool font_spec_parse(const char *text, FontSpec *out)
{
    *out = FontSpec{};
    if (!text)
        return false;
    // Only the first 256 characters are looked at, so a comma beyond them is not seen.
    const char *end = text + strnlen(text, 256);
    const char *comma = static_cast<const char *>(memchr(text, ',', static_cast<size_t>(end - text)));
    const char *face_end = comma ? comma : end;
    std::string face = trimmed(text, face_end);
    snprintf(out->face, sizeof out->face, "%s", face.c_str());
    if (comma) {
        const char *fields = comma + 1;
        const char *second = static_cast<const char *>(memchr(fields, ',', static_cast<size_t>(end - fields)));
        out->flags = parse_attributes(fields, second ? second : end);
        if (second) {
            const char *size = second + 1;
            const char *size_end = static_cast<const char *>(memchr(size, ',', static_cast<size_t>(end - size)));
            out->size = parse_size(size, size_end ? size_end : end);
        }
    }
    return out->face[0] != '\0';
}

char *font_spec_format(const FontSpec *spec)
{
    if (!spec)
        return nullptr;
    std::string attributes;
    for (auto [flag, word] : {std::pair{FONT_SPEC_BOLD, "Bold"}, std::pair{FONT_SPEC_ITALIC, "Italic"},
                              std::pair{FONT_SPEC_UNDERLINE, "Underline"}})
        if (spec->flags & flag)
            attributes += (attributes.empty() ? "" : " ") + std::string(word);
    // The blanks around the second comma do no harm when the text is read back: parse_attributes
    // and parse_size both skip them.
    return string_printf("%s,%s , %d", spec->face, attributes.c_str(), spec->size);
}

int font_spec_pixel_height(const FontSpec *spec, int dpi)
{
    int size = spec && spec->size > 0 ? spec->size : 120;
    if (dpi < 1)
        dpi = VIEWER_DPI;
    // h = size x dpi / 72 rounded, then (h + 5) / 10: tenths of a point to whole pixels.
    int64_t h = (int64_t{size} * dpi + 36) / 72;
    // At 96 dpi, size 120 gives (11520 + 36) / 72 = 160 and then 165 / 10 = 16 pixels; size 100
    // gives 133 and then 13. The 64-bit arithmetic matters because parse_size lets sizes through
    // whose product with dpi would overflow an int.
    int64_t height = (h + 5) / 10;
    if (height < 1)
        height = 1;
    return static_cast<int>(height > MAX_PIXEL_HEIGHT ? MAX_PIXEL_HEIGHT : height);
}

void create_attribute_fonts(const char *font_text, CanvasFont *out[64])
{
    FontSpec spec;
    bool usable = font_spec_parse(font_text, &spec);
    // Only bold, italic and underline make fonts of their own: eight fonts serve all 64 slots.
    CanvasFont *made[16] = {};
    const int shaping = QDX_ATTR_BOLD | QDX_ATTR_ITALIC | QDX_ATTR_UNDERLINED;
    for (int index = 0; index < 64; ++index) {
        // The masked bits index made, so the three attribute values must stay below 16 together.
        // An unusable text uses key 0 throughout, giving one font for all slots.
        int key = usable ? index & shaping : 0;
        // A null font is not remembered: the next slot with the same key tries again, and
        // free_attribute_fonts skips slots left null.
        if (!made[key])
            made[key] = font_for(spec, usable, key);
        out[index] = made[key];
    }
}

void free_attribute_fonts(CanvasFont *fonts[64])
{
    for (int i = 0; i < 64; ++i) {
        CanvasFont *font = fonts[i];
        if (!font)
            continue;
        // Every slot sharing this font is cleared before it is freed; otherwise a later turn of
        // the outer loop would free it again.
        for (int j = i; j < 64; ++j)
            if (fonts[j] == font)
                fonts[j] = nullptr;
        canvas_font_free(font);
    }
}

// Index 0 asks for no attributes, so "Bold" in the text has no effect here. The result is a font
// of its own, shared with no attribute slot.
CanvasFont *create_preview_font(const char *font_text)
{
    FontSpec spec;
    bool usable = font_spec_parse(font_text, &spec);
    return font_for(spec, usable, 0);
}

int viewer_hex_byte(const char *two)
{
    if (!two)
        return 0;
    int high = hex_digit_value(static_cast<unsigned char>(two[0]));
    // The second character is read only when the first is not the terminating zero, so an empty
    // string is not overrun. "4g" gives 4 * 16 + 0 = 64.
    int low = two[0] ? hex_digit_value(static_cast<unsigned char>(two[1])) : 0;
    return (high < 0 ? 0 : high) * 16 + (low < 0 ? 0 : low);
}

uint32_t viewer_parse_color(const char *text)
{
    // The length test comes first, so all three pairs below lie inside the string. "#12zz56"
    // passes it and gives 0x120056.
    if (!text || text[0] != '#' || strlen(text) != 7)
        return 0;
    return (static_cast<uint32_t>(viewer_hex_byte(text + 1)) << 16) |
           (static_cast<uint32_t>(viewer_hex_byte(text + 3)) << 8) | static_cast<uint32_t>(viewer_hex_byte(text + 5));
}

// Reads the configured strings at the time of the call, so it has to run again after a colour
// setting changes. The steps build on each other: fill the slots, separate background from text,
// then flatten the links for screens with few colours.
void viewer_colors_init(long screen_colors)
{
    const struct {
        int slot;
        const char *value;
        const char *fallback;
    } sources[] = {
        {COLOR_BACKGROUND, config.color_background, "#ffffff"}, {COLOR_TEXT, config.color_text, "#000000"},
        {COLOR_LINK, config.color_link, "#0000ff"},             {COLOR_POPUP, config.color_popup, "#00ff00"},
        {COLOR_XREF, config.color_xref, "#ff0000"},             {COLOR_SYSTEM, config.color_system, "#ff00ff"},
        {COLOR_RX, config.color_rx, "#ff00ff"},                 {COLOR_RXS, config.color_rxs, "#ff00ff"},
        {COLOR_QUIT, config.color_quit, "#ff0000"},             {COLOR_CLOSE, config.color_close, "#ff0000"},
        {COLOR_GHOSTED, config.color_ghosted, "#cccccc"},
    };
    // The fallback serves only a setting that is null; one that is present but malformed becomes
    // black through viewer_parse_color. If background and text are both malformed, the check below
    // turns the background into 0x010000.
    for (const auto &row : sources)
        viewer_colors[row.slot] = viewer_parse_color(row.value ? row.value : row.fallback);
    viewer_colors[COLOR_INVALID] = 0xff0000;
    // The lowest bit of the red byte.
    if (viewer_colors[COLOR_BACKGROUND] == viewer_colors[COLOR_TEXT])
        viewer_colors[COLOR_BACKGROUND] = viewer_colors[COLOR_TEXT] ^ 0x010000;
    // This comes last so that it also overrides COLOR_INVALID and copies the final text colour;
    // link kinds then no longer differ by colour.
    if (screen_colors <= 15)
        for (int slot = 0; slot < VIEWER_COLOR_COUNT; ++slot)
            if (slot != COLOR_BACKGROUND && slot != COLOR_TEXT)
                viewer_colors[slot] = viewer_colors[COLOR_TEXT];
}
