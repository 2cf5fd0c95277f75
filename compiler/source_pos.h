// A place in the sources, as messages name it.
#pragma once

// A plain record; safe anywhere.

#include <cstdint>

// A file of the registry and a line; (0, 0) is the command line.
struct SourcePos {
    uint32_t file;
    unsigned long line;
};
