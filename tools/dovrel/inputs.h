// What dovrel's catalog is made of: the compiled hypertexts along the folder list, the catalog
// text (catalog.txt) and the catalog configuration (.cfg), read into the catalog's records.
#pragma once

// Keeps no state of its own; one run on one thread.

#include <cstdio>
#include <string>
#include <vector>

#include "tools/dovrel/catalog_node.h"

// Subjects deeper than this keep their first components: every level of a subject becomes a
// page whose title is its whole path, so the depth multiplies the size of the catalog.
constexpr size_t SUBJECT_MAX_DEPTH = 64;

// One line, up to CR, LF or CR LF, converted from charset to UTF-8; false at the end of the
// stream. A NUL ends what is kept of the line.
bool read_line(FILE *in, int charset, std::string *line);
// read_line, trimmed (spaces and TABs at the start; spaces, TABs, CR and LF at the end), with
// empty lines and lines starting with '#' skipped.
bool read_content_line(FILE *in, int charset, std::string *line);

// Backslashes become '/', runs of '/' one, no '/' at either end; empty when nothing is left.
std::string normalize_subject(const std::string &subject);
// Appends line to a text of lines, with a newline between lines.
void append_line(std::string *text, const std::string &line);

// The walk over the folder list: "searching for hypertext files" and the path of each file taken
// on out, a file entry first in the global list for each compiled hypertext that opens. The
// fixed catalog names and the base names of skip_paths (the catalog itself) are left out.
// Returns the number taken.
size_t collect_compiled_files(Catalog *catalog, const char *pathlist, const std::vector<std::string> &skip_paths,
                              FILE *out);

// The catalog text: records that add to the entries found or make entries of their own.
void read_catalog_text(Catalog *catalog, FILE *in);

// The catalog configuration: option lines (for the switches that before[] leaves unset), texts,
// subject renames, the help page, subject definitions and file subjects.
void read_catalog_config(Catalog *catalog, FILE *in, const int before[SWITCH_COUNT]);

// With exonly: the compiled hypertexts that were named but not found leave the catalog.
void drop_missing_files(Catalog *catalog);
