// The node buffer and its writes, and text in the document character set.
#pragma once

// Keeps its state in the compile context; runs on the compiling thread only (the worker threads
// only pack pages, see pack_queue.h).

#include <cstddef>
#include <cstdint>
#include <string>

#include "compiler/compile_vars.h"

// Starts writing a node: empty, its bytes kept (keep: pass 2) or only counted (pass 1), text
// written in charset. Closing it refuses writes until the next node.
void node_buffer_open(NodeBuffer *buffer, int keep, int charset);
void node_buffer_close(NodeBuffer *buffer);
// Counts bytes that pass 1 does not write but pass 2 will (the buffer must hold them then).
void node_buffer_count(NodeBuffer *buffer, size_t bytes);

// Append to the node (pass 1 counts only). Outside a node a fault of the compiler that the
// buffer's fault hook is told of; nothing is appended. The length of the node.
size_t node_put_byte(NodeBuffer *buffer, unsigned char byte);
// A 16-bit word; a larger value is a fault and written as the largest word.
void node_put_word(NodeBuffer *buffer, unsigned value);
// UTF-8 text converted character by character to the buffer's character set, ESC doubled.
// Stops at max_chars characters (-1: no limit) and before max_bytes output bytes would be
// exceeded (-1: no limit). The characters taken; *bytes_out (when given) the bytes appended.
size_t node_put_text(NodeBuffer *buffer, const char *text, ptrdiff_t length, ptrdiff_t max_chars,
                     ptrdiff_t max_bytes = -1, size_t *bytes_out = nullptr);
// The bytes the text takes in the character set, ESC doubled, up to max_bytes (-1 no limit)
// without splitting a character.
size_t encoded_length(int charset, const char *text, ptrdiff_t length, ptrdiff_t max_bytes);
// Its length in the character set: bytes for UTF-8, else characters.
size_t stored_length(int charset, const char *text);

// The text converted to the document character set (new string; the lossy flag of the pass
// may be set).
char *comp_to_document_charset(CompileVars *ctx, const char *text);
// The same cut to at most max_bytes, never inside a UTF-8 character: what a length field holds.
std::string comp_document_text(CompileVars *ctx, const char *text, size_t max_bytes);
