// The per-program hooks of probel: its name and its main.
#include "foundation/program.h"
#include "tools/probel/probel_main.h"

const char *const program_name = "probel";

int program_main(int argc, char **argv) { return probel_main(argc, argv); }
