// Font texts, the 64 attribute fonts of a window, and the colour table pages are drawn in.
#pragma once

// Main thread only: the colour table is process-wide.

#include <cstdint>

struct CanvasFont;

// The parsed form of a font text such as "Arial,Bold Italic,120".
struct FontSpec {
    int size;        // tenths of a point; 0 when missing
    int flags;       // FONT_SPEC_* bits
    char face[256];  // empty: the font text is unusable
};

enum : int {
    FONT_SPEC_BOLD = 1,
    FONT_SPEC_ITALIC = 4,
    FONT_SPEC_UNDERLINE = 8,
};

// The screen resolution font sizes are turned into pixels with.
constexpr int VIEWER_DPI = 96;

// true when the face is not empty; out is filled in any case.
bool font_spec_parse(const char *text, FontSpec *out);
// "face,Bold Italic Underline , size" (only the attributes present): a new string (free()).
char *font_spec_format(const FontSpec *spec);
// The character height in pixels a size gives at dpi; a size of 0 gives the default 12 points.
// Never below 1.
int font_spec_pixel_height(const FontSpec *spec, int dpi);

// The 64 attribute fonts of a font text, indexed by the text-attribute bits (bold, italic and
// underlined change the font; the other bits do not). An unusable font text gives the default
// font in every place. Slots share fonts: free them only with free_attribute_fonts.
void create_attribute_fonts(const char *font_text, CanvasFont *out[64]);
// Frees each font once and clears every slot.
void free_attribute_fonts(CanvasFont *fonts[64]);
// The font text's face and height, normal weight; the default font when it is unusable.
CanvasFont *create_preview_font(const char *font_text);

// Slots of the colour table.
enum ViewerColorSlot : int {
    COLOR_BACKGROUND,
    COLOR_TEXT,
    COLOR_LINK,     // internal node
    COLOR_POPUP,    // pop-up node
    COLOR_XREF,     // external node
    COLOR_SYSTEM,   // system command
    COLOR_RX,       // REXX command
    COLOR_RXS,      // REXX script
    COLOR_QUIT,
    COLOR_CLOSE,
    COLOR_INVALID,  // a link to a missing or unusable target
    COLOR_GHOSTED,
    VIEWER_COLOR_COUNT,
};

// Colours as the canvas takes them, 0x00RRGGBB. Holds the defaults until viewer_colors_init.
extern uint32_t viewer_colors[VIEWER_COLOR_COUNT];

// "#rrggbb" (either case) to a colour; any other form gives 0 (black), and a character that is
// not a hexadecimal digit counts as 0.
uint32_t viewer_parse_color(const char *text);
// Two hexadecimal digits to 0..255, a non-digit counting as 0.
int viewer_hex_byte(const char *two);
// Fills the table from the configured colours: a background equal to the text colour is changed
// in its lowest red bit, so that text never vanishes; on a screen of 15 colours or fewer every
// slot but background and text takes the text colour.
void viewer_colors_init(long screen_colors);
