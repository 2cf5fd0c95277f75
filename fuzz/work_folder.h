// The private folder of the fuzz targets that work on real files: made once per run, emptied for
// every input, removed at exit. It defines a variable, so only the one source of a target
// includes it.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include <sys/stat.h>
#include <unistd.h>

// A plain array, so that it outlives the exit handler that removes the folder.
inline char fuzz_folder[256];

inline void fuzz_remove_work_folder()
{
    std::error_code ignored;
    std::filesystem::remove_all(fuzz_folder, ignored);
}

// Below TMPDIR when it is set, else in memory where the system has a memory file system (every
// rewrite syncs its file, which costs a disk far more than the work itself), else below /tmp.
inline const char *fuzz_work_folder(const char *program)
{
    if (fuzz_folder[0])
        return fuzz_folder;
    const char *base = getenv("TMPDIR");
    struct stat info;
    if (!base || !*base)
        base = stat("/dev/shm", &info) == 0 && S_ISDIR(info.st_mode) && access("/dev/shm", W_OK) == 0
                   ? "/dev/shm"
                   : "/tmp";
    if (snprintf(fuzz_folder, sizeof fuzz_folder, "%s/%s.XXXXXX", base, program) >=
            static_cast<int>(sizeof fuzz_folder) ||
        !mkdtemp(fuzz_folder))
        abort();
    atexit(fuzz_remove_work_folder);
    return fuzz_folder;
}

// Removes everything inside folder (a folder of the run's own).
inline void fuzz_empty_folder(const std::string &folder)
{
    std::error_code ignored;
    for (const auto &entry : std::filesystem::directory_iterator(folder, ignored))
        std::filesystem::remove_all(entry.path(), ignored);
}

// Writes bytes to path; false when the file could not be written whole.
inline bool fuzz_write_file(const std::string &path, const void *data, size_t size)
{
    FILE *out = fopen(path.c_str(), "wb");
    if (!out)
        return false;
    bool whole = fwrite(data, 1, size, out) == size;
    return fclose(out) == 0 && whole;
}

inline std::string fuzz_read_file(const std::string &path, bool *exists = nullptr)
{
    std::string bytes;
    FILE *in = fopen(path.c_str(), "rb");
    if (exists)
        *exists = in != nullptr;
    if (!in)
        return bytes;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, in)) > 0)
        bytes.append(buffer, n);
    fclose(in);
    return bytes;
}
