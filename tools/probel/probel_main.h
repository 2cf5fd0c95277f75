// The main program of probel: its options, usage and version texts, and one run over the files.
#pragma once

// Loads and frees the process-wide settings around one run: main thread only.

#include <cstdio>

#include "compiler/options.h"

// probel's option state: the compiler's options record (help, version, verbosity, wait, the
// output character set and the configured switches such as --unknown) and its own switches.
struct ProbelOptions {
    CompilerOptions opts;
    int preserve;        // -p: the rewritten file keeps the input's times
    int verbose;         // 1: check the tree header; 2: also list the titles
    int language_only;   // --language
    int fix_tree;        // --fix-tree
    const char *fix_lang;  // --fix-lang's text, borrowed from the argument vector; NULL without
    int first_file;      // the argument index of the first file
};

// 0 when every file was handled, 1 when any failed or nothing ran.
int probel_main(int argc, char **argv);

void probel_print_version(FILE *stream);
void probel_print_usage(FILE *stream);
