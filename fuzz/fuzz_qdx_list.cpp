// Fuzz target: any bytes listed, dumped and written as text as vtc -ll, vtc --dump and vtc -v do
// it, as a compiled hypertext or as a reference index.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include <unistd.h>

#include "compiler/options.h"
#include "converters/dump.h"
#include "converters/listing.h"
#include "converters/text.h"
#include "document/qdx_document.h"
#include "fuzz/input_file.h"

const char *const program_name = "fuzz_qdx_list";

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FILE *sink = fuzz_sink();
    int fd = fuzz_input_file("fuzz.qdx", data, size);
    if (fd < 0)
        return 0;

    CompilerOptions opts;
    init_options(&opts);
    opts.output_stream = sink;
    opts.message_stream = sink;
    opts.verbosity = 0;  // the reference-index reader's complaints go to standard error
    opts.list_count = 2;

    // The whole listing, the way the program opens its files: by name.
    std::string path = "/proc/self/fd/" + std::to_string(fd);
    char *files[] = {path.data()};
    list_files(&opts, 1, files);

    // The dump of every entry, then of one name, from a document of its own.
    int status = 0;
    if (QdxDocument *doc = qdx_open(path.c_str(), fd, &status)) {
        dump_index(doc, &opts, 0, nullptr);
        std::string wanted = "Main";
        char *names[] = {wanted.data()};
        dump_index(doc, &opts, 1, names);
        // Every page as text, with the reports of unknown sequences and in brackets, as the
        // viewer asks for them.
        opts.unknown = 1;
        opts.bracket_links = 1;
        write_ascii(doc, &opts, 0, nullptr);
        qdx_release(doc);
    }

    opts.output_stream = nullptr;
    opts.message_stream = nullptr;
    free_options(&opts);
    close(fd);
    return 0;
}
