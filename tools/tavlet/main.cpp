// The reference linker tavlet: its entry point and the per-program hooks.
#include "foundation/startup.h"
#include "tools/tavlet/tavlet_main.h"

const char *const program_name = "Tavlet";

int program_main(int argc, char **argv) { return tavlet_main(argc, argv); }

int main(int argc, char **argv) { return program_start(argc, argv); }
