// The settings of one compile or conversion, filled from option strings and command lines.
#include "compiler/options.h"

#include <cstdarg>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/catalog.h"
#include "foundation/charset.h"
#include "foundation/console.h"
#include "foundation/getopt.h"
#include "foundation/messages.h"
#include "foundation/paths.h"
#include "foundation/startup.h"
#include "foundation/strings.h"

namespace {

// Fills one CompilerOptions record from command lines, configuration or environment text and
// option lines of a source. parse_option_string cuts text into words for parse_options, which
// scans them and hands what it finds to apply_option. There an option is dropped or refused if its
// source may not set it, or else offered to the appliers until one takes it. 1 means accepted and
// 0 refused, and a 0 does not stop the scan. A record needs init_options or copy_options first and
// ends in free_options or, for a copy, free_options_copy.
const char OPTION_LETTERS[] = "ab:cd:e:fgij:k:l::mno:p:qrst:u:vw::xyzhV?";

// Values of the long forms that have no letter of their own: the negated switches are 256
// above their letter.
enum : int {
    OPT_NO_AUTOREF = 256 + 'a',
    OPT_NO_COMPRESSION = 256 + 'c',
    OPT_NO_ALIAS_IN_INDEX = 256 + 'f',
    OPT_NO_ALABEL_IN_INDEX = 256 + 'g',
    OPT_NO_INDEX = 256 + 'i',
    OPT_NO_IMAGES = 256 + 'm',
    OPT_NO_NODES_IN_INDEX = 256 + 'n',
    OPT_NO_SPLIT = 256 + 's',
    OPT_NO_TITLE_IN_INDEX = 256 + 'x',
    OPT_NO_CASEINSENSITIVE_FIRST = 256 + 'y',
    OPT_NO_REFERENCES = 256 + 'z',
    // These values only have to stay clear of the letters and of the negated switches, the highest
    // of which is 256 + 'z', or 378 in ASCII.
    OPT_DUMP = 1024,
    OPT_HTML = 1025,
    OPT_XML = 1026,
    OPT_UNKNOWN = 1027,
    OPT_CHARSET = 1028,
    OPT_LONG_FILENAMES = 1029,
    OPT_NO_LONG_FILENAMES = 1030,
    OPT_HIDEMENU = 1031,
    OPT_NO_HIDEMENU = 1032,
};

// A long form returns the value in its last column, so it runs the same code as the letter. Its
// argument kind must agree with the colons in OPTION_LETTERS: one colon is a required argument,
// two an optional one. The appliers rely on this, since most of them read a required argument
// without testing for NULL. The row of nulls ends the table for the scanner.
const LongOption LONG_OPTIONS[] = {
    {"autoref", GETOPT_NO_ARGUMENT, nullptr, 'a'},
    {"no-autoref", GETOPT_NO_ARGUMENT, nullptr, OPT_NO_AUTOREF},
    {"blocksize", GETOPT_REQUIRED_ARGUMENT, nullptr, 'b'},
    {"compression", GETOPT_NO_ARGUMENT, nullptr, 'c'},
    {"no-compression", GETOPT_NO_ARGUMENT, nullptr, OPT_NO_COMPRESSION},
    {"ref-distance", GETOPT_REQUIRED_ARGUMENT, nullptr, 'd'},
    {"errorfile", GETOPT_REQUIRED_ARGUMENT, nullptr, 'e'},
    {"alias-in-index", GETOPT_NO_ARGUMENT, nullptr, 'f'},
    {"no-alias-in-index", GETOPT_NO_ARGUMENT, nullptr, OPT_NO_ALIAS_IN_INDEX},
    {"alabel-in-index", GETOPT_NO_ARGUMENT, nullptr, 'g'},
    {"no-alabel-in-index", GETOPT_NO_ARGUMENT, nullptr, OPT_NO_ALABEL_IN_INDEX},
    {"index", GETOPT_NO_ARGUMENT, nullptr, 'i'},
    {"no-index", GETOPT_NO_ARGUMENT, nullptr, OPT_NO_INDEX},
    {"index-width", GETOPT_REQUIRED_ARGUMENT, nullptr, 'j'},
    {"compat-flags", GETOPT_REQUIRED_ARGUMENT, nullptr, 'k'},
    {"list", GETOPT_OPTIONAL_ARGUMENT, nullptr, 'l'},
    {"images", GETOPT_NO_ARGUMENT, nullptr, 'm'},
    {"no-images", GETOPT_NO_ARGUMENT, nullptr, OPT_NO_IMAGES},
    {"no-nodes-in-index", GETOPT_NO_ARGUMENT, nullptr, OPT_NO_NODES_IN_INDEX},
    {"output", GETOPT_REQUIRED_ARGUMENT, nullptr, 'o'},
    {"pic-format", GETOPT_REQUIRED_ARGUMENT, nullptr, 'p'},
    {"quiet", GETOPT_NO_ARGUMENT, nullptr, 'q'},
    {"recompile", GETOPT_NO_ARGUMENT, nullptr, 'r'},
    {"bvd", GETOPT_NO_ARGUMENT, nullptr, 'r'},
    {"split", GETOPT_NO_ARGUMENT, nullptr, 's'},
    {"no-split", GETOPT_NO_ARGUMENT, nullptr, OPT_NO_SPLIT},
    {"tabwidth", GETOPT_REQUIRED_ARGUMENT, nullptr, 't'},
    {"uses", GETOPT_REQUIRED_ARGUMENT, nullptr, 'u'},
    {"view", GETOPT_NO_ARGUMENT, nullptr, 'v'},
    {"html", GETOPT_NO_ARGUMENT, nullptr, OPT_HTML},
    {"xml", GETOPT_NO_ARGUMENT, nullptr, OPT_XML},
    {"wait", GETOPT_OPTIONAL_ARGUMENT, nullptr, 'w'},
    {"title-in-index", GETOPT_NO_ARGUMENT, nullptr, 'x'},
    {"no-title-in-index", GETOPT_NO_ARGUMENT, nullptr, OPT_NO_TITLE_IN_INDEX},
    {"caseinsensitive-first", GETOPT_NO_ARGUMENT, nullptr, 'y'},
    {"no-caseinsensitive-first", GETOPT_NO_ARGUMENT, nullptr, OPT_NO_CASEINSENSITIVE_FIRST},
    {"references", GETOPT_NO_ARGUMENT, nullptr, 'z'},
    {"no-references", GETOPT_NO_ARGUMENT, nullptr, OPT_NO_REFERENCES},
    {"charset", GETOPT_REQUIRED_ARGUMENT, nullptr, OPT_CHARSET},
    {"long-filenames", GETOPT_NO_ARGUMENT, nullptr, OPT_LONG_FILENAMES},
    {"no-long-filenames", GETOPT_NO_ARGUMENT, nullptr, OPT_NO_LONG_FILENAMES},
    {"hidemenu", GETOPT_NO_ARGUMENT, nullptr, OPT_HIDEMENU},
    {"no-hidemenu", GETOPT_NO_ARGUMENT, nullptr, OPT_NO_HIDEMENU},
    {"help", GETOPT_NO_ARGUMENT, nullptr, 'h'},
    {"version", GETOPT_NO_ARGUMENT, nullptr, 'V'},
    {"dump", GETOPT_NO_ARGUMENT, nullptr, OPT_DUMP},
    {"unknown", GETOPT_NO_ARGUMENT, nullptr, OPT_UNKNOWN},
    {nullptr, 0, nullptr, 0},
};

// One row of IMAGE_FORMATS. The row holds no id, because its position supplies it.
struct ImageFormatName {
    const char *name;
    const char *mime;
};

// The order is part of the meaning: the id of a format is its index plus one, so "iff" is 1 and
// "png" is 6. A new row must match the IMAGE_FORMAT_ constants, and the range tests against
// IMAGE_FORMAT_PNG below must follow it.
const ImageFormatName IMAGE_FORMATS[] = {
    {"iff", "image/x-iff"}, {"icn", "image/x-icn"}, {"img", "image/x-gem"},
    {"bmp", "image/bmp"},   {"gif", "image/gif"},   {"png", "image/png"},
};

// Returns NULL for a value outside the four sources, which report_misplaced_option takes as a sign
// to print nothing.
const char *source_words(int source)
{
    switch (source) {
    case OPTSRC_COMMANDLINE:
        return msg_translate("lumora", "on the command line");
    case OPTSRC_CONFIG:
        return msg_translate("lumora", "in the configuration file");
    case OPTSRC_ENVIRONMENT:
        return msg_translate("lumora", "in the environment");
    case OPTSRC_SOURCE:
        return msg_translate("lumora", "in the source file");
    default:
        return nullptr;
    }
}

// Arguments are read the way the runtime reads them (automatic base); string_is_number has
// already made sure that they fit in 32 bits where that matters.
long number_value(const char *text) { return strtol(text, nullptr, 0); }

// NULL stays NULL, so that unset file names can be copied without a test at the caller. A NULL
// result therefore means that there was no text, not that memory ran out.
char *dup_or_die(const char *text)
{
    if (!text)
        return nullptr;
    char *copy = string_dup(text);
    if (!copy)
        out_of_memory();
    return copy;
}

// What an applier returns for an option that is not of its kind.
constexpr int NOT_THIS_KIND = -1;

// Asking for help is harmless in a source, and only a compile builds an index: a source may
// name these options, but they do nothing there.
bool ignored_in_source(const CompilerOptions *opts, int option, int source)
{
    if (source != OPTSRC_SOURCE)
        return false;
    return option == 'h' || ((option == 'i' || option == OPT_NO_INDEX) && opts->mode != MODE_COMPILE);
}

// Options that decide the run or name its files. None of them may come from a source file;
// those that name files or choose the mode may not come from the configuration either.
struct Refusal {
    int option;
    // True means that the configuration is refused too, not that the option is allowed there. A
    // source file is refused for every row, whatever this says.
    bool in_config;
    const char *name;  // as the refusal names it
};

const Refusal REFUSALS[] = {
    {'b', false, "--blocksize"}, {'e', true, "--errorfile"}, {'l', true, "--list"},
    {'o', true, "--output"},     {'r', true, "--recompile"}, {'v', true, "--view"},
    {'w', false, "--wait"},      {'V', false, "--version"},  {'?', false, "--help"},
    {OPT_HTML, true, "--html"},  {OPT_XML, true, "--xml"},   {OPT_CHARSET, false, "--charset"},
};

// The name to refuse option with when source may not set it, else NULL.
const char *refused_option_name(int option, int source)
{
    for (const Refusal &row : REFUSALS)
        if (row.option == option &&
            (source == OPTSRC_SOURCE || (row.in_config && source == OPTSRC_CONFIG)))
            return row.name;
    return nullptr;
}

// How an option without an argument changes its field.
enum SettingChange {
    BY_INTRODUCER,    // '+' sets 1, '-' sets 0
    // Repeated letters add up: "+zz" raises the field by 2, and "-q" takes the default verbosity
    // of 2 down to 1.
    STEP_INTRODUCER,  // '+' adds 1, '-' subtracts 1
    SET_OFF,
    SET_ON,
};

// Ties an option value to the field it changes. The field is a pointer to member, so one table
// serves any record, but only fields of type int can be listed.
struct Setting {
    int option;
    int CompilerOptions::*field;
    SettingChange change;
};

// An option may have only one row, since apply_setting stops at the first match. Several options
// may share a field, as 'h' and '?' do.
const Setting SETTINGS[] = {
    {'a', &CompilerOptions::autoref, BY_INTRODUCER},
    {OPT_NO_AUTOREF, &CompilerOptions::autoref, SET_OFF},
    {'c', &CompilerOptions::compression, BY_INTRODUCER},
    {OPT_NO_COMPRESSION, &CompilerOptions::compression, SET_OFF},
    {'f', &CompilerOptions::alias_in_index, BY_INTRODUCER},
    {OPT_NO_ALIAS_IN_INDEX, &CompilerOptions::alias_in_index, SET_OFF},
    {'g', &CompilerOptions::alabel_in_index, BY_INTRODUCER},
    {OPT_NO_ALABEL_IN_INDEX, &CompilerOptions::alabel_in_index, SET_OFF},
    {'h', &CompilerOptions::help, SET_ON},
    {'?', &CompilerOptions::help, SET_ON},
    {'i', &CompilerOptions::index, BY_INTRODUCER},
    {OPT_NO_INDEX, &CompilerOptions::index, SET_OFF},
    {'m', &CompilerOptions::images, BY_INTRODUCER},
    {OPT_NO_IMAGES, &CompilerOptions::images, SET_OFF},
    {'n', &CompilerOptions::nodes_in_index, BY_INTRODUCER},
    {OPT_NO_NODES_IN_INDEX, &CompilerOptions::nodes_in_index, SET_OFF},
    {'q', &CompilerOptions::verbosity, STEP_INTRODUCER},
    {'s', &CompilerOptions::split, BY_INTRODUCER},
    {OPT_NO_SPLIT, &CompilerOptions::split, SET_OFF},
    {'x', &CompilerOptions::title_in_index, BY_INTRODUCER},
    {OPT_NO_TITLE_IN_INDEX, &CompilerOptions::title_in_index, SET_OFF},
    {'y', &CompilerOptions::caseinsensitive_first, BY_INTRODUCER},
    {OPT_NO_CASEINSENSITIVE_FIRST, &CompilerOptions::caseinsensitive_first, SET_OFF},
    {'z', &CompilerOptions::references, STEP_INTRODUCER},
    {OPT_NO_REFERENCES, &CompilerOptions::references, SET_OFF},
    {'V', &CompilerOptions::version, SET_ON},
    {OPT_UNKNOWN, &CompilerOptions::unknown, SET_ON},
    {OPT_LONG_FILENAMES, &CompilerOptions::long_filenames, SET_ON},
    {OPT_NO_LONG_FILENAMES, &CompilerOptions::long_filenames, SET_OFF},
    {OPT_HIDEMENU, &CompilerOptions::hidemenu, SET_ON},
    {OPT_NO_HIDEMENU, &CompilerOptions::hidemenu, SET_OFF},
};

// The switches, counters and requests: options that change one field and take no argument.
int apply_setting(CompilerOptions *opts, int option, const char *arg, bool plus)
{
    for (const Setting &row : SETTINGS) {
        if (row.option != option)
            continue;
        int &field = opts->*row.field;
        switch (row.change) {
        case BY_INTRODUCER:
            field = plus;
            break;
        case STEP_INTRODUCER:
            // There is no limit here. Readers of these counters have to accept values beyond the
            // usual ones, as options_to_string does when it folds high and low verbosity into its
            // end cases.
            field += plus ? 1 : -1;
            break;
        case SET_OFF:
            field = 0;
            break;
        case SET_ON:
            field = 1;
            break;
        }
        return 1;
    }
    return NOT_THIS_KIND;
}

// Options whose argument is a number.
int apply_number(CompilerOptions *opts, int option, const char *arg, bool plus)
{
    switch (option) {
    case 'b': {
        // Older versions took a size in kB; the value is kept (and stored) but means nothing.
        // A byte count that does not fit the stored number is refused rather than wrapped into
        // another size.
        long kilobytes = number_value(arg);
        // The limit is 2097151: times 1024 that is 2147482624, which still fits an int, while
        // 2097152 would give 2147483648 and is refused.
        if (kilobytes > INT32_MAX / 1024)
            return report_bad_value("--blocksize");
        // The argument counts kilobytes and the field bytes, so 4 is stored as 4096. A negative
        // argument falls back to the default.
        opts->block_size = kilobytes < 0 ? 8192 : static_cast<int>(kilobytes * 1024);
        print_error("%s", msg_translate("lumora", "--blocksize is no longer supported"));
        return 1;
    }
    case 'd':
        // The syntax test is needed besides the range test: a word such as "abc" reads as 0, which
        // is not below 0 and would pass.
        if (!string_is_number(arg, 0) || number_value(arg) < 0)
            return report_bad_value("--ref-distance");
        opts->ref_distance = static_cast<int>(number_value(arg));
        return 1;
    case 'j':
        if (!string_is_number(arg, 0) || number_value(arg) < 0)
            return report_bad_value("--index-width");
        opts->index_width = static_cast<int>(number_value(arg));
        return 1;
    case 'k':
        if (!string_is_number(arg, 1))
            return report_bad_value("--compat-flags");
        // The field is unsigned, so strtoul is used: where long has 32 bits, strtol would stop at
        // 0x7fffffff and lose the top flag.
        opts->compat_flags = static_cast<unsigned int>(strtoul(arg, nullptr, 0));
        return 1;
    case 't':
        if (!string_is_number(arg, 0) || number_value(arg) < 1 || number_value(arg) > 9)
            return report_bad_value("--tabwidth");
        opts->tab_width = static_cast<int>(number_value(arg));
        return 1;
    case 'w':
        // The argument is optional and arg is NULL without one, in which case the field becomes 2.
        // The zero left by init_options thus means that the option was not given.
        opts->wait = arg ? static_cast<int>(number_value(arg)) : 2;
        return 1;
    default:
        return NOT_THIS_KIND;
    }
}

// Options that name a file: the message file, the output, a @uses file.
int apply_file(CompilerOptions *opts, int option, const char *arg, bool plus)
{
    switch (option) {
    case 'e':
        free(opts->error_file);
        opts->error_file = dup_or_die(arg);
        return 1;
    case 'o':
        free(opts->output_file);
        opts->output_file = dup_or_die(arg);
        return 1;
    case 'u':
        return options_append_uses(opts, arg) != nullptr;
    default:
        return NOT_THIS_KIND;
    }
}

// Options that choose what the run makes: a listing, a dump, text, source, HTML or XML.
int apply_mode(CompilerOptions *opts, int option, const char *arg, bool plus)
{
    switch (option) {
    case 'l': {
        opts->list_count++;
        if (!arg)
            return 1;
        long flags = number_value(arg);
        // "-ll" arrives here as the option 'l' with the argument "l", because an optional argument
        // is taken from the rest of the word. It counts as two -l, so list_count rises by 2 in
        // all. "-l0" also reads as 0 but is a real number and ends in the last branch.
        if (flags == 0 && strcmp(arg, "l") == 0) {
            opts->list_flags = -1;
            opts->list_count++;
        } else if (flags == 0 && !string_is_number(arg, 0)) {
            return report_bad_value(msg_translate("lumora", "listing flags"));
        } else {
            opts->list_flags = static_cast<int>(flags);
        }
        return 1;
    }
    case 'r':
        // With a markup mode chosen before, -r only adds the source to it. In the other order, "-r
        // --html", the first option sets MODE_SOURCE and the HTML case below turns that into
        // show_source, so both end in MODE_HTML with show_source 1.
        if (opts->mode == MODE_HTML || opts->mode == MODE_XML || opts->mode == MODE_XHTML)
            opts->show_source = 1;
        else
            opts->mode = MODE_SOURCE;
        return 1;
    case 'v':
        opts->mode = MODE_VIEW;
        return 1;
    case OPT_DUMP:
        opts->mode = MODE_DUMP;
        return 1;
    case OPT_HTML:
    case OPT_XML: {
        const OutputMode other = option == OPT_HTML ? MODE_XML : MODE_HTML;
        // Asking for both markup kinds means XHTML: after --html the mode is MODE_HTML, which is
        // the other kind when --xml arrives. For "-r --html --xml", show_source is already set by
        // the first step and survives the second.
        if (opts->mode == other) {
            opts->mode = MODE_XHTML;
        } else {
            if (opts->mode == MODE_SOURCE)
                opts->show_source = 1;
            opts->mode = option == OPT_HTML ? MODE_HTML : MODE_XML;
        }
        return 1;
    }
    default:
        return NOT_THIS_KIND;
    }
}

// The output character set, by name.
int apply_charset(CompilerOptions *opts, int option, const char *arg, bool plus)
{
    // This applier serves a single option, so it must decline anything else before it reads arg,
    // which can be NULL for other options.
    if (option != OPT_CHARSET)
        return NOT_THIS_KIND;
    int id = charset_from_name(arg);
    if (id == CHARSET_UNKNOWN) {
        print_error(msg_translate("lumora", "unrecognized character set %s"), arg);
        return 0;
    }
    opts->charset = id;
    return 1;
}

// -p: the value is checked before the place, so that a bad format is reported as such even
// where the option is refused.
int apply_picture_format(CompilerOptions *opts, const char *arg, int source)
{
    int format = IMAGE_FORMAT_NONE;
    // Only the first four letters count, in any case, so "orig" and "Original" both keep
    // IMAGE_FORMAT_NONE, with which each picture stays in its own format.
    if (ascii_strncasecmp(arg, "orig", 4) != 0) {
        format = image_format_from_name(arg);
        if (format == IMAGE_FORMAT_NONE) {
            long number = number_value(arg);
            // What is not a name may be an id from 0 to 6: "png" and "6" both give 6, and "0" is
            // the same as "orig". The syntax test keeps an unknown word, which reads as 0, from
            // passing as that id.
            if (!string_is_number(arg, 0) || number < 0 || number > IMAGE_FORMAT_PNG) {
                print_error("%s", msg_translate("lumora", "unknown picture format"));
                return 0;
            }
            format = static_cast<int>(number);
        }
    }
    if (source == OPTSRC_SOURCE)
        return report_misplaced_option(source, "--pic-format");
    opts->pic_format = format;
    return 1;
}

using OptionApplier = int (*)(CompilerOptions *opts, int option, const char *arg, bool plus);

// The order does not affect the result, because no option value is handled by two of these
// functions.
const OptionApplier APPLIERS[] = {apply_setting, apply_number, apply_file, apply_mode,
                                  apply_charset};

// One option of a scan; returns 0 when it was refused or its value was bad.
int apply_option(CompilerOptions *opts, int option, const char *arg, int introducer, int source)
{
    if (ignored_in_source(opts, option, source))
        return 1;
    if (option == 'p')
        return apply_picture_format(opts, arg, source);
    if (const char *name = refused_option_name(option, source))
        return report_misplaced_option(source, name);
    // NOT_THIS_KIND is -1, distinct from both 0 and 1, so an applier that refuses a value ends the
    // search just as one that accepts it does.
    for (OptionApplier apply : APPLIERS) {
        int result = apply(opts, option, arg, introducer == '+');
        if (result != NOT_THIS_KIND)
            return result;
    }
    // The scanner has printed its message already.
    return 0;
}

// The standard streams belong to the process, whichever field holds them.
void close_stream(FILE **stream)
{
    if (!*stream)
        return;
    fflush(*stream);
    if (*stream != stdout && *stream != stderr)
        fclose(*stream);
    *stream = nullptr;
}

}  // namespace

