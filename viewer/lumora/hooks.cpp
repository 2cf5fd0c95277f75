// The viewer's per-program hooks: its name, its main, and pictures turned into device bitmaps.
#include "document/bitmap_hooks.h"
#include "foundation/program.h"
#include "viewer/bitmaps.h"
#include "viewer/start.h"

const char *const program_name = "Lumora";

int program_main(int argc, char **argv) { return viewer_main(argc, argv); }

int W_Fix_Bitmap(void **data, int width, int height, int planes)
{
    return viewer_fix_bitmap(data, width, height, planes);
}

void W_Release_Bitmap(void **data, int width, int height, int planes)
{
    viewer_release_bitmap(data, width, height, planes);
}
