// The main program of probel: its options, usage and version texts, and one run over the files.
#include "tools/probel/probel_main.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>

#include "document/qdx_document.h"
#include "foundation/catalog.h"
#include "foundation/charset.h"
#include "foundation/config.h"
#include "foundation/console.h"
#include "foundation/errors.h"
#include "foundation/files.h"
#include "foundation/getopt.h"
#include "foundation/messages.h"
#include "foundation/owned.h"
#include "foundation/startup.h"
#include "foundation/strings.h"
#include "foundation/userdirs.h"
#include "tools/probel/langid.h"
#include "tools/probel/report.h"
#include "tools/probel/rewrite.h"

namespace {

// N_ only marks these lines for translation; probel_print_usage looks each one up when it prints
// it, so a changed text here needs a matching change in the catalogs.
const char *const USAGE_LINES[] = {
    N_("options:\n"),
    N_("  -w, --wait        wait for keypress\n"),
    N_("  -q, --quiet       be quiet\n"),
    N_("  -v, --verbose     be verbose\n"),
    N_("  --charset <set>   specify output character set\n"),
    N_("  --language        only output language of file\n"),
    N_("  -p, --preserve    preserve timestamps\n"),
    N_("  --fix-tree        fix @tree header field\n"),
    N_("  --fix-lang <lang> fix @language header field\n"),
};

// Values start at 256, above every single-byte option letter, so one switch in parse_command_line
// can tell these from 'p' or 'w' without a clash.
enum LongOnly : int {
    OPT_CHARSET = 256,
    OPT_LANGUAGE,
    OPT_FIX_TREE,
    OPT_FIX_LANG,
};

// With a null third field the scanner returns the fourth, so a long option that shares a letter
// with a short one reaches the same case. The all-zero row ends the table and has to stay last.
const LongOption LONG_OPTIONS[] = {
    {"wait", GETOPT_OPTIONAL_ARGUMENT, nullptr, 'w'},
    {"quiet", GETOPT_NO_ARGUMENT, nullptr, 'q'},
    {"charset", GETOPT_REQUIRED_ARGUMENT, nullptr, OPT_CHARSET},
    {"language", GETOPT_NO_ARGUMENT, nullptr, OPT_LANGUAGE},
    {"verbose", GETOPT_NO_ARGUMENT, nullptr, 'v'},
    {"preserve", GETOPT_NO_ARGUMENT, nullptr, 'p'},
    {"fix-tree", GETOPT_NO_ARGUMENT, nullptr, OPT_FIX_TREE},
    {"fix-lang", GETOPT_REQUIRED_ARGUMENT, nullptr, OPT_FIX_LANG},
    {"help", GETOPT_NO_ARGUMENT, nullptr, 'h'},
    {"version", GETOPT_NO_ARGUMENT, nullptr, 'V'},
    {nullptr, 0, nullptr, 0},
};

// The scanner answers '?' both for the option -? and for an error; only an error sets the
// option character, so it is primed with a value no option has.
constexpr int NO_OPTOPT = -1;

// 1 when the wait level is a number 0 to 2 (a missing one means 2).
int parse_wait(CompilerOptions *opts, const char *arg)
{
    // The argument of --wait is optional, so null is a legal input and not an error.
    if (!arg) {
        opts->wait = 2;
        return 1;
    }
    // The length test refuses the empty string and "10", the range test "3" and "x"; what passes
    // is exactly one digit, so the subtraction below yields 0, 1 or 2.
    if (strlen(arg) != 1 || arg[0] < '0' || arg[0] > '2')
        return report_bad_value("--wait");
    opts->wait = arg[0] - '0';
    return 1;
}

// 1 when every option was accepted; sets first_file.
int parse_command_line(ProbelOptions *po, int argc, char **argv)
{
    GetoptState *state = nullptr;
    getopt_state_new(program_name, &state);
    int ok = 1;
    for (;;) {
        // Primed again on every round: an option character left by an earlier error would make a
        // later -? look like an error too.
        state->optopt = NO_OPTOPT;
        int c = getopt_long_r(argc, argv, "pqvw::hV?", LONG_OPTIONS, nullptr, state);
        if (c == -1)
            break;
        switch (c) {
        case 'p':
            po->preserve = 1;
            break;
        case 'q':
            --po->opts.verbosity;
            break;
        case 'v':
            ++po->verbose;
            break;
        case 'w':
            // parse_wait stands on the left of && so that it still runs, and still reports, after
            // an earlier option has failed; ok can only go from 1 to 0.
            ok = parse_wait(&po->opts, getopt_state_optarg(state)) && ok;
            break;
        case 'h':
            po->opts.help = 1;
            break;
        case 'V':
            po->opts.version = 1;
            break;
        case OPT_CHARSET: {
            const char *name = getopt_state_optarg(state);
            int id = charset_from_name(name);
            // A bad name does not end the loop, so mistakes in later options are reported in the
            // same run; the 0 returned at the end stops run before it opens a file.
            if (id == CHARSET_UNKNOWN) {
                print_error(msg_translate("lumora", "unrecognized character set %s"), name);
                ok = 0;
            } else {
                po->opts.charset = id;
            }
            break;
        }
        case OPT_LANGUAGE:
            po->language_only = 1;
            break;
        case OPT_FIX_TREE:
            po->fix_tree = 1;
            break;
        case OPT_FIX_LANG:
            po->fix_lang = getopt_state_optarg(state);
            break;
        case '?':
            // The primed value is still there, so this was the option -? and it asks for help.
            if (getopt_state_optopt(state) == NO_OPTOPT) {
                po->opts.help = 1;
                break;
            }
            ok = 0;  // the scanner has said why
            break;
        default:
            ok = 0;
            break;
        }
    }
    // Must be read before the state that holds it is freed.
    po->first_file = getopt_state_optind(state);
    getopt_state_free(&state);
    return ok;
}

// The prompt has no newline, so without the second flush it could stay in the buffer while getchar
// already waits.
void wait_for_return()
{
    fflush(stderr);
    host_fprintf(stdout, "%s", msg_translate("lumora", "<press RETURN>"));
    fflush(stdout);
    (void)getchar();
}

// One file: opened, loaded, then reported or rewritten. 1 when it was handled.
int handle_file(const ProbelOptions *po, LanguageModel *model, const char *path, const char *prefix)
{
    int fd = file_open(path, O_RDONLY, 0);
    if (fd < 0) {
        // The text is made from errno before anything else is called, since the flush below may
        // change errno.
        OwnedString text(errno_text(errno));
        fflush(stdout);
        print_error_line(path, owned_text(text));
        return 0;
    }
    // The times the file had before this run read it (reading moves its access time).
    struct stat before;
    if (fstat(fd, &before) != 0) {
        OwnedString text(errno_text(errno));
        fflush(stdout);
        print_error_line(path, owned_text(text));
        file_close(fd);
        return 0;
    }
    int status = 0;
    // The descriptor stays this function's to close, whether or not the document opens: the
    // failure path closes it, and so does the end of the function, after the document has been
    // released.
    QdxDocument *doc = qdx_open(path, fd, &status);
    if (!doc) {
        file_close(fd);
        fflush(stdout);
        message_printf(stderr, MESSAGE_RAW, msg_translate("lumora", "%s: %s: not a QDX file\n"),
                       program_name, path);
        return 0;
    }
    int handled;
    // Rewriting takes precedence: with --fix-tree or --fix-lang no report is printed, even when
    // --language is given as well.
    if (po->fix_tree || po->fix_lang) {
        RewriteRequest request{po->fix_tree, po->fix_lang, po->preserve, {before.st_atim, before.st_mtim}};
        handled = rewrite_document(doc, path, &request);
    } else {
        ReportSettings settings{po->opts.charset, po->verbose, po->language_only, po->opts.unknown};
        handled = report_document(doc, model, prefix, &settings);
    }
    qdx_release(doc);
    file_close(fd);
    return handled;
}

// Settles the options in layers: the configured option string first, then the command line on top
// of it, so that -q lowers the verbosity the configuration left. A rejected option gives 1 even
// beside --help; help wins over version, and both return 0 without needing a file.
int run(ProbelOptions *po, int argc, char **argv)
{
    if (config.vtc_options && !parse_option_string(&po->opts, config.vtc_options, OPTSRC_CONFIG))
        return 1;
    if (!parse_command_line(po, argc, argv))
        return 1;
    if (po->opts.help) {
        probel_print_usage(stdout);
        return 0;
    }
    if (po->opts.version) {
        probel_print_version(stdout);
        return 0;
    }
    // With argc 4 and first_file 2 there are two files, arguments 2 and 3.
    const int count = argc - po->first_file;
    if (count <= 0) {
        print_error("%s", msg_translate("lumora", "no files specified"));
        return 1;
    }
    // parse_command_line never stores CHARSET_UNKNOWN, so finding it here means the command line
    // chose no set, and the host's is taken.
    if (po->opts.charset == CHARSET_UNKNOWN)
        po->opts.charset = host_charset();

    // The guess needs the model; a rewrite guesses nothing. Without memory for it no
    // language is guessed, and the reports go on.
    LanguageModel *model = po->fix_tree || po->fix_lang ? nullptr : lang_model_new();
    int result = 0;
    // One model serves all files in turn. A file that fails sets the result to 1 but does not keep
    // the later ones from being handled.
    for (int i = po->first_file; i < argc; ++i) {
        // A single file gets an empty prefix and bare report lines; with two or more, each line
        // starts with the name, as in "a.qdx: ".
        OwnedString prefix(count == 1 ? string_dup("") : string_printf("%s: ", argv[i]));
        if (!prefix)
            out_of_memory();
        if (!handle_file(po, model, argv[i], prefix.get()))
            result = 1;
        fflush(stdout);
    }
    // The model may be null here, after a rewrite or for want of memory; lang_model_free then does
    // nothing.
    lang_model_free(model);
    return result;
}

}  // namespace

