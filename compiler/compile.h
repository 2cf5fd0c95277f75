// Compiling one hypertext source into a compiled hypertext.
#pragma once

// Keeps its state in the compile context; runs on the compiling thread only (the worker threads
// only pack pages, see pack_queue.h). It reads the process-wide settings (the folder of
// compiled hypertexts).

#include "compiler/options.h"

// 1 when the compiled file was written and no error was counted; 0 otherwise. A failed compile
// leaves an earlier output file as it was.
int compile_source(const char *input_path, CompilerOptions *opts);
