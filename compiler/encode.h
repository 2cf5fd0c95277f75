// The node buffer and its writes, and text in the document character set.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "compiler/compile_vars.h"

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

// The text converted to the document character set (new string; the lossy flag may be set).
char *comp_to_document_charset(CompileVars *ctx, const char *text);
// The same cut to at most max_bytes, never inside a UTF-8 character: what a length field holds.
std::string comp_document_text(CompileVars *ctx, const char *text, size_t max_bytes);
