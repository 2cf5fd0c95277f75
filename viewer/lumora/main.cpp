// The hypertext viewer lumora.
#include "foundation/startup.h"

int main(int argc, char **argv) { return program_start(argc, argv); }
