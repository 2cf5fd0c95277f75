// The source writer (vtc -r): a compiled hypertext back as hypertext source that the compiler
// accepts again, its pictures exported as files beside it.
#pragma once

// Sets the process-wide crlf_output of text.h and fills the document's cache; messages go
// through the process-wide route: main thread only.

#include "compiler/options.h"
#include "converters/conv_symbols.h"
#include "document/qdx_document.h"
#include "foundation/strings.h"

struct ExportNames;
struct LoadedNode;

// The writer of mode 6: header, every page, the pictures, and the symbols no page took. Node
// names are not taken. 1 when every page and picture was written, else 0.
int write_source(QdxDocument *doc, CompilerOptions *opts, int name_count, char **names);

// Appends the header of doc's source (the lines before its first page), in UTF-8.
void write_source_header(const QdxDocument *doc, const CompilerOptions *opts, StrBuf *out);

// Appends the source of one loaded page to buffer, in UTF-8 (the caller converts it to the
// output character set). Symbols written are marked used; picture names come from names.
// 0 only when memory for a graphics object ran out.
int recompile_node(QdxDocument *doc, const CompilerOptions *opts, StrBuf *buffer,
                   LoadedNode *node, ConvSymbol *symbols, ExportNames *names);

// A new string (free()) fit for double quotes in a source: a double quote gets a backslash
// before it; a backslash becomes "/" with slash set, else two backslashes. NULL for NULL.
char *quote_source_string(const char *text, int slash);
