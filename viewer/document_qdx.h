// Compiled-hypertext documents: loading one (also through its reference index), going to a page
// with the navigation flags that follow, and releasing the core object.
#pragma once

// Main thread only.

#include "viewer/document.h"

struct QdxDocument;

// Loads the compiled hypertext of the descriptor (or, for a .ref path, the one beside it): 2, or
// -1 when the file is not one (it is then read as text), or the reader's negative status.
int vdoc_load_qdx(ViewerDocument *doc, int fd, int flags);

// The core object of a compiled-hypertext document; NULL for other kinds and without data.
QdxDocument *vdoc_qdx(const ViewerDocument *doc);

extern const DocumentOps hypertext_ops;

// A name (UTF-8) when not empty, else the number: 1..0xfffe that page, 0xffff the default page
// (else the first), 0 the first text page. Sets the navigation flags and lays the page out;
// false (the window's page unchanged) when there is no such page or it cannot be read.
bool page_goto_node(ViewerWindow *window, const char *name, unsigned number);
// The entry index of the window's page, -1 without one.
int page_current_node(ViewerWindow *window);
// Drops the document's reference of its core object and clears its data.
void page_release(ViewerDocument *doc);
