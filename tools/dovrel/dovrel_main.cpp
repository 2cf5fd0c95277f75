/*
 * Takes the program from its command line to a compiled catalog. dovrel_main loads the settings
 * and calls run, which reads the options, derives the file names from the output path, gathers the
 * records, builds and numbers the tree, writes the source and starts the compiler. The order
 * matters: the command line's switches must be set before the config file is read, so that they
 * win, and the compiled files must be collected before the text inputs, which add to their
 * records. An input file that is not found only causes a message; a failed write or compile makes
 * the result 1.
 */
#include "tools/dovrel/dovrel_main.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "foundation/catalog.h"
#include "foundation/charset.h"
#include "foundation/config.h"
#include "foundation/console.h"
#include "foundation/errors.h"
#include "foundation/files.h"
#include "foundation/getopt.h"
#include "foundation/messages.h"
#include "foundation/out_of_memory.h"
#include "foundation/owned.h"
#include "foundation/paths.h"
#include "foundation/safe_write.h"
#include "foundation/startup.h"
#include "foundation/userdirs.h"
#include "platform/process.h"
#include "tools/dovrel/catalog_node.h"
#include "tools/dovrel/catalog_source.h"
#include "tools/dovrel/inputs.h"
#include "tools/dovrel/subject_tree.h"

