// vtc --dump: every index entry of a compiled hypertext field by field, and its pages sequence by sequence.
#pragma once

// Keeps no state; main thread only (messages, translated texts).

#include <cstdio>

struct QdxDocument;
struct CompilerOptions;

// The writer of the dump mode (a ConverterWriter): to opts' output stream, problems to its
// message stream. With names, only the entries that bear them; the slot of each name found is
// set to NULL. 0 when a picture header was unreadable or a name was not found, else 1.
int dump_index(QdxDocument *doc, CompilerOptions *opts, int name_count, char **names);

// The escape sequences and text runs of page index, one line each. A page that cannot be
// loaded is reported to messages and dumps nothing. Always 1.
int dump_node_escapes(QdxDocument *doc, FILE *out, FILE *messages, unsigned index);
