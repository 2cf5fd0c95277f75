// The per-program hooks that turn decoded picture planes into what the program draws with.
#pragma once

// Whatever state the program's hooks keep; called where pages are loaded, never on the compiler's
// worker threads.

// Each program links its own bodies: the console programs and the test binaries the objects of
// document/console/console_bitmap_hooks.cpp (CMake target lumora_console_hooks), the viewer its
// device bitmaps.

// Called with a pointer to the decoded planes (behind the 8-byte image header). 1: the planes
// stay and *data keeps pointing at them. 0: *data now points at the hook's own block and the
// caller frees the planes. *data set to NULL: the picture cannot be used.
int W_Fix_Bitmap(void **data, int width, int height, int planes);
// Releases what W_Fix_Bitmap made; the caller frees the planes it still owns afterwards.
void W_Release_Bitmap(void **data, int width, int height, int planes);
