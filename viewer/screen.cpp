/*
 * Holds two figures; the stored colour count is answered only at depths up to 15.
 */
#include "viewer/screen.h"

namespace {

int depth = 24;
long colors = 1L << 24;

}  // namespace

int screen_depth(void) { return depth; }

long screen_colors(void) { return depth > 15 ? 32766 : colors; }

void screen_metrics_set(int new_depth, long new_colors)
{
    depth = new_depth;
    colors = new_colors;
}
