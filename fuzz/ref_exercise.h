// Reads a reference index every way the programs do and writes its modules back; shared by the
// fuzz target and the test that replays its corpus.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <sys/mman.h>
#include <unistd.h>

#include "document/ref_file.h"
#include "document/ref_modules.h"

// Looks up the names of the first entries of every module as the viewer and the converters do.
inline void ref_exercise_lookups(const RefFile *file)
{
    for (const RefModule *module = file->modules; module; module = module->next)
        for (int64_t i = 0; i < module->count && i < 32; i++) {
            char *converted = nullptr;
            const char *name = ref_entry_utf8(file, module, &module->entries[i], &converted);
            if (!name)
                continue;
            for (int first_only = 0; first_only <= 1; first_only++) {
                uint16_t line = 0;
                int owned = 0;
                char *page = ref_find_name(file, name, &line, first_only, &owned);
                if (owned)
                    free(page);
            }
            long count = 0;
            ref_hits_free(ref_search(file, name, &count, nullptr));
            free(converted);
        }
}

// The number of modules that the modules written back read as; -1 when writing failed, -2 when
// there was nowhere to write.
inline int64_t ref_exercise_rewrite(const RefFile *file)
{
    int fd = memfd_create("rewritten.ref", 0);
    if (fd < 0)
        return -2;
    bool written = ref_write_magic(fd);
    for (const RefModule *module = file->modules; module && written; module = module->next)
        written = ref_write_module(fd, module);
    written = written && ref_write_end(fd);
    int64_t count = -1;
    if (written) {
        RefFile *again = ref_open("rewritten.ref", fd, 0);
        count = again ? ref_module_count(again) : -1;
        ref_free(again);
    }
    close(fd);
    return count;
}

// 1 when fd opened as an index. Every module the reader accepts must be written back so that it
// reads again: otherwise the run aborts, which the fuzzer reports.
inline int ref_exercise_file(const char *path, int fd, FILE *sink)
{
    RefFile *file = ref_open(path, fd, 0);
    if (!file)
        return 0;
    ref_list(file, sink, 1);
    ref_list(file, sink, 0);
    ref_exercise_lookups(file);
    int64_t rewritten = ref_exercise_rewrite(file);
    if (rewritten != -2 && rewritten != ref_module_count(file)) {
        fprintf(stderr, "%s: %lld modules read, %lld read back after writing\n", path,
                static_cast<long long>(ref_module_count(file)), static_cast<long long>(rewritten));
        abort();
    }
    ref_to_utf8(file);
    ref_exercise_lookups(file);
    ref_list(file, sink, 1);
    ref_free(file);
    return 1;
}
