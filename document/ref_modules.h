// Reference-index module operations: writing modules, listing, deleting, extracting and merging.
#pragma once

// Finds other hypertexts along the process-wide folder list and takes the lock of the folder:
// not for the compiler's worker threads.

#include <cstdio>

#include "document/ref_file.h"

// 1 when everything was written (errno tells why not).
int ref_write_magic(int descriptor);
int ref_write_end(int descriptor);
// The module with a file-name, an OS and a character-set entry added where it has none, then
// its own entry bytes unchanged.
int ref_write_module(int descriptor, const RefModule *module);

// The operations print their progress on stream only when verbosity is above 0, and their
// failures on the error stream; 1 on success, 0 on failure. Every rewrite goes through a new
// file renamed over the old one, under the lock of the index's folder (ref_lock.h).
int ref_list_contents(const char *path, FILE *stream, int show_entries, int verbosity);
int ref_delete_modules(const char *path, int count, const char *const *names, FILE *stream,
                       int verbosity);
// Into the current folder, one index per module (count 0: every module).
int ref_extract_modules(const char *path, int count, const char *const *names, FILE *stream,
                        int verbosity);
int ref_add_modules(const char *target, const char *source, int delete_source, FILE *stream,
                    int verbosity);

// The new file of a rewrite: "qd(<pid>).ref" beside the target (another free name when that one
// exists), created exclusively. The target keeps its old contents until ref_rewrite_commit.
struct RefRewrite;
// NULL with errno set when the file cannot be created; *failed_path (when given) then receives
// the name tried last, a new string the caller frees.
RefRewrite *ref_rewrite_begin(const char *target, char **failed_path);
int ref_rewrite_descriptor(const RefRewrite *rewrite);
// Syncs, closes and renames the new file over the target; frees the record. 1 on success; on
// failure the new file is removed, the target is as it was, errno tells why and *failed_path
// (when given) receives the name of the file concerned, a new string the caller frees.
int ref_rewrite_commit(RefRewrite *rewrite, char **failed_path);
// Removes the new file and frees the record; NULL accepted.
void ref_rewrite_abort(RefRewrite *rewrite);
