// morvik's switches: the command line, the configured Options text and the choice of one action.
#include "tools/morvik/options.h"

#include <cstring>

#include "foundation/catalog.h"
#include "foundation/getopt.h"
#include "foundation/messages.h"
#include "foundation/owned.h"
#include "foundation/program.h"
#include "foundation/strings.h"

namespace {

const char OPTION_LETTERS[] = "acmdeEfglLir:R:ADFMhV?";

// "silent" has no letter: -s reaches it as the beginning of its long name.
enum : int { OPT_SILENT = 256 };

const LongOption LONG_OPTIONS[] = {
    {"add", GETOPT_NO_ARGUMENT, nullptr, 'a'},
    {"catalog", GETOPT_NO_ARGUMENT, nullptr, 'c'},
    {"move", GETOPT_NO_ARGUMENT, nullptr, 'm'},
    {"delete", GETOPT_NO_ARGUMENT, nullptr, 'd'},
    {"extract", GETOPT_NO_ARGUMENT, nullptr, 'e'},
    {"force", GETOPT_NO_ARGUMENT, nullptr, 'f'},
    {"global", GETOPT_NO_ARGUMENT, nullptr, 'g'},
    {"interactive", GETOPT_NO_ARGUMENT, nullptr, 'i'},
    {"list", GETOPT_NO_ARGUMENT, nullptr, 'l'},
    {"reflib", GETOPT_REQUIRED_ARGUMENT, nullptr, 'r'},
    {"silent", GETOPT_NO_ARGUMENT, nullptr, OPT_SILENT},
    {"add-single", GETOPT_NO_ARGUMENT, nullptr, 'A'},
    {"delete-single", GETOPT_NO_ARGUMENT, nullptr, 'D'},
    {"move-single", GETOPT_NO_ARGUMENT, nullptr, 'M'},
    {"files", GETOPT_NO_ARGUMENT, nullptr, 'F'},
    {"help", GETOPT_NO_ARGUMENT, nullptr, 'h'},
    {"version", GETOPT_NO_ARGUMENT, nullptr, 'V'},
    {nullptr, 0, nullptr, 0},
};

const char PROGRAM_WORD[] = "Morvik";

bool is_blank(char c) { return c == ' ' || c == '\t'; }

int refuse_in_config(const char *what)
{
    OwnedString line(string_printf(msg_translate("lumora", "%s can not be specified %s"), what,
                                   msg_translate("lumora", "in the configuration file")));
    if (!line)
        out_of_memory();
    check_error(line.get());
    return 0;
}

// Applies one option of a scan; 0 when it was refused (the scanner has reported its own errors).
int apply(CheckOptions *opts, int option, const char *arg, int source)
{
    switch (option) {
    case 'a':
        opts->add = 1;
        return 1;
    case 'm':
        opts->move = 1;
        return 1;
    case 'd':
        opts->del = 1;
        return 1;
    case 'A':
        opts->add_single = 1;
        return 1;
    case 'M':
        opts->move_single = 1;
        return 1;
    case 'D':
        opts->delete_single = 1;
        return 1;
    case 'e':
    case 'E':
        opts->extract = 1;
        return 1;
    case 'F':
        opts->files = 1;
        return 1;
    case 'l':
    case 'L':
        opts->list = 1;
        return 1;
    case 'r':
    case 'R':
        opts->ref_path = arg ? arg : "";
        return 1;
    case OPT_SILENT:
        opts->silent = 1;
        return 1;
    case 'c':
        opts->catalog_mode = 1;
        return 1;
    case 'f':
        opts->catalog_mode = 2;
        return 1;
    case 'g':
        opts->global = 1;
        return 1;
    case 'i':
        opts->interactive = 1;
        return 1;
    case 'h':
    case '?':
        if (source == CHECK_FROM_CONFIG)
            return refuse_in_config("--help");
        opts->help = 1;
        return 1;
    case 'V':
        opts->version = 1;
        return 1;
    default:
        return 0;
    }
}

// How a word of the Options text stands to the path of -r: not at all, followed by it as the
// next word, or carrying it glued on.
enum class PathWord { none, next, glued };

bool is_long_prefix(const std::string &name, const char *long_name)
{
    return !name.empty() && strncmp(long_name, name.c_str(), name.size()) == 0;
}

// Follows the scanner's reading of a word: a long name (or the beginning of one) first, else a
// group of short letters up to the first that takes an argument.
PathWord path_in_word(const std::string &word)
{
    if (word.size() < 2 || (word[0] != '-' && word[0] != '+'))
        return PathWord::none;
    const std::string body = word.substr(1);
    const size_t equals = body.find('=');
    const std::string name = body.substr(0, equals);
    if (body.size() > 1 || !strchr(OPTION_LETTERS, body[0])) {
        for (const LongOption *row = LONG_OPTIONS; row->name; ++row) {
            if (!is_long_prefix(name, row->name))
                continue;
            if (row->has_arg != GETOPT_REQUIRED_ARGUMENT)
                return PathWord::none;
            return equals == std::string::npos ? PathWord::next : PathWord::glued;
        }
    }
    for (size_t i = 0; i < body.size(); ++i) {
        const char *spec = body[i] == ':' ? nullptr : strchr(OPTION_LETTERS, body[i]);
        if (!spec)
            return PathWord::none;
        if (spec[1] == ':')
            return i + 1 == body.size() ? PathWord::next : PathWord::glued;
    }
    return PathWord::none;
}

}  // namespace

