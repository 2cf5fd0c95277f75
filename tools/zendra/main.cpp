// The full-text search tool zendra.
#include "foundation/startup.h"

int main(int argc, char **argv) { return program_start(argc, argv); }
