// The main program of vtc: the options, the usage and version texts, and one run over the files.
#pragma once

// Loads and frees the process-wide settings around one run: main thread only.

#include <cstdio>

#include "converters/driver.h"

struct CompilerOptions;

// 0 when everything succeeded, 1 otherwise.
int compiler_main(int argc, char **argv);

void print_usage(FILE *stream);
void print_version(FILE *stream);

// Converts each file in turn into opts' output (the source, HTML and XML modes), with a
// "File:" header in front of each when there are several (not in XML mode, where it would
// come before the declaration); stops at the first failure.
// 1 when all were converted.
int convert_each_file(CompilerOptions *opts, int count, char **files, ConverterWriter writer,
                      const char *default_ext);
