// Beginning and ending a node in both passes: its records in pass 1, its prologue in pass 2.
#pragma once

// Keeps its state in the compile context; runs on the compiling thread only (the worker threads
// only pack pages, see pack_queue.h).

#include "compiler/compile_vars.h"

// The capitals of the text attribute bits, lowest bit first, as messages name them.
constexpr char COMP_ATTRIBUTE_LETTERS[] = "BGIUOS";

// @node (popup 0) and @pnode (popup 1) in both passes.
int cmd_node(CompileVars *ctx, int argc, char **argv, int popup);
// Closes the open node (by_endnode 1 when @endnode does it).
void comp_end_node(CompileVars *ctx, int by_endnode);
// The reader's state outside a node, where a pass starts and every node ends.
void comp_leave_node(CompileVars *ctx);
