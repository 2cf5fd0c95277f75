// Text variables (@define, __DATE__), the predefined values of @if and the conditional stack.
#pragma once

// Keeps its state in the compile context; runs on the compiling thread only (the worker threads
// only pack pages, see pack_queue.h).

#include <string>

#include "compiler/compile_vars.h"

const VariableEntry *comp_find_variable(const SymbolTables *tables, const char *name);
int comp_define_variable(CompileVars *ctx, const char *name, const char *value, int by_define);
void comp_define_date(CompileVars *ctx);
// The text of a predefined @if operand ("VTC", "VERSION", "MAINFILE", "__FILE__", "NODE").
std::string predefined_variable(const CompileVars *ctx, const char *name);
// 1 while any open frame skips.
int comp_if_skipping(const PassState *pass);
// Closes the innermost frame; 0 after "@endif without @if".
int comp_pop_if(CompileVars *ctx);

// @if, @else and @endif run in both passes, also while lines are skipped; @define in pass 1.
int cmd_if(CompileVars *ctx, int argc, char **argv);
int cmd_else(CompileVars *ctx, int argc, char **argv);
int cmd_endif(CompileVars *ctx, int argc, char **argv);
int cmd_define(CompileVars *ctx, int argc, char **argv);
