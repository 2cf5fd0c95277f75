// The one reading of a page's data that the writers share: the objects that lead it, then its
// text, line ends and escape sequences in order, each handed to the writer's own handler.
#pragma once

// Keeps no state; main thread only (the graphics reader reports on the message stream).

#include <cstdint>
#include <string>

#include "compiler/options.h"
#include "document/qdx_document.h"
#include "document/qdx_graphics.h"

// What a writer does at each thing the walk meets; ctx is the writer's own page record. Every
// handler must be set.
struct PageWalkHandlers {
    // A run of plain bytes begins (writers close an open object tree here).
    void (*run_begins)(void *ctx);
    // The plain bytes [from, to) in the document's character set; called before every escape,
    // line end and at the end of the data, also for an empty run.
    void (*pending)(void *ctx, const char *from, const char *to);
    void (*line_end)(void *ctx);                  // a NUL: the line ends
    void (*literal_esc)(void *ctx);               // ESC ESC: the ESC character itself
    void (*link)(void *ctx, const char *p, const char *next);  // codes 36..39, from their ESC
    // A window title, data block, cross reference or graphics object inside the text: it ends
    // the output line.
    void (*element)(void *ctx, unsigned code);
    void (*tree)(void *ctx, const char *p, const char *next);  // an object-tree entry
    void (*attributes)(void *ctx, int bits);      // a text attribute change, bits 0..63
    // Code 164 (skipped whole), or any other unknown code, whose ESC is dropped and whose code
    // byte starts the text that follows; code 256 is an ESC as the last byte.
    void (*unknown)(void *ctx, unsigned code);
};

// Walks [data, end) from its first byte, leading objects included (they are element escapes).
void page_walk(const char *data, const char *end, const PageWalkHandlers *handlers, void *ctx);

// A cross reference among the leading objects: its target and its text (UTF-8, trimmed; empty
// when it has none).
using PageXrefHandler = void (*)(void *ctx, unsigned target, const std::string &text);

// Reads the objects that lead [data, end): cross references go to xref in order, pictures and
// drawings become graphics objects (a picture takes the pending dither mask, and the format it is
// exported in, chosen quietly with fallback). *graphics receives the list in order (free with
// qdx_graphics_free), also when memory ran out part way; false then.
bool page_scan_leading(QdxDocument *doc, const CompilerOptions *opts, const char *data, const char *end,
                       int fallback, PageXrefHandler xref, void *ctx, GraphicsObject **graphics);

// The format an image entry of source_format is exported in, without the warnings the export
// itself gives.
int page_quiet_export_format(const CompilerOptions *opts, int source_format, int fallback);