namespace {

// N_ only marks the strings for translation; dovrel_usage translates each one when it prints it.
const char *const USAGE_LINES[] = {
    N_("options:\n"),
    N_("  +-s, --[no-]shrink            remove empty pages\n"),
    N_("  +-p, --[no-]pullup            move pages with one entry only up\n"),
    N_("  +-C, --[no-]create            create missing subjects\n"),
    N_("  +-i, --[no-]index             create index page only\n"),
    N_("  +-e, --[no-]exonly            include existing files only\n"),
    N_("  +-c, --[no-]compile           call hypertext compiler\n"),
    N_("  +-r, --[no-]updateref         update global references file\n"),
    N_("  -h, --help                    print help and exit\n"),
    N_("  -V, --version                 print version and exit\n"),
};

// The negated long forms return their letter with this bit.
constexpr int NEGATED = 0x100;

// NEGATED lies above every one-byte letter, so the two forms cannot be confused: 's' is 0x73 and
// its negated form 0x173. The row of nulls ends the table.
const LongOption LONG_OPTIONS[] = {
    {"shrink", GETOPT_NO_ARGUMENT, nullptr, 's'},
    {"no-shrink", GETOPT_NO_ARGUMENT, nullptr, NEGATED | 's'},
    {"pullup", GETOPT_NO_ARGUMENT, nullptr, 'p'},
    {"no-pullup", GETOPT_NO_ARGUMENT, nullptr, NEGATED | 'p'},
    {"create", GETOPT_NO_ARGUMENT, nullptr, 'C'},
    {"no-create", GETOPT_NO_ARGUMENT, nullptr, NEGATED | 'C'},
    {"index", GETOPT_NO_ARGUMENT, nullptr, 'i'},
    {"no-index", GETOPT_NO_ARGUMENT, nullptr, NEGATED | 'i'},
    {"compile", GETOPT_NO_ARGUMENT, nullptr, 'c'},
    {"no-compile", GETOPT_NO_ARGUMENT, nullptr, NEGATED | 'c'},
    {"exonly", GETOPT_NO_ARGUMENT, nullptr, 'e'},
    {"no-exonly", GETOPT_NO_ARGUMENT, nullptr, NEGATED | 'e'},
    {"updateref", GETOPT_NO_ARGUMENT, nullptr, 'r'},
    {"no-updateref", GETOPT_NO_ARGUMENT, nullptr, NEGATED | 'r'},
    {"help", GETOPT_NO_ARGUMENT, nullptr, 'h'},
    {"version", GETOPT_NO_ARGUMENT, nullptr, 'V'},
    {nullptr, 0, nullptr, 0},
};

// Ties an option letter to its index in Catalog::switches.
struct SwitchLetter {
    int letter;
    int which;
};

// A switch letter accepted by the scanner but absent here would count as a bad option, so a new
// switch needs a row in this table as well as in the option lists.
const SwitchLetter SWITCH_LETTERS[] = {
    {'s', SWITCH_SHRINK}, {'p', SWITCH_PULLUP},  {'C', SWITCH_CREATE},    {'i', SWITCH_INDEX},
    {'c', SWITCH_COMPILE}, {'e', SWITCH_EXONLY}, {'r', SWITCH_UPDATEREF},
};

// The flags pile up over the whole command line and are judged afterwards by run: bad comes before
// help, and help before version.
struct CommandLine {
    bool help = false;
    bool version = false;
    bool bad = false;
};

// "+x" and "--name" switch on, "-x" and "-name" off, "--no-name" (with either introducer) off.
void scan_options(CommandLine *line, Catalog *catalog, int argc, char **argv)
{
    GetoptState *state = nullptr;
    getopt_state_new(DOVREL_NAME, &state);
    for (;;) {
        int option = getopt_long_only_r(argc, argv, "psCcerihV?", LONG_OPTIONS, nullptr, state);
        if (option == -1)
            break;
        // '?' is also the scanner's error result: it is the -? option only when no error
        // has replaced the optopt that a fresh state starts with.
        if (option == '?' && getopt_state_optopt(state) != '?')
            option = 0;
        // An error has become 0 by now, which matches no row of the table below and so ends up as
        // bad; only a real -? still arrives as '?'.
        if (option == 'h' || option == '?') {
            line->help = true;
            continue;
        }
        if (option == 'V') {
            line->version = true;
            continue;
        }
        bool known = false;
        // The options are applied in the order given, so the last one for a switch wins: "+s -s"
        // leaves 0. Switches that are not named keep the value they had, which is how the config
        // file can still set them.
        for (const SwitchLetter &row : SWITCH_LETTERS) {
            if (option == row.letter) {
                catalog->switches[row.which] = getopt_state_introducer(state) == '+' ? 1 : 0;
                known = true;
            } else if (option == (NEGATED | row.letter)) {
                catalog->switches[row.which] = 0;
                known = true;
            }
        }
        if (!known)
            line->bad = true;
    }
    getopt_state_free(&state);
}

// The format must hold exactly one %s, in the translation too, since one string argument is
// passed. The same goes for complain.
void say(const char *format, const std::string &argument)
{
    host_fprintf(stdout, msg_translate("lumora", format), argument.c_str());
}

void complain(const char *format, const std::string &argument)
{
    message_printf(stderr, MESSAGE_CONSOLE, msg_translate("lumora", format), argument.c_str());
}

// A null or empty path gives an empty string, so callers can pass unset settings directly. The C
// string is copied into the result before OwnedString releases it.
std::string expanded(const char *path)
{
    if (!path || !*path)
        return "";
    OwnedString text(path_expand_vars(path));
    if (!text)
        out_of_memory();
    return text.get();
}

std::string with_extension(const std::string &path, const char *extension)
{
    OwnedString replaced(path_replace_ext(path.c_str(), nullptr, extension));
    if (!replaced)
        out_of_memory();
    return replaced.get();
}

// name in the folder of path, its separator kept (a path without one: the working folder).
std::string beside(const std::string &path, const char *name)
{
    // The offset of the base name is the length of the folder part: for "out/top.qdx" it is 4, so
    // "catalog.txt" becomes "out/catalog.txt". Without a folder it is 0 and the name stands alone.
    const size_t folder = static_cast<size_t>(path_basename(path.c_str()) - path.c_str());
    return path.substr(0, folder) + name;
}

std::string environment_or(const char *name, const std::string &otherwise)
{
    // A variable that is set but empty counts as not set.
    const char *value = getenv(name);
    return value && *value ? std::string(value) : otherwise;
}

// The first of the candidates that opens for reading; *path becomes its name. NULL when none.
FILE *open_first(const std::vector<std::string> &candidates, std::string *path)
{
    // *path changes only on success, and the stream is then the caller's to close. Empty
    // candidates are passed over, such as one whose expansion gave nothing.
    for (const std::string &candidate : candidates) {
        if (candidate.empty())
            continue;
        if (FILE *in = file_fopen(candidate.c_str(), "rb")) {
            *path = candidate;
            return in;
        }
    }
    return nullptr;
}

// Where an input is looked for: first, then its name in the settings folder, in the program
// folder and in the working folder.
std::vector<std::string> beside_settings(const std::string &first, const std::string &name)
{
    // The order is the order of preference, as open_first takes the first that opens.
    return {first, expanded(("$APPDATA/" + name).c_str()), expanded(("$BINDIR/" + name).c_str()), name};
}

void read_inputs(Catalog *catalog, const std::string &output_path)
{
    std::string path;
    // The catalog text is read before the config file because the config's renames and file
    // assignments work on the records present at that time, including those the catalog text adds.
    const std::string catalog_text = beside(output_path, "catalog.txt");
    if (FILE *in = open_first(beside_settings(catalog_text, "catalog.txt"), &path)) {
        say("reading catalog file '%s'\n", path);
        read_catalog_text(catalog, in);
        file_fclose(in);
    } else {
        complain("catalog file %s not found\n", catalog_text);
    }

    const std::string config_path = with_extension(output_path, ".cfg");
    // A copy of the switches as the command line left them. The config reader tests this copy and
    // not the live values, so a later config line can still override an earlier one: "+SHRINK"
    // followed by "-SHRINK" ends at 0 unless the command line set the switch.
    int before[SWITCH_COUNT];
    memcpy(before, catalog->switches, sizeof before);
    if (FILE *in = open_first(beside_settings(config_path, path_basename(config_path.c_str())), &path)) {
        say("reading config file '%s'\n", path);
        read_catalog_config(catalog, in, before);
        file_fclose(in);
    } else {
        complain("config file %s not found\n", config_path);
    }
}

// The source in the output character set, into a new file that takes the old one's place only
// when it was written whole. Standard output takes it when the file cannot be made; *on_console
// then tells so. false after a failed write (the old file, if any, stays as it was).
bool write_failed(void)
{
    // Returns false so that callers can report and fail in one statement.
    message_printf(stderr, MESSAGE_CONSOLE, msg_translate("lumora", "%s: write error\n"), DOVREL_NAME);
    return false;
}

bool write_source(const std::string &source_path, const std::string &utf8, bool *on_console)
{
    int lossy = 0;
    OwnedString text(utf8_to_charset(host_charset(), utf8.c_str(), static_cast<ptrdiff_t>(utf8.size()), &lossy));
    if (!text)
        out_of_memory();
    // Measured after the conversion, as the same text may take a different number of bytes in the
    // host character set.
    const size_t length = strlen(text.get());
    SafeWrite *file = safe_write_begin(source_path.c_str());
    *on_console = file == nullptr;
    if (!file) {
        message_printf(stderr, MESSAGE_CONSOLE, msg_translate("lumora", "%s: cannot open '%s', using console instead\n"),
                       DOVREL_NAME, source_path.c_str());
        // Puts the message out before the source text starts on the other stream.
        fflush(stderr);
        const bool whole = fwrite(text.get(), 1, length, stdout) == length;
        // Buffered output may fail only when it is flushed, so a full count from fwrite is not
        // enough to call the write whole.
        if (fflush(stdout) != 0 || !whole || ferror(stdout))
            return write_failed();
        return true;
    }
    say("writing output file '%s'\n", source_path);
    FILE *out = safe_write_stream(file);
    const bool whole = fwrite(text.get(), 1, length, out) == length && !ferror(out);
    if (!whole) {
        // Drops the new file instead of committing it, which keeps an incomplete source from
        // replacing the old one.
        safe_write_abort(file);
        return write_failed();
    }
    // The commit can fail too, and is reported like any other write error.
    return safe_write_commit(file) ? true : write_failed();
}

// The compiler, waited for; the source is removed only after it succeeded, so that a failed
// compile leaves both the source and the catalog it would have replaced.
bool compile_catalog(const std::string &source_path)
{
    const std::string vtc = expanded(config.vtc_path);
    const std::string compiled = with_extension(source_path, ".qdx");
    // The array holds pointers into vtc, compiled and source_path, so these strings must stay
    // alive and unchanged until the program has been started.
    const std::vector<const char *> args = {vtc.c_str(), "-o", compiled.c_str(), source_path.c_str()};
    std::string echo = ">";
    for (const char *word : args)
        echo += std::string(" ") + word;
    host_fprintf(stdout, "%s\n", echo.c_str());
    // Both streams are emptied before the compiler runs; otherwise its output could appear ahead
    // of the command line echoed above.
    fflush(stdout);
    fflush(stderr);
    // With no compiler configured nothing is started. The -1 together with ENOENT sends that case
    // through the same message as a program that could not be found.
    const int code = vtc.empty() ? -1 : spawn_program(SPAWN_WAIT, static_cast<int>(args.size()), args.data());
    if (vtc.empty())
        errno = ENOENT;
    if (code < 0) {
        char *text = errno_text(errno);
        message_printf(stderr, MESSAGE_CONSOLE, msg_translate("lumora", "can't find %s: %s\n"),
                       vtc.empty() ? "(nil)" : vtc.c_str(), text ? text : "");
        free(text);
        return false;
    }
    // The compiler ran but reported failure: the return comes before the unlink, so the source
    // stays for inspection.
    if (code != 0) {
        message_printf(stderr, MESSAGE_CONSOLE, msg_translate("lumora", "vtc exit code was %d\n"), code);
        return false;
    }
    file_unlink(source_path.c_str());
    return true;
}

int run(int argc, char **argv)
{
    Catalog catalog;
    CommandLine line;
    scan_options(&line, &catalog, argc, argv);
    // Options are judged before any path is worked out, so help and version also work when no
    // catalog is configured.
    if (line.bad)
        return 1;
    if (line.help) {
        dovrel_usage(stdout);
        return 0;
    }
    if (line.version) {
        dovrel_version(stdout);
        return 0;
    }

    // Without a catalog to make there is no source path of its own: the inputs' paths are
    // never taken for it.
    const std::string output_path = expanded(environment_or("QDXTOP", config.catalog ? config.catalog : "").c_str());
    // The source path, the config file's name and the first place to look for catalog.txt all
    // derive from this path, so nothing can go on without it. A non-empty QDXTOP takes precedence
    // over the configured catalog.
    if (output_path.empty()) {
        message_printf(stderr, MESSAGE_CONSOLE,
                       msg_translate("lumora", "%s: no catalog hypertext configured (QDXTOP or CATALOG)\n"),
                       DOVREL_NAME);
        return 1;
    }
    const std::string source_path = with_extension(output_path, ".bvd");
    const std::string pathlist = environment_or("PATHS", config.pathlist ? config.pathlist : "");

    // The catalog being made is on the skip list, both under its given name and under the name the
    // compiler will write, so an earlier result does not list itself. Finding nothing is no error,
    // as the catalog text can still add records.
    if (collect_compiled_files(&catalog, pathlist.c_str(), {output_path, with_extension(source_path, ".qdx")},
                               stdout) == 0)
        message_printf(stderr, MESSAGE_CONSOLE, msg_translate("lumora", "%s: no hypertext files found\n"),
                       DOVREL_NAME);
    read_inputs(&catalog, output_path);
    // Has to follow read_inputs: the config reader regards a switch as free only while it is
    // SWITCH_UNSET.
    catalog_apply_defaults(&catalog);
    if (catalog_switch_on(&catalog, SWITCH_EXONLY))
        drop_missing_files(&catalog);

    CatalogNode *root = build_subject_tree(&catalog, stdout);
    if (!root)
        return 1;
    // Starts at 0, so the root gets 1. The numbers must be in place before catalog_source_text
    // makes its links.
    long counter = 0;
    number_tree(root, &counter);
    bool on_console = false;
    if (!write_source(source_path, catalog_source_text(&catalog, root, source_path), &on_console))
        return 1;
    // What went to the console is no file the compiler could read.
    if (on_console)
        return catalog_switch_on(&catalog, SWITCH_COMPILE) ? 1 : 0;
    // A failed compile makes the whole run fail even though the source was written.
    if (catalog_switch_on(&catalog, SWITCH_COMPILE) && !compile_catalog(source_path))
        return 1;
    return 0;
}

}  // namespace

