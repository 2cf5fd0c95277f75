// Checks of command arguments shared by the handlers: counts, empty and long names, numbers.
#pragma once

// Keeps its state in the compile context; runs on the compiling thread only (the worker threads
// only pack pages, see pack_queue.h).

#include "compiler/compile_vars.h"

// Reports of pass 1 only: pass 2 meets the same lines again.
void comp_report_missing_argument(CompileVars *ctx);
void comp_report_extra_arguments(CompileVars *ctx);
// Between least and most words behind the command word (argc counts it): false after "missing
// argument" when there are fewer; more are reported as ignored and the handler goes on.
bool comp_check_argument_count(CompileVars *ctx, int argc, int least, int most);
void comp_report_duplicate(CompileVars *ctx, const char *word);
// what is the untranslated noun (marked with N_), translated when a message is printed.
void comp_report_empty(CompileVars *ctx, const char *what, int as_error);
// 0 when an empty name was reported as an error; the length warning does not refuse.
int comp_check_name(CompileVars *ctx, const char *what, const char *name, int as_error);
// Whole numbers in automatic base without overflow; else "number expected" and 0.
int comp_parse_unsigned(CompileVars *ctx, const char *word, unsigned long *value);
int comp_parse_signed(CompileVars *ctx, const char *word, long *value);
// The same test without a message.
int comp_is_unsigned_number(const char *word, unsigned long *value);