void init_options(CompilerOptions *opts)
{
    // Old contents are overwritten, not freed, so a record in use has to go through free_options
    // before it is set up again. Fields not named below start as 0 or NULL, including uses_last,
    // which options_append_uses reads.
    memset(opts, 0, sizeof *opts);
    opts->mode = MODE_COMPILE;
    // All bits set, the same value that "-ll" stores.
    opts->list_flags = -1;
    // The values from here to tab_width are repeated as comparisons in options_to_string. Changing
    // a default in only one of the two places makes it leave out a setting that matters or write
    // one that doesn't.
    opts->verbosity = 2;
    opts->block_size = 8192;
    opts->compression = 1;
    opts->autoref = 1;
    opts->ref_distance = 1;
    opts->nodes_in_index = 1;
    opts->index = 1;
    opts->images = 1;
    opts->split = 1;
    opts->tab_width = 8;
    opts->output_stream = stdout;
    opts->message_stream = stderr;
    // Neither 0 nor 1, so it stays visible that no option has chosen between long and short names.
    opts->long_filenames = -1;
    opts->compat_warnings = 1;
    opts->image_prefix = dup_or_die("img");
}

// Options take effect as they are scanned. When the result is 0, the ones that were accepted,
// before and after the bad one, are still in the record.
int parse_options(CompilerOptions *opts, int argc, char **argv, int source)
{
    // The scanner keeps its position in this state rather than in globals, so each call starts its
    // own scan.
    GetoptState *state = nullptr;
    getopt_state_new(program_name, &state);
    int ok = 1;
    for (;;) {
        int option = getopt_long_only_r(argc, argv, OPTION_LETTERS, LONG_OPTIONS, nullptr, state);
        if (option == -1)
            break;
        // '?' is also the scanner's error result: it is the -? option only when no error
        // has replaced the optopt that a fresh state starts with.
        if (option == '?' && getopt_state_optopt(state) != '?')
            option = 0;
        if (!apply_option(opts, option, getopt_state_optarg(state),
                          getopt_state_introducer(state), source))
            ok = 0;
    }
    // Freeing the state also yields the index of the first argument that is not an option. It
    // equals argc when there are none.
    opts->first_input = getopt_state_free(&state);
    // Only a command line can name input files, and its caller finds them through first_input. In
    // other sources a leftover word is an error.
    if (opts->first_input < argc && source != OPTSRC_COMMANDLINE)
        ok = report_misplaced_option(source, msg_translate("lumora", "input files"));
    return ok;
}

