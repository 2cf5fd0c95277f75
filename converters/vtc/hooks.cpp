// The per-program hooks of vtc: its name, its error lines and its main.
#include "converters/vtc/vtc_main.h"
#include "foundation/startup.h"

const char *const program_name = "vtc";

void print_error_line(const char *context, const char *text)
{
    print_error_line_console(context, text);
}

int program_main(int argc, char **argv) { return compiler_main(argc, argv); }
