// File-system access by UTF-8 names, file status and directory walks.
#pragma once

// Keeps no state; safe on the compiler's worker threads.

#include <cstdint>
#include <cstdio>

struct FileStat {
    uint64_t device;
    uint64_t inode;
    uint32_t mode;
    uint32_t links;
    uint32_t user;
    uint32_t group;
    uint64_t special_device;
    int64_t size;
    int64_t access_time;
    int64_t modification_time;
    int64_t change_time;
};

constexpr uint32_t FILE_TYPE_MASK = 0xF000;
constexpr uint32_t FILE_TYPE_DIRECTORY = 0x4000;
constexpr uint32_t FILE_TYPE_REGULAR = 0x8000;

struct DirHandle;

int file_open(const char *path, int flags, int mode);
int file_close(int descriptor);
FILE *file_fopen(const char *path, const char *mode);
int file_fclose(FILE *stream);
int file_unlink(const char *path);
int file_rename(const char *old_path, const char *new_path);
int file_stat(const char *path, FileStat *record);
int file_fstat(int descriptor, FileStat *record);

DirHandle *dir_open(const char *path);
char *dir_read_name(DirHandle *directory);
void dir_close(DirHandle *directory);

// The callback gets the path of each regular file; returning 0 stops the walk.
using DirWalkCallback = int (*)(const char *path, void *argument);
int dir_walk(const char *folder, DirWalkCallback callback, void *argument, int result_if_unreadable);
int dir_walk_simple(const char *folder, DirWalkCallback callback, void *argument);
