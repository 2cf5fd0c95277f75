// The whole-file reader of the benchmark programs: they take their inputs as plain files.
#pragma once

#include <cstdio>
#include <string>

// The bytes of the file at path in *out; false when it cannot be opened or read to its end.
inline bool bench_read_file(const char *path, std::string *out) {
    FILE *f = fopen(path, "rb");
    if (!f) return false;
    out->clear();
    char buf[65536];
    size_t got;
    while ((got = fread(buf, 1, sizeof buf, f)) > 0) out->append(buf, got);
    bool ok = !ferror(f);
    fclose(f);
    return ok;
}
