// Whether a stream is an interactive terminal, which decides how the printers encode their text.
#pragma once

// Keeps no state; safe on the compiler's worker threads.

#include <cstdio>

// 1 when the stream's descriptor is a terminal, 0 otherwise (also for NULL or a stream without
// a descriptor).
int platform_stream_is_terminal(FILE *stream);
