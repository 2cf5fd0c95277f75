// The per-program hooks of vtc: its name and its main.
#include "converters/vtc/vtc_main.h"
#include "foundation/startup.h"

const char *const program_name = "vtc";

int program_main(int argc, char **argv) { return compiler_main(argc, argv); }
