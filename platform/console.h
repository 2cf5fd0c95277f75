// Whether a stream is an interactive terminal, which decides how the printers encode their text.
#pragma once

// The answers for the standard streams are kept for the process (main thread only); otherwise
// no state, safe on the compiler's worker threads.

#include <cstdio>

// 1 when the stream's descriptor is a terminal, 0 otherwise (also for NULL or a stream without
// a descriptor). The printers ask before every line, so the standard streams, which live as long
// as the process, are asked once; any other stream is asked each time, because a closed stream's
// record can come back for another file.
int platform_stream_is_terminal(FILE *stream);

// Drops the kept answer for a standard stream, to be called after redirecting it (freopen, dup2).
void platform_stream_forget(FILE *stream);
