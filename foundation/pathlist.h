// Locating files along the configured folder list (`Pathlist`, each element's variables expanded).
#pragma once

#include "foundation/files.h"

// The folder list is read from the process-wide settings (config.pathlist) at each call.

// The file `name` when it opens for reading (made absolute), else its base name in the first
// folder of the list where that opens. New string the caller frees; NULL when not found.
char *locate_file(const char *name);

// A pathlist is folders separated by ';'. The folder of the element at `element` (up to the next
// ';'), its variables expanded; *next becomes the element after it, or NULL after the last.
// NULL when memory runs out.
char *pathlist_folder(const char *element, const char **next);

// dir_walk over each folder of the ';'-separated list in turn; 0 as soon as a walk stops.
int pathlist_walk(const char *list, DirWalkCallback callback, void *argument);
