// Plain-text documents: reading a text file, guessing its character set, splitting it into lines,
// and the operations of a text document.
#pragma once

// Main thread only.

#include <cstddef>

#include "viewer/document.h"

// The data of a text or binary document: the whole file and where its lines start.
struct TextRecord {
    size_t length;            // bytes of the file
    const char **line_starts; // line_count + 1 pointers into bytes, the last one bytes + length
    int line_count;
    int widest;               // the widest line, in character columns
    int charset;              // CharsetId of the bytes
    int columns;              // bytes per row of a binary document
    char *bytes;              // length bytes and one NUL
};

// A record with room for length bytes (the NUL behind them is set); NULL without memory or when
// the length is beyond what a document can show.
TextRecord *text_record_new(size_t length);
void text_record_free(TextRecord *record);

// Reads the whole file from the descriptor as text: the kind, or -2 after a report.
int vdoc_load_text(ViewerDocument *doc, int fd);
// Makes the record (its charset preset: the host's for files, UTF-8 for pasted text) the
// document's data: a binary document when it holds a NUL, else a text document with its charset
// guessed and its lines split. The document owns the record from here on, also on failure. The
// kind, or -2 without memory.
int vdoc_setup_text(ViewerDocument *doc, TextRecord *record);

// The text of line (tabs expanded), in the record's charset: a new string, its length in *n;
// NULL when the line does not exist or memory runs out.
char *text_line_text(const TextRecord *record, int line, size_t *n);

extern const DocumentOps plain_text_ops;

void plain_draw_page(ViewerWindow *window);
void plain_release(ViewerDocument *doc);
bool plain_goto_node(ViewerWindow *window, const char *name, unsigned number);
int plain_current_node(ViewerWindow *window);
int plain_search(ViewerWindow *window, int start_row, const char *pattern, bool case_sensitive);
void plain_hit_test(ViewerWindow *window, int x, int y, TextPosition *out);
bool plain_write_block(ViewerWindow *window, bool test_only, const TextSelection *selection, int fd);
void plain_layout(ViewerWindow *window, struct LoadedNode *page);
