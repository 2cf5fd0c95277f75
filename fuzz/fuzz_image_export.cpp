// Fuzz target: any bytes opened as a compiled hypertext, every picture entry named and exported
// into memory in every format, first without a cache and then through one.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include <unistd.h>

#include "converters/image_export.h"
#include "fuzz/input_file.h"
#include "fuzz/picture_limit.h"
#include "document/qdx_document.h"
#include "document/qdx_format.h"
#include "document/qdx_node.h"

const char *const program_name = "fuzz_image_export";

namespace {

void export_all(QdxDocument *doc, CompilerOptions *opts, ExportNames *names)
{
    StrBuf *out = strbuf_new(64);
    for (unsigned i = 0; i < doc->count; ++i) {
        if (doc->entries[i]->kind != QDX_ENTRY_IMAGE || !fuzz_small_picture(doc, i))
            continue;
        for (int format = 0; format <= IMAGE_FORMAT_PNG; ++format) {
            opts->pic_format = format;
            free(image_file_name(names, format, doc, i, "img"));
            export_image_node(doc, opts, i, IMAGE_FORMAT_GIF, out, names);
        }
    }
    strbuf_free(out, 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    int fd = fuzz_input_file("fuzz.qdx", data, size);
    if (fd < 0)
        return 0;
    int status = 0;
    QdxDocument *doc = qdx_open("fuzz.qdx", fd, &status);
    if (doc) {
        CompilerOptions opts;
        init_options(&opts);
        opts.mode = MODE_SOURCE;
        opts.message_stream = fuzz_sink();
        opts.output_stream = fuzz_sink();
        ExportNames *names = export_names_new();
        export_all(doc, &opts, names);
        qdx_cache_create(doc);
        export_all(doc, &opts, names);
        export_names_free(names);
        qdx_release(doc);
        // The sink stays open for the next input.
        opts.message_stream = stderr;
        opts.output_stream = stdout;
        free_options(&opts);
    }
    close(fd);
    return 0;
}
