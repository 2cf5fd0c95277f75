// The plain-text writer (vtc -v, the viewer's save as text) and the output routine with which
// every converter writes its buffer.
#pragma once

// crlf_output is a process-wide switch of every converter's output: main thread only.

#include <cstdio>

#include "compiler/options.h"
#include "document/qdx_document.h"
#include "foundation/strings.h"

// While set, write_output_text writes every line feed as carriage return + line feed.
extern int crlf_output;

// The writer of mode 1: every text page (or the pages names select) as plain text. 1, or 0 when
// a requested name was not found.
int write_ascii(QdxDocument *doc, CompilerOptions *opts, int name_count, char **names);

// Appends UTF-8 text converted to charset character by character; bold (1) and underlined (8)
// are shown by overstriking.
void ascii_write_text(int charset, StrBuf *buffer, const char *text, int attributes);

// Writes the buffer to stream (see crlf_output); 0 when the stream refused the bytes.
int write_output_text(const StrBuf *buffer, FILE *stream);
