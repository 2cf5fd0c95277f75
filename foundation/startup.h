// Common program start-up, the error-line reporters, the assertion handler and version texts.
#pragma once

// Keeps no state; the start-up runs once, on the main thread.

#include "foundation/program.h"

// Locale, message domain, the program's main, clean-up; returns the main's result.
int program_init(int argc, char **argv);
// What every program's C entry point does: copy the argument vector and run program_init.
int program_start(int argc, char **argv);

// Error lines (print_error_line) with the system's text for an error, or for errno now.
void print_errno_text(const char *context, int errno_value);
void print_last_errno(const char *context);
void print_nyi_rle8(const char *context);

[[noreturn]] void assert_failed(const char *expression, const char *file, int line);

// New strings the caller frees.
char *toolchain_version_text(void);
char *version_text(void);
