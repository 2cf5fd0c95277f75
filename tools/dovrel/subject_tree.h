// The subject tree of dovrel's catalog: subject nodes below the root "Main", each file entry in
// one of them, and the pruning of empty pages.
#pragma once

// Keeps no state of its own; one run on one thread.

#include <cstdio>

#include "tools/dovrel/catalog_node.h"

// Builds the tree from the catalog's records (the defaults applied): the subject nodes, "Others"
// when there is no other, then every file entry in its node, with "no subject" lines and the
// count of files on out; prunes it with shrink. The root, or NULL when pruning left nothing.
// The records stay owned by the catalog.
CatalogNode *build_subject_tree(Catalog *catalog, FILE *out);

// Removes every subject node without files and without children, its own children pruned
// first, the root included; with pullup a node with one child and no files first gives that
// child to its own parent (never the root: the child would become a second root). The root, or
// NULL when nothing is left.
CatalogNode *prune_tree(CatalogNode *root, bool pullup);
