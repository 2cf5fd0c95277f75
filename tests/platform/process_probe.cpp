// The child of the process tests: writes the argument vector it received to the file that
// PROBE_OUT names (each argument followed by a NUL), can wait for a FIFO to be closed
// (PROBE_WAIT) or end by a signal (PROBE_SIGNAL), and exits with PROBE_EXIT.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

int main(int argc, char **argv)
{
    if (const char *out = getenv("PROBE_OUT")) {
        FILE *file = fopen(out, "wb");
        if (!file)
            return 100;
        for (int i = 0; i < argc; ++i)
            fwrite(argv[i], 1, strlen(argv[i]) + 1, file);
        if (fclose(file) != 0)
            return 101;
    }
    if (const char *wait = getenv("PROBE_WAIT")) {
        int fifo = open(wait, O_RDONLY);
        char byte;
        while (fifo >= 0 && read(fifo, &byte, 1) > 0) {
        }
        if (fifo >= 0)
            close(fifo);
    }
    if (const char *signal = getenv("PROBE_SIGNAL"))
        raise(atoi(signal));
    const char *code = getenv("PROBE_EXIT");
    return code ? atoi(code) : 0;
}
