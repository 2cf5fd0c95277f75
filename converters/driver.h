// The one road from a compiled hypertext file to a converter's writer: input, output, options.
#pragma once

// Keeps no state of its own; main thread only (messages, translated texts).

#include <cstdio>

struct QdxDocument;
struct CompilerOptions;

// A converter mode's writer: the loaded document, the per-file options, and the node names
// asked for. A writer that takes names sets the slot of every name it found to NULL. Nonzero
// when everything was written.
using ConverterWriter = int (*)(QdxDocument *doc, CompilerOptions *opts, int name_count,
                                char **names);

// Opens and loads input_path, sets up the message and output files of opts, merges the file's
// stored options into a per-file copy and runs the writer with it. The writer's result, or 0 when
// the conversion failed before or after it (every failure is reported).
int run_converter(const char *input_path, CompilerOptions *opts, ConverterWriter writer,
                  int name_count, char **names, const char *default_ext);

// "vtc: name: " and the system's text for errno_value, on stream.
void converter_print_errno(FILE *stream, const char *name, int errno_value);

// The warnings about a freshly loaded document: no text pages, a newer compiler.
void print_load_warnings(const QdxDocument *doc, FILE *stream);

// 1 when names longer than eight characters before the dot survive in folder, else 0.
int converter_long_filenames(const char *folder);
