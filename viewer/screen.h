// The screen's metrics as the drawing rules need them, read once from the windowing back end
// at start-up (until then a true-colour screen).
#pragma once

// Main thread only.

// Bits per pixel of the screen, and its colour count (32766 above 15 bits per pixel).
int screen_depth(void);
long screen_colors(void);

// Takes the back end's figures (the start-up does, once).
void screen_metrics_set(int depth, long colors);
