// The catalog as hypertext source: the subject pages, the help page and the alphabetical index
// (or the index alone), every text of the inputs kept from making a source line or markup.
#pragma once

// Keeps no state; one run on one thread.

#include <string>

#include "tools/dovrel/catalog_node.h"

// Numbers the tree in pre-order from *counter + 1: a node, its files, its child subtrees, then
// its next siblings.
void number_tree(CatalogNode *root, long *counter);

// "Main" for the root, "__" and the number for every other node.
std::string node_name(const CatalogNode *node);

// '"' and '\' escaped by a backslash.
std::string quote_string(const std::string &text);

// Appends a text of lines, each behind indent (with keep_markup_lines, lines that start with
// "@@" or "@{" without it), every '@' doubled unless raw; with an indent a final newline.
void write_description(std::string *out, const std::string &indent, const std::string &text, bool keep_markup_lines,
                       bool raw);

// The whole source of the numbered tree, in UTF-8. The version line names the source file
// without its folder and extension.
std::string catalog_source_text(const Catalog *catalog, const CatalogNode *root, const std::string &source_path);
