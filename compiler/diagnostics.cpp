// Compiler warnings and errors at their source position, the progress line, running out of memory.
#include "compiler/diagnostics.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "compiler/sources.h"
#include "foundation/catalog.h"
#include "foundation/console.h"
#include "foundation/errors.h"
#include "foundation/messages.h"
#include "foundation/utf8.h"

namespace {

FILE *message_stream(const CompileVars *ctx)
{
    return ctx->message_stream ? ctx->message_stream : stderr;
}

// Writes prefix and position; plain bytes for warnings, the console-aware printer for errors.
void print_message(CompileVars *ctx, const SourcePos *pos, bool is_error, const char *format,
                   va_list args)
{
    // Progress goes to standard output, so its line is ended only when the message goes to stderr;
    // a separate message stream leaves the progress line as it is.
    FILE *stream = message_stream(ctx);
    if (stream == stderr && ctx->diag.progress_width > 0)
        comp_progress_newline(ctx);
    StrBuf *text = strbuf_new(128);
    if (!text)
        comp_out_of_memory();
    strbuf_append(text, is_error ? msg_translate("lumora", "error: ")
                                 : msg_translate("lumora", "warning: "));
    SourcePos here;
    // Without a position from the caller the reader's place is used. With no source open either,
    // pos stays null and the message carries no position at all.
    if (!pos && !ctx->pass.include_stack.empty()) {
        here = comp_current_pos(ctx);
        pos = &here;
    }
    if (pos) {
        if (pos->file != 0 || pos->line != 0)
            strbuf_printf(text, "%s:%lu: ", comp_source_file_name(&ctx->tables, pos->file), pos->line);
        else
            strbuf_printf(text, "%s: ", msg_translate("lumora", "<command-line>"));
    }
    strbuf_vprintf(text, format, args);
    strbuf_append_char(text, '\n');
    // The finished text goes through "%s" because names or source text in it may contain percent
    // signs.
    message_printf(stream, is_error ? MESSAGE_CONSOLE : MESSAGE_RAW, "%s", text->data);
    strbuf_free(text, 1);
}

CompileVars *progress_owner = nullptr;
MessageHook outer_hook = nullptr;

// Ends an open progress line before a message on stderr, then passes the message on to the hook
// that was installed before. If print_message has already ended the line, the width is 0 and no
// second newline is written.
void end_progress_first(FILE *stream, int how, const char *text)
{
    if (progress_owner && stream == stderr)
        comp_progress_newline(progress_owner);
    outer_hook(stream, how, text);
}

}  // namespace

// The context must stay alive until comp_messages_end. Calls must not nest: a second begin would
// save end_progress_first as its own outer hook, which would then call itself.
void comp_messages_begin(CompileVars *ctx)
{
    progress_owner = ctx;
    outer_hook = message_set_hook(end_progress_first);
}

void comp_messages_end(void)
{
    // Without a matching begin there is no saved hook, and restoring would install a null one.
    if (!progress_owner)
        return;
    message_set_hook(outer_hook);
    progress_owner = nullptr;
    outer_hook = nullptr;
}

SourcePos comp_current_pos(const CompileVars *ctx)
{
    if (ctx->pass.include_stack.empty())
        return comp_main_file_pos(ctx);
    const IncludeFrame &top = ctx->pass.include_stack.back();
    return SourcePos{top.file_id, top.line};
}

SourcePos comp_main_file_pos(const CompileVars *ctx)
{
    return SourcePos{ctx->pass.has_main_file ? ctx->pass.main_file_id : 0, 0};
}

void warn_at(CompileVars *ctx, const SourcePos *pos, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    print_message(ctx, pos, false, format, args);
    va_end(args);
    ++ctx->diag.warnings;
}

void error_at(CompileVars *ctx, const SourcePos *pos, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    print_message(ctx, pos, true, format, args);
    va_end(args);
    ++ctx->diag.errors;
}

