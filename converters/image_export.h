// Writing the picture entries of a compiled hypertext as picture files or into memory.
#pragma once

// Keeps no global state: the names a run has given out live in the caller's ExportNames. Its
// messages go through the process-wide message route and catalogs, and it fills the document's
// cache: main thread only.

#include "compiler/options.h"
#include "document/qdx_document.h"
#include "foundation/strings.h"

// The file names one conversion has handed out, so that no two pictures of the run share a
// file: per entry and format the name it got, and every name taken. One record per run (one
// document converted); the caller makes it, passes it to every export of the run and frees it.
struct ExportNames;

ExportNames *export_names_new(void);
void export_names_free(ExportNames *names);

// The picture format an image is exported in: pic_format when set, else the entry's own
// (source_format), with the fall-back where HTML or XML cannot show the wanted one or the wanted
// one cannot be written (PNG). Warnings go to opts->message_stream. Always 1..5.
int choose_export_format(const CompilerOptions *opts, int source_format, int fallback);

// The file name of entry index exported as format: prefix, the five-digit index and the format's
// extension for an unnamed entry, else the base name of the entry's name (in UTF-8) with the
// format's extension in place of its own. Folder parts of a stored name are dropped, so that a
// name never leads out of the output folder. With names, the same entry and format always get
// the same name, and a name another entry took gets "-2", "-3", ... before its extension. A new
// string (free()), or NULL for an index out of range or no memory.
char *image_file_name(ExportNames *names, int format, const QdxDocument *doc, unsigned index,
                      const char *prefix);

// Exports picture entry index in the chosen format (fallback as choose_export_format takes it):
// into out when it is not NULL (its contents are replaced by the file's bytes), else into the
// file image_file_name gives in opts->output_dir. A file appears under its name only when it
// has been written completely. 1 written, 0 failed (reported, except for lack of memory in the
// few places where there is nothing to say).
int export_image_node(QdxDocument *doc, const CompilerOptions *opts, unsigned index, int fallback,
                      StrBuf *out, ExportNames *names);

// "vtc: " and the system's text for running out of memory on standard error.
void report_out_of_memory(void);
