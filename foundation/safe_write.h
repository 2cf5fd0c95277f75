// Replacing a file as a whole: a new file beside it, synced, then renamed over the old one.
#pragma once

// The serial of the temporary names is process-wide: not for the compiler's worker threads.

#include <cstddef>
#include <cstdio>

struct SafeWrite;

// Creates the temporary file (exclusively, in the target's folder). NULL with errno set when it
// cannot be made.
SafeWrite *safe_write_begin(const char *target);
// The stream to write the new contents to; owned by the SafeWrite.
FILE *safe_write_stream(SafeWrite *w);
const char *safe_write_target(const SafeWrite *w);
// Flushes and syncs the new contents without putting them in place, so that several files can
// be written in full before any of them replaces its target. 1 on success, else 0 with errno
// set; w stays open either way (commit or abort it).
int safe_write_sync(SafeWrite *w);
// Flushes, syncs and renames over the target, then frees w. 1 on success; on any failure the
// target is untouched, the temporary file is removed, errno tells why and the result is 0.
int safe_write_commit(SafeWrite *w);
// Removes the temporary file and frees w; the target is untouched. NULL accepted.
void safe_write_abort(SafeWrite *w);

// The whole sequence for contents held in memory.
int safe_write_file(const char *target, const void *data, size_t size);
