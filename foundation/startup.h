// Common program start-up, the error-line reporters, the assertion handler and version texts.
#pragma once

// Per-program hooks: every program (and every test binary) defines these three.
extern const char *const program_name;
void print_error_line(const char *context, const char *text);
int program_main(int argc, char **argv);

// The body of print_error_line shared by the console programs: "%s: %s: %s\n" on stderr.
void print_error_line_console(const char *context, const char *text);

// Locale, message domain, the program's main, clean-up; returns the main's result.
int program_init(int argc, char **argv);
// What every program's C entry point does: copy the argument vector and run program_init.
int program_start(int argc, char **argv);

void print_errno_text(const char *context, int errno_value);
void print_last_errno(const char *context);
void print_nyi_rle8(const char *context);

[[noreturn]] void assert_failed(const char *expression, const char *file, int line);

// New strings the caller frees.
char *toolchain_version_text(void);
char *version_text(void);
