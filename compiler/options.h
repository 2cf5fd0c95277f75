// The settings of one compile or conversion, filled from option strings and command lines.
#pragma once

// Each record is the caller's; the option parsers report through the process-wide message
// route: main thread only.

#include <cstdio>

#include "pictures/picture.h"  // the image file format ids

// What a run produces.
enum OutputMode : int {
    MODE_COMPILE = -3,
    MODE_DUMP = 0,
    MODE_VIEW = 1,
    MODE_SOURCE = 6,
    MODE_HTML = 9,
    MODE_XML = 10,
    MODE_XHTML = 11,
};

// Where an option string came from; decides which options it may set.
enum OptionSource : int {
    OPTSRC_COMMANDLINE = 0,
    OPTSRC_CONFIG = 1,
    OPTSRC_ENVIRONMENT = 2,
    OPTSRC_SOURCE = 3,
};

// One file named with -u or @uses; new entries go to the end of the list.
struct UsesEntry {
    char *name;
    UsesEntry *next;
    int word1; // stay 0
    int word2;
};

struct CompilerOptions {
    int list_count;
    OutputMode mode;
    int compile;
    int help;
    int version;
    int list_flags;
    int verbosity;
    int wait;
    int block_size;
    int compression;
    int autoref;
    int ref_distance;
    int alias_in_index;
    int alabel_in_index;
    int nodes_in_index;
    int index;
    int index_width;
    unsigned int compat_flags;
    int images;
    int split;
    int tab_width;
    int title_in_index;
    int caseinsensitive_first;
    int references;
    int unknown;
    char *error_file;
    char *output_file;
    int pic_format; // an image file format id: 0 keeps each picture's own, 1..6 below
    FILE *output_stream;
    FILE *message_stream;
    UsesEntry *uses;
    UsesEntry *uses_last; // where options_append_uses goes on; NULL: at the head
    int long_filenames;
    int compat_warnings;
    char *image_prefix;
    char *output_dir;
    int charset; // a CharsetId; 0 lets the program choose the host's
    int all_links;
    int first_input;
    int bracket_links;
    int cgi;
    int hidemenu;
    int hideimages;
    int cached;
    int show_source;
};

// Clears every field and sets the defaults; image_prefix becomes a new "img".
void init_options(CompilerOptions *opts);
// Applies argv[1..] (argv[0] is a program name) as options of the given source. Every error is
// reported; 1 when all were accepted, 0 otherwise. Sets first_input.
int parse_options(CompilerOptions *opts, int argc, char **argv, int source);
// Splits text into words (blanks, TABs, and before every inner '+' or '-') and parses them.
int parse_option_string(CompilerOptions *opts, const char *text, int source);
// dst gets its own copies of the strings and the uses list; the streams are shared.
void copy_options(CompilerOptions *dst, const CompilerOptions *src);
// Frees a copy that copy_options made of original: its own strings and list, and a stream that
// was put into the copy after copying. The streams it still shares with original are
// original's and stay open (free_options would close them under original's feet).
void free_options_copy(CompilerOptions *copy, const CompilerOptions *original);

// A copy of the options for one file or one compile, freed by free_options_copy however its
// scope is left. original must outlive it.
struct OptionsCopy {
    CompilerOptions opts;
    const CompilerOptions *original;

    explicit OptionsCopy(const CompilerOptions *src) : original(src) { copy_options(&opts, src); }
    ~OptionsCopy() { free_options_copy(&opts, original); }
    OptionsCopy(const OptionsCopy &) = delete;
    OptionsCopy &operator=(const OptionsCopy &) = delete;
};
// Frees the owned strings and list, and flushes (and closes, unless standard) the streams.
void free_options(CompilerOptions *opts);
// The non-default settings as an option string (caller frees), or NULL when all are defaults.
char *options_to_string(const CompilerOptions *opts);

// Appends a copy of file_name; the new entry, or NULL when memory runs out.
UsesEntry *options_add_uses(UsesEntry **list, const char *file_name);
// The same for the list of the options, going on behind the entry it added last, so that a
// source naming many files costs no walk of the list per name.
UsesEntry *options_append_uses(CompilerOptions *opts, const char *file_name);
void free_uses_list(UsesEntry **list);

// 1..6 for a known name ("ilbm" is "iff"), ASCII case-insensitive; 0 otherwise, NULL or "".
int image_format_from_name(const char *name);
// Name and MIME type of ids 1..6; NULL otherwise.
const char *image_format_name(int id);
const char *image_format_mime(int id);

// "program: text\n" on standard error through the console-aware printer.
void print_error(const char *format, ...) __attribute__((format(printf, 1, 2)));
// Reports "bad value for OPTION"; returns 0.
int report_bad_value(const char *option);
// Reports that OPTION can not be specified in SOURCE; returns 0.
int report_misplaced_option(int source, const char *option);
