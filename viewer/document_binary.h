// Binary documents: a file shown as rows of raw bytes, with control characters as symbols.
#pragma once

// Main thread only.

#include "viewer/document.h"

extern const DocumentOps binary_ops;

void binary_draw_page(ViewerWindow *window);
int binary_search(ViewerWindow *window, int start_row, const char *pattern, bool case_sensitive);
void binary_hit_test(ViewerWindow *window, int x, int y, TextPosition *out);
bool binary_write_block(ViewerWindow *window, bool test_only, const TextSelection *selection, int fd);
