#include "viewer/screen.h"

#include "platform/gui/gui.h"

int screen_depth(void) { return gui_screen_depth(); }

long screen_colors(void) { return gui_screen_depth() > 15 ? 32766 : gui_screen_colors(); }
