// Window geometry: the X11 geometry text of --geometry, and frames kept on the screen.
#pragma once

// No state; main thread (it reads the back end's work area only through its arguments).

#include "platform/gui/gui.h"

// Which parts a geometry text gave.
enum GeometryFlags : int {
    GEOMETRY_X = 0x01,
    GEOMETRY_Y = 0x02,
    GEOMETRY_WIDTH = 0x04,
    GEOMETRY_HEIGHT = 0x08,
    GEOMETRY_X_NEGATIVE = 0x10,
    GEOMETRY_Y_NEGATIVE = 0x20,
};

// An optional '+' or '-', then decimal digits. *end points behind the digits, or at text when
// there are none or when the number does not fit an int (a number too large is no number).
int parse_int(const char *text, const char **end);

// "[=][W][xH][{+-}X[{+-}Y]]": the flags of the parts given (0 for a malformed text, and then
// nothing is stored); only the values whose bits are set are stored.
int parse_geometry(const char *text, int *x, int *y, int *width, int *height);

// The size a frame gets when its stored width or height is 0.
constexpr int DEFAULT_FRAME_WIDTH = 640;
constexpr int DEFAULT_FRAME_HEIGHT = 480;

// The frame moved and shrunk as little as needed to lie wholly inside the work area; a width
// or height of 0 (or below) takes the default size first.
GuiRect keep_on_screen(GuiRect frame, GuiRect work_area);
