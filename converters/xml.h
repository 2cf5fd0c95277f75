// The XML writer (vtc --xml): a compiled hypertext as one XML document that keeps enough of its
// structure (targets, lines, labels, trees, pictures) for other tools to rebuild it.
#pragma once

// Writes through the process-wide message route, catalogs and output switch, and fills the
// document's cache: main thread only.

#include "compiler/options.h"
#include "converters/conv_symbols.h"
#include "converters/image_export.h"
#include "document/qdx_document.h"
#include "document/qdx_graphics.h"
#include "foundation/strings.h"

// The kind a link description gives a target that is no entry of the document.
constexpr int XML_KIND_INVALID = 255;

// One link or cross reference as xml_write_link writes it.
struct XmlLink {
    const char *element;      // "link" or "xref"
    const char *target_name;  // UTF-8 entry name, or the text that stands for an invalid target
    const char *text;         // already escaped as element content
    unsigned target;          // entry number as stored
    int kind;                 // the target's QdxEntryKind, XML_KIND_INVALID for no entry
    unsigned line;            // the stored line, 0 for a link without one
};

// The writer of mode 10: the whole document in UTF-8 into opts->output_stream; node names are
// not taken. 1 when every page and picture was written, else 0.
int write_xml(QdxDocument *doc, CompilerOptions *opts, int name_count, char **names);

// Appends one link or xref element. doc_flags is the document's flag word (which separator
// ends an external file name); charset the output character set: other than UTF-8, names are
// written as character references, so that the document stays what its declaration says. A
// label of an internal target at the link's line is marked used.
void xml_write_link(unsigned doc_flags, int charset, StrBuf *out, const XmlLink *link,
                    ConvSymbol *symbols, int new_window);

// Appends the element of one picture, line, box or rounded box. Pictures are named as the
// export names them (prefix for unnamed entries, names for the names the run handed out) in
// the format the object carries.
void xml_write_graphic(const char *prefix, int charset, StrBuf *out, const QdxDocument *doc,
                       ExportNames *names, const GraphicsObject *object);
