// The end of pass 1: names resolved, page chains fixed, index entries folded and numbered.
#pragma once

// Keeps its state in the compile context; runs on the compiling thread only (the worker threads
// only pack pages, see pack_queue.h).

#include "compiler/compile_vars.h"

int resolve_pass1(CompileVars *ctx);
// (Re)builds the automatic-reference matcher from the candidates; out of memory aborts.
void comp_build_keywords(CompileVars *ctx);
