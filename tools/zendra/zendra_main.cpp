/*
 * Runs one search from the command line to the finished hit list. zendra_main loads the
 * configuration and the two file paths, calls run, and frees everything afterwards. run settles
 * the options through scan_options, writes the header, lets search_file or search_path_list add
 * hits through a SearchRun, closes the list and hands it to compile_hit_list. The result is 0 for
 * help, version or a finished list with hits, and 1 for an error or when nothing matched.
 */
#include "tools/zendra/zendra_main.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "compiler/options.h"
#include "foundation/catalog.h"
#include "foundation/charset.h"
#include "foundation/config.h"
#include "foundation/console.h"
#include "foundation/errors.h"
#include "foundation/files.h"
#include "foundation/getopt.h"
#include "foundation/hitlist_paths.h"
#include "foundation/messages.h"
#include "foundation/startup.h"
#include "foundation/strings.h"
#include "foundation/userdirs.h"
#include "platform/process.h"
#include "tools/zendra/hitlist.h"
#include "tools/zendra/scan.h"
#include "tools/zendra/search.h"

namespace {

const char PROGRAM_VERSION[] = "1.0.0";
const char COPYRIGHT[] = "Copyright (C) the Lumora authors";
const char HOME_PAGE[] = "https://lumora.example.org/";

// N_ only marks the texts for translation; zendra_usage translates each one as it prints it.
const char *const USAGE_LINES[] = {
    N_("usage: %s [-cqiIw] -p <pattern> file...\n"),
    N_("options:\n"),
    N_("  -c, --compile                       do not compile output file\n"),
    N_("  -q, --quiet                         suppress output messages\n"),
    N_("  -I, --casesensitive                 case-sensitive search\n"),
    N_("  -i, --ignore-case                   ignore case distinctions (default)\n"),
    N_("  -p, --pattern <pattern>             text to search for\n"),
    N_("  -w, --word                          force PATTERN to match only whole words\n"),
    N_("  -h, --help                          print help and exit\n"),
    N_("  -V, --version                       print version and exit\n"),
};

// Each long option yields the letter of its short form, so both reach the same case in
// scan_options. A new option needs an entry here, its letter in the short option string and a case
// there.
const LongOption LONG_OPTIONS[] = {
    {"compile", GETOPT_NO_ARGUMENT, nullptr, 'c'},
    {"quiet", GETOPT_NO_ARGUMENT, nullptr, 'q'},
    {"casesensitive", GETOPT_NO_ARGUMENT, nullptr, 'I'},
    {"ignore-case", GETOPT_NO_ARGUMENT, nullptr, 'i'},
    {"pattern", GETOPT_REQUIRED_ARGUMENT, nullptr, 'p'},
    {"word", GETOPT_NO_ARGUMENT, nullptr, 'w'},
    {"help", GETOPT_NO_ARGUMENT, nullptr, 'h'},
    {"version", GETOPT_NO_ARGUMENT, nullptr, 'V'},
    {nullptr, 0, nullptr, 0},
};

// What the command line asked for.
struct ZendraOptions {
    // The defaults describe a run with nothing but a pattern; -c and -q switch these two off.
    bool compile = true;
    bool verbose = true;
    bool help = false;
    bool version = false;
    bool case_sensitive = false;
    bool whole_word = false;
    // Scanning goes on after this is set, so one run can report several mistakes before it stops.
    bool bad = false;
    std::string pattern;
    // Kept apart from the text so that a missing -p and an empty pattern get different messages.
    bool has_pattern = false;
    // Index in argv of the first file to search; argc or more means that none was named.
    int first_file = 0;
};

// When both -i and -I are given, the later one wins. A second -p is an error and leaves the first
// pattern in place.
void scan_options(ZendraOptions *opts, int argc, char **argv)
{
    GetoptState *state = nullptr;
    getopt_state_new(program_name, &state);
    for (;;) {
        int option = getopt_long_only_r(argc, argv, "cqiIp:whV?", LONG_OPTIONS, nullptr, state);
        if (option == -1)
            break;
        // '?' is also the scanner's error result: it is the -? option only when no error
        // has replaced the optopt that a fresh state starts with.
        if (option == '?' && getopt_state_optopt(state) != '?')
            option = 0;
        switch (option) {
        case 'c': opts->compile = false; break;
        case 'q': opts->verbose = false; break;
        case 'I': opts->case_sensitive = true; break;
        case 'i': opts->case_sensitive = false; break;
        case 'w': opts->whole_word = true; break;
        case 'h':
        case '?': opts->help = true; break;
        case 'V': opts->version = true; break;
        case 'p':
            if (opts->has_pattern) {
                print_error("%s", msg_translate("lumora", "can only search for one pattern"));
                opts->bad = true;
            } else {
                const char *arg = getopt_state_optarg(state);
                opts->pattern = arg ? arg : "";
                opts->has_pattern = true;
            }
            break;
        default: opts->bad = true; break;
        }
    }
    opts->first_file = getopt_state_free(&state);
    // A negative index is treated as no files named, which makes run search the configured path
    // list.
    if (opts->first_file < 0)
        opts->first_file = argc;
}

// The result of the removal is ignored, so a file that does not exist is no error here.
void remove_file(const char *path)
{
    if (path)
        file_unlink(path);
}

void print_path_error(const char *path, int error)
{
    char *text = errno_text(error);
    message_printf(stderr, MESSAGE_CONSOLE, "%s: %s: %s\n", program_name, path, text ? text : "");
    free(text);
}

// Passes ownership through: the caller still has to free() the text. It relies on out_of_memory
// not returning.
char *owned_or_die(char *text)
{
    if (!text)
        out_of_memory();
    return text;
}

// The compiler, waited for: true when it ran and succeeded (else reported).
bool compile_hit_list(bool verbose, const char *source_path, const char *output_path)
{
    // argv only borrows this string and the messages below print it, so it is freed last.
    char *vtc = owned_or_die(path_expand_vars(config.vtc_path ? config.vtc_path : ""));
    // -k1: the targets name their files by absolute paths, so the page name follows the last
    // separator of a target, not the first.
    const std::vector<const char *> argv = {vtc, "-q", "-q", "-q", "-k1", "-o", output_path, source_path};
    if (verbose) {
        std::string echo = ">";
        for (const char *word : argv)
            echo += std::string(" ") + word;
        host_fprintf(stdout, "%s\n", echo.c_str());
        // Flushed before the compiler starts, so that the echoed command comes ahead of the
        // compiler's own output.
        fflush(stdout);
    }
    fflush(stderr);
    const int code = spawn_program(SPAWN_WAIT, static_cast<int>(argv.size()), argv.data());
    bool ok = code == 0;
    // A negative code means that the compiler could not be run, with the reason in errno, which is
    // read before another call can change it. A positive code is the compiler's own exit code.
    if (code < 0) {
        char *text = errno_text(errno);
        message_printf(stderr, MESSAGE_CONSOLE, msg_translate("lumora", "can't find %s: %s\n"), vtc,
                       text ? text : "");
        free(text);
    } else if (code != 0) {
        message_printf(stderr, MESSAGE_CONSOLE, msg_translate("lumora", "vtc exit code was %d\n"), code);
    }
    free(vtc);
    return ok;
}

int run(int argc, char **argv, const char *source_path, const char *output_path)
{
    ZendraOptions opts;
    scan_options(&opts, argc, argv);
    // All option checks come before the source file is opened, because opening it with "w" empties
    // a hit list left by an earlier run. Bad options outrank -V, and -V outranks -h.
    if (opts.bad)
        return 1;
    if (opts.version) {
        zendra_version(stdout);
        return 0;
    }
    if (opts.help) {
        zendra_usage(stdout);
        return 0;
    }
    if (!opts.has_pattern) {
        print_error("%s", msg_translate("lumora", "missing search pattern"));
        return 1;
    }
    if (opts.pattern.empty()) {
        print_error("%s", msg_translate("lumora", "empty search pattern"));
        return 1;
    }
    if (opts.verbose)
        zendra_banner(stdout);

    FILE *out = file_fopen(source_path, "w");
    if (!out) {
        print_path_error(source_path, errno);
        return 1;
    }
    const int out_charset = host_charset();
    // The header borrows its strings from config and opts, so both must outlive the call that
    // writes it.
    const HitListHeader header{config.zendra_database ? config.zendra_database : "",
                               config.zendra_subject ? config.zendra_subject : "",
                               config.zendra_title ? config.zendra_title : "",
                               opts.pattern.c_str(), opts.pattern.size(), out_charset};
    hitlist_write_header(out, &header);
    if (opts.verbose) {
        host_fprintf(stdout, msg_translate("lumora", "searching for <%s>%s...\n"), opts.pattern.c_str(),
                     opts.whole_word ? msg_translate("lumora", " as word") : "");
        fflush(stdout);
    }

    // The pattern is known not to be empty at this point, so a null result can only mean that
    // memory ran out, hence ENOMEM below.
    SearchPattern *pattern = search_pattern_new(opts.pattern.data(), opts.pattern.size(), opts.case_sensitive,
                                                opts.whole_word, config.zendra_wordchars ? config.zendra_wordchars : "");
    if (!pattern) {
        file_fclose(out);
        print_path_error(source_path, ENOMEM);
        return 1;
    }
    SearchRun search{pattern, out, stderr, out_charset, opts.verbose};
    bool failed = false;
    // Without file arguments the path list is searched, and files that fail there do not count
    // against the run. Among named files a single failure fails the run, but the others are still
    // searched so that their problems are reported too.
    if (opts.first_file >= argc) {
        search_path_list(config.pathlist, &search);
        hitlist_write_end(out);
    } else {
        for (int i = opts.first_file; i < argc; ++i)
            if (!search_file(argv[i], &search))
                failed = true;
        if (!failed)
            hitlist_write_end(out);
    }
    search_pattern_free(pattern);

    // A hit list that did not reach its file whole must not be compiled as if it had.
    const bool written = !ferror(out);
    const int saved = errno;
    // Closing can itself fail when buffered text is written out, so its result counts as well. It
    // stands first in the condition so that the stream is closed even after an earlier write
    // error; ferror had to be asked while the stream was still open.
    if (file_fclose(out) != 0 || !written) {
        print_path_error(source_path, written ? errno : saved);
        remove_file(output_path);
        return 1;
    }
    // The compiled list is removed so that one from an earlier run is not taken for the result of
    // this one. The source stays.
    if (failed) {
        remove_file(output_path);
        return 1;
    }
    // Having no match also returns 1. With -c the compiled file is left alone, unlike in the error
    // branches above.
    if (search.total_hits == 0) {
        if (opts.verbose)
            message_printf(stderr, MESSAGE_CONSOLE, msg_translate("lumora", "%s: No matches for this pattern!\n"),
                           program_name);
        remove_file(source_path);
        if (opts.compile)
            remove_file(output_path);
        return 1;
    }
    if (opts.verbose)
        host_fprintf(stdout, msg_translate("lumora", "%lu matches total in %lu files\n"), search.total_hits,
                     search.files_searched);
    // With -c the source itself is the result, so it is kept.
    if (!opts.compile)
        return 0;
    // The source is removed only after it has compiled; when the compiler fails it stays, and the
    // compiled file goes.
    if (!compile_hit_list(opts.verbose, source_path, output_path)) {
        remove_file(output_path);
        return 1;
    }
    remove_file(source_path);
    return 0;
}

}  // namespace

