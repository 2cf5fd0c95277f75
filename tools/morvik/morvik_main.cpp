// The main program of morvik: keeping the global reference index in step with the hypertexts.
#include "tools/morvik/morvik_main.h"

#include <cerrno>
#include <cstring>
#include <string>

#include "document/ref_lock.h"
#include "document/ref_modules.h"
#include "foundation/catalog.h"
#include "foundation/config.h"
#include "foundation/console.h"
#include "foundation/messages.h"
#include "foundation/owned.h"
#include "foundation/paths.h"
#include "foundation/startup.h"
#include "foundation/userdirs.h"
#include "tools/morvik/check.h"
#include "tools/morvik/options.h"
#include "tools/morvik/rebuild.h"

namespace {

// Turns a command line into one action on reference indexes and an exit code. morvik_main loads
// the settings around run, which parses the switches into a CheckOptions, falls back on the
// configured options and then on a silent add and delete, and hands the remaining words to one
// action function. That function settles which index is meant, then passes the work to the ref_
// functions or, for the folder-wide action, loads, walks, compares and rebuilds under a lock.
// Inside, 1 means success and 0 failure; run turns this round for the exit code.
const char PROGRAM_WORD[] = "Morvik";

// N_ marks a text for translation and leaves it as it is; morvik_print_usage looks the translation
// up when it prints. The bare newlines stay unmarked.
const char *const USAGE_LINES[] = {
    N_("options:\n"),
    N_("  -a, --add [file]                    add newer modules to file\n"),
    N_("  -m, --move [file]                   move newer modules to file\n"),
    N_("  -d, --delete [file]                 delete non-existing modules from file\n"),
    "\n",
    N_("  -A, --add-single [file] <module>    add module to file\n"),
    N_("  -M, --move-single [file] <module>   move module to file\n"),
    N_("  -D, --delete-single [file] <module> delete modules from file\n"),
    "\n",
    N_("  -e, --extract [file] <module> ...   extract modules\n"),
    N_("  -F, --files [file] [file...]        list modules in file\n"),
    N_("  -l, --list [file] [file...]         list contents\n"),
    "\n",
    N_("  -r FILE, --reflib=FILE              specify library file\n"),
    N_("  -c, --catalog                       recreate catalog if [file] changed\n"),
    N_("  -f, --force                         recreate catalog always\n"),
    N_("  -s, --silent                        suppress most messages\n"),
    N_("  -i, --interactive                   query for add/delete/move\n"),
    N_("  -g, --global                        process all found files\n"),
    "\n",
    N_("  -h, --help                          print help and exit\n"),
    N_("  -V, --version                       print version and exit\n"),
};

// The text goes through "%s", so a percent sign in a translation is printed and not read as a
// format.
void say(const CheckOptions *opts, const char *text)
{
    if (!opts->silent)
        message_printf(opts->output, MESSAGE_RAW, "%s", text);
}

// The configured global index (REF, its variables expanded); empty when none is configured.
std::string configured_index()
{
    if (!config.ref || !*config.ref)
        return "";
    // The expanded text is freed when this function returns; the returned string is a copy made
    // before that.
    OwnedString expanded(path_expand_vars(config.ref));
    if (!expanded)
        out_of_memory();
    return expanded.get();
}

// The -r path, else the configured index; empty after the report when there is neither.
std::string chosen_index(const CheckOptions *opts)
{
    // An empty -r path counts as none given, so --reflib= also falls back on the configured index.
    std::string index = opts->ref_path.empty() ? configured_index() : opts->ref_path;
    if (index.empty())
        print_errno_text("REF", ENOENT);
    return index;
}

// Named files are listed in place of the chosen index, so -r has no effect beside them. A file
// that fails does not stop the ones after it, but makes the whole result 0.
int list_action(const CheckOptions *opts, int count, char **args, int show_entries)
{
    if (count == 0) {
        std::string index = chosen_index(opts);
        return !index.empty() && ref_list_contents(index.c_str(), opts->output, show_entries, opts->verbosity);
    }
    int ok = 1;
    for (int i = 0; i < count; ++i)
        if (!ref_list_contents(args[i], opts->output, show_entries, opts->verbosity))
            ok = 0;
    return ok;
}

// Extract and delete-single: a first argument that is a reference index names the index, unless
// -r did; the rest are module names.
int named_modules_action(const CheckOptions *opts, int count, char **args, bool extract)
{
    std::string index;
    // With "-e a.ref foo" the index is a.ref and one name, foo, is left. With "-r b.ref -e a.ref
    // foo" the index is b.ref, and a.ref and foo are both taken as module names.
    if (count > 0 && opts->ref_path.empty() && file_kind_from_ext(args[0]) == FILEKIND_REF) {
        index = args[0];
        ++args;
        --count;
    } else {
        index = chosen_index(opts);
        if (index.empty())
            return 0;
    }
    if (extract)
        return ref_extract_modules(index.c_str(), count, args, opts->output, opts->verbosity);
    // Deleting needs at least one name; extracting has already passed its count on above, even a
    // count of 0.
    if (count == 0) {
        check_error(msg_translate("lumora", "no files to delete"));
        return 0;
    }
    return ref_delete_modules(index.c_str(), count, args, opts->output, opts->verbosity);
}

// Takes "module" or "index module". The module is the last word in both forms, hence args[count -
// 1]; with -r the index is settled and a second word is refused.
int add_single_action(const CheckOptions *opts, int count, char **args, bool move)
{
    say(opts, msg_translate("lumora", "Adding/replacing files\n"));
    if (count == 0) {
        check_error(msg_translate("lumora", "no files to add"));
        return 0;
    }
    if (count > 2 || (count == 2 && !opts->ref_path.empty())) {
        check_error(msg_translate("lumora", "too many arguments"));
        return 0;
    }
    std::string target = count == 2 ? std::string(args[0]) : chosen_index(opts);
    if (target.empty())
        return 0;
    return ref_add_modules(target.c_str(), args[count - 1], move, opts->output, opts->verbosity);
}

// Accepts at most one word, which must have the extension of a reference index and excludes -r:
// "-a x.ref" works on x.ref, while "-r y.ref -a x.ref" is refused.
int multi_action(CheckOptions *opts, int count, char **args)
{
    std::string index;
    if (count > 1 || (count == 1 && (!opts->ref_path.empty() || file_kind_from_ext(args[0]) != FILEKIND_REF))) {
        check_error(msg_translate("lumora", "too many arguments"));
        return 0;
    }
    index = count == 1 ? std::string(args[0]) : chosen_index(opts);
    if (index.empty())
        return 0;
    // From reading the old index to putting the new one in place nobody else may change it:
    // a merge in between would be lost with the old index.
    Owned<RefLock, ref_lock_release> lock(ref_lock_acquire(index.c_str()));
    if (!lock)
        return 0;
    CheckRun run;
    // A failure in either step returns before anything is written. The rebuild writes out just
    // what these two steps collected, so going on with an index that was not read would lose its
    // modules.
    if (!check_load_global(&run, index, opts) || !check_walk(&run, config.morvik_pathlist, opts))
        return 0;
    check_compare(&run, opts);
    if (!opts->add && !opts->move && !opts->del)
        return 1;
    int ok = rebuild_global(&run, opts);
    // The folders that could not be read were reported: the run did not see everything.
    return ok && run.walk_complete;
}

int run(int argc, char **argv)
{
    CheckOptions opts;
    check_options_init(&opts);
    if (!check_parse_options(&opts, argc, argv, CHECK_FROM_COMMAND_LINE))
        return 1;
    // The configured options count when the command line names no action. They are added to the
    // same opts, so a switch such as -s from the command line stays in force.
    if (!check_has_action(&opts) && config.morvik_options && *config.morvik_options &&
        !check_parse_option_text(&opts, config.morvik_options))
        return 1;
    if (opts.version) {
        morvik_print_version(opts.output);
        return 0;
    }
    if (opts.help) {
        morvik_print_usage(opts.output);
        return 0;
    }
    // Still no action after both sources: the plain call adds and deletes quietly.
    if (!check_has_action(&opts)) {
        opts.add = 1;
        opts.del = 1;
        opts.silent = 1;
    }
    // Moving is adding, then removing what was added from beside its hypertext.
    if (opts.move)
        opts.add = 1;
    // -a, -m and -d together are one action, but "-a -l" is two: that gives CHECK_NONE, which
    // falls to the default below, leaves ok at 0 and ends in exit code 1.
    int action = check_chosen_action(&opts);
    int count = argc - opts.first_argument;
    char **args = argv + opts.first_argument;
    int ok = 0;
    switch (action) {
    case CHECK_FILES:
        ok = list_action(&opts, count, args, 0);
        break;
    case CHECK_LIST:
        ok = list_action(&opts, count, args, 1);
        break;
    case CHECK_EXTRACT:
        ok = named_modules_action(&opts, count, args, true);
        break;
    case CHECK_DELETE_SINGLE:
        ok = named_modules_action(&opts, count, args, false);
        break;
    case CHECK_ADD_SINGLE:
    case CHECK_MOVE_SINGLE:
        ok = add_single_action(&opts, count, args, action == CHECK_MOVE_SINGLE);
        break;
    case CHECK_MULTI:
        ok = multi_action(&opts, count, args);
        break;
    default:
        break;
    }
    fflush(opts.output);
    return ok ? 0 : 1;
}

}  // namespace

void morvik_print_usage(FILE *stream)
{
    // The translated text is itself the format here, so a translation has to keep its single %s.
    host_fprintf(stream, msg_translate("lumora", "usage: %s -amdeflhV file...\n"), PROGRAM_WORD);
    for (const char *line : USAGE_LINES)
        host_fprintf(stream, "%s", strcmp(line, "\n") == 0 ? line : msg_translate("lumora", line));
}

void morvik_print_version(FILE *stream)
{
    host_fprintf(stream, "%s %s\n", PROGRAM_WORD, LUMORA_VERSION);
    host_fprintf(stream, "%s", msg_translate("lumora", "Made by the Lumora project, https://lumora.example.org/\n"));
    host_fprintf(stream, "%s", msg_translate("lumora", "Free to use, copy and pass on; it comes without any warranty.\n"));
}

int morvik_main(int argc, char **argv)
{
    // The settings must be loaded before run, which reads the index, options and folder list from
    // config, and freed after it. run hands back a plain number, so nothing it returns points into
    // them.
    config_load(1);
    int result = run(argc, argv);
    config_free();
    userdirs_free();
    return result;
}
