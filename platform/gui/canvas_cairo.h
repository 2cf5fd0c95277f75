// Cairo drawing into a canvas, for the parts of platform/gui that draw with cairo (text).
#pragma once

#include <cairo.h>

struct Canvas;

// A cairo context on the canvas's pixels, clipped to the canvas's clip, that knows of every pixel
// written by the canvas's own functions so far; NULL when cairo has no memory. It stays the
// canvas's: draw, then hand back the rectangle written with canvas_cairo_done before any other
// canvas call.
cairo_t *canvas_cairo_begin(Canvas *c);
// Cairo may leave the high byte of the pixels it blends set; this clears it again within the
// rectangle (x, y, w, h), the area cairo was given to draw in, and makes the canvas's own
// functions see cairo's pixels.
void canvas_cairo_done(Canvas *c, int x, int y, int w, int h);
