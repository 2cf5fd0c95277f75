// vtc's listing of compiled hypertexts and reference indexes: the info block and the entry tables.
#pragma once

// Keeps no state; main thread only (messages, translated texts).

#include <cstdint>
#include <cstdio>

struct QdxDocument;
struct CompilerOptions;

// Bits of the listing flags (the argument of -l): the kinds of entries the table shows.
enum ListingFlag : unsigned {
    LIST_INTERNAL = 0x0001,
    LIST_POPUP = 0x0002,
    LIST_EXTERNAL = 0x0004,
    LIST_IMAGE = 0x0008,
    LIST_SYSTEM = 0x0010,
    LIST_REXX_SCRIPT = 0x0020,
    LIST_REXX_COMMAND = 0x0040,
    LIST_QUIT_CLOSE = 0x0080,
    LIST_EOF = 0x0100,
    LIST_UNKNOWN = 0x8000,
};

// The listing flag that selects entries of kind.
unsigned listing_kind_flag(int kind);

// The first QDX_IMAGE_HEADER_SIZE decoded bytes of picture entry index into header, and the
// entry's data size: 1 when read, 0 when they cannot be decoded, -1 when its stored bytes
// cannot be read at all.
int listing_picture_header(QdxDocument *doc, unsigned index, unsigned char *header, uint64_t *size);

// The header fields and extended headers of doc, one line each.
void print_document_info(const QdxDocument *doc, FILE *stream);

// The entries of doc whose kinds flags selects: the short table at level 1, the long one
// (with the picture headers) at level 2 or more.
void print_entry_table(QdxDocument *doc, FILE *stream, int level, unsigned flags);

// vtc -l over the files: every file is listed to opts' output stream, problems go to its message
// stream, and a bad file does not stop the others. 1 when every file was listed.
int list_files(CompilerOptions *opts, int count, char **files);
