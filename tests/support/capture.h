// A stream for the functions that print: the test reads back what they wrote.
#pragma once

#include <cstdio>
#include <string>

struct Capture {
    FILE *stream = tmpfile();
    Capture() = default;
    Capture(const Capture &) = delete;
    Capture &operator=(const Capture &) = delete;
    ~Capture()
    {
        if (stream)
            fclose(stream);
    }
    std::string text()
    {
        fflush(stream);
        rewind(stream);
        std::string all;
        char buffer[4096];
        size_t n;
        while ((n = fread(buffer, 1, sizeof buffer, stream)) > 0)
            all.append(buffer, n);
        return all;
    }
};
