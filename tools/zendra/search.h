// zendra's walk over compiled hypertexts: each file's text pages rebuilt line by line, each line
// searched, each hit written to the hit list.
#pragma once

// One run on the main thread; the counters belong to it.

#include <cstdio>

#include "tools/zendra/scan.h"

struct SearchRun {
    SearchPattern *pattern;
    FILE *out;       // the hit list being written
    FILE *messages;  // diagnostics
    int out_charset;
    bool verbose;
    unsigned long files_searched = 0;
    unsigned long total_hits = 0;
};

// Searches one compiled hypertext: 1 when it was searched, 0 when it could not be opened, is no
// compiled hypertext, or memory ran out on one of its pages (reported on run->messages).
int search_file(const char *path, SearchRun *run);

// Searches every compiled hypertext below the folders of the ';'-separated list except the hit
// list itself; files that cannot be searched are left out.
void search_path_list(const char *list, SearchRun *run);
