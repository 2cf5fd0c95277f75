// The option scanner of every program: GNU-style short and long options, each after '-' or '+'.
#pragma once

// The classic interface keeps its scanner in process-wide variables (getopt_optind and the rest);
// the reentrant one keeps it in the caller's GetoptState. Main thread only.

// What a scan is doing with the vector; chosen from the option string at initialisation.
enum GetoptOrdering {
    GETOPT_REQUIRE_ORDER = 0,  // the first non-option ends the options
    GETOPT_PERMUTE = 1,        // non-options are moved behind the options
    GETOPT_RETURN_IN_ORDER = 2 // non-options are returned as result 1, in place
};

// Argument rule of a long option.
enum GetoptArgument {
    GETOPT_NO_ARGUMENT = 0,
    GETOPT_REQUIRED_ARGUMENT = 1,
    GETOPT_OPTIONAL_ARGUMENT = 2
};

// One scan of one argument vector. Every string is borrowed from the vector (or the caller) and
// stays valid only while that does.
struct GetoptState {
    int optind;               // next element to scan; 0 asks for (re)initialisation
    int opterr;               // 1 prints messages, 0 keeps quiet
    int optopt;               // option character of the last error
    int introducer;           // '-' or '+': first character of the element of the last option
    char *optarg;             // argument of the last option, or the non-option in return-in-order
    const char *program_name; // name in messages; the vector's first element when NULL
    int initialized;
    char *nextchar;           // rest of a group of short options, NULL or empty when none
    int ordering;             // a GetoptOrdering
    int posixly_correct;
    int first_nonopt;         // the non-options skipped so far: [first_nonopt, last_nonopt)
    int last_nonopt;
    int program_name_from_vector; // program_name was taken from the vector and follows it
};

// One row of a long-option table; a row whose name is NULL ends the table.
struct LongOption {
    const char *name;
    int has_arg; // a GetoptArgument
    int *flag;   // when not NULL, a match stores val here and the scan returns 0
    int val;
};

// Creates a state (optind 0, opterr 1, optopt '?'), stores it in *state and returns it.
GetoptState *getopt_state_new(const char *program_name, GetoptState **state);
// Frees *state, sets it to NULL and returns its final optind (-1 when there was none).
int getopt_state_free(GetoptState **state);

// Fields of a state; -1, NULL, -1 and -1 for a NULL state.
int getopt_state_optind(const GetoptState *state);
const char *getopt_state_optarg(const GetoptState *state);
int getopt_state_optopt(const GetoptState *state);
int getopt_state_introducer(const GetoptState *state);

// The next option: its character or long option's val; 0 when a long option's flag took the val;
// 1 for a non-option in return-in-order mode; '?' on an error (':' for a missing argument when
// the option string starts with ':'); -1 at the end with optind at the first non-option.
// Long options may also follow a single '-' or '+'.
int getopt_long_only_r(int argc, char **argv, const char *optstring, const LongOption *longopts,
                       int *longindex, GetoptState *state);
// As getopt_long_only_r, but long options only after "--" (or "+-").
int getopt_long_r(int argc, char **argv, const char *optstring, const LongOption *longopts,
                  int *longindex, GetoptState *state);
// Short options only.
int getopt_r(int argc, char **argv, const char *optstring, GetoptState *state);

// Non-reentrant forms: one process-wide scan whose optind, opterr, optopt and optarg are copied
// from and to these variables around each call. Set getopt_optind to 0 to restart.
extern int getopt_optind;
extern int getopt_opterr;
extern int getopt_optopt;
extern char *getopt_optarg;

int getopt_global(int argc, char **argv, const char *optstring);
// As getopt_global, always in require-order with the POSIX wording of messages.
int getopt_posix_global(int argc, char **argv, const char *optstring);
int getopt_long_global(int argc, char **argv, const char *optstring, const LongOption *longopts,
                       int *longindex);
int getopt_long_only_global(int argc, char **argv, const char *optstring,
                            const LongOption *longopts, int *longindex);