// Builds an argument vector like that of a program and runs it through parse_options. NULL or
// blank text gives a vector with only the program name, which still sets first_input.
int parse_option_string(CompilerOptions *opts, const char *text, int source)
{
    std::vector<std::string> words;
    if (text) {
        const char *p = text;
        // Invariant: p is at the start of a word or at blanks in front of one.
        while (*p) {
            while (*p == ' ' || *p == '\t')
                ++p;
            if (!*p)
                break;
            // The first character is taken without a test. A leading '+' or '-' would otherwise
            // end the word at once and the loop would make no progress. Thus "-a+z -t4" becomes
            // "-a", "+z" and "-t4".
            const char *start = p++;
            while (*p && *p != ' ' && *p != '\t' && *p != '+' && *p != '-')
                ++p;
            words.emplace_back(start, p);
        }
    }
    std::vector<char *> vector;
    // Two more than the words: the program name in front and the closing NULL.
    vector.reserve(words.size() + 2);
    // The scanner takes writable strings, hence this copy. The vector points into name and words,
    // so neither may change until parse_options has returned.
    std::string name = program_name;
    vector.push_back(name.data());
    for (std::string &word : words)
        vector.push_back(word.data());
    vector.push_back(nullptr);
    // The closing NULL is part of the vector but not of argc.
    return parse_options(opts, static_cast<int>(vector.size() - 1), vector.data(), source);
}

