// The symbol table, the node table and the table of the other index entries, with their lookups.
#pragma once

// Keeps its state in the compile context; runs on the compiling thread only (the worker threads
// only pack pages, see pack_queue.h).

#include <cstdint>
#include <string>

#include "compiler/compile_vars.h"

// A symbol of the current node and line at the current position; flags 0.
SymbolEntry *comp_symbol_new(CompileVars *ctx, const char *name, int type);
// The same with the node and line given (labels of tree lines and link lines).
SymbolEntry *comp_symbol_new_at(CompileVars *ctx, const char *name, int type, uint16_t node,
                                uint16_t line);
// An alias with flags a and r, and i from the alias-in-index option.
SymbolEntry *comp_alias_new(CompileVars *ctx, const char *name);
// Gives a symbol another type (extern names reuse imported ones); keeps the lookups right.
void comp_symbol_set_type(CompileVars *ctx, SymbolEntry *symbol, int type);
// NULL after "too many nodes (max. %lu)".
NodeEntry *comp_node_record_new(CompileVars *ctx, const char *name);
PendingEntry *comp_index_entry_new(CompileVars *ctx, int kind, const char *name);

// First matches in creation order, exact names.
NodeEntry *comp_find_node_symbol(const SymbolTables *tables, const char *name);
SymbolEntry *comp_find_node_or_alias(const SymbolTables *tables, const char *name);
// For labels only those with a line are found.
SymbolEntry *comp_find_symbol(const SymbolTables *tables, const char *name, int type);
SymbolEntry *comp_find_label_in_node(const SymbolTables *tables, const char *name, uint16_t node);
const DefineEntry *comp_find_header_define(const SymbolTables *tables, const char *name);

// The node being read in the current pass, or NULL.
NodeEntry *comp_current_node(const CompileVars *ctx);
const std::string &comp_node_name(const SymbolTables *tables, const NodeEntry *node);
