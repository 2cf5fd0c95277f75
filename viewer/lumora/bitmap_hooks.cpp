// The viewer's picture hooks: decoded planes become the device bitmaps the canvas draws. The
// program, the viewer's tests and its benchmarks link them, so that pages show their pictures
// wherever they are drawn.
#include "document/bitmap_hooks.h"
#include "viewer/bitmaps.h"

int W_Fix_Bitmap(void **data, int width, int height, int planes)
{
    return viewer_fix_bitmap(data, width, height, planes);
}

void W_Release_Bitmap(void **data, int width, int height, int planes)
{
    viewer_release_bitmap(data, width, height, planes);
}
