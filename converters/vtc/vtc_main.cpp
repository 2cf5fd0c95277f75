// The main program of vtc: the options, the usage and version texts, and one run over the files.
#include "converters/vtc/vtc_main.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "compiler/compile.h"
#include "compiler/options.h"
#include "converters/dump.h"
#include "converters/html.h"
#include "converters/text.h"
#include "converters/listing.h"
#include "converters/source.h"
#include "converters/xml.h"
#include "foundation/catalog.h"
#include "foundation/charset.h"
#include "foundation/config.h"
#include "foundation/console.h"
#include "foundation/startup.h"
#include "foundation/strings.h"
#include "foundation/userdirs.h"

namespace {

// Apart from the bare line feed, print_usage looks each entry up in the catalog by this exact
// text, so changing even a blank changes the key its translation is found under. An entry holding
// "%s" is used as a format with the program name as its argument; the others are printed as data.
const char *const USAGE_LINES[] = {
    N_("usage: %s [+-options] file1 [+-options] file2 ...\n"),
    N_("or:    %s -v [-oFILE] hypertext-file node1 node2 ...\n"),
    "\n",
    N_("options:\n"),
    N_("  +-a, --[no-]autoref           auto references +on/-off\n"),
    N_("  -b, --blocksize [SIZE]        set max. node size to SIZE kB\n"),
    N_("  +-c, --[no-]compression       turn compression +on/-off\n"),
    N_("  -d, --ref-distance [WIDTH]    minimal reference distance\n"),
    N_("  -e, --errorfile [FILE]        set error filename\n"),
    N_("  +-f, --[no-]alias-in-index    turn automatic adding of alias to index on/off\n"),
    N_("  +-g, --[no-]alabel-in-index   turn automatic adding of alabel to index on/off\n"),
    N_("  +-i, --[no-]index             turn index-table generation +on/-off\n"),
    N_("  -j, --index-width [WIDTH]     minimal index-column width\n"),
    N_("  -k, --compat-flags [VAL]      set compatibility flags\n"),
    N_("  -l, --list {FLAGS}            list contents of hypertext file\n"),
    N_("  +-m, --[no-]images            don't read images (test mode)\n"),
    N_("  +-n, --[no-]nodes-in-index    don't add nodes to index table\n"),
    N_("  -o, --output [FILE]           set output file name\n"),
    N_("  -p, --pic-format [VAL]        image type for recompiling\n"),
    N_("  -q[qq], --quiet               set quiet mode\n"),
    N_("  -r, --recompile               recompile a hypertext file\n"),
    N_("  +-s, --[no-]split             -don't split long lines\n"),
    N_("  -t, --tabwidth [VAL]          set tabulator width\n"),
    N_("  -u, --uses [FILE]             add a '@uses' file\n"),
    N_("  -v, --view                    view listed nodes as ASCII\n"),
    N_("  -w, --wait {VAL}              wait for keypress for exiting\n"),
    N_("  +-x, --[no]-title-in-index    use +title instead of name for index\n"),
    N_("  +-y, --caseinsensitive-first  first char is case insensitive\n"),
    N_("  -z[z], --references           write reference file\n"),
    N_("                                zz also updates default-reference-file\n"),
    N_("  -h, --help                    print help and exit\n"),
    N_("  -V, --version                 print version and exit\n"),
};

const char HOME_PAGE[] = "https://lumora.example.org/";

// The writer of each converter mode, and the extension of its output for "-o ~". A mode whose
// writer is not part of this build has none.
struct ConverterMode {
    // The search key of converter_mode, compared with the mode that the options selected.
    int mode;
    const char *option;
    // A null writer makes run report the option as not available instead of calling it.
    ConverterWriter writer;
    const char *extension;
};

const ConverterMode CONVERTER_MODES[] = {
    {MODE_DUMP, "--dump", dump_index, ".txt"},   {MODE_VIEW, "-v", write_ascii, ".txt"},
    {MODE_SOURCE, "-r", write_source, ".bvd"},     {MODE_HTML, "--html", write_html, ".html"},
    {MODE_XHTML, "--html --xml", write_html, ".html"}, {MODE_XML, "--xml", write_xml, ".xml"},
};

// Null for a mode that has no row, MODE_COMPILE among them. The caller has to test both the row
// and its writer.
const ConverterMode *converter_mode(int mode)
{
    for (const ConverterMode &row : CONVERTER_MODES)
        if (row.mode == mode)
            return &row;
    return nullptr;
}

// The constant 0 is not an exit status: run adds 1 to it, so that an unavailable mode ends the
// program with 1.
int report_not_available(const char *option)
{
    print_error(msg_translate("lumora", "%s is not available in this version"), option);
    return 0;
}

// Headers and separators between converted files go where the conversion itself goes, in
// its character set and with its line ends.
void write_between_files(const CompilerOptions *opts, const char *text)
{
    std::string out;
    // Both conditions are needed: with an output file in the Atari character set "\n\n" goes out
    // as "\r\n\r\n", while the same text without an output file keeps its plain line feeds.
    const bool crlf = opts->output_file && opts->charset == CHARSET_ATARIST;
    for (const char *p = text; *p; ++p) {
        if (*p == '\n' && crlf)
            out += '\r';
        out += *p;
    }
    charset_fprintf(opts->output_stream ? opts->output_stream : stdout, opts->charset, "%s",
                    out.c_str());
}

// A fresh copy of the command line's options for each source: what @options and @uses set in
// one source must not reach the next.
int compile_each_file(CompilerOptions *opts, int count, char **files)
{
    for (int i = 0; i < count; ++i) {
        // The copy lives for one pass of the loop, so the changes of one source go with it before
        // the next source starts. The first source that fails ends the loop, and those after it
        // are not compiled.
        OptionsCopy copy(opts);
        if (!compile_source(files[i], &copy.opts))
            return 0;
    }
    return 1;
}

void wait_for_return()
{
    // Pending messages are pushed out before the prompt so that they appear above it. The prompt
    // has no line feed of its own, so stdout needs its own flush before the program blocks on the
    // read.
    fflush(stderr);
    host_fprintf(stdout, "%s", msg_translate("lumora", "<press RETURN>"));
    fflush(stdout);
    (void)getchar();
}

// Returns the exit status of the program. The settings are applied first, then the option string
// of the configuration, then the command line, so that the later source has the last word. Only
// after that are the combinations checked and the work handed to listing, compiling or converting.
int run(CompilerOptions *opts, int argc, char **argv)
{
    // A configured width outside 1 to 9 is ignored, and the value from init_options stays.
    if (config.tabsize >= 1 && config.tabsize <= 9)
        opts->tab_width = config.tabsize;
    if (config.vtc_options && !parse_option_string(opts, config.vtc_options, OPTSRC_CONFIG))
        return 1;
    if (!parse_options(opts, argc, argv, OPTSRC_COMMANDLINE))
        return 1;

    // The version is tested before the help, so a command line asking for both prints only the
    // version text, which print_usage would have printed first anyway. Both leave before the
    // inputs are counted, so neither needs a file.
    if (opts->version) {
        print_version(stdout);
        return 0;
    }
    if (opts->help) {
        print_usage(stdout);
        return 0;
    }

    // parse_options leaves the index of the first argument that is no option in first_input. With
    // argc 5 and first_input 3 there are two inputs, argv[3] and argv[4].
    const int count = argc - opts->first_input;
    char **files = argv + opts->first_input;
    // Counts how many kinds of work were asked for. Listing together with recompiling gives 1 + 1
    // + 0 = 2 and is refused below; a plain "vtc file" gives 0, which later becomes compiling. A
    // sum of 0 without inputs prints the usage, while a chosen mode without inputs gets the
    // shorter message.
    const int modes = (opts->list_count > 0) + (opts->mode != MODE_COMPILE) + (opts->compile != 0);
    if (count <= 0 && modes == 0) {
        print_usage(stderr);
        return 1;
    }
    if (modes > 1) {
        print_error("%s", msg_translate("lumora", "only one of -lrv may be specified"));
        return 1;
    }
    if (count <= 0) {
        print_error("%s", msg_translate("lumora", "no files specified"));
        return 1;
    }
    if (modes == 0)
        opts->compile = 1;

    if (opts->list_count > 0)
        return list_files(opts, count, files) ? 0 : 1;

    if (opts->compile) {
        // Here any output name is refused for several sources, "~" included; the converters
        // further down make an exception for it.
        if (opts->output_file && count > 1) {
            print_error("%s",
                        msg_translate("lumora", "cannot compile multiple input files to single output"));
            return 1;
        }
        return compile_each_file(opts, count, files) ? 0 : 1;
    }

    const bool one_file_mode = opts->mode == MODE_VIEW || opts->mode == MODE_DUMP;
    // Each conversion truncates the file that -o names, so several inputs would leave only the
    // last one there.
    if (!one_file_mode && count > 1 && opts->output_file && strcmp(opts->output_file, "~") != 0) {
        print_error("%s",
                    msg_translate("lumora", "cannot convert multiple input files to single output"));
        return 1;
    }
    // Listing and compiling have returned by now, so what is left must have a row in the table.
    const ConverterMode *mode = converter_mode(opts->mode);
    if (!mode || !mode->writer)
        return report_not_available(mode ? mode->option : "?") + 1;
    // The character set has to be settled before any writer runs, because the writer and
    // write_between_files both read it from opts. XML overrides even a set chosen by option; the
    // other modes fall back to the host's only when none was chosen.
    if (opts->mode == MODE_XML)
        opts->charset = CHARSET_UTF8;
    else if (opts->charset == CHARSET_UNKNOWN)
        opts->charset = host_charset();
    if (one_file_mode) {
        // Only the first file is converted; the further arguments name its nodes. The writer
        // clears the slot of every name it finds, and the argument vector must stay whole for
        // the start-up that frees it, so the writer gets slots of its own.
        std::vector<char *> names(files + 1, files + count);
        // With the inputs "a.qdx", "Main" and "Index", count is 3: the first is opened, and the
        // writer gets two names. With a single input the vector is empty and a null list goes
        // along with the count 0.
        return run_converter(files[0], opts, mode->writer, count - 1,
                             names.empty() ? nullptr : names.data(), mode->extension)
                   ? 0
                   : 1;
    }
    return convert_each_file(opts, count, files, mode->writer, mode->extension) ? 0 : 1;
}

}  // namespace

