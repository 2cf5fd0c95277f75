// The reference index of a compiled hypertext (+z) and its merge into the global one (+zz).
#pragma once

// Keeps its state in the compile context; runs on the compiling thread only (the worker threads
// only pack pages, see pack_queue.h). It reads the process-wide settings (the global index).

#include <string>

#include "compiler/compile_vars.h"

// The reference index beside the output: its name with ".ref".
std::string comp_reference_path(const CompileVars *ctx);
// The bytes of the reference index of the compile (one module, end mark included); counts the
// references generated.
std::string comp_reference_bytes(CompileVars *ctx);
// Writes the reference index in full into a new file beside the output that does not replace an
// older index yet: the caller commits it together with the compiled file, or aborts it. NULL
// after the failure was reported.
SafeWrite *comp_write_reference_file(CompileVars *ctx);
// Merges the reference index written beside the output into the global reference index; 1 on
// success.
int comp_merge_reference_file(CompileVars *ctx);
