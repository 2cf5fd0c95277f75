// Link escapes: inline links and link words, and the automatic references in plain text.
#pragma once

// Keeps its state in the compile context; runs on the compiling thread only (the worker threads
// only pack pages, see pack_queue.h).

#include <cstddef>
#include <cstdint>

#include "compiler/compile_vars.h"

// One link escape; the width the link shows (for the column count).
size_t emit_link(CompileVars *ctx, int code, const char *text, const char *target_name,
                 uint16_t target, uint16_t line);
// @{text link target [line]} and @{text alink ...}; the shown width.
size_t inline_link(CompileVars *ctx, int argc, char **argv, int alink);
// @{text system command}, rx, rxs (kinds 4, 6, 5) and quit/close (7, 8); the shown width.
size_t inline_command_link(CompileVars *ctx, int argc, char **argv, int kind);
// Inline rx and rxs links (kinds 6 and 5); the shown width.
int inline_rexx(CompileVars *ctx, int argc, char **argv, int is_script);
// Plain text with automatic references; the width in characters.
size_t emit_autoref_text(CompileVars *ctx, const char *text, size_t length);
// Plain text without automatic references (ESC doubled); the width in characters.
size_t emit_plain_text(CompileVars *ctx, const char *text, size_t length);
// The next entry of the other-entries table in pass 2, checked against what pass 1 made
// there (made_as; -1 accepts any); NULL after an internal error.
PendingEntry *comp_next_pending(CompileVars *ctx, int made_as);
