// The console programs' picture hooks: they draw nothing, so the decoded planes stay as they are.
#include "document/bitmap_hooks.h"

int W_Fix_Bitmap(void **data, int width, int height, int planes) { return 1; }

// The document still owns the planes block and frees it after this call.
void W_Release_Bitmap(void **data, int width, int height, int planes) {}
