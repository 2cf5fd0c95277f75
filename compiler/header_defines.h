// The define lines of C headers (as resource editors write them) that name resource-tree objects.
#pragma once

// Keeps its state in the compile context; runs on the compiling thread only (the worker threads
// only pack pages, see pack_queue.h).

#include <cstddef>
#include <cstdint>
#include <string>

#include "compiler/compile_vars.h"

// A whole header in memory; the line counter starts at 1.
struct HeaderReader {
    const unsigned char *data;
    size_t size;
    size_t position;
    unsigned long line;
};

enum HeaderTokenKind : int {
    HEADER_TOKEN_END = 0,     // end of the file, or a character no token starts with
    HEADER_TOKEN_NUMBER = 1,
    HEADER_TOKEN_CHAR = 2,    // a character constant
    HEADER_TOKEN_STRING = 3,
    HEADER_TOKEN_IDENT = 4,
    HEADER_TOKEN_PUNCT = 5,   // one of the punctuation characters
};

constexpr size_t HEADER_NAME_MAX = 128;  // characters kept of an identifier or a string

struct HeaderToken {
    std::string text;     // identifier or string
    uint32_t number;      // number
    int character;        // character constant or punctuation character
};

void header_reader_init(HeaderReader *reader, const void *data, size_t size);
// The next byte (CR and CR LF come as one LF, each line end counted), or -1 at the end.
int comp_lexer_getc(HeaderReader *reader);
// Steps back one byte, taking back a line count when that byte ends a line.
void comp_lexer_ungetc(HeaderReader *reader);
// The character that a backslash followed by c stands for.
int comp_header_escape(int c);
int scan_header_token(HeaderReader *reader, HeaderToken *token);

// Enters the defines of the bytes of a header registered as file_id (messages in pass 1 name
// the header's lines).
void comp_scan_header_defines(CompileVars *ctx, uint32_t file_id, const void *data, size_t size);
// Reads the C header at path in the current pass; 0 after an open or read error.
int comp_read_header(CompileVars *ctx, const char *path);
