// The colour-depth name of a picture as messages print it after "WxH".
#pragma once

// Keeps no state, but its texts are translated through the process-wide catalogs: not for the
// compiler's worker threads.

// A new string the caller frees: " unknown-N", "xCOLOURS", " hicolor-N" or " truecolor-N".
char *pic_depth_text(int planes);
