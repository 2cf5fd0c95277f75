// The name of the C library's messages locale, from which the foundation takes the thread's language.
#pragma once

// Reads the C library's process-wide locale; not for the compiler's worker threads.

// The messages locale as setlocale names it after start-up (POSIX form, "de_DE.UTF-8" or "C");
// static storage of the C library, valid until the next setlocale. Never NULL.
const char *platform_messages_locale_name(void);
