// The C library's own text for an errno value.
#pragma once

// Keeps no state; safe on the compiler's worker threads.

// New string the caller frees; NULL when the library has no text or memory runs out.
char *syserror_text(int errno_value);
