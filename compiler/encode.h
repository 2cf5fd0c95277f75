// Node commands, the node buffer and its primitives, flushing nodes, and the table writers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "compiler/compile_vars.h"

// @node (popup 0) and @pnode (popup 1) in both passes.
int cmd_node(CompileVars *ctx, int argc, char **argv, int popup);

// Append to the node (pass 1 counts only). Outside a node an internal error, nothing appended.
size_t node_put_byte(CompileVars *ctx, unsigned char byte);
void node_put_word(CompileVars *ctx, unsigned value);
// UTF-8 text converted character by character to the document character set, ESC doubled.
// Stops at max_chars characters (-1: no limit) and before max_bytes output bytes would be
// exceeded (-1: no limit). The characters taken; *bytes_out (when given) the bytes appended.
size_t node_put_text(CompileVars *ctx, const char *text, ptrdiff_t length, ptrdiff_t max_chars,
                     ptrdiff_t max_bytes = -1, size_t *bytes_out = nullptr);
// The bytes the text takes in the document character set, ESC doubled, up to max_bytes (-1 no
// limit) without splitting a character.
size_t encoded_length(CompileVars *ctx, const char *text, ptrdiff_t length, ptrdiff_t max_bytes);
// Its length in the document character set: bytes for UTF-8, else characters.
size_t stored_length(const QdxDocument *doc, const char *text);

// Hands the node buffer over as the data of entry index: it is packed (when compression is on)
// beside the compile and written in order. 0 after a failure to write this or an earlier entry.
int flush_node(CompileVars *ctx, unsigned index);
// Writes every entry still in flight; 0 after a write failure. Nothing may be written to the
// output, nor its offsets read, before this.
int comp_flush_pending(CompileVars *ctx);

int write_index_table(CompileVars *ctx, QdxDocument *doc, FILE *stream, int final);
int write_ext_header(FILE *stream, unsigned type, size_t length, const void *data);
int write_ext_string(CompileVars *ctx, QdxDocument *doc, FILE *stream, unsigned type,
                     const char *text);
// The text converted to the document character set (new string; the lossy flag may be set).
char *comp_to_document_charset(CompileVars *ctx, const char *text);
// The same cut to at most max_bytes, never inside a UTF-8 character: what a length field holds.
std::string comp_document_text(CompileVars *ctx, const char *text, size_t max_bytes);
