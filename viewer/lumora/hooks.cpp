// The viewer's per-program hooks: its name and its main.
#include "foundation/program.h"
#include "viewer/start.h"

const char *const program_name = "Lumora";

int program_main(int argc, char **argv) { return viewer_main(argc, argv); }
