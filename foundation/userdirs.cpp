/*
 * Finds the user's folders and names and the program's installation folders, from environment
 * variables first where one applies and from the account functions or fixed defaults otherwise.
 * Most getters fill a process-wide cache on first use and lend out its strings, so later changes
 * to the environment go unnoticed until the cache is freed. The path functions replace a leading
 * home folder with "~" and back, and the locale folder is derived from where the executable lies.
 */
#include "foundation/userdirs.h"

#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "foundation/files.h"
#include "foundation/paths.h"
#include "foundation/strings.h"
#include "platform/account.h"

namespace {

// The per-process cache: each string is owned here and NULL until first asked for.
struct UserDirs {
    char *home;
    char *real_name;
    char *appdata;
    char *login_name;
};

UserDirs user_dirs;
char *temp_folder;
char *locale_folder;

bool is_separator(char c) { return c == '/' || c == '\\'; }

bool is_existing_folder(const char *path)
{
    FileStat record;
    return file_stat(path, &record) == 0 &&
           (record.mode & FILE_TYPE_MASK) == FILE_TYPE_DIRECTORY;
}

char *find_home(void)
{
    const char *variable = getenv("HOME");
    char *home = nullptr;
    // A relative or missing folder in HOME is passed over in favour of the account's home; "." is
    // the last resort, so the result is never NULL.
    if (variable && path_is_absolute(variable) && is_existing_folder(variable))
        home = string_dup(variable);
    if (!home)
        home = account_home_dir();
    if (home && !*home)
        free_and_null(&home);
    if (!home)
        home = string_dup(".");
    if (!home)
        out_of_memory();
    // "/" keeps its separator: without it the root would read as the empty name.
    size_t length = strlen(home);
    if (length > 1 && is_separator(home[length - 1]))
        home[length - 1] = '\0';
    return home;
}

char *find_appdata(const char *home)
{
    const char *variable = getenv("XDG_CONFIG_HOME");
    // A relative value is ignored, as the XDG base directory rules ask.
    if (variable && variable[0] == '/')
        return string_dup(variable);
    return path_join(home, ".config", nullptr);
}

void fill_user_dirs(void)
{
    if (!user_dirs.home)
        user_dirs.home = find_home();
    if (!user_dirs.login_name) {
        user_dirs.login_name = account_login_name();
        // The real name is a copy of the login name, made before the fallbacks below. Without an
        // account name the two therefore differ: "nobody" and "Unknown".
        if (user_dirs.login_name && !user_dirs.real_name)
            user_dirs.real_name = string_dup(user_dirs.login_name);
    }
    if (!user_dirs.appdata)
        user_dirs.appdata = find_appdata(user_dirs.home);
    if (!user_dirs.login_name)
        user_dirs.login_name = string_dup("nobody");
    if (!user_dirs.real_name)
        user_dirs.real_name = string_dup("Unknown");
    if (!user_dirs.login_name || !user_dirs.real_name)
        out_of_memory();
}

// Home starts the path and ends there or at a separator; '/' and '\' count as the same.
// Returns the length of the matched prefix, 0 when the path does not start with home.
size_t home_prefix_length(const char *path, const char *home)
{
    size_t length = 0;
    // A path shorter than home meets its NUL here, which matches nothing in home, so it is not
    // read past its end.
    for (; home[length]; ++length) {
        char a = path[length];
        char b = home[length];
        if (a == b || (is_separator(a) && is_separator(b)))
            continue;
        return 0;
    }
    if (length == 0)
        return 0;
    // The match must end at a whole component: for home "/srv/u", "/srv/u/doc" gives 6 but
    // "/srv/user" gives 0.
    if (path[length] != '\0' && !is_separator(path[length]))
        return 0;
    return length;
}

}  // namespace

const char *home_dir(void)
{
    if (!user_dirs.home)
        fill_user_dirs();
    return user_dirs.home;
}

const char *user_name(void)
{
    if (!user_dirs.login_name)
        fill_user_dirs();
    return user_dirs.login_name;
}

const char *real_name(void)
{
    if (!user_dirs.real_name)
        fill_user_dirs();
    return user_dirs.real_name;
}

const char *appdata_dir(void)
{
    if (!user_dirs.appdata)
        fill_user_dirs();
    return user_dirs.appdata;
}

const char *temp_dir(void)
{
    if (!temp_folder) {
        const char *value = nullptr;
        for (const char *name : {"TMPDIR", "TMP", "TEMP"}) {
            value = getenv(name);
            if (value && *value)
                break;
            // Cleared so that an empty last variable leads to "/tmp" and not to an empty folder
            // name.
            value = nullptr;
        }
        temp_folder = string_dup(value ? value : "/tmp");
    }
    return temp_folder;
}

// Pointers handed out earlier are invalid after this; the next getter call looks everything up
// again.
void userdirs_free(void)
{
    free_and_null(&temp_folder);
    free_and_null(&user_dirs.home);
    free_and_null(&user_dirs.real_name);
    free_and_null(&user_dirs.appdata);
    free_and_null(&user_dirs.login_name);
}

void path_expand_home(char **path)
{
    if (!path || !*path)
        return;
    const char *text = *path;
    // Only "~" followed by a separator is expanded; "~" alone and "~name/x" stay as they are.
    if (text[0] != '~' || !is_separator(text[1]))
        return;
    char *expanded = path_join(home_dir(), text + 2, nullptr);
    if (!expanded)
        return;
    // The old path is freed only now because text points into it; a failed join leaves the
    // caller's path in place.
    free(*path);
    *path = expanded;
}

void path_contract_home(char **path)
{
    if (!path || !*path)
        return;
    size_t length = home_prefix_length(*path, home_dir());
    if (length == 0)
        return;
    char *contracted = path_join("~", *path + length, nullptr);
    if (!contracted)
        return;
    free(*path);
    *path = contracted;
}

char *exe_dir(void)
{
    char *path = account_exe_path();
    if (!path)
        return nullptr;
    char *last = strrchr(path, '/');
    if (last)
        // An executable directly in the root lives in "/", not in the empty name.
        last[last == path ? 1 : 0] = '\0';
    path_to_slashes(path);
    return path;
}

char *install_prefix(void)
{
    char *folder = exe_dir();
    if (!folder)
        return nullptr;
    char *last = strrchr(folder, '/');
    if (last) {
        const char *component = last + 1;
        // Drops at most one trailing component: "/opt/x/bin" becomes "/opt/x" and "/bin" becomes
        // "/". A folder with another name is itself the prefix.
        for (const char *name : {"bin", "bin64", "lib64", "lib"})
            if (ascii_strcasecmp(component, name) == 0) {
                last[last == folder ? 1 : 0] = '\0';
                break;
            }
    }
    return folder;
}

const char *locale_dir(void)
{
    if (!locale_folder) {
        const char *variable = getenv("LOCALEDIR");
        // A variable that is set wins even when empty. If no folder can be worked out the cache
        // stays NULL and the next call tries again.
        if (variable) {
            locale_folder = string_dup(variable);
        } else {
            char *prefix = install_prefix();
            if (prefix)
                locale_folder = path_join(prefix, "share", "locale", nullptr);
            free(prefix);
        }
    }
    return locale_folder;
}

void locale_dir_free(void) { free_and_null(&locale_folder); }
