// The main program of zendra: options, the search over the files, the compile of the hit list
// and what is kept of it.
#pragma once

// Loads and frees the process-wide settings around one run: main thread only.

#include <cstdio>

// 0 for -h, -V and a run with hits whose hit list was compiled (or was not to be); 1 otherwise.
int zendra_main(int argc, char **argv);

void zendra_banner(FILE *stream);
void zendra_usage(FILE *stream);
void zendra_version(FILE *stream);
