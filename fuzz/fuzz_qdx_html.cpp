// Fuzz target: any bytes written as HTML pages as vtc --html does it (with --xml and -r by the
// input's length), its pages and pictures into a folder of the run, unknown sequences reported.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <unistd.h>

#include "compiler/options.h"
#include "converters/html.h"
#include "converters/html_head.h"
#include "foundation/charset.h"
#include "document/qdx_document.h"
#include "fuzz/input_file.h"
#include "fuzz/work_folder.h"

const char *const program_name = "fuzz_qdx_html";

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
    opts.unknown = 1;
    opts.output_dir = strdup(folder.c_str());
    opts.output_file = strdup((folder + "/main.html").c_str());
    opts.charset = size % 2 ? CHARSET_UTF8 : CHARSET_LATIN1;
    opts.mode = size % 3 == 1 ? MODE_XHTML : MODE_HTML;
    opts.show_source = size % 5 == 4;
    // Each run has a fresh folder: the shared files are written anew.
    html_head_forget_written();
    int status = 0;
    if (QdxDocument *doc = qdx_open(path.c_str(), fd, &status)) {
        write_html(doc, &opts, 0, nullptr);
        qdx_release(doc);
    }
    opts.output_stream = nullptr;
    opts.message_stream = nullptr;
    free_options(&opts);
    close(fd);
    return 0;
}
