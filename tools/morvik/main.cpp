// The reference checker morvik: its entry point and the per-program hooks.
#include "foundation/startup.h"
#include "tools/morvik/morvik_main.h"

const char *const program_name = "Morvik";

int program_main(int argc, char **argv) { return morvik_main(argc, argv); }

int main(int argc, char **argv) { return program_start(argc, argv); }