// dst is overwritten without being freed, so it must not own anything yet. After the plain
// assignment both records share their pointers, and the lines that follow replace the ones dst has
// to own.
void copy_options(CompilerOptions *dst, const CompilerOptions *src)
{
    *dst = *src;
    dst->output_file = dup_or_die(src->output_file);
    dst->error_file = dup_or_die(src->error_file);
    dst->image_prefix = dup_or_die(src->image_prefix);
    dst->output_dir = dup_or_die(src->output_dir);
    // Both list pointers must be cleared before the loop. Otherwise options_append_uses would hang
    // the new entries onto the list of src, which is being walked.
    dst->uses = nullptr;
    dst->uses_last = nullptr;
    for (const UsesEntry *entry = src->uses; entry; entry = entry->next)
        if (!options_append_uses(dst, entry->name))
            out_of_memory();
}

void free_options_copy(CompilerOptions *copy, const CompilerOptions *original)
{
    // Clearing a shared stream makes close_stream skip it. Sharing is judged by comparing
    // pointers, so the streams of original must not be replaced while the copy lives: the copy
    // would then no longer match and would close the old one.
    if (copy->output_stream == original->output_stream)
        copy->output_stream = nullptr;
    if (copy->message_stream == original->message_stream)
        copy->message_stream = nullptr;
    free_options(copy);
}

