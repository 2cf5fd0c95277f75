// The colour-depth name of a picture as messages print it after "WxH".
#pragma once

// A new string the caller frees: " unknown-N", "xCOLOURS", " hicolor-N" or " truecolor-N".
char *pic_depth_text(int planes);
