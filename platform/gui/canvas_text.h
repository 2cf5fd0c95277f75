// Fonts, and text measured and drawn on a canvas, through pango and cairo.
#pragma once

// Hit tests, selections and drawing must agree to the pixel, so every character has one advance
// per font, a whole number of pixels: a text is exactly as wide as the sum of its characters,
// however it is cut at character boundaries, and drawing it moves by that width. For that there
// is no kerning and no ligature: each character is shaped by itself (a combining mark keeps its
// zero advance and draws over the character before it), and characters are placed in the order
// they are stored, right-to-left scripts too.
//
// Text is UTF-8. A byte that does not start a valid sequence (overlong forms, surrogates and
// noncharacters are invalid, as in the project's UTF-8 decoder) is shown and measured as one
// U+FFFD, and so is NUL; other control characters show as pango's hex boxes.
//
// Glyphs are grey-antialiased with slight hinting and no subpixel order, and fonts are made at a
// fixed resolution, so that a text comes out the same on every run with the same fonts. Fonts
// share one process-wide font map: use them from one thread.

#include <cstddef>
#include <cstdint>

struct Canvas;
struct CanvasFont;

// The resolution, in dots per inch, of every font made afterwards (pango's context resolution)
// and the one callers turn point sizes into pixel heights with; default 96, clamped to 1..10000.
void canvas_set_dpi(int dpi);
int canvas_dpi(void);

// face as configured ("Arial", "Courier New", ...; NULL or empty: "Sans"), found through
// fontconfig. pixel_height is the character height in pixels (the em size, not the line height),
// 0 or negative for the default of 12 points at the current resolution, and at most 2048.
// NULL when pango has no font at all.
CanvasFont *canvas_font_new(const char *face, int pixel_height, int bold, int italic,
                            int underline);
void canvas_font_free(CanvasFont *f);
int canvas_font_line_height(const CanvasFont *f);  // ascent + descent, at least 1
int canvas_font_ascent(const CanvasFont *f);
int canvas_font_char_width(const CanvasFont *f);  // pango's approximate width, at least 1
int canvas_font_pixel_height(const CanvasFont *f);  // after the default and the clamping
// The family fontconfig gave for the face, for as long as the font lives.
const char *canvas_font_family(const CanvasFont *f);

// Width in pixels of the n bytes of text, at most INT_MAX. Advances are kept per character once
// measured, so measuring a page costs little more than decoding it.
int canvas_text_width(const CanvasFont *f, const char *utf8, size_t n);
// Draws the text in rgb on a transparent background, its line box's top-left corner at (x, y):
// the baseline lies ascent pixels below y. Underlined fonts underline the whole width, spaces
// too. Only characters whose ink reaches into the clip are drawn.
void canvas_draw_text(Canvas *c, const CanvasFont *f, int x, int y, const char *utf8, size_t n,
                      uint32_t rgb);
