// The main program of dovrel: options, where the catalog and its inputs are, the catalog source
// and its compile.
#pragma once

// Loads and frees the process-wide settings around one run: main thread only.

#include <cstdio>

// 0 for -h, -V and a catalog that was written (and compiled, unless the compile switch is off);
// 1 otherwise.
int dovrel_main(int argc, char **argv);

void dovrel_version(FILE *stream);
void dovrel_usage(FILE *stream);
