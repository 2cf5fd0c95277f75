// System calls on file names; documents written elsewhere may use '\', so each name is native-ised first.
#pragma once

// Keeps no state; safe on the compiler's worker threads.

#include <cstdio>

#include <dirent.h>
#include <sys/stat.h>

// Opening a folder as a file fails with EISDIR, so that a folder is never mistaken for a document.
int fs_open(const char *path, int flags, int mode);
FILE *fs_fopen(const char *path, const char *mode);

int fs_unlink(const char *path);
// Replaces an existing target atomically (rewrites of files rely on it).
int fs_rename(const char *old_path, const char *new_path);
int fs_mkdir(const char *path, int mode);
int fs_stat(const char *path, struct stat *info);
int fs_lstat(const char *path, struct stat *info);
DIR *fs_opendir(const char *path);

// New string of the current directory, NULL when the system gives none.
char *fs_getcwd(void);