void probel_print_version(FILE *stream)
{
    OwnedString version(version_text());
    OwnedString toolchain(toolchain_version_text());
    host_fprintf(stream, "%s %s\n", program_name, owned_text(version));
    host_fprintf(stream, msg_translate("lumora", "Using %s\n"), owned_text(toolchain));
}

// Starts with the version text, so --help shows all that --version does.
void probel_print_usage(FILE *stream)
{
    probel_print_version(stream);
    host_fprintf(stream, "\n");
    host_fprintf(stream, msg_translate("lumora", "usage: %s [-options] file1 [file2 ...]\n"), "probel");
    for (const char *line : USAGE_LINES)
        host_fprintf(stream, "%s", msg_translate("lumora", line));
}

// Brackets one run: the configuration is loaded before run reads its option string, and it is
// freed only after the optional prompt. The result is that of run; waiting does not change it.
int probel_main(int argc, char **argv)
{
    config_load(1);
    ProbelOptions po{};
    init_options(&po.opts);
    int result = run(&po, argc, argv);
    // Copied out because the options record is freed before the value is used.
    int wait = po.opts.wait;
    free_options(&po.opts);
    // Level 2 waits after every run, level 1 only after one that returned nonzero, level 0 not at
    // all.
    if (wait == 2 || (wait == 1 && result != 0))
        wait_for_return();
    config_free();
    userdirs_free();
    return result;
}
