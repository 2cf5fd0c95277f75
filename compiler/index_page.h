// The automatic index page: its letter groups, its sort order, and its text made in pass 2.
#pragma once

// Keeps its state in the compile context; runs on the compiling thread only (the worker threads
// only pack pages, see pack_queue.h).

#include "compiler/compile_vars.h"

constexpr int INDEX_GROUP_COUNT = 27;  // A to Z, then "*" for everything else
constexpr char INDEX_GROUP_LETTERS[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ*";

// The group of a name: 0 to 25 for names filed under A to Z, 26 for the rest.
int comp_index_group(const char *name);
// The order of names within a group: case-insensitive, by lower-cased code point.
int comp_compare_names(const char *a, const char *b);

// Writes the page "Index" made at the end of pass 1, as the page p2_node_counter; 1 when it was
// written.
int comp_write_index_page(CompileVars *ctx);
