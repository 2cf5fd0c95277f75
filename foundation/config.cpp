/*
 * Keeps the settings of the programs in one global structure and moves them to and from
 * lumora.ini. A single table ties each section and key to a member of config, and loading, saving
 * and freeing all walk that table, so a new setting is mainly a new row. Loading fills gaps with
 * defaults and notes in config_changed that the file is out of date; saving does nothing without
 * that flag. Paths are stored with variables such as $QDXFOLD, which path_expand_vars resolves
 * from the loaded settings and path_contract_vars puts back for the standard folders.
 */
#include "foundation/config.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <sys/stat.h>

#include "foundation/catalog.h"
#include "foundation/charset.h"
#include "foundation/errors.h"
#include "foundation/messages.h"
#include "foundation/paths.h"
#include "foundation/startup.h"
#include "foundation/strings.h"
#include "foundation/userdirs.h"
#include "platform/fs.h"

// The strings in here are heap copies owned by this structure. Code that replaces one must free
// the old value and store a malloc'd one, because config_free frees them all.
ConfigValues config;
// Not NULL means that settings are loaded; config_load, config_save and config_mark_changed all
// test it.
ProfileFile *config_profile;
int config_changed;

namespace {

// Settings may hold paths written with either separator, so both are accepted wherever paths are
// matched.
bool is_separator(char c) { return c == '/' || c == '\\'; }

// Spelled out so that the locale has no say. An underscore does not count, so a variable name ends
// in front of one.
bool is_ascii_alnum(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// Replaces the first occurrence of name only: a later one is never looked at, even when the
// first is followed by a letter and so is not a variable at all.
void replace_variable(std::string &path, const char *name, const char *value)
{
    // A setting without a value leaves the variable standing in the path.
    if (!value || path.empty())
        return;
    size_t at = path.find(name);
    if (at == std::string::npos)
        return;
    size_t after = at + strlen(name);
    // Keeps a longer word intact: the "$REF" in "$REFS" is not the variable.
    if (after < path.size() && is_ascii_alnum(path[after]))
        return;
    // Avoids a doubled separator: with the value "/opt/bin/", "$BINDIR/vtc" becomes "/opt/bin/vtc"
    // because the slash behind the variable is replaced along with it.
    size_t value_length = strlen(value);
    if (value_length > 0 && is_separator(value[value_length - 1]) && after < path.size() &&
        is_separator(path[after]))
        after++;
    path.replace(at, after - at, value);
}

// Handles just "~/" and "~\" at the start; a lone "~" or a "~name" stays as it is. If memory fails
// the path is left unexpanded.
void expand_leading_home(std::string &path)
{
    if (path.size() < 2 || path[0] != '~' || !is_separator(path[1]))
        return;
    // path_expand_home works through a pointer to a heap string, which a std::string can't offer,
    // hence the detour over a copy.
    char *owned = strdup(path.c_str());
    if (!owned)
        return;
    path_expand_home(&owned);
    if (owned) {
        path = owned;
        free(owned);
    }
}

char *owned_copy(const std::string &s) { return string_ndup(s.data(), static_cast<ptrdiff_t>(s.size())); }

}  // namespace

// The caller frees the result. The settings must be loaded first, since most variables take their
// value from config.
char *path_expand_vars(const char *path)
{
    if (!path)
        return NULL;
    std::string text = path;
    expand_leading_home(text);
    // The order is part of the format: a value may only use the variables that follow it.
    replace_variable(text, "$REF", config.ref);
    // The defaults show the chain: "$REF" becomes "$QDXFOLD/all.ref", then
    // "$APPDATA/guides/all.ref", and last the real folder. DOVREL stands before BINDIR because its
    // default starts with "$BINDIR".
    replace_variable(text, "$DOVREL", config.dovrel_path);
    replace_variable(text, "$BINDIR", config.bindir);
    replace_variable(text, "$CATALOG", config.catalog);
    replace_variable(text, "$QDXFOLD", config.qdxfold);
    // The folder name has to be built and freed, so that is done just when the variable occurs.
    if (text.find("$APPDATA") != std::string::npos) {
        char *appdata = path_join(appdata_dir(), "Lumora", (const char *)NULL);
        replace_variable(text, "$APPDATA", appdata);
        free(appdata);
    }
    replace_variable(text, "$HOME", home_dir());
    // Needed a second time because a substituted value may itself begin with "~/", as with a
    // QDXFOLD of "~/guides".
    expand_leading_home(text);
    char *owned = owned_copy(text);
    path_to_slashes(owned);
    return owned;
}

namespace {

// Paths are compared exactly here: names on this system are case-sensitive, and only the two
// separators count as the same character.
bool starts_with_folder(const std::string &path, const char *folder, size_t *matched)
{
    // An empty folder would be a prefix of every path, so it is refused along with NULL.
    size_t n = folder ? strlen(folder) : 0;
    if (n == 0 || path.size() < n)
        return false;
    for (size_t i = 0; i < n; i++) {
        char a = path[i], b = folder[i];
        if (a != b && !(is_separator(a) && is_separator(b)))
            return false;
    }
    // The match must end at a whole folder name: "/home/me" fits "/home/me/a" but not
    // "/home/meg/a". For that reason folder has to come without a trailing separator.
    if (path.size() > n && !is_separator(path[n]))
        return false;
    *matched = n;
    return true;
}

// The folder and the separator behind it become the variable and one '/'.
bool contract_prefix(std::string &path, const char *folder, const char *variable)
{
    size_t n = 0;
    if (!starts_with_folder(path, folder, &n))
        return false;
    // Steps over the separator, which the '/' added below replaces: "/home/me/a.qdx" gives
    // "$HOME/a.qdx". A path that is the folder itself has none and becomes "$HOME/".
    if (n < path.size())
        n++;
    path.replace(0, n, std::string(variable) + "/");
    return true;
}

}  // namespace

// The way back from path_expand_vars for paths that are to be stored. The caller frees the result.
char *path_contract_vars(const char *path, int with_qdxfold)
{
    if (!path)
        return NULL;
    std::string text = path;
    for (char &c : text)
        if (c == '\\')
            c = '/';
    char *appdata = path_join(appdata_dir(), "Lumora", (const char *)NULL);
    // The narrower folder goes first: application data often lies below the home folder, and
    // "$HOME" would then claim the path before "$APPDATA" was tried.
    if (!contract_prefix(text, appdata, "$APPDATA"))
        contract_prefix(text, home_dir(), "$HOME");
    free(appdata);
    // Works on the text contracted above, so "$APPDATA/guides/a.qdx" becomes "$QDXFOLD/a.qdx". The
    // prefix repeats the default of QDXFOLD in key_table, and the two must stay in step.
    if (with_qdxfold)
        contract_prefix(text, "$APPDATA/guides", "$QDXFOLD");
    char *owned = owned_copy(text);
    if (!owned)
        return NULL;
    // The call may exchange the string for another, so the pointer is tested again afterwards.
    path_contract_home(&owned);
    if (owned)
        path_to_slashes(owned);
    return owned;
}

namespace {

// Selects the reader and writer for a row. KEY_CHARSET is an id in memory but a name in the file.
enum KeyKind { KEY_STRING, KEY_INT, KEY_BOOL, KEY_CHARSET };

// Keys whose default or saving follows a rule of its own.
enum KeyRule { RULE_PLAIN, RULE_BINDIR, RULE_REF, RULE_MORVIK_PATHLIST };

// Each row sets either text or number and leaves the other NULL; config_free relies on this to
// find the strings. With marks_changed, a key missing from the file causes a save that adds its
// default.
struct KeyRow {
    const char *section;
    const char *key;
    KeyKind kind;
    char **text;
    int *number;
    const char *text_default;  // NULL: the key has no value until the file gives one
    int number_default;
    bool marks_changed;
    bool translated;
    KeyRule rule;
};

#define STR(section, key, member, value) \
    {section, key, KEY_STRING, &config.member, NULL, value, 0, true, false, RULE_PLAIN}
// For settings that may stay empty: a missing key leaves NULL and is no reason to write the file.
#define STR_NONE(section, key, member) \
    {section, key, KEY_STRING, &config.member, NULL, NULL, 0, false, false, RULE_PLAIN}
// N_ merely marks the default for translation; load_string looks it up when the key is missing.
// Once saved, the translated text is an ordinary value and no longer follows the language.
#define STR_TR(section, key, member, value) \
    {section, key, KEY_STRING, &config.member, NULL, value, 0, true, true, RULE_PLAIN}
#define INT(section, key, member, value) \
    {section, key, KEY_INT, NULL, &config.member, NULL, value, true, false, RULE_PLAIN}
#define BOOL(section, key, member, value) \
    {section, key, KEY_BOOL, NULL, &config.member, NULL, value, true, false, RULE_PLAIN}

// Reading and saving order: a file the programs create lists sections and keys in this order,
// and the Morvik Pathlist default needs the PATH Pathlist read before it.
const KeyRow key_table[] = {
    {"PATH", "BINDIR", KEY_STRING, &config.bindir, NULL, NULL, 0, false, false, RULE_BINDIR},
    STR("PATH", "QDXFOLD", qdxfold, "$APPDATA/guides"),
    STR("PATH", "Pathlist", pathlist, "$QDXFOLD"),
    {"PATH", "REF", KEY_STRING, &config.ref, NULL, "$QDXFOLD/all.ref", 0, true, false, RULE_REF},
    STR("PATH", "ZENDRA", zendra_path, "$BINDIR/zendra"),
    STR("PATH", "VTC", vtc_path, "$BINDIR/vtc"),

    STR("Lumora", "DEFAULT", default_file, "$QDXFOLD/lumora.qdx"),
    STR("Lumora", "CATALOG", catalog, "$QDXFOLD/catalog.qdx"),
    STR("Lumora", "PRINTER", printer, "shell print"),
    STR("Lumora", "EXTVIEW", extview, "shell open"),
    STR_NONE("Lumora", "LASTFILE", lastfile),
    INT("Lumora", "STARTUP", startup, 1),
    INT("Lumora", "WINSIZE.X", winsize_x, 0),
    INT("Lumora", "WINSIZE.Y", winsize_y, 0),
    INT("Lumora", "WINSIZE.W", winsize_w, 0),
    INT("Lumora", "WINSIZE.H", winsize_h, 0),
    STR_NONE("Lumora", "SKIN", skin),
    BOOL("Lumora", "WINADJUST", winadjust, 0),
    INT("Lumora", "TXTXOFFSET", txtxoffset, 8),
    INT("Lumora", "TXTYOFFSET", txtyoffset, 6),
    STR("Lumora", "FONT", font, "Arial,,120"),
    STR("Lumora", "XFONT", xfont, "Courier New,,120"),
    BOOL("Lumora", "USE_XFONT", use_xfont, 0),
    BOOL("Lumora", "TRANSPARENT_PICS", transparent_pics, 1),
    BOOL("Lumora", "SCALE_BITMAPS", scale_bitmaps, 0),
    BOOL("Lumora", "EXPAND_SPACES", expand_spaces, 1),
    INT("Lumora", "BIN_COLUMNS", bin_columns, 76),
    INT("Lumora", "TABSIZE", tabsize, 4),
    INT("Lumora", "ASCII_BREAK", ascii_break, 127),
    INT("Lumora", "VA_START_NEWWIN", va_start_newwin, 0),
    BOOL("Lumora", "ALINK_NEWWIN", alink_newwin, 1),
    BOOL("Lumora", "CHECK_TIME", check_time, 0),
    BOOL("Lumora", "INTELLIGENT_FULLER", intelligent_fuller, 1),
    BOOL("Lumora", "CLIPBRD_NEW_WINDOW", clipbrd_new_window, 0),
    BOOL("Lumora", "AV_WINDOW_CYCLE", av_window_cycle, 0),
    STR("Lumora", "MARKFILE", markfile, "$APPDATA/marks.dat"),
    BOOL("Lumora", "MARKFILE_SAVE_ASK", markfile_save_ask, 1),
    BOOL("Lumora", "REFONLY", refonly, 1),
    BOOL("Lumora", "RIGHTBACK", rightback, 0),
    BOOL("Lumora", "BACKWIND", backwind, 0),
    BOOL("Lumora", "ARROWPATCH", arrowpatch, 0),
    BOOL("Lumora", "NOREFBOX", norefbox, 0),
    BOOL("Lumora", "DETAIL_INFO", detail_info, 0),
    BOOL("Lumora", "find_casesensitive", find_casesensitive, 0),
    BOOL("Lumora", "find_word", find_word, 0),

    STR("Colors", "background", color_background, "#ffffff"),
    STR("Colors", "text", color_text, "#000000"),
    STR("Colors", "link", color_link, "#0000ff"),
    INT("Colors", "link_effect", link_effect, 9),
    STR("Colors", "popup", color_popup, "#00ff00"),
    STR("Colors", "xref", color_xref, "#ff0000"),
    STR("Colors", "system", color_system, "#ff00ff"),
    STR("Colors", "rx", color_rx, "#ff00ff"),
    STR("Colors", "rxs", color_rxs, "#ff00ff"),
    STR("Colors", "quit", color_quit, "#ff0000"),
    STR("Colors", "close", color_close, "#ff0000"),
    STR("Colors", "ghosted", color_ghosted, "#cccccc"),

    STR_NONE("Output", "OUTPUT_DIR", output_dir),
    {"Output", "OUTPUT_CHARSET", KEY_CHARSET, NULL, &config.output_charset, NULL, 0, false, false,
     RULE_PLAIN},
    BOOL("Output", "bracket_links", bracket_links, 0),
    BOOL("Output", "all_links", all_links, 0),
    BOOL("Output", "output_index", output_index, 0),

    STR("Vimbrel", "VIMBREL", vimbrel_path, "*:/vimbrel/vimbrel"),
    BOOL("Vimbrel", "RunOnStartup", vimbrel_run_on_startup, 0),

    STR("VTC", "Options", vtc_options, ""),

    STR("Branlo", "Options", branlo_options, ""),
    INT("Branlo", "WINSIZE.X", branlo_winsize_x, 40),
    INT("Branlo", "WINSIZE.Y", branlo_winsize_y, 40),
    INT("Branlo", "WINSIZE.W", branlo_winsize_w, 100),
    INT("Branlo", "WINSIZE.H", branlo_winsize_h, 200),
    BOOL("Branlo", "OPENALL", branlo_openall, 1),
    BOOL("Branlo", "MACLIKE", branlo_maclike, 0),
    STR("Branlo", "CALLBVD", branlo_callbvd, "-s1 %p %s"),
    STR("Branlo", "STOPBVD", branlo_stopbvd, "-s0"),
    BOOL("Branlo", "UseQuotes", branlo_use_quotes, 1),
    INT("Branlo", "Debug", branlo_debug, 0),

    BOOL("Pindor", "ShortFilenames", pindor_short_filenames, 1),
    BOOL("Pindor", "LowercaseFilenames", pindor_lowercase_filenames, 1),

    STR("Morvik", "Options", morvik_options, "-a -d -s"),
    {"Morvik", "Pathlist", KEY_STRING, &config.morvik_pathlist, NULL, NULL, 0, true, false,
     RULE_MORVIK_PATHLIST},

    STR_TR("Zendra", "Database", zendra_database, N_("Zendra Hit List")),
    STR_TR("Zendra", "Subject", zendra_subject, N_("Personal")),
    STR_TR("Zendra", "Title", zendra_title, N_("Hit List: ")),
    STR("Zendra", "Wordchars", zendra_wordchars,
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_"),

    STR("TOOLS", "DOVREL", dovrel_path, "$BINDIR/dovrel"),
};

#undef STR
#undef STR_NONE
#undef STR_TR
#undef INT
#undef BOOL

// An environment REF is for this run only. What a save writes is the configured value, unless
// the run itself has changed the value since.
char *ref_from_environment;
// Set together with ref_from_environment: the value from the file, or the default if it had none,
// while config.ref holds the one from the environment.
char *ref_configured;

// Stores a string the settings own, whether it came from the profile or from a default. The old
// pointer is overwritten, not freed, so config_free has to run before a second load.
void load_string(const KeyRow &row)
{
    char *value = NULL;
    int found = profile_get_string(config_profile, row.section, row.key, &value);
    if (row.rule == RULE_REF) {
        const char *environment = getenv("REF");
        if (environment) {
            ref_configured = found ? value : strdup(row.text_default);
            // A second copy, apart from config.ref, lets save_row see later whether the run has
            // changed the setting. Returning here also means that a missing REF key does not ask
            // for a save.
            ref_from_environment = strdup(environment);
            *row.text = strdup(environment);
            return;
        }
    }
    // An empty Morvik Pathlist counts as missing, so it takes over the general Pathlist below and
    // marks the settings as changed.
    if (row.rule == RULE_MORVIK_PATHLIST && found && value && !*value) {
        free(value);
        value = NULL;
        found = 0;
    }
    // A row with neither a rule nor a default keeps NULL.
    if (!found) {
        if (row.rule == RULE_BINDIR)
            value = exe_dir();
        else if (row.rule == RULE_MORVIK_PATHLIST)
            value = config.pathlist ? strdup(config.pathlist) : NULL;
        else if (row.text_default)
            value = strdup(row.translated ? msg_translate("lumora", row.text_default)
                                          : row.text_default);
        if (row.marks_changed)
            config_changed = 1;
    }
    *row.text = value;
}

void load_row(const KeyRow &row)
{
    int found = 0;
    switch (row.kind) {
    case KEY_STRING:
        load_string(row);
        return;
    case KEY_INT:
        found = profile_get_int(config_profile, row.section, row.key, row.number);
        break;
    case KEY_BOOL:
        found = profile_get_bool(config_profile, row.section, row.key, row.number);
        break;
    // Number 0 stands for "system"; a missing key and an unrecognised name end there too. This
    // kind returns early and so never marks the settings as changed.
    case KEY_CHARSET: {
        char *name = NULL;
        *row.number = 0;
        if (profile_get_string(config_profile, row.section, row.key, &name) && name)
            *row.number = strcmp(name, "system") == 0 ? 0 : charset_from_name(name);
        free(name);
        return;
    }
    }
    // Shared by the integer and boolean kinds, whose readers report whether the key was there.
    if (!found) {
        *row.number = row.number_default;
        if (row.marks_changed)
            config_changed = 1;
    }
}

void save_row(const KeyRow &row)
{
    switch (row.kind) {
    case KEY_STRING: {
        // BINDIR is read if the file has it but is never written, so a folder found through
        // exe_dir does not get fixed in the file.
        if (row.rule == RULE_BINDIR)
            return;
        const char *value = *row.text;
        // With REF=/tmp/a.ref in the environment and config.ref still equal to it, the configured
        // value is written. If the run has set another path, the texts differ and the new path is
        // saved.
        if (row.rule == RULE_REF && ref_from_environment && value &&
            strcmp(value, ref_from_environment) == 0)
            value = ref_configured;
        profile_put_string(config_profile, row.section, row.key, value);
        return;
    }
    case KEY_INT:
        profile_put_int(config_profile, row.section, row.key, *row.number);
        return;
    case KEY_BOOL:
        profile_put_bool(config_profile, row.section, row.key, *row.number);
        return;
    // Zero needs its own word because charset_name would give a translated "Unknown". For a named
    // set the first table name reads back to the same id: 3 is written as "850", which
    // charset_from_name turns into 3.
    case KEY_CHARSET:
        profile_put_string(config_profile, row.section, row.key,
                           *row.number == 0 ? "system" : charset_name(*row.number));
        return;
    }
}

// Like mkdir -p: every missing folder on the way is made. 0 with errno set on failure.
int make_folders(const char *folder)
{
    std::string path = folder;
    int failure = 0;
    // Starts at 1 so that a leading '/' does not produce an empty prefix, and runs up to the full
    // size to include the last folder: "/a/b" makes "/a", then "/a/b".
    for (size_t i = 1; i <= path.size(); i++) {
        if (i < path.size() && path[i] != '/')
            continue;
        std::string prefix = path.substr(0, i);
        // Keep the first failure of a run: the folders after it fail only because of it.
        if (fs_mkdir(prefix.c_str(), 0777) == 0 || errno == EEXIST)
            failure = 0;
        else if (!failure)
            failure = errno;
    }
    // The last word belongs to this check, not to the errors on the way. EEXIST may also mean a
    // plain file of that name, and then errno becomes ENOTDIR.
    struct stat status;
    if (fs_stat(folder, &status) == 0 && S_ISDIR(status.st_mode))
        return 1;
    errno = failure ? failure : ENOTDIR;
    return 0;
}

}  // namespace

// Can be called again to reload; the previous strings and profile are freed first.
void config_load(int save_if_changed)
{
    if (config_profile)
        config_free();
    config_changed = 0;
    const char *appdata = appdata_dir();
    char *path = appdata ? path_join(appdata, "Lumora", "lumora.ini", (const char *)NULL) : NULL;
    // Without a folder for application data the profile has no file behind it: defaults still
    // load, but config_save then has no path to write to.
    config_profile = path ? profile_open(path, "Lumora") : profile_new(NULL);
    free(path);
    // Goes through the rows in table order, which the Morvik Pathlist default depends on.
    for (const KeyRow &row : key_table)
        load_row(row);
    // Limits the value to 0 to 511, so 600 becomes 511. The correction alone does not mark the
    // settings as changed.
    if (config.ascii_break < 0)
        config.ascii_break = 0;
    else if (config.ascii_break > 511)
        config.ascii_break = 511;
    if (save_if_changed && config_changed)
        config_save(0);
}

// Returns 1 when the file was written or nothing needed saving, 0 when it could not be written.
// The verbose flag affects just the message about a folder that can't be made.
int config_save(int verbose)
{
    if (!config_profile || !config_changed)
        return 1;
    // A file that exists but could not be read is the user's: defaults never replace it.
    if (profile_load_failed(config_profile) || !profile_get_path(config_profile))
        return 0;
    // A profile that is new may lack its folder as well, so that is made before writing.
    if (profile_is_new(config_profile)) {
        char *folder = path_join(appdata_dir(), "Lumora", (const char *)NULL);
        if (!folder)
            return 0;
        if (!make_folders(folder)) {
            if (verbose) {
                // errno still holds the reason left by make_folders, so nothing that could change
                // it may come in between.
                char *reason = errno_text(errno);
                message_printf(stderr, MESSAGE_RAW,
                               msg_translate("lumora", "%s: could not create directory %s: %s\n"),
                               program_name, folder, reason ? reason : "");
                free(reason);
            }
            free(folder);
            return 0;
        }
        free(folder);
    }
    // All rows are written, not just the altered ones, so a new file receives the full list of
    // keys.
    for (const KeyRow &row : key_table)
        save_row(row);
    return profile_write(config_profile);
}

void config_free(void)
{
    // The strings must go before config is reset, as the reset would lose the pointers.
    for (const KeyRow &row : key_table)
        if (row.text)
            free_and_null(row.text);
    config = ConfigValues{};
    // A leftover copy would make a later save treat REF as coming from the environment even if the
    // next load found none there.
    free_and_null(&ref_from_environment);
    free_and_null(&ref_configured);
    profile_free(config_profile);
    // Clearing the pointer marks the settings as not loaded, so config_save and
    // config_mark_changed do nothing until the next config_load.
    config_profile = NULL;
    config_changed = 0;
}

// To be called after altering a member of config, since config_save skips its work otherwise.
// Before loading there is nothing to save, so the call has no effect.
void config_mark_changed(void)
{
    if (config_profile)
        config_changed = 1;
}
