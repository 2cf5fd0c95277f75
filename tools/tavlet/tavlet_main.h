// The main program of tavlet: adding, moving, deleting, extracting and listing reference modules.
#pragma once

// Loads and frees the process-wide settings around one run: main thread only.

#include <cstdio>

// 0 when the action succeeded, 1 when the options were wrong or the action failed.
int tavlet_main(int argc, char **argv);

void tavlet_print_usage(FILE *stream);
void tavlet_print_version(FILE *stream);
