// Document text as HTML pages carry it: escaped for its context and in the output character set.
#pragma once

// Keeps no state; main thread only (character-set names are translated).

#include <string>

// UTF-8 text escaped with escape_markup's flags for a page in charset: in UTF-8 every non-ASCII
// character is a character reference; in an 8-bit set the characters the set has are its bytes
// and the others references. Control bytes always become references to their glyphs, since
// the pages declare no entities.
std::string html_markup(int charset, const std::string &utf8, unsigned flags);

// The same for an attribute value: never a direction span.
std::string html_attribute(int charset, const std::string &utf8);

// UTF-8 text percent-encoded whole (every byte outside the unreserved characters), for a URL
// fragment or query value.
std::string html_percent(const std::string &utf8);

// Source text shown on a page: each line escaped as text, its line ends kept.
std::string html_source_text(int charset, const std::string &utf8);
