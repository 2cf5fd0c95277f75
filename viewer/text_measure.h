// Text in a window's fonts: conversion to valid UTF-8, measuring, drawing a run in the text area,
// and finding the character boundary nearest a point; every document kind draws and hit-tests
// through these.
#pragma once

// Main thread only.

#include <cstddef>
#include <cstdint>

struct CanvasFont;
struct ViewerWindow;

// n bytes of text in charset as valid UTF-8 without NUL (a new string, its length in *length);
// NULL without memory.
char *viewer_text_utf8(int charset, const char *bytes, size_t n, size_t *length);
// The window's font of that attribute index (0..63), falling back to font 0; NULL when the window
// has no fonts.
CanvasFont *viewer_font(ViewerWindow *window, int index);
// The width of UTF-8 text in the window's font index; without a font, char_width per character.
int viewer_text_width(ViewerWindow *window, int font, const char *utf8, size_t n);
// Draws UTF-8 text with its top left corner at (x, y) of the canvas.
void viewer_draw_text(ViewerWindow *window, int font, int x, int y, const char *utf8, size_t n,
                      uint32_t rgb);

// The canvas x where the content's column 0 is drawn: the text area's left edge less the scroll.
int viewer_text_left(const ViewerWindow *window);

// Limits drawing to the window's text area (within whatever clip the canvas had); the previous
// clip goes into saved[4] for viewer_restore_clip.
void viewer_clip_text_area(ViewerWindow *window, int saved[4]);
void viewer_restore_clip(ViewerWindow *window, const int saved[4]);

// Where x falls in UTF-8 text drawn in font from x = 0: the boundary (a byte offset) between
// characters that the point is nearest to, and its x. ties_right decides a point exactly between
// the edges of the character under it. A point beyond the text gives its length and width, one
// at or before 0 gives 0.
struct TextBoundary {
    size_t offset;
    int x;
    bool inside;  // the point lies within the text
};
TextBoundary viewer_text_boundary(ViewerWindow *window, int font, const char *utf8, size_t n, int x,
                                  bool ties_right);
