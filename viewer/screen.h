// The screen's metrics as the drawing rules need them.
#pragma once

// Main thread only.

// Bits per pixel of the screen, and its colour count (32766 above 15 bits per pixel).
int screen_depth(void);
long screen_colors(void);
