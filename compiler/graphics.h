// The graphics commands of a node: lines, boxes and rounded boxes placed at a text line, and
// the escapes that carry them at the start of the node.
#pragma once

// Keeps its state in the compile context; runs on the compiling thread only (the worker threads
// only pack pages, see pack_queue.h).

#include "compiler/compile_vars.h"

// @line x width height [arrows [style]], pass 1.
int cmd_line(CompileVars *ctx, int argc, char **argv);
// @box and @rbox x width height [pattern], pass 1.
int cmd_box(CompileVars *ctx, int argc, char **argv);
int cmd_rbox(CompileVars *ctx, int argc, char **argv);

// Pass 2: the node's graphics objects as escapes, in the order of their commands.
void comp_put_graphics(CompileVars *ctx, const NodeEntry *node);
