// The per-program hooks: every program (and every test binary) defines these two.
#pragma once

// Constant data of the program; safe anywhere.

// The program's name, first field of its error lines and the generator of the files it writes.
extern const char *const program_name;
// The program's own main, which the common start-up calls.
int program_main(int argc, char **argv);
