// The hit list zendra.bvd: its header, one link and line per hit, its end; every text taken
// from a pattern or a searched file is written so that it stays text.
#pragma once

// Keeps no state; main thread only (texts are translated through the process-wide catalogs).

#include <cstddef>
#include <cstdio>

// What the header names.
struct HitListHeader {
    const char *database;  // the Database setting
    const char *subject;   // the Subject setting
    const char *title;     // the Title setting, in front of the pattern
    const char *pattern;   // UTF-8, as searched for
    size_t pattern_length;
    int out_charset;       // of everything after the lines that only the compiler reads
};

// One hit: the line of a page and the bytes of its match.
struct Hit {
    const char *file_label;  // the base name of the searched file, shown in the link
    const char *file_path;   // the absolute path the link leads to
    const char *node_title;  // UTF-8: the page's window title, or its name
    const char *node_name;   // UTF-8: the page's index-entry name
    long line_number;
    const char *line;        // UTF-8 text of the line, length bytes
    size_t length;
    size_t match_start;      // the match is [match_start, match_end) of the line
    size_t match_end;
};

// A new string (free()) for a double-quoted word of the source: a backslash before every '"'
// and '\', and every byte that would end the source line (CR, LF, NUL) as a blank. NULL when
// memory runs out. length < 0: up to the NUL.
char *quote_escape(const char *text, ptrdiff_t length);

void hitlist_write_header(FILE *out, const HitListHeader *header);
void hitlist_write_hit(FILE *out, int out_charset, const Hit *hit);
void hitlist_write_end(FILE *out);
