// The HTML writer (vtc --html, and with --xml as XHTML): a page file per text page with the
// shared stylesheet and script, the pictures exported beside them.
#pragma once

// Sets the process-wide crlf_output of text.h, counts dropdowns process-wide and fills the
// document's cache: main thread only.

#include "compiler/options.h"
#include "document/qdx_document.h"
#include "foundation/strings.h"

// The writer of modes 9 and 11. Node names are not taken. 1 when every page, picture and shared
// file was written, else 0.
int write_html(QdxDocument *doc, CompilerOptions *opts, int name_count, char **names);

// The span changes from the attributes old_bits to new_bits, with open holding the attribute
// bits of the spans open, innermost last (it is updated). Spans stay nested as markup wants:
// an attribute that ends closes the spans opened inside it, which open again after. 0 when
// nothing changed.
struct HtmlSpans {
    int open[8];
    int count;
};
int html_switch_attributes(StrBuf *out, HtmlSpans *open, int old_bits, int new_bits);
