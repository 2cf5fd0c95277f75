// The Windows error-code table and the texts of failed system calls.
#pragma once

// Constant table; the texts are translated through the process-wide catalogs: not for the
// compiler's worker threads.

char *win32_error_text(unsigned code);
int win32_to_errno(unsigned code);
unsigned errno_to_win32(int errno_value);
char *errno_text(int errno_value);
