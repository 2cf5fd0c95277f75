// Writing the compiled file: node data packed beside the compile and written in order, the
// index table and the header blocks.
#pragma once

// Keeps its state in the compile context; runs on the compiling thread only (the worker threads
// only pack pages, see pack_queue.h).

#include <cstddef>
#include <cstdio>

#include "compiler/compile_vars.h"

// Hands the node buffer over as the data of entry index: it is packed (when compression is on)
// beside the compile and written in order. 0 after a failure to write this or an earlier entry.
int flush_node(CompileVars *ctx, unsigned index);
// Writes every entry still in flight; 0 after a write failure. Nothing may be written to the
// output, nor its offsets read, before this.
int comp_flush_pending(CompileVars *ctx);

int write_index_table(CompileVars *ctx, QdxDocument *doc, FILE *stream, int final);
int write_ext_header(FILE *stream, unsigned type, size_t length, const void *data);
int write_ext_string(CompileVars *ctx, QdxDocument *doc, FILE *stream, unsigned type,
                     const char *text);
