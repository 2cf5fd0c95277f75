#include "foundation/messages.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "foundation/console.h"
#include "foundation/out_of_memory.h"
#include "foundation/program.h"

namespace {

// The compiler's page packing runs on several threads, and any of them may report.
std::atomic<MessageHook> current_hook{message_console_hook};
std::atomic<ErrorLineHook> error_line_hook{nullptr};

// Long enough for every message the library has; longer ones take the heap.
constexpr size_t INLINE_MESSAGE = 1024;

}  // namespace

MessageHook message_set_hook(MessageHook hook)
{
    return current_hook.exchange(hook ? hook : message_console_hook);
}

void message_console_hook(FILE *stream, int how, const char *text)
{
    if (!stream || !text)
        return;
    if (how == MESSAGE_CONSOLE)
        host_fprintf(stream, "%s", text);
    else
        fputs(text, stream);
}

void message_vprintf(FILE *stream, int how, const char *format, va_list args)
{
    if (!stream)
        return;
    char inline_text[INLINE_MESSAGE];
    va_list again;
    va_copy(again, args);
    int length = vsnprintf(inline_text, sizeof inline_text, format, args);
    if (length < 0) {
        va_end(again);
        return;
    }
    char *text = inline_text;
    if (static_cast<size_t>(length) >= sizeof inline_text) {
        text = static_cast<char *>(malloc(static_cast<size_t>(length) + 1));
        if (!text)
            out_of_memory();
        vsnprintf(text, static_cast<size_t>(length) + 1, format, again);
    }
    va_end(again);
    current_hook.load()(stream, how, text);
    if (text != inline_text)
        free(text);
}

void message_printf(FILE *stream, int how, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    message_vprintf(stream, how, format, args);
    va_end(args);
}

ErrorLineHook error_line_set_hook(ErrorLineHook hook) { return error_line_hook.exchange(hook); }

void print_error_line(const char *context, const char *text)
{
    if (ErrorLineHook hook = error_line_hook.load()) {
        hook(context ? context : "", text ? text : "");
        return;
    }
    // The bytes go out as they are: error lines are UTF-8 whatever the stream is.
    message_printf(stderr, MESSAGE_RAW, "%s: %s: %s\n", program_name, context ? context : "",
                   text ? text : "");
}
