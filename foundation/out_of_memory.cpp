#include "foundation/out_of_memory.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Filled before memory can run out, so that the handler needs neither the heap nor a catalog.
char out_of_memory_text[256];

}  // namespace

void out_of_memory_prepare(void)
{
    snprintf(out_of_memory_text, sizeof out_of_memory_text, "%s", strerror(ENOMEM));
}

void out_of_memory(void)
{
    // A program that did not start through the start-up (a test, a fuzz target) still has the
    // system's text, in the locale of the moment.
    const char *text = out_of_memory_text[0] ? out_of_memory_text : strerror(ENOMEM);
    fputs(text, stderr);
    fputc('\n', stderr);
    fflush(stderr);
    abort();
}
