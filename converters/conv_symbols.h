// The aliases and labels a compiled hypertext no longer carries, given back from the reference
// index beside it and from its links to lines, for the writers that recreate sources.
#pragma once

// Keeps no state of its own; the list is the caller's and the reference index becomes the
// document's. Messages go through the process-wide route: main thread only.

#include <cstdint>
#include <cstdio>

#include "document/qdx_document.h"
#include "document/qdx_node.h"

enum ConvSymbolKind : int {
    CONV_SYMBOL_NODE = 1,
    CONV_SYMBOL_ALIAS = 2,
    CONV_SYMBOL_LABEL = 3,
};

// One list cell. Cells from the reference index borrow their strings from the index attached to
// the document; cells made from links own theirs.
struct ConvSymbol {
    char *node_name;  // UTF-8 name of the page the symbol belongs to
    uint16_t line;    // 0 = the page's first line
    int kind;         // ConvSymbolKind
    char *name;       // UTF-8
    int owned;
    int from_ref;
    int in_index;     // a label made from a link on the index page
    int used;         // set by the writer that wrote it
    ConvSymbol *next;
};

// The aliases and labels of the first module of the reference index named like the document
// with ".ref" for ".qdx", in the index's order; the index is attached to the document unless
// one is attached already. No index, an unreadable one or an empty one give NULL, silently.
ConvSymbol *load_ref_symbols(QdxDocument *doc);

// Appends to *list a label for every link to a line on page that no known label of its target
// page stands for. 1, or 0 when memory ran out (the walk stops there). A page that cannot be
// loaded is reported on messages and gives 1.
int collect_link_labels(QdxDocument *doc, FILE *messages, unsigned page, ConvSymbol **list);
// The same for a page already loaded.
int collect_node_labels(QdxDocument *doc, const LoadedNode *node, ConvSymbol **list);

// The first cell from start on with this kind and node name (compared byte for byte), or NULL.
ConvSymbol *find_symbol(ConvSymbol *start, const char *node_name, int kind);

void free_symbols(ConvSymbol *list);