void check_options_init(CheckOptions *opts)
{
    *opts = CheckOptions{};
    opts->output = stdout;
    opts->verbosity = 1;
}

int check_parse_options(CheckOptions *opts, int argc, char **argv, int source)
{
    GetoptState *state = nullptr;
    getopt_state_new(source == CHECK_FROM_CONFIG ? PROGRAM_WORD : program_name, &state);
    int ok = 1;
    for (;;) {
        // '?' is also the scanner's error result; a scan that reports an error changes optopt.
        state->optopt = '?';
        int option = getopt_long_only_r(argc, argv, OPTION_LETTERS, LONG_OPTIONS, nullptr, state);
        if (option == -1)
            break;
        if (option == '?' && getopt_state_optopt(state) != '?')
            option = 0;
        if (!apply(opts, option, getopt_state_optarg(state), source))
            ok = 0;
    }
    int first = getopt_state_free(&state);
    opts->first_argument = first < 0 ? argc : first;
    // A word that is no option would silently become the index of every run.
    if (ok && source == CHECK_FROM_CONFIG && opts->first_argument < argc)
        ok = refuse_in_config(msg_translate("lumora", "input files"));
    return ok;
}

std::vector<std::string> check_split_option_text(const char *text)
{
    std::vector<std::string> words;
    if (!text)
        return words;
    const char *p = text;
    bool path_follows = false;
    // Invariant: p is at the start of a word or at blanks in front of one.
    while (*p) {
        while (is_blank(*p))
            ++p;
        if (!*p)
            break;
        const char *start = p++;
        if (path_follows) {
            while (*p && !is_blank(*p))
                ++p;
            words.emplace_back(start, p);
            path_follows = false;
            continue;
        }
        while (*p && !is_blank(*p) && *p != '+' && *p != '-')
            ++p;
        std::string word(start, p);
        PathWord path = path_in_word(word);
        if (path == PathWord::glued) {
            while (*p && !is_blank(*p))
                ++p;
            word.assign(start, p);
        }
        path_follows = path == PathWord::next;
        words.push_back(word);
    }
    return words;
}

int check_parse_option_text(CheckOptions *opts, const char *text)
{
    std::vector<std::string> words = check_split_option_text(text);
    std::string name = PROGRAM_WORD;
    std::vector<char *> vector;
    vector.push_back(name.data());
    for (std::string &word : words)
        vector.push_back(word.data());
    vector.push_back(nullptr);
    // The command line's first argument stays where the command line put it.
    int first = opts->first_argument;
    int ok = check_parse_options(opts, static_cast<int>(vector.size() - 1), vector.data(), CHECK_FROM_CONFIG);
    opts->first_argument = first;
    return ok;
}

int check_has_action(const CheckOptions *opts)
{
    return opts->add || opts->move || opts->del || opts->add_single || opts->move_single ||
           opts->delete_single || opts->extract || opts->files || opts->list;
}

int check_chosen_action(const CheckOptions *opts)
{
    struct Row {
        int set;
        int action;
    } rows[] = {
        {opts->add || opts->move || opts->del, CHECK_MULTI},
        {opts->add_single, CHECK_ADD_SINGLE},
        {opts->move_single, CHECK_MOVE_SINGLE},
        {opts->delete_single, CHECK_DELETE_SINGLE},
        {opts->extract, CHECK_EXTRACT},
        {opts->files, CHECK_FILES},
        {opts->list, CHECK_LIST},
    };
    int chosen = CHECK_NONE;
    int count = 0;
    for (const Row &row : rows) {
        if (row.set) {
            chosen = row.action;
            ++count;
        }
    }
    if (count > 1) {
        check_error(msg_translate("lumora", "only one of -amdeFl may be specified"));
        return CHECK_NONE;
    }
    return chosen;
}

void check_error(const char *text)
{
    message_printf(stderr, MESSAGE_CONSOLE, "%s: %s\n", program_name, text ? text : "");
}