void dovrel_version(FILE *stream)
{
    host_fprintf(stream, "%s %s\n", DOVREL_NAME, LUMORA_VERSION);
    host_fprintf(stream, "%s", msg_translate("lumora", "Made by the Lumora project, https://lumora.example.org/\n"));
    host_fprintf(stream, "%s", msg_translate("lumora", "Free to use, copy and pass on; it comes without any warranty.\n"));
}

void dovrel_usage(FILE *stream)
{
    // Help starts with the version text, so -h shows everything that -V does.
    dovrel_version(stream);
    host_fprintf(stream, msg_translate("lumora", "usage: %s [+-options]\n"), DOVREL_NAME);
    for (const char *text : USAGE_LINES)
        host_fprintf(stream, "%s", msg_translate("lumora", text));
}

int dovrel_main(int argc, char **argv)
{
    // Must come before run, which reads the catalog, folder list and compiler path from config.
    // The matching config_free comes after run, when none of these is needed any more.
    config_load(1);
    int result = 1;
    // Running out of memory in any of the C++ containers ends in the same handler that the helpers
    // call for a failed C allocation.
    try {
        result = run(argc, argv);
    } catch (const std::bad_alloc &) {
        out_of_memory();
    }
    fflush(stdout);
    config_free();
    userdirs_free();
    return result;
}
