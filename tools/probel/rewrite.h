// probel's header rewrite: a new language or a rebuilt tree header, the rest copied unchanged.
#pragma once

// Writes files and reports through the process-wide message route: main thread only.

#include <ctime>

#include "document/qdx_document.h"

struct RewriteRequest {
    int fix_tree;          // rebuild the tree header from the page titles
    const char *language;  // the new language text (UTF-8), or NULL to keep the language
    int preserve_times;    // the new file keeps the input's access and modification times,
    struct timespec times[2];  // these, taken before anything read the input
};

// Replaces the document's file (doc->filename, open at doc->fd) by a copy with the requested
// headers. The copy is made beside it and renamed over it, so that the path holds either the
// old file or the new one whatever happens. 1 when the file was rewritten.
int rewrite_document(QdxDocument *doc, const char *path, const RewriteRequest *request);
