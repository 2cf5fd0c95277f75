// Rewriting the global reference index from a comparison, and removing the per-file indexes it
// took in.
#pragma once

// Main thread only (messages, the process id in the new file's name).

#include "tools/morvik/check.h"

// Writes the new global index of run (add, move and delete as opts say) into a new file beside
// it and renames that over the old one; when no module is left, the old index is removed. Only
// then, for a move, the per-file indexes whose every module went into it are removed. Modules of
// missing hypertexts are dropped only when the walk read every folder and found a hypertext.
// The caller holds the lock of the index's folder. 1 on success; 0 after the failure was
// reported, the old index then as it was.
int rebuild_global(CheckRun *run, const CheckOptions *opts);
