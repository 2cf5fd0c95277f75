// The @uses import: the pages and labels of other hypertexts and reference indexes as names
// that link outside.
#pragma once

// Keeps its state in the compile context; runs on the compiling thread only (the worker threads
// only pack pages, see pack_queue.h). It reads the process-wide settings (the folder list).

#include "compiler/compile_vars.h"

// Reads every file of the uses list at the first node of pass 1, making an imported name with
// its pending external entry for each, and a fresh matcher of automatic references that holds
// them.
void comp_import_uses(CompileVars *ctx);
