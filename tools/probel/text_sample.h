// The plain text that probel guesses a document's language from.
#pragma once

// Reports through the process-wide message route: main thread only.

#include "document/qdx_document.h"
#include "foundation/strings.h"

// Number of pages the guess reads at most.
constexpr unsigned TEXT_SAMPLE_PAGES = 10;

// Appends, as UTF-8 without any overstrike, the plain text of the document's first ten pages
// and pop-ups in index order (its index page left out): each page's title (or its name), its
// cross references as "See also" lines, then its text with links reduced to their texts.
// unknown: report unknown escapes on standard error.
void text_sample_build(QdxDocument *doc, int unknown, StrBuf *out);
