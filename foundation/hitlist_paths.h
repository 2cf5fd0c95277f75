// Where the search tool writes its hit list, so that the tool and the viewer that opens the
// result agree on one file in the configured hypertext folder.
#pragma once

// Reads the process-wide settings (config.qdxfold): main thread only.

// New strings the caller frees: zendra.bvd and zendra.qdx in the folder that QDXFOLD names
// (its variables expanded), or in the current folder when the setting is empty. NULL when
// memory runs out.
char *hitlist_source_path(void);
char *hitlist_compiled_path(void);
