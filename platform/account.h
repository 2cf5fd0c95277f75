// The user's account (password database) and the file name of the running executable.
#pragma once

// Keeps no state; safe on the compiler's worker threads.

// New strings the caller frees; NULL when the system has no answer.
char *account_home_dir(void);
char *account_login_name(void);
char *account_exe_path(void);
