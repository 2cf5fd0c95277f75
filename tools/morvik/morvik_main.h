// The main program of morvik: keeping the global reference index in step with the hypertexts.
#pragma once

// Loads and frees the process-wide settings around one run: main thread only.

#include <cstdio>

// 0 when everything succeeded, 1 otherwise.
int morvik_main(int argc, char **argv);

void morvik_print_usage(FILE *stream);
void morvik_print_version(FILE *stream);
