// Pictures placed in a page: @image and @limage, and reading a picture file to know what it is.
#pragma once

// Keeps its state in the compile context; runs on the compiling thread only (the worker threads
// only pack pages, see pack_queue.h).

#include "compiler/compile_vars.h"
#include "pictures/picture.h"

// @image file x [dithermask] and @limage: pass 1 registers the picture and makes its object,
// pass 2 keeps step with the entries pass 1 made.
int cmd_image(CompileVars *ctx, int argc, char **argv);
int cmd_limage(CompileVars *ctx, int argc, char **argv);

// Reads the picture open on fd whole and identifies it: 1 IFF ILBM, 2 GEM icon source, 3 GEM
// IMG, 4 BMP; 6 for PNG and 0 for anything else, both after an error at the line being read.
// On success *bytes holds the file (the caller frees it) and pic describes the picture; the
// file entry records its format, size and planes.
int load_picture(CompileVars *ctx, int fd, SourceFileEntry *entry, PictureInfo *pic,
                 unsigned char **bytes, size_t *length);