// Freed pointers are set to NULL, so a second call does no harm. The plain settings keep their
// values.
void free_options(CompilerOptions *opts)
{
    free_and_null(&opts->output_file);
    free_and_null(&opts->error_file);
    free_and_null(&opts->image_prefix);
    free_and_null(&opts->output_dir);
    free_uses_list(&opts->uses);
    // free_uses_list knows only the head of the list. Left alone, this pointer would lead the next
    // options_append_uses into freed memory.
    opts->uses_last = nullptr;
    close_stream(&opts->message_stream);
    close_stream(&opts->output_stream);
}

// Switches that are on by default are written with '-' when they differ, those off by default with
// '+'. Mode, file names, character set and picture format are not written. With autoref 0 and
// tab_width 4 the result is "-a -t4".
char *options_to_string(const CompilerOptions *opts)
{
    std::vector<std::string> parts;
    auto add = [&parts](const char *text, std::string number = std::string()) {
        parts.push_back(text + number);
    };
    if (opts->autoref != 1)
        add("-a");
    if (opts->block_size != 8192)
        add("-b", std::to_string(opts->block_size));
    if (opts->compression != 1)
        add("-c");
    if (opts->ref_distance != 1)
        add("-d", std::to_string(opts->ref_distance));
    if (opts->alias_in_index)
        add("+f");
    if (opts->alabel_in_index)
        add("+g");
    if (opts->nodes_in_index != 1)
        add("-n");
    if (opts->index != 1)
        add("-i");
    if (opts->index_width != 0)
        add("-j", std::to_string(opts->index_width));
    if (opts->compat_flags != 0)
        add("-k", std::to_string(opts->compat_flags));
    if (opts->images != 1)
        add("-m");
    if (opts->split != 1)
        add("-s");
    if (opts->tab_width != 8)
        add("-t", std::to_string(opts->tab_width));
    if (opts->title_in_index)
        add("+x");
    if (opts->caseinsensitive_first)
        add("+y");
    if (opts->references == 1)
        add("+z");
    else if (opts->references >= 2)
        add("+zz");
    // The number of letters is the distance from the default of 2: "-qq" leads to 0 and "+qq" to
    // 4. Anything below 0 is written as "-qqq", which reads back as -1, and anything from 5 up as
    // "+qqq", which reads back as 5.
    if (opts->verbosity < 0)
        add("-qqq");
    else if (opts->verbosity == 0)
        add("-qq");
    else if (opts->verbosity == 1)
        add("-q");
    else if (opts->verbosity == 3)
        add("+q");
    else if (opts->verbosity == 4)
        add("+qq");
    else if (opts->verbosity >= 5)
        add("+qqq");
    if (parts.empty())
        return nullptr;
    std::string joined;
    for (const std::string &part : parts) {
        if (!joined.empty())
            joined += ' ';
        joined += part;
    }
    return dup_or_die(joined.c_str());
}

