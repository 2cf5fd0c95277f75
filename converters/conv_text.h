// Texts of a compiled hypertext as the converters print them: in UTF-8, with the text that
// stands for a link to no page.
#pragma once

// Keeps no state; called on the main thread.

#include <cstddef>
#include <string>

#include "document/qdx_document.h"

// The version the writers name as theirs in what they generate.
inline constexpr char CONV_PROGRAM_VERSION[] = "1.0.0";

// Takes over a text a conversion returned in malloc'ed memory; NULL is a failed allocation.
std::string conv_take_text(char *text);

// n bytes in the document's character set, as UTF-8.
std::string conv_to_utf8(const QdxDocument *doc, const void *bytes, size_t n);

// The UTF-8 name of entry target, or the text that stands for an invalid target.
std::string conv_target_name(const QdxDocument *doc, unsigned target);

// The fields of the link escape at p (its ESC) up to next (qdx_esc_skip's answer).
struct ConvLink {
    unsigned code;     // QDX_ESC_LINK .. QDX_ESC_ALINK_LINE
    unsigned target;
    unsigned line;     // the stored line word; 0 for links without one
    std::string text;  // UTF-8; the target's name when the link has no text of its own
    bool own_text;     // the link has a text of its own
};

// false when the escape ends before its length byte; the fields are then not set.
bool conv_read_link(const QdxDocument *doc, const char *p, const char *next, ConvLink *link);

// The fields of the object-tree escape at p (its ESC) up to next.
struct ConvTree {
    unsigned line;    // the stored line word
    unsigned number;  // of the tree
    int object;
    unsigned target;
};

// false when the escape is too short; the fields are then not set.
bool conv_read_tree(const char *p, const char *next, ConvTree *tree);

// printf into a std::string (the writers build their lines so).
std::string conv_printf(const char *format, ...) __attribute__((format(printf, 1, 2)));

// The text of the cross-reference escape at p up to next, without its NULs and outer blanks.
std::string conv_xref_text(const QdxDocument *doc, const char *p, const char *next);
