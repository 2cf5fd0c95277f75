// The source reader: lines of a source file in the current pass, word splitting, inline markup.
#pragma once

// Keeps its state in the compile context; runs on the compiling thread only (the worker threads
// only pack pages, see pack_queue.h).

#include <string>
#include <vector>

#include "compiler/compile_vars.h"

// Reads one source file in the current pass (the main file, or an included one). 1 when it was
// read (for the main file: the result of the end-of-pass work), 0 when it could not be opened,
// was included recursively, or the end-of-pass work failed.
int compile_pass(CompileVars *ctx, const char *path);

// Sets the context up for pass 1 or 2 (banner, counters and switches from the options).
void comp_start_pass(CompileVars *ctx, int pass);

// Splits text into words (quoted words allowed) up to the terminator (NUL: the end). The number
// of words, or -1 when a non-NUL terminator is missing (reported). *end is the terminator's
// position (or the end of the text).
int comp_split_words(CompileVars *ctx, const char *text, char terminator,
                     std::vector<std::string> *words, const char **end);
// One word by the same rules; false when a non-NUL terminator is missing. *end is behind the word.
bool comp_read_word(CompileVars *ctx, const char *text, char terminator, std::string *word,
                    const char **end);

// Attribute switches of the AmigaGuide words; letter is the capital used in warnings.
int comp_set_attribute(CompileVars *ctx, int bit, char letter, int on);
int comp_is_amigaguide_word(const char *word);

// The row of a command word (without its '@', ASCII case-insensitive) in the table, or NULL.
const CommandSpec *comp_find_command(const CommandTable *table, const char *word);
// Runs a command line that comp_split_words has split (argv[0] is the word with its '@')
// through the context's command table.
void comp_run_command(CompileVars *ctx, int argc, char **argv);
