// The user's home, login name and application-data folder, and the installation folders.
#pragma once

// The folders are cached for the process on first use: not for the compiler's worker threads.

// Borrowed strings, cached for the process until userdirs_free.
const char *home_dir(void);
const char *user_name(void);
const char *real_name(void);
const char *appdata_dir(void);
const char *temp_dir(void);
void userdirs_free(void);

// Owned path in, owned path out.
void path_expand_home(char **path);
void path_contract_home(char **path);

// New strings the caller frees.
char *exe_dir(void);
char *install_prefix(void);

const char *locale_dir(void);
void locale_dir_free(void);
