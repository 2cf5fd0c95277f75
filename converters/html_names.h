// The names HTML output gives its pages and anchors: one file name per text page, unique within
// the run, and one id per alias and label, unique within its page.
#pragma once

// A record per conversion (one document); main thread only.

#include <string>

#include "compiler/options.h"
#include "converters/conv_symbols.h"
#include "document/qdx_document.h"

struct HtmlNames;

// Names every entry of doc for output as opts names it (output_file NULL: standard output), and
// every alias and label of symbols (cells added to the list later get ids when first asked).
// NULL when memory runs out.
HtmlNames *html_names_new(const QdxDocument *doc, const CompilerOptions *opts, ConvSymbol *symbols);
void html_names_free(HtmlNames *names);

// The file name of entry's page: the main page is the output file itself (its base name as
// given, "stdout" without one); other pages get their name sanitized, with ".html", made unique
// within the run regardless of case. External entries keep their name. With as_link, the same as
// a relative URL for an href. A new string (free()), NULL for an invalid entry or no memory.
char *html_page_name(const HtmlNames *names, unsigned entry, int as_link);

// In place: every byte that has no place in a portable file name becomes "_", upper-case ASCII
// letters become lower case.
void sanitize_page_name(char *name);

// The anchor id of an alias or label cell in UTF-8, before escaping: the name as an identifier,
// unique within its page and never one of the ids the pages use themselves.
const std::string &html_anchor_id(HtmlNames *names, const ConvSymbol *symbol);