// The entry is completed before it is linked, so a failed allocation leaves the list unchanged. A
// NULL name is stored as an empty string.
UsesEntry *options_add_uses(UsesEntry **list, const char *file_name)
{
    auto *entry = static_cast<UsesEntry *>(calloc(1, sizeof(UsesEntry)));
    if (!entry)
        return nullptr;
    entry->name = string_dup(file_name ? file_name : "");
    if (!entry->name) {
        free(entry);
        return nullptr;
    }
    // tail points at the link to be filled, not at an entry. An empty list therefore needs no
    // special case: the link is then the head itself.
    UsesEntry **tail = list;
    while (*tail)
        tail = &(*tail)->next;
    *tail = entry;
    return entry;
}

UsesEntry *options_append_uses(CompilerOptions *opts, const char *file_name)
{
    // options_add_uses walks on to the real end, so entries added past it directly still come
    // before the new one.
    UsesEntry *entry = options_add_uses(opts->uses_last ? &opts->uses_last->next : &opts->uses,
                                        file_name);
    // On failure uses_last keeps pointing at a valid entry, and a later call can still append.
    if (entry)
        opts->uses_last = entry;
    return entry;
}

void free_uses_list(UsesEntry **list)
{
    UsesEntry *entry = *list;
    while (entry) {
        // The link has to be read before the entry that holds it is freed.
        UsesEntry *next = entry->next;
        free(entry->name);
        free(entry);
        entry = next;
    }
    *list = nullptr;
}

