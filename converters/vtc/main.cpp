// The compiler and converter vtc.
#include "foundation/startup.h"

int main(int argc, char **argv) { return program_start(argc, argv); }
