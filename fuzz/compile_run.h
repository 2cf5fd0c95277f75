// One quiet compile of a source into a named output, as the compiler's fuzz targets run it.
#pragma once

#include <cstdio>
#include <cstring>
#include <string>

#include "compiler/compile.h"
#include "compiler/options.h"

// The result of compile_source; its messages go to messages.
inline int fuzz_compile_quietly(const std::string &source, const std::string &output, FILE *messages)
{
    CompilerOptions opts;
    init_options(&opts);
    opts.verbosity = -1;
    opts.message_stream = messages;
    opts.output_file = strdup(output.c_str());
    int ok = compile_source(source.c_str(), &opts);
    // The options free what they own; the stream is not theirs.
    opts.message_stream = stderr;
    free_options(&opts);
    return ok;
}
