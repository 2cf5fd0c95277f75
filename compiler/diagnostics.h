// Compiler warnings and errors at their source position, the progress line, running out of memory.
#pragma once

// Keeps its state in the compile context; runs on the compiling thread only (the worker threads
// only pack pages, see pack_queue.h).

#include <cstddef>
#include <string>

#include "compiler/compile_vars.h"

// Print and count one message. pos NULL means the line being read (the top include frame);
// the format has been translated by the caller already.
void warn_at(CompileVars *ctx, const SourcePos *pos, const char *format, ...)
    __attribute__((format(printf, 3, 4)));
void error_at(CompileVars *ctx, const SourcePos *pos, const char *format, ...)
    __attribute__((format(printf, 3, 4)));

// At the line being read; the _p1 forms only in pass 1 (messages that would repeat otherwise).
void comp_warn(CompileVars *ctx, const char *format, ...) __attribute__((format(printf, 2, 3)));
void comp_error(CompileVars *ctx, const char *format, ...) __attribute__((format(printf, 2, 3)));
void comp_warn_p1(CompileVars *ctx, const char *format, ...) __attribute__((format(printf, 2, 3)));
void comp_error_p1(CompileVars *ctx, const char *format, ...) __attribute__((format(printf, 2, 3)));

// The position of the line being read: the top include frame, or (main file, 0) when none.
SourcePos comp_current_pos(const CompileVars *ctx);
SourcePos comp_main_file_pos(const CompileVars *ctx);

// For the time of one compile the messages of the library that the compile calls (the merge into
// the global index, the readers of @uses files) end the progress line first, as the compiler's
// own messages do: standard output and standard error usually share one terminal. The compile
// concerned is process-wide, so one compile at a time; end restores the hook that begin found.
void comp_messages_begin(CompileVars *ctx);
void comp_messages_end(void);

void comp_progress_text(CompileVars *ctx, const char *text);
void comp_progress_update(CompileVars *ctx, const char *text);
void comp_progress_newline(CompileVars *ctx);

void comp_report_write_error(CompileVars *ctx);
// The lossy-conversion warning when pass_filter is 0 or the current pass; clears the flag.
void comp_report_lossy(CompileVars *ctx, const SourcePos *pos, int pass_filter);
// Pass 2 met something else than pass 1 made at the same place (a source changed between the
// passes, or a fault of the compiler): counted as an error, never read past a table.
void comp_internal_error(CompileVars *ctx, const char *what);

// The system's text of a failed file operation (translated).
std::string comp_errno_text(int errno_value);

// Prints the system's text for ENOMEM and aborts; the only reaction to a failed allocation.
[[noreturn]] void comp_out_of_memory(void);
