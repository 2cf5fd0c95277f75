// The command table of the source language and the handlers of its header and node commands.
#pragma once

#include <cstdint>

#include "compiler/compile_vars.h"

// The row of a command word (without its '@', ASCII case-insensitive), or NULL.
const CommandSpec *comp_find_command(const char *word);
size_t comp_command_count(void);

// Runs a command line that comp_split_words has split (argv[0] is the word with its '@').
void comp_run_command(CompileVars *ctx, int argc, char **argv);

// Common argument reports (pass 1 only).
void comp_report_missing_argument(CompileVars *ctx);
void comp_report_extra_arguments(CompileVars *ctx);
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

// Inline rx and rxs links; the shown width.
int inline_rexx(CompileVars *ctx, int argc, char **argv, int is_script);
