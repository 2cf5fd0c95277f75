// The one road of every message for the user, whatever program or layer prints it.
//
// A message is a text that tells the user about the run rather than being what the run makes:
// an error, a warning or a note, such as a bad option, a file that cannot be opened or
// written, a damaged document or index, a compiler diagnostic, a converter's complaint about a
// page. Every message of the library is formatted completely and handed, with the stream it is
// meant for, to the one message hook below; nothing else writes a message.
//
// Program output is not a message and keeps writing to its own stream: listings, dumps and
// converted text, the compiler's progress line and statistics on standard output (and the
// converter's "recompiling" line beside them), the usage and version texts, the prompt of -w.
//
// The stream is standard error or the file the user named for messages (-e of conversions, or
// a caller's own); a hook that shows messages elsewhere (the viewer's message box, a test that
// captures them) still learns which of them a message was meant for.
#pragma once

// The hook is process-wide and swapped atomically; a message may come from any thread.

#include <cstdarg>
#include <cstdio>

// How the default hook writes a text: the bytes as they are (the compiler's warnings, the
// error lines of print_error_line, the option scanner), or through the console-aware printer
// (errors of the compiler and the converters: the terminal's own text, or the host character
// set for a redirected stream).
enum MessageHow : int {
    MESSAGE_RAW = 0,
    MESSAGE_CONSOLE = 1,
};

// Receives one complete message: every line with its line end, nothing left to format.
using MessageHook = void (*)(FILE *stream, int how, const char *text);

// Installs hook for the whole process and returns the one it replaces; NULL installs the
// default console hook again.
MessageHook message_set_hook(MessageHook hook);

// The default hook: writes text to stream as how says.
void message_console_hook(FILE *stream, int how, const char *text);

// Formats the message and hands it to the hook. A NULL stream means that nobody wants the
// caller's messages: nothing is printed.
void message_printf(FILE *stream, int how, const char *format, ...)
    __attribute__((format(printf, 3, 4)));
void message_vprintf(FILE *stream, int how, const char *format, va_list args)
    __attribute__((format(printf, 3, 0)));

// The error line of every program: "program: context: text\n" on standard error, raw bytes.
// The context is usually a file name.
void print_error_line(const char *context, const char *text);

// A program that shows its error lines otherwise (the viewer puts them into a message box) takes
// them over whole, before they are formatted; NULL gives them back to the message hook. Returns
// the hook it replaces.
using ErrorLineHook = void (*)(const char *context, const char *text);
ErrorLineHook error_line_set_hook(ErrorLineHook hook);
