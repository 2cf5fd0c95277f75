// The per-program hooks of zendra: its name and its main.
#include "foundation/startup.h"
#include "tools/zendra/zendra_main.h"

const char *const program_name = "Zendra";

int program_main(int argc, char **argv) { return zendra_main(argc, argv); }