void comp_warn(CompileVars *ctx, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    print_message(ctx, nullptr, false, format, args);
    va_end(args);
    ++ctx->diag.warnings;
}

void comp_error(CompileVars *ctx, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    print_message(ctx, nullptr, true, format, args);
    va_end(args);
    ++ctx->diag.errors;
}

void comp_warn_p1(CompileVars *ctx, const char *format, ...)
{
    // Pass 2 meets the same source lines again; returning before the count keeps such a message
    // from being printed or counted twice.
    if (ctx->pass.number != 1)
        return;
    va_list args;
    va_start(args, format);
    print_message(ctx, nullptr, false, format, args);
    va_end(args);
    ++ctx->diag.warnings;
}

void comp_error_p1(CompileVars *ctx, const char *format, ...)
{
    if (ctx->pass.number != 1)
        return;
    va_list args;
    va_start(args, format);
    print_message(ctx, nullptr, true, format, args);
    va_end(args);
    ++ctx->diag.errors;
}

void comp_progress_text(CompileVars *ctx, const char *text)
{
    // A null text clears the prefix and leaves the width at 0, so later updates stand alone.
    comp_progress_newline(ctx);
    ctx->diag.progress_prefix = text ? text : "";
    ctx->diag.has_progress_prefix = text != nullptr;
    host_fprintf(stdout, "%s", ctx->diag.progress_prefix.c_str());
    fflush(stdout);
    ctx->diag.progress_width = utf8_strlen(ctx->diag.progress_prefix.c_str(), -1);
}

void comp_progress_update(CompileVars *ctx, const char *text)
{
    size_t prefix_width =
        ctx->diag.has_progress_prefix ? utf8_strlen(ctx->diag.progress_prefix.c_str(), -1) : 0;
    // Erases only what follows the prefix. With a prefix 8 wide and a total width of 11, three
    // characters are wiped and the new text starts at column 8.
    for (size_t i = prefix_width; i < ctx->diag.progress_width; ++i)
        fputs("\b \b", stdout);
    // Width 0 means a message or newline ended the line, so the prefix has to be written again.
    // The old width is tested here, before it is replaced below.
    if (ctx->diag.has_progress_prefix && ctx->diag.progress_width == 0)
        host_fprintf(stdout, "%s", ctx->diag.progress_prefix.c_str());
    host_fprintf(stdout, "%s", text);
    ctx->diag.progress_width = prefix_width + utf8_strlen(text, -1);
    fflush(stdout);
}

void comp_progress_newline(CompileVars *ctx)
{
    if (ctx->diag.progress_width == 0)
        return;
    fputc('\n', stdout);
    fflush(stdout);
    ctx->diag.progress_width = 0;
}

void comp_report_write_error(CompileVars *ctx)
{
    error_at(ctx, nullptr, "%s", msg_translate("lumora", "error writing output file"));
}

void comp_report_lossy(CompileVars *ctx, const SourcePos *pos, int pass_filter)
{
    bool lossy = ctx->pass.lossy || ctx->buffer.lossy;
    if (lossy && (pass_filter == 0 || pass_filter == ctx->pass.number))
        warn_at(ctx, pos, "%s", msg_translate("lumora", "Some characters could not be converted"));
    // Cleared even when the filter held the warning back, so that a loss is not reported later at
    // an unrelated position.
    ctx->pass.lossy = 0;
    ctx->buffer.lossy = 0;
}

void comp_internal_error(CompileVars *ctx, const char *what)
{
    ctx->diag.internal_error = 1;
    error_at(ctx, nullptr, msg_translate("lumora", "internal error: %s"), what);
}

void comp_out_of_memory(void)
{
    // Must not return: print_message uses its buffer right after this call.
    out_of_memory();
}

std::string comp_errno_text(int errno_value)
{
    char *text = errno_text(errno_value);
    std::string result = text ? text : "";
    // The text from errno_text is owned here; it is copied first, and a null one becomes an empty
    // string.
    free(text);
    return result;
}