void zendra_banner(FILE *stream)
{
    host_fprintf(stream, "%s %s\n%s\n\n", program_name, PROGRAM_VERSION, COPYRIGHT);
}

void zendra_usage(FILE *stream)
{
    zendra_banner(stream);
    for (const char *line : USAGE_LINES) {
        // Only a line with a place for the program name is used as a format. The others are
        // printed through "%s", so a percent sign in a translation stays plain text.
        if (strstr(line, "%s"))
            host_fprintf(stream, msg_translate("lumora", line), program_name);
        else
            host_fprintf(stream, "%s", msg_translate("lumora", line));
    }
}

void zendra_version(FILE *stream)
{
    char *version = version_text();
    char *toolchain = toolchain_version_text();
    host_fprintf(stream, "%s %s\n", program_name, version ? version : "");
    host_fprintf(stream, msg_translate("lumora", "Using %s\n"), toolchain ? toolchain : "");
    host_fprintf(stream, "%s\n%s\n", COPYRIGHT, HOME_PAGE);
    free(version);
    free(toolchain);
}

int zendra_main(int argc, char **argv)
{
    config_load(1);
    char *source_path = owned_or_die(hitlist_source_path());
    char *output_path = owned_or_die(hitlist_compiled_path());
    const int result = run(argc, argv, source_path, output_path);
    free(source_path);
    free(output_path);
    // Must come after run, which reads its header texts, word characters, path list and compiler
    // path from config.
    config_free();
    userdirs_free();
    return result;
}
