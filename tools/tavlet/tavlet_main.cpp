// The main program of tavlet: adding, moving, deleting, extracting and listing reference modules.
#include "tools/tavlet/tavlet_main.h"

#include <cerrno>
#include <cstring>
#include <string>

#include "document/ref_modules.h"
#include "foundation/catalog.h"
#include "foundation/config.h"
#include "foundation/console.h"
#include "foundation/getopt.h"
#include "foundation/messages.h"
#include "foundation/owned.h"
#include "foundation/paths.h"
#include "foundation/program.h"
#include "foundation/startup.h"
#include "foundation/userdirs.h"

namespace {

const char PROGRAM_WORD[] = "Tavlet";
// No letter is followed by a colon, so no option takes an argument: files and modules are read as
// plain arguments after the scan.
const char OPTION_LETTERS[] = "aAmMdDeEfFlLhV?";

// Each long option returns the letter of its short form, so parse() needs no cases of its own for
// them. The row of nulls ends the table.
const LongOption LONG_OPTIONS[] = {
    {"add", GETOPT_NO_ARGUMENT, nullptr, 'a'},
    {"move", GETOPT_NO_ARGUMENT, nullptr, 'm'},
    {"delete", GETOPT_NO_ARGUMENT, nullptr, 'd'},
    {"extract", GETOPT_NO_ARGUMENT, nullptr, 'e'},
    {"files", GETOPT_NO_ARGUMENT, nullptr, 'f'},
    {"list", GETOPT_NO_ARGUMENT, nullptr, 'l'},
    {"help", GETOPT_NO_ARGUMENT, nullptr, 'h'},
    {"version", GETOPT_NO_ARGUMENT, nullptr, 'V'},
    {nullptr, 0, nullptr, 0},
};

// N_ only marks the lines for translation; tavlet_print_usage() looks each one up when it prints.
const char *const USAGE_LINES[] = {
    N_("options:\n"),
    N_("  -a, --add [file] <module>          add module to file\n"),
    N_("  -m, --move [file] <module>         move module to file\n"),
    N_("  -d, --delete [file] <module> ...   delete modules from file\n"),
    N_("  -e, --extract [file] <module> ...  extract modules\n"),
    N_("  -f, --files [file] [file...]       list modules in file\n"),
    N_("  -l, --list [file] [file...]        list contents\n"),
    N_("  -h, --help                         print help and exit\n"),
    N_("  -V, --version                      print version and exit\n"),
};

// The values index TavletOptions::actions, and run() loops from ACTION_ADD to ACTION_LIST, so a
// new action belongs between those two.
enum Action : int { ACTION_NONE = 0, ACTION_ADD, ACTION_MOVE, ACTION_DELETE, ACTION_EXTRACT, ACTION_FILES, ACTION_LIST };

// The upper-case letters are the same actions as the lower-case ones.
Action action_of(int option)
{
    switch (option) {
    case 'a':
    case 'A':
        return ACTION_ADD;
    case 'm':
    case 'M':
        return ACTION_MOVE;
    case 'd':
    case 'D':
        return ACTION_DELETE;
    case 'e':
    case 'E':
        return ACTION_EXTRACT;
    case 'f':
    case 'F':
        return ACTION_FILES;
    case 'l':
    case 'L':
        return ACTION_LIST;
    default:
        return ACTION_NONE;
    }
}

struct TavletOptions {
    // Flags, not counters: -a -A sets one flag twice and counts as one action, while -a -m sets
    // two and is refused by run().
    bool actions[ACTION_LIST + 1] = {};
    bool help = false;
    bool version = false;
    int first_argument = 0;
};

void report(const char *text)
{
    message_printf(stderr, MESSAGE_CONSOLE, "%s: %s\n", program_name, text);
}

// 0 after the scanner reported an unknown option.
int parse(TavletOptions *opts, int argc, char **argv)
{
    GetoptState *state = nullptr;
    getopt_state_new(program_name, &state);
    int ok = 1;
    for (;;) {
        // '?' is also the scanner's error result; a scan that reports an error changes optopt.
        state->optopt = '?';
        int option = getopt_long_only_r(argc, argv, OPTION_LETTERS, LONG_OPTIONS, nullptr, state);
        if (option == -1)
            break;
        // A typed -? leaves optopt at the '?' set above and asks for help; an unknown option
        // returns '?' too, but with another optopt. The scan goes on after an error, and ok stays
        // 0.
        if (option == '?' && getopt_state_optopt(state) != '?') {
            ok = 0;
        } else if (option == 'h' || option == '?') {
            opts->help = true;
        } else if (option == 'V') {
            opts->version = true;
        } else {
            opts->actions[action_of(option)] = true;
        }
    }
    int first = getopt_state_free(&state);
    // A negative result is taken as no arguments left: first_argument becomes argc, which gives
    // run() a count of 0.
    opts->first_argument = first < 0 ? argc : first;
    return ok;
}

// The configured global index (REF, its variables expanded); empty after the report when none
// is configured.
std::string global_index()
{
    // Expansion is tried only for a non-empty REF, so a null result beside a non-empty REF is
    // taken as memory running out, not as a missing setting.
    OwnedString expanded(config.ref && *config.ref ? path_expand_vars(config.ref) : nullptr);
    if (config.ref && *config.ref && !expanded)
        out_of_memory();
    // A REF that expands to nothing is reported like one that is not set; callers test for the
    // empty string and add no message.
    if (!expanded || !*expanded) {
        print_errno_text("REF", ENOENT);
        return "";
    }
    return expanded.get();
}

int list_each(int count, char **args, int show_entries)
{
    if (count == 0) {
        std::string index = global_index();
        return !index.empty() && ref_list_contents(index.c_str(), stdout, show_entries, 1);
    }
    // A file that fails does not stop the loop; it only turns the result of the whole call to 0.
    int ok = 1;
    for (int i = 0; i < count; ++i)
        if (!ref_list_contents(args[i], stdout, show_entries, 1))
            ok = 0;
    return ok;
}

int add_module(int count, char **args, int move)
{
    host_fprintf(stdout, "%s", msg_translate("lumora", "Adding/replacing files\n"));
    if (count == 0) {
        report(msg_translate("lumora", "no files to add"));
        return 0;
    }
    if (count > 2) {
        report(msg_translate("lumora", "too many arguments"));
        return 0;
    }
    // The module is the last argument either way: with one argument, args[0] goes into the global
    // index; with two, args[1] goes into the file args[0].
    std::string target = count == 2 ? std::string(args[0]) : global_index();
    if (target.empty())
        return 0;
    return ref_add_modules(target.c_str(), args[count - 1], move, stdout, 1);
}

// Delete and extract: a first argument that is a reference index names the index; the rest are
// module names.
int named_modules(int count, char **args, bool extract)
{
    std::string index;
    // The index name is taken off the front, so that count and args below cover module names only:
    // three arguments led by an index leave two.
    if (count > 0 && file_kind_from_ext(args[0]) == FILEKIND_REF) {
        index = args[0];
        ++args;
        --count;
    } else {
        index = global_index();
        if (index.empty())
            return 0;
    }
    // Extraction is passed on even without module names, while deletion refuses an empty list
    // below.
    if (extract)
        return ref_extract_modules(index.c_str(), count, args, stdout, 1);
    if (count == 0) {
        report(msg_translate("lumora", "no files to delete"));
        return 0;
    }
    return ref_delete_modules(index.c_str(), count, args, stdout, 1);
}

// Returns the exit status, where 0 is success, the reverse of the helpers' results. A bad option
// ends the run before --version or --help is answered.
int run(int argc, char **argv)
{
    TavletOptions opts;
    if (!parse(&opts, argc, argv))
        return 1;
    if (opts.version) {
        tavlet_print_version(stdout);
        return 0;
    }
    int count = argc - opts.first_argument;
    char **args = argv + opts.first_argument;
    Action action = ACTION_NONE;
    int actions = 0;
    for (int a = ACTION_ADD; a <= ACTION_LIST; ++a) {
        if (opts.actions[a]) {
            action = static_cast<Action>(a);
            ++actions;
        }
    }
    if (opts.help || (actions == 0 && count == 0)) {
        tavlet_print_usage(stdout);
        return 0;
    }
    // Arguments without an action mean add: a file and a module alone work as they do after -a.
    if (actions == 0)
        action = ACTION_ADD;
    if (actions > 1) {
        report(msg_translate("lumora", "only one of -amdefl may be specified"));
        return 1;
    }
    int ok = 0;
    switch (action) {
    case ACTION_FILES:
        ok = list_each(count, args, 0);
        break;
    case ACTION_LIST:
        ok = list_each(count, args, 1);
        break;
    case ACTION_ADD:
    case ACTION_MOVE:
        ok = add_module(count, args, action == ACTION_MOVE);
        break;
    case ACTION_DELETE:
    case ACTION_EXTRACT:
        ok = named_modules(count, args, action == ACTION_EXTRACT);
        break;
    default:
        break;
    }
    fflush(stdout);
    return ok ? 0 : 1;
}

}  // namespace

void tavlet_print_usage(FILE *stream)
{
    // The format itself is translated, so a translation must keep its single %s.
    host_fprintf(stream, msg_translate("lumora", "usage: %s -amdeflhV file...\n"), PROGRAM_WORD);
    for (const char *line : USAGE_LINES)
        host_fprintf(stream, "%s", msg_translate("lumora", line));
}

void tavlet_print_version(FILE *stream)
{
    host_fprintf(stream, "%s %s\n", PROGRAM_WORD, LUMORA_VERSION);
    host_fprintf(stream, "%s", msg_translate("lumora", "Made by the Lumora project, https://lumora.example.org/\n"));
    host_fprintf(stream, "%s", msg_translate("lumora", "Free to use, copy and pass on; it comes without any warranty.\n"));
}

int tavlet_main(int argc, char **argv)
{
    // global_index() reads config.ref, so the configuration has to be loaded before run() and
    // freed only after it. run() returns its status instead of exiting, which lets the cleanup
    // follow.
    config_load(1);
    int result = run(argc, argv);
    config_free();
    userdirs_free();
    return result;
}
