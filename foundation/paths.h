// Path strings with either separator, operating-system and file-kind names.
#pragma once

// os_name answers an unknown system in a static buffer and names are translated through the
// process-wide catalogs; everything else keeps no state and is safe on the compiler's worker threads.

enum OsType : int {
    OS_UNKNOWN = 0,
    OS_AMIGA = 1,
    OS_ATARI = 2,
    OS_MACINTOSH = 3,
    OS_WINDOWS = 4,
    OS_UNIX = 5,
};

enum FileKind : int {
    FILEKIND_NOEXT = -3,
    FILEKIND_UNKNOWN = -1,
    FILEKIND_QDX = 2,
    FILEKIND_REF = 3,
    FILEKIND_RSC = 4,
    FILEKIND_HEADER = 5,
    FILEKIND_BVD = 6,
    FILEKIND_GUIDE = 7,
    FILEKIND_IMAGE = 8,
    FILEKIND_HTML = 9,
    FILEKIND_XML = 10,
};

int path_is_absolute(const char *path);
char *path_join(const char *first, ...);  // arguments end with NULL
const char *path_basename(const char *path);
char *path_basename_dup(const char *path);
char *path_dirname(const char *path);
char *path_replace_ext(const char *path, const char *only_if_ext, const char *new_ext);
const char *path_find_separator(const char *path);
const char *path_find_last_separator(const char *path);
char *path_to_slashes(char *path);
int path_backslash_to_slash(char *path);
void free_and_null(char **string);
int string_is_upper(const char *s);
int string_is_number(const char *s, int is_unsigned);
char *current_dir(void);
const char *os_name(int os);
int os_from_name(const char *name);
int host_os(void);
int file_kind_from_ext(const char *path);
