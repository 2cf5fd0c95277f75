// The frame of the fuzz targets that run a converter's writer over any bytes: the input as a
// compiled hypertext in the target's folder (so that a reference index beside it is looked
// for), options that print into the sink, and the writer run once when the reader takes it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <unistd.h>

#include "compiler/options.h"
#include "converters/driver.h"
#include "document/qdx_document.h"
#include "fuzz/input_file.h"
#include "fuzz/picture_limit.h"
#include "fuzz/work_folder.h"

// setup may change the options once the document is open (size is the input's length, for
// choosing a variant of the run).
using FuzzConvertSetup = void (*)(CompilerOptions *opts, QdxDocument *doc, const std::string &folder, size_t size);

inline int fuzz_convert(const uint8_t *data, size_t size, const char *program, ConverterWriter writer,
                        FuzzConvertSetup setup)
{
    FILE *sink = fuzz_sink();
    const std::string folder = fuzz_work_folder(program);
    fuzz_empty_folder(folder);
    const std::string path = folder + "/fuzz.qdx";
    if (!fuzz_write_file(path, data, size))
        return 0;
    int fd = open(path.c_str(), O_RDONLY);
    if (fd < 0)
        return 0;

    CompilerOptions opts;
    init_options(&opts);
    opts.output_stream = sink;
    opts.message_stream = sink;
    opts.verbosity = 0;
    opts.unknown = 1;
    opts.output_dir = strdup(folder.c_str());
    int status = 0;
    if (QdxDocument *doc = qdx_open(path.c_str(), fd, &status)) {
        // Exporting blank pictures of a gigabyte would measure the machine, not the code.
        opts.images = fuzz_small_pictures(doc) ? 1 : 0;
        if (setup)
            setup(&opts, doc, folder, size);
        writer(doc, &opts, 0, nullptr);
        qdx_release(doc);
    }
    opts.output_stream = nullptr;
    opts.message_stream = nullptr;
    free_options(&opts);
    close(fd);
    return 0;
}