int image_format_from_name(const char *name)
{
    if (!name || !*name)
        return IMAGE_FORMAT_NONE;
    // This second name for id 1 can't be a row of IMAGE_FORMATS, as it would shift the ids of the
    // rows after it.
    if (ascii_strcasecmp(name, "ilbm") == 0)
        return IMAGE_FORMAT_IFF;
    for (size_t i = 0; i < sizeof IMAGE_FORMATS / sizeof IMAGE_FORMATS[0]; ++i)
        if (ascii_strcasecmp(name, IMAGE_FORMATS[i].name) == 0)
            return static_cast<int>(i) + 1;
    return IMAGE_FORMAT_NONE;
}

const char *image_format_name(int id)
{
    // The range test also covers 0, which would otherwise index the row before the first. The
    // result is a constant string and must not be freed.
    return id >= IMAGE_FORMAT_IFF && id <= IMAGE_FORMAT_PNG ? IMAGE_FORMATS[id - 1].name : nullptr;
}

const char *image_format_mime(int id)
{
    return id >= IMAGE_FORMAT_IFF && id <= IMAGE_FORMAT_PNG ? IMAGE_FORMATS[id - 1].mime : nullptr;
}

void print_error(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    char *text = string_vprintf(format, args);
    va_end(args);
    // If formatting fails, the raw format is shown instead. It is passed as an argument of "%s",
    // so its percent signs are not interpreted.
    message_printf(stderr, MESSAGE_CONSOLE, "%s: %s\n", program_name, text ? text : format);
    free(text);
}

// The fixed result lets an applier report and refuse in one return statement.
int report_bad_value(const char *option)
{
    print_error(msg_translate("lumora", "bad value for %s"), option);
    return 0;
}

int report_misplaced_option(int source, const char *option)
{
    const char *words = source_words(source);
    // An unknown source gives no message, but the result is still 0 and the option counts as
    // refused.
    if (words)
        print_error(msg_translate("lumora", "%s can not be specified %s"), option, words);
    return 0;
}
