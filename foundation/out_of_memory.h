// The one reaction to exhausted memory where an operation has no failure result to give.
#pragma once

// Keeps the text of the message, taken once at start-up; out_of_memory itself is safe on any
// thread.

// Takes the text of the message from the current locale, so that the handler finds it ready;
// the start-up calls it once the locale is set.
void out_of_memory_prepare(void);

// The system's text for ENOMEM and a line end on standard error, then the process ends
// abnormally. It allocates nothing and bypasses the message hook, which might.
[[noreturn]] void out_of_memory(void);