// Both texts belong to this function and are freed at its end. Either may be null, in which case
// an empty string is printed in its place.
void print_version(FILE *stream)
{
    char *version = version_text();
    char *toolchain = toolchain_version_text();
    host_fprintf(stream, "%s %s\n", program_name, version ? version : "");
    host_fprintf(stream, msg_translate("lumora", "Using %s\n"), toolchain ? toolchain : "");
    host_fprintf(stream, "%s",
                 msg_translate("lumora", "Compiles hypertext sources and converts compiled hypertexts.\n"));
    host_fprintf(stream, "%s\n", HOME_PAGE);
    free(version);
    free(toolchain);
}

void print_usage(FILE *stream)
{
    print_version(stream);
    host_fprintf(stream, "\n");
    for (const char *line : USAGE_LINES) {
        // The bare line feed is printed directly and not looked up in the catalog.
        if (strcmp(line, "\n") == 0)
            host_fprintf(stream, "\n");
        else if (strstr(line, "%s"))
            host_fprintf(stream, msg_translate("lumora", line), program_name);
        else
            host_fprintf(stream, "%s", msg_translate("lumora", line));
    }
}

int convert_each_file(CompilerOptions *opts, int count, char **files, ConverterWriter writer,
                      const char *default_ext)
{
    // The header is a format for the file name, in the comment syntax of the output: a remark for
    // hypertext source, a markup comment otherwise.
    const char *header = opts->mode == MODE_SOURCE ? msg_translate("lumora", "@remark File: %s\n")
                                                   : msg_translate("lumora", "<!-- File: %s -->\n");
    // An XML declaration must open its document: nothing may stand before it.
    const bool declared = opts->mode == MODE_XHTML || opts->mode == MODE_XML;
    for (int i = 0; i < count; ++i) {
        if (count > 1 && !declared) {
            char *text = string_printf(header, files[i]);
            if (!text)
                out_of_memory();
            write_between_files(opts, text);
            free(text);
        }
        if (!run_converter(files[i], opts, writer, 0, nullptr, default_ext))
            return 0;
        // The separator stands between files only: three files get two of them, and a single file
        // gets none.
        if (i < count - 1)
            write_between_files(opts, "\n\n");
    }
    return 1;
}

int compiler_main(int argc, char **argv)
{
    // The configuration has to be loaded before run, which reads it, and is freed only after the
    // last message of the run.
    config_load(1);
    CompilerOptions opts;
    init_options(&opts);
    int result = run(&opts, argc, argv);
    // Taken out now because free_options releases the options before the value is needed.
    int wait = opts.wait;
    free_options(&opts);
    // The value 2 waits after each run, 1 only after a failed one; any other value never waits.
    if (wait == 2 || (wait == 1 && result != 0))
        wait_for_return();
    config_free();
    userdirs_free();
    return result;
}
