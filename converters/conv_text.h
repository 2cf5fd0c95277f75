// Texts of a compiled hypertext as the converters print them: in UTF-8, with the text that
// stands for a link to no page.
#pragma once

// Keeps no state; called on the main thread.

#include <cstddef>
#include <string>

#include "document/qdx_document.h"

// Takes over a text a conversion returned in malloc'ed memory; NULL is a failed allocation.
std::string conv_take_text(char *text);

// n bytes in the document's character set, as UTF-8.
std::string conv_to_utf8(const QdxDocument *doc, const void *bytes, size_t n);

// The UTF-8 name of entry target, or the text that stands for an invalid target.
std::string conv_target_name(const QdxDocument *doc, unsigned target);
