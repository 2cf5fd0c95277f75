// Drawing a laid-out hypertext page into the window's canvas: text runs, attributes and links.
#pragma once

// Main thread only.

struct GraphicsObject;
struct ViewerWindow;

void page_draw(ViewerWindow *window);

// Draws the graphics of one line whose rows start at y (x0 the x origin, -scroll_x) and answers
// the y where the line's text starts.
int draw_line_graphics(ViewerWindow *window, const GraphicsObject *graphics, unsigned line, int x0,
                       int y);
