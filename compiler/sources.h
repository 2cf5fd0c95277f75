// The registry of every file a compile reads, by name and by identity.
#pragma once

// Keeps its state in the compile context; runs on the compiling thread only (the worker threads
// only pack pages, see pack_queue.h).

#include <cstdint>

#include "compiler/compile_vars.h"

struct FileStat;

// The entry of path, made with the next id when new (*is_new tells). With a status the file is
// known by device and inode, so that two spellings of one file share one entry; without one
// (a file that does not exist) by its exact name. Leading "./" parts are not part of the name.
SourceFileEntry *comp_source_file_register(CompileVars *ctx, const char *path, int kind,
                                           const FileStat *status, int *is_new);
SourceFileEntry *comp_source_file_find(const SymbolTables *tables, uint32_t id);
// The entry's name, or the translated "<no filename>".
const char *comp_source_file_name(const SymbolTables *tables, uint32_t id);
// 1 when the file with this status is one the compile has read (source, include, picture,
// @uses file).
int comp_source_file_is_input(const SymbolTables *tables, const FileStat *status);
