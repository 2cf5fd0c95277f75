// The top of every HTML page: document type, the hypertext's header as comments, the head with
// its metadata and links, and the top of the body with toolbar and dropdowns; and the
// stylesheet and script files the pages share.
#pragma once

// The record of folders that have the shared files is process-wide: main thread only.

#include <string>

#include "compiler/options.h"
#include "converters/html_names.h"
#include "document/qdx_document.h"
#include "foundation/strings.h"

struct HtmlHead {
    const QdxDocument *doc;
    const CompilerOptions *opts;
    const HtmlNames *names;
    unsigned entry;
    std::string title;          // markup, empty for none
    bool has_graphics = false;  // the page has graphics objects of any kind
    bool has_xrefs = false;
    std::string xref_links;     // the cross references' anchors, one a line
};

// Appends the head and the top of the body of one page to out, and writes the stylesheet and
// the script into the output folder unless they are there from this process already. 0 when
// one of the two could not be written (reported); the page is complete either way.
int write_html_head(StrBuf *out, const HtmlHead *head);

// Forgets which folders have the shared files (for a process that converts again).
void html_head_forget_written(void);
