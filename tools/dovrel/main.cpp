// The catalog tool dovrel: its entry point and the per-program hooks.
#include "foundation/startup.h"
#include "tools/dovrel/dovrel_main.h"

const char *const program_name = "DovreL";

int program_main(int argc, char **argv) { return dovrel_main(argc, argv); }

int main(int argc, char **argv) { return program_start(argc, argv); }
