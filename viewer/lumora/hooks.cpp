// The viewer's per-program hooks.
#include "foundation/program.h"
#include "viewer/start.h"

const char *const program_name = "Lumora";

int program_main(int argc, char **argv) { return viewer_main(argc, argv); }
