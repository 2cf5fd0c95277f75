// Fuzz target: any bytes written as HTML pages as vtc --html does it (with --xml, with -r and in
// an 8-bit set by the input's length), its pages and pictures into a folder of the run, unknown
// sequences reported.
#include <cstddef>
#include <cstdint>
#include <string>

#include "converters/html.h"
#include "converters/html_head.h"
#include "foundation/charset.h"
#include "fuzz/converter_run.h"

const char *const program_name = "fuzz_qdx_html";

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    return fuzz_convert(data, size, program_name, write_html,
                        [](CompilerOptions *opts, QdxDocument *, const std::string &folder, size_t n) {
                            opts->output_file = strdup((folder + "/main.html").c_str());
                            opts->charset = n % 2 ? CHARSET_UTF8 : CHARSET_LATIN1;
                            opts->mode = n % 3 == 1 ? MODE_XHTML : MODE_HTML;
                            opts->show_source = n % 5 == 4;
                            // Each run has a fresh folder: the shared files are written anew.
                            html_head_forget_written();
                        });
}
