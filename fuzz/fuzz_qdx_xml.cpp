// Fuzz target: any bytes written as XML as vtc --xml does it, with its pictures exported
// into memory and the reports of unknown sequences on.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <unistd.h>

#include "compiler/options.h"
#include "converters/xml.h"
#include "document/qdx_document.h"
#include "fuzz/input_file.h"
#include "fuzz/picture_limit.h"
#include "fuzz/work_folder.h"

const char *const program_name = "fuzz_qdx_xml";

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FILE *sink = fuzz_sink();
    const std::string folder = fuzz_work_folder(program_name);
    fuzz_empty_folder(folder);
    // By name in the folder, so that the writer looks for a reference index beside it.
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
    opts.mode = MODE_XML;
    opts.unknown = 1;
    opts.output_dir = strdup(folder.c_str());
    int status = 0;
    if (QdxDocument *doc = qdx_open(path.c_str(), fd, &status)) {
        // GIF, which the pictures are embedded as, is the slowest format to encode.
        opts.images = fuzz_small_pictures(doc) ? 1 : 0;
        write_xml(doc, &opts, 0, nullptr);
        qdx_release(doc);
    }
    opts.output_stream = nullptr;
    opts.message_stream = nullptr;
    free_options(&opts);
    close(fd);
    return 0;
}
