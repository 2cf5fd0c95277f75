// probel: reports on compiled hypertexts, guesses their language and rewrites their headers.
#include "foundation/startup.h"

int main(int argc, char **argv) { return program_start(argc, argv); }
