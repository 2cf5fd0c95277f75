// morvik's switches: the command line, the configured Options text and the choice of one action.
#pragma once

// Keeps its state in the caller's CheckOptions; main thread only (the option scanner and the
// settings are the process's).

#include <cstdio>
#include <string>
#include <vector>

enum CheckAction : int {
    CHECK_NONE = 0,
    CHECK_MULTI,          // -a, -m, -d over the folder list
    CHECK_ADD_SINGLE,     // -A
    CHECK_MOVE_SINGLE,    // -M
    CHECK_DELETE_SINGLE,  // -D
    CHECK_EXTRACT,        // -e, -E
    CHECK_FILES,          // -F
    CHECK_LIST,           // -l, -L
};

// Where a scan's words come from: the refusals name it.
enum CheckSource : int {
    CHECK_FROM_COMMAND_LINE = 0,
    CHECK_FROM_CONFIG = 1,
};

struct CheckOptions {
    FILE *output;
    // The lower-case action letters, which work on the whole folder list.
    int add, move, del;
    // The others; several letters of one kind count as one.
    int add_single, move_single, delete_single, extract, files, list;
    int help, version, global, interactive, silent;
    int verbosity;     // of the module operations and the reader: always 1
    int catalog_mode;  // 1 with -c, 2 with -f; nothing reads it
    std::string ref_path;  // -r or -R; empty when not given
    int first_argument;    // the first non-option of the command line
};

void check_options_init(CheckOptions *opts);

// Scans argv (argv[0] names the program) into opts; 0 after the refusal was printed.
int check_parse_options(CheckOptions *opts, int argc, char **argv, int source);

// The words of a configured Options text: blanks separate words, and a '+' or '-' inside a word
// starts a new one, except inside the path of -r or -R, which keeps its dashes and pluses.
std::vector<std::string> check_split_option_text(const char *text);

// Parses the configured Options text "behind the program name" as options of the configuration.
int check_parse_option_text(CheckOptions *opts, const char *text);

// Whether any action letter was given.
int check_has_action(const CheckOptions *opts);

// The one action asked for; CHECK_NONE after printing "only one of -amdeFl may be specified"
// when several were.
int check_chosen_action(const CheckOptions *opts);

// The tool's own error line: "<program>: <text>" on the error stream.
void check_error(const char *text);
