// The command table of the source language and the handlers of its header and node commands.
#pragma once

// Keeps its state in the compile context; runs on the compiling thread only (the worker threads
// only pack pages, see pack_queue.h). The table is constant.

#include "compiler/compile_vars.h"

// Every command word with its handlers. The handlers live beside what they work on (nodes,
// links, conditions, includes); the graphics commands will get a module of their own, whose
// handlers replace the rows that now say they are not supported yet. The driver hands the
// table to the reader through the context, so nothing below this module calls into it.
const CommandTable *comp_command_table(void);
