// probel's file report: header fields, index statistics, the tree-header check, the language.
#pragma once

// Writes to the standard streams: main thread only.

#include "document/qdx_document.h"

struct LanguageModel;

struct ReportSettings {
    int charset;        // of the report lines
    int verbose;        // 1: check the tree header against the titles; 2: also list them
    int language_only;  // print only the language
    int unknown;        // report unknown escapes met while making the text for the guess
};

// Fills in a language the document lacks ("empty" without text pages, else the model's guess)
// and prints the report of one file, each line after prefix. 1 when the file was handled.
int report_document(QdxDocument *doc, LanguageModel *model, const char *prefix,
                    const ReportSettings *settings);
