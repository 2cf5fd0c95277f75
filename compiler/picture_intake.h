// Pictures of a compile: @image and @limage, reading a picture file to know what it is, and the
// picture entries stored after the pages.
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
// IMG, 4 BMP; 6 for PNG and 0 for anything else, both after an error at place (NULL: the line
// being read). On success *bytes holds the file (the caller frees it) and pic describes the
// picture; the file entry records its format, size and planes.
int load_picture(CompileVars *ctx, int fd, SourceFileEntry *entry, PictureInfo *pic,
                 unsigned char **bytes, size_t *length, const SourcePos *place);

// After pass 2: every entry without data of its own points at the end of the data written so
// far, and every picture is read again, decoded and written as its entry's data. 0 when a
// picture failed (after all were visited) or the entries are out of step.
int comp_store_pictures(CompileVars *ctx);
