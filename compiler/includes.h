// @include: other sources and C headers read in the current pass, found beside their includer.
#pragma once

// Keeps its state in the compile context; runs on the compiling thread only (the worker threads
// only pack pages, see pack_queue.h).

#include "compiler/compile_vars.h"

// The path to open for an @include or picture name (new string, never NULL).
char *comp_resolve_include(CompileVars *ctx, const char *path);

int cmd_include(CompileVars *ctx, int argc, char **argv);
