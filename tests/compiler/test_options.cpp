// The options record: defaults, the option scanner's effects, refusals per source, option strings.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <gtest/gtest.h>

#include "compiler/options.h"
#include "foundation/charset.h"
#include "support/test_support.h"

namespace {

// Owns a record for one test and frees it whatever happens.
struct Options {
    // Filled by the constructor before anything else can touch it, so the destructor hands
    // free_options an initialised record even when an ASSERT leaves the test early.
    CompilerOptions o;
    Options() { init_options(&o); }
    ~Options() { free_options(&o); }
    // A member-wise copy would hold the same string pointers, and both destructors would then free
    // them. Copies go through copy_options or OptionsCopy instead.
    Options(const Options &) = delete;
    Options &operator=(const Options &) = delete;
};

// The return value of the parse and everything it wrote to stderr. Most tests compare the text
// exactly, so an extra message fails them as well.
struct ParseResult {
    int ok;
    std::string errors;
};

// Parses "vtc" followed by args from the given source, capturing what it printed.
ParseResult parse(CompilerOptions *opts, const std::vector<std::string> &args,
                  int source = OPTSRC_COMMANDLINE)
{
    // The scanner takes writable char pointers and may reorder them, so it works on local copies.
    // They are destroyed on return, which means that any string still readable in the record
    // afterwards was duplicated by the parse.
    std::vector<std::string> words = args;
    words.insert(words.begin(), "vtc");
    std::vector<char *> argv;
    for (std::string &word : words)
        argv.push_back(word.data());
    // The terminator follows the usual argv convention and is not counted: the argument count
    // comes from words, not from argv. No word may be added once the pointers are taken, as the
    // vector could move its strings.
    argv.push_back(nullptr);
    testing::internal::CaptureStderr();
    int ok = parse_options(opts, static_cast<int>(words.size()), argv.data(), source);
    return {ok, testing::internal::GetCapturedStderr()};
}

ParseResult parse_string(CompilerOptions *opts, const char *text, int source)
{
    testing::internal::CaptureStderr();
    int ok = parse_option_string(opts, text, source);
    return {ok, testing::internal::GetCapturedStderr()};
}

std::string joined(const std::vector<std::string> &args)
{
    std::string all;
    for (const std::string &arg : args)
        all += (all.empty() ? "" : " ") + arg;
    return all;
}

// options_to_string hands over a string that the caller must free, or null when there is nothing
// to store. The null case is mapped to "(null)" so that tests can compare it like other results.
std::string to_string(const CompilerOptions *opts)
{
    char *text = options_to_string(opts);
    std::string result = text ? text : "(null)";
    free(text);
    return result;
}

using Field = std::function<int(const CompilerOptions &)>;

}  // namespace

TEST(Options, DefaultsAreThoseOfAPlainCompile)
{
    Options opts;
    const CompilerOptions &o = opts.o;
    EXPECT_EQ(o.list_count, 0);
    EXPECT_EQ(o.mode, MODE_COMPILE);
    EXPECT_EQ(o.compile, 0);
    EXPECT_EQ(o.help, 0);
    EXPECT_EQ(o.version, 0);
    // Here -1 means that no flags were given. It has to differ from 0, which is a value the user
    // can ask for with -l0.
    EXPECT_EQ(o.list_flags, -1);
    EXPECT_EQ(o.verbosity, 2);
    EXPECT_EQ(o.wait, 0);
    EXPECT_EQ(o.block_size, 8192);
    EXPECT_EQ(o.compression, 1);
    EXPECT_EQ(o.autoref, 1);
    EXPECT_EQ(o.ref_distance, 1);
    EXPECT_EQ(o.alias_in_index, 0);
    EXPECT_EQ(o.alabel_in_index, 0);
    EXPECT_EQ(o.nodes_in_index, 1);
    EXPECT_EQ(o.index, 1);
    EXPECT_EQ(o.index_width, 0);
    EXPECT_EQ(o.compat_flags, 0u);
    EXPECT_EQ(o.images, 1);
    EXPECT_EQ(o.split, 1);
    EXPECT_EQ(o.tab_width, 8);
    EXPECT_EQ(o.title_in_index, 0);
    EXPECT_EQ(o.caseinsensitive_first, 0);
    EXPECT_EQ(o.references, 0);
    EXPECT_EQ(o.unknown, 0);
    EXPECT_EQ(o.error_file, nullptr);
    EXPECT_EQ(o.output_file, nullptr);
    EXPECT_EQ(o.pic_format, 0);
    EXPECT_EQ(o.output_stream, stdout);
    EXPECT_EQ(o.message_stream, stderr);
    EXPECT_EQ(o.uses, nullptr);
    // A third state beside 0 and 1: neither --long-filenames nor --no-long-filenames has been
    // seen.
    EXPECT_EQ(o.long_filenames, -1);
    EXPECT_EQ(o.compat_warnings, 1);
    EXPECT_STREQ(o.image_prefix, "img");
    EXPECT_EQ(o.output_dir, nullptr);
    EXPECT_EQ(o.charset, 0);
    EXPECT_EQ(o.all_links, 0);
    EXPECT_EQ(o.first_input, 0);
    EXPECT_EQ(o.bracket_links, 0);
    EXPECT_EQ(o.cgi, 0);
    EXPECT_EQ(o.hidemenu, 0);
    EXPECT_EQ(o.hideimages, 0);
    EXPECT_EQ(o.cached, 0);
    EXPECT_EQ(o.show_source, 0);
    // With nothing changed from the defaults there is no option string at all, rather than an
    // empty one.
    EXPECT_EQ(to_string(&o), "(null)");
}

// A single "-" switches off, "+" and "--" switch on, and a "no-" in the name switches off behind
// whichever introducer. Pure requests such as -h, -? and -V are set by "-" too. The counters
// follow the same signs: verbosity starts at 2, so "-qqq" gives -1, while "--quiet" counts as on
// and raises it to 3. "--no-references" sets 0 instead of counting down.
TEST(Options, SwitchesFollowTheirIntroducer)
{
    struct Case {
        std::vector<std::string> args;
        Field field;
        int expected;
    };
    const Field autoref = [](const CompilerOptions &o) { return o.autoref; };
    const Field nodes = [](const CompilerOptions &o) { return o.nodes_in_index; };
    const Field index = [](const CompilerOptions &o) { return o.index; };
    const Field alias = [](const CompilerOptions &o) { return o.alias_in_index; };
    const Field first = [](const CompilerOptions &o) { return o.caseinsensitive_first; };
    const Field verbosity = [](const CompilerOptions &o) { return o.verbosity; };
    const Field references = [](const CompilerOptions &o) { return o.references; };
    const std::vector<Case> cases = {
        {{"-a"}, autoref, 0},
        {{"-a", "+a"}, autoref, 1},
        {{"-a", "--autoref"}, autoref, 1},
        {{"-autoref"}, autoref, 0},
        {{"-a", "+autoref"}, autoref, 1},
        {{"--no-autoref"}, autoref, 0},
        {{"+no-autoref"}, autoref, 0},
        {{"-c"}, [](const CompilerOptions &o) { return o.compression; }, 0},
        {{"-compression"}, [](const CompilerOptions &o) { return o.compression; }, 0},
        {{"-n"}, nodes, 0},
        {{"-n", "+n"}, nodes, 1},
        {{"--no-nodes-in-index"}, nodes, 0},
        {{"-i"}, index, 0},
        {{"-no-index"}, index, 0},
        {{"+f"}, alias, 1},
        {{"+f", "--no-alias-in-index"}, alias, 0},
        {{"+g"}, [](const CompilerOptions &o) { return o.alabel_in_index; }, 1},
        {{"-m"}, [](const CompilerOptions &o) { return o.images; }, 0},
        {{"-s"}, [](const CompilerOptions &o) { return o.split; }, 0},
        {{"--no-split"}, [](const CompilerOptions &o) { return o.split; }, 0},
        {{"+x"}, [](const CompilerOptions &o) { return o.title_in_index; }, 1},
        {{"+y"}, first, 1},
        {{"+y", "--no-caseinsensitive-first"}, first, 0},
        {{"-q", "-q"}, verbosity, 0},
        {{"-qqq"}, verbosity, -1},
        {{"+q"}, verbosity, 3},
        {{"--quiet"}, verbosity, 3},
        {{"-quiet"}, verbosity, 1},
        {{"+z", "+z"}, references, 2},
        {{"+zz"}, references, 2},
        {{"-z"}, references, -1},
        {{"+zz", "--no-references"}, references, 0},
        {{"--unknown"}, [](const CompilerOptions &o) { return o.unknown; }, 1},
        {{"--long-filenames"}, [](const CompilerOptions &o) { return o.long_filenames; }, 1},
        {{"--no-long-filenames"}, [](const CompilerOptions &o) { return o.long_filenames; }, 0},
        {{"--hidemenu"}, [](const CompilerOptions &o) { return o.hidemenu; }, 1},
        {{"--hidemenu", "-no-hidemenu"}, [](const CompilerOptions &o) { return o.hidemenu; }, 0},
        {{"-h"}, [](const CompilerOptions &o) { return o.help; }, 1},
        {{"--help"}, [](const CompilerOptions &o) { return o.help; }, 1},
        {{"-?"}, [](const CompilerOptions &o) { return o.help; }, 1},
        {{"-V"}, [](const CompilerOptions &o) { return o.version; }, 1},
    };
    // A fresh record for each case keeps the counting switches from adding up across cases.
    for (const Case &c : cases) {
        Options opts;
        ParseResult result = parse(&opts.o, c.args);
        EXPECT_EQ(result.ok, 1) << joined(c.args);
        EXPECT_EQ(result.errors, "") << joined(c.args);
        EXPECT_EQ(c.field(opts.o), c.expected) << joined(c.args);
    }
}

// The order of the switches must not matter: --html and --xml join to XHTML either way round, and
// -r beside one of them turns into show_source whether it comes first or last. With -v there is no
// such joining; after "-r -v" the mode is plain MODE_VIEW and show_source stays 0.
TEST(Options, ModesCombine)
{
    struct Case {
        std::vector<std::string> args;
        int mode;
        int show_source;
    };
    const std::vector<Case> cases = {
        {{"-v"}, MODE_VIEW, 0},
        {{"--dump"}, MODE_DUMP, 0},
        {{"-r"}, MODE_SOURCE, 0},
        {{"--bvd"}, MODE_SOURCE, 0},
        {{"-r", "-v"}, MODE_VIEW, 0},
        {{"--html"}, MODE_HTML, 0},
        {{"--xml"}, MODE_XML, 0},
        {{"--html", "--xml"}, MODE_XHTML, 0},
        {{"--xml", "--html"}, MODE_XHTML, 0},
        {{"-r", "--html"}, MODE_HTML, 1},
        {{"-r", "-xml"}, MODE_XML, 1},
        {{"--html", "-r"}, MODE_HTML, 1},
    };
    for (const Case &c : cases) {
        Options opts;
        EXPECT_EQ(parse(&opts.o, c.args).ok, 1) << joined(c.args);
        EXPECT_EQ(opts.o.mode, c.mode) << joined(c.args);
        EXPECT_EQ(opts.o.show_source, c.show_source) << joined(c.args);
    }
}

// The listing is counted before its value is read, so a bad value still leaves a count of 1. What
// is attached to -l may be a number, with "0x10" read as 16, or one further "l" that counts a
// second listing. "-lll" is neither of these and fails.
TEST(Options, ListingForms)
{
    struct Case {
        std::vector<std::string> args;
        int ok;
        int count;
        int flags;
        std::string errors;
    };
    const std::vector<Case> cases = {
        {{"-l"}, 1, 1, -1, ""},
        {{"-l0"}, 1, 1, 0, ""},
        {{"-ll"}, 1, 2, -1, ""},
        {{"-l", "-l"}, 1, 2, -1, ""},
        {{"-l3"}, 1, 1, 3, ""},
        {{"-l0x10"}, 1, 1, 16, ""},
        {{"--list=5"}, 1, 1, 5, ""},
        {{"-lx"}, 0, 1, -1, "vtc: bad value for listing flags\n"},
        {{"-lll"}, 0, 1, -1, "vtc: bad value for listing flags\n"},
    };
    for (const Case &c : cases) {
        Options opts;
        ParseResult result = parse(&opts.o, c.args);
        EXPECT_EQ(result.ok, c.ok) << joined(c.args);
        EXPECT_EQ(result.errors, c.errors) << joined(c.args);
        EXPECT_EQ(opts.o.list_count, c.count) << joined(c.args);
        EXPECT_EQ(opts.o.list_flags, c.flags) << joined(c.args);
    }
}

// Numbers follow C notation, so "0x4" is 4 and "012" is 10, and trailing characters as in "4x"
// make them bad. A refused value leaves the field at its default, which is why the failing tab
// width cases expect 8 and the failing distance cases expect 1.
TEST(Options, ValuesAreCheckedAndRead)
{
    struct Case {
        std::vector<std::string> args;
        Field field;
        int ok;
        int expected;
        std::string errors;
    };
    // 9 is accepted, while 0 and 10 are refused.
    const Field tab = [](const CompilerOptions &o) { return o.tab_width; };
    // Names are matched without regard to case, and numbers up to 6 are taken as they stand.
    // "orig" and "original" both give 0, which is also the default, so the case with "gif" in
    // front shows that the name really sets the field back.
    const Field pic = [](const CompilerOptions &o) { return o.pic_format; };
    const Field distance = [](const CompilerOptions &o) { return o.ref_distance; };
    const Field width = [](const CompilerOptions &o) { return o.index_width; };
    const Field flags = [](const CompilerOptions &o) { return static_cast<int>(o.compat_flags); };
    // The value is optional: a bare -w stores 2, and a number must be attached as in "-w1" or
    // "--wait=0x3".
    const Field wait = [](const CompilerOptions &o) { return o.wait; };
    // The argument counts units of 1024 bytes, so 16 becomes 16384. The largest accepted value is
    // 2097151, giving 2147482624 bytes; one more would be 2147483648, just past a signed 32-bit
    // int. Negative arguments keep the 8192 and still succeed.
    const Field block = [](const CompilerOptions &o) { return o.block_size; };
    const Field charset = [](const CompilerOptions &o) { return o.charset; };
    // A notice and not a refusal: it is printed while the parse returns 1. Where the value itself
    // is bad, the other message appears alone.
    const std::string no_blocksize = "vtc: --blocksize is no longer supported\n";
    const std::vector<Case> cases = {
        {{"-t", "0"}, tab, 0, 8, "vtc: bad value for --tabwidth\n"},
        {{"-t", "10"}, tab, 0, 8, "vtc: bad value for --tabwidth\n"},
        {{"-t", "4x"}, tab, 0, 8, "vtc: bad value for --tabwidth\n"},
        {{"-t", "0x4"}, tab, 1, 4, ""},
        {{"-t9"}, tab, 1, 9, ""},
        {{"--tabwidth=3"}, tab, 1, 3, ""},
        {{"-p", "orig"}, pic, 1, 0, ""},
        {{"-p", "gif", "-p", "ORIGINAL"}, pic, 1, 0, ""},
        {{"-p", "ilbm"}, pic, 1, 1, ""},
        {{"-p", "BMP"}, pic, 1, 4, ""},
        {{"-p", "6"}, pic, 1, 6, ""},
        {{"-p", "7"}, pic, 0, 0, "vtc: unknown picture format\n"},
        {{"-p", "jpeg"}, pic, 0, 0, "vtc: unknown picture format\n"},
        {{"-d", "3"}, distance, 1, 3, ""},
        {{"-d", "-1"}, distance, 0, 1, "vtc: bad value for --ref-distance\n"},
        {{"-dx"}, distance, 0, 1, "vtc: bad value for --ref-distance\n"},
        {{"-j", "012"}, width, 1, 10, ""},
        {{"-j", "-2"}, width, 0, 0, "vtc: bad value for --index-width\n"},
        {{"-k", "0x11"}, flags, 1, 17, ""},
        {{"-k", "z"}, flags, 0, 0, "vtc: bad value for --compat-flags\n"},
        {{"-w"}, wait, 1, 2, ""},
        {{"-w1"}, wait, 1, 1, ""},
        {{"--wait=0x3"}, wait, 1, 3, ""},
        {{"-b16"}, block, 1, 16384, no_blocksize},
        {{"-b", "-1"}, block, 1, 8192, no_blocksize},
        {{"-b", "-3000000"}, block, 1, 8192, no_blocksize},
        {{"-b", "2097151"}, block, 1, 2097151 * 1024, no_blocksize},
        // Byte counts beyond 32 signed bits are refused, never wrapped into another size.
        {{"-b", "2097152"}, block, 0, 8192, "vtc: bad value for --blocksize\n"},
        {{"-b", "4194304"}, block, 0, 8192, "vtc: bad value for --blocksize\n"},
        {{"-b", "99999999999999999999"}, block, 0, 8192, "vtc: bad value for --blocksize\n"},
        {{"--charset=atarist"}, charset, 1, CHARSET_ATARIST, ""},
        {{"-charset", "utf8"}, charset, 1, CHARSET_UTF8, ""},
        {{"--charset=klingon"}, charset, 0, 0, "vtc: unrecognized character set klingon\n"},
    };
    for (const Case &c : cases) {
        Options opts;
        ParseResult result = parse(&opts.o, c.args);
        EXPECT_EQ(result.ok, c.ok) << joined(c.args);
        EXPECT_EQ(result.errors, c.errors) << joined(c.args);
        EXPECT_EQ(c.field(opts.o), c.expected) << joined(c.args);
    }
}

// A second -o replaces the first, whereas -u and --uses append to one list. The strings are read
// after the argument words are gone, so they must be the record's own copies.
TEST(Options, FilesAndUsesAreCopiedInOrder)
{
    Options opts;
    ASSERT_EQ(parse(&opts.o, {"-o", "out.qdx", "-e", "err.txt", "-u", "one.ref", "--uses=two.ref",
                              "-o", "second.qdx"})
                  .ok,
              1);
    EXPECT_STREQ(opts.o.output_file, "second.qdx");
    EXPECT_STREQ(opts.o.error_file, "err.txt");
    ASSERT_NE(opts.o.uses, nullptr);
    EXPECT_STREQ(opts.o.uses->name, "one.ref");
    ASSERT_NE(opts.o.uses->next, nullptr);
    EXPECT_STREQ(opts.o.uses->next->name, "two.ref");
    EXPECT_EQ(opts.o.uses->next->next, nullptr);
}

// Two unknown options stand among two good ones. The result is 0, yet -q and -t5 still take
// effect, so a caller that sees a failure must not assume an untouched record. The failure does
// not turn on help either.
TEST(Options, ScannerErrorsFailTheParseButTheScanGoesOn)
{
    Options opts;
    ParseResult result = parse(&opts.o, {"-Z", "-q", "--frobnicate", "-t5"});
    EXPECT_EQ(result.ok, 0);
    EXPECT_EQ(opts.o.verbosity, 1);
    EXPECT_EQ(opts.o.tab_width, 5);
    // Only the option's name is looked for here, which leaves the wording of the message open.
    EXPECT_NE(result.errors.find("frobnicate"), std::string::npos) << result.errors;
    EXPECT_EQ(opts.o.help, 0);
}

// The message names the long form whichever spelling was used: "-r" is reported as --recompile and
// "-xml" as --xml. The configuration file and the source file refuse different sets. A lone "-"
// counts as an input file and is refused like one.
TEST(Options, RefusalsDependOnTheSource)
{
    struct Case {
        int source;
        std::vector<std::string> args;
        std::string errors;
    };
    const std::string config = " can not be specified in the configuration file\n";
    const std::string source = " can not be specified in the source file\n";
    const std::vector<Case> cases = {
        {OPTSRC_CONFIG, {"-o", "x.qdx"}, "vtc: --output" + config},
        {OPTSRC_CONFIG, {"-e", "err"}, "vtc: --errorfile" + config},
        {OPTSRC_CONFIG, {"-l"}, "vtc: --list" + config},
        {OPTSRC_CONFIG, {"-r"}, "vtc: --recompile" + config},
        {OPTSRC_CONFIG, {"-v"}, "vtc: --view" + config},
        {OPTSRC_CONFIG, {"-html"}, "vtc: --html" + config},
        {OPTSRC_CONFIG, {"-xml"}, "vtc: --xml" + config},
        {OPTSRC_CONFIG, {"x.bvd"}, "vtc: input files" + config},
        {OPTSRC_SOURCE, {"-v"}, "vtc: --view" + source},
        {OPTSRC_SOURCE, {"-b4"}, "vtc: --blocksize" + source},
        {OPTSRC_SOURCE, {"-o", "x"}, "vtc: --output" + source},
        {OPTSRC_SOURCE, {"-w"}, "vtc: --wait" + source},
        {OPTSRC_SOURCE, {"-V"}, "vtc: --version" + source},
        {OPTSRC_SOURCE, {"-?"}, "vtc: --help" + source},
        {OPTSRC_SOURCE, {"-charset", "utf8"}, "vtc: --charset" + source},
        {OPTSRC_SOURCE, {"-p", "gif"}, "vtc: --pic-format" + source},
        // The picture format's value is checked before its place.
        {OPTSRC_SOURCE, {"-p", "9"}, "vtc: unknown picture format\n"},
        {OPTSRC_SOURCE, {"-", "-q"}, "vtc: input files" + source},
        {OPTSRC_ENVIRONMENT, {"x.bvd"}, "vtc: input files can not be specified in the environment\n"},
    };
    // The fields below must still hold their defaults after the refusal. Verbosity is not among
    // them, since the scan goes on behind a refused word and the "-q" after "-" may still act.
    for (const Case &c : cases) {
        Options opts;
        ParseResult result = parse(&opts.o, c.args, c.source);
        EXPECT_EQ(result.ok, 0) << joined(c.args);
        EXPECT_EQ(result.errors, c.errors) << joined(c.args);
        // A refused option has no effect.
        EXPECT_EQ(opts.o.output_file, nullptr);
        EXPECT_EQ(opts.o.error_file, nullptr);
        EXPECT_EQ(opts.o.mode, MODE_COMPILE) << joined(c.args);
        EXPECT_EQ(opts.o.list_count, 0);
        EXPECT_EQ(opts.o.wait, 0);
        EXPECT_EQ(opts.o.version, 0);
        EXPECT_EQ(opts.o.help, 0);
        EXPECT_EQ(opts.o.charset, 0);
        EXPECT_EQ(opts.o.pic_format, 0);
        EXPECT_EQ(opts.o.block_size, 8192);
    }
}

TEST(Options, SourcesMayUseWhatTheyAreAllowed)
{
    {
        Options opts;
        ParseResult result = parse(&opts.o, {"-h", "-t4", "+zz", "-u", "x.ref"}, OPTSRC_SOURCE);
        EXPECT_EQ(result.ok, 1);
        EXPECT_EQ(result.errors, "");
        // In a source file -h passes silently, unlike "-?", which is refused there with a message.
        EXPECT_EQ(opts.o.help, 0);  // ignored there, without a word
        EXPECT_EQ(opts.o.tab_width, 4);
        EXPECT_EQ(opts.o.references, 2);
        ASSERT_NE(opts.o.uses, nullptr);
    }
    {
        // The index switch of a source applies only while compiling.
        Options compiling;
        EXPECT_EQ(parse(&compiling.o, {"-i"}, OPTSRC_SOURCE).ok, 1);
        EXPECT_EQ(compiling.o.index, 0);
        Options converting;
        // The mode must be set before the parse, because -i looks at it while it is being scanned.
        // Turned to MODE_HTML, the record keeps index at 1 and the call still succeeds.
        converting.o.mode = MODE_HTML;
        EXPECT_EQ(parse(&converting.o, {"-i"}, OPTSRC_SOURCE).ok, 1);
        EXPECT_EQ(converting.o.index, 1);
    }
    {
        Options opts;
        ParseResult result = parse(&opts.o, {"-q", "-t3", "+z"}, OPTSRC_CONFIG);
        EXPECT_EQ(result.ok, 1);
        EXPECT_EQ(result.errors, "");
    }
}

// Builds its own argv instead of using parse(), since the reordered array has to be inspected
// afterwards. The words "a.bvd -q b.bvd +z" end up as "-q +z a.bvd b.bvd", so the files start at
// index 3 and keep their order among themselves.
TEST(Options, CommandLineFilesArePermutedBehindTheOptions)
{
    Options opts;
    std::vector<std::string> words = {"vtc", "a.bvd", "-q", "b.bvd", "+z"};
    std::vector<char *> argv;
    for (std::string &word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    EXPECT_EQ(parse_options(&opts.o, 5, argv.data(), OPTSRC_COMMANDLINE), 1);
    EXPECT_EQ(opts.o.first_input, 3);
    EXPECT_STREQ(argv[3], "a.bvd");
    EXPECT_STREQ(argv[4], "b.bvd");
    EXPECT_EQ(opts.o.verbosity, 1);
    EXPECT_EQ(opts.o.references, 1);
}

// The return value is 0 with or without a message, so it does not tell the caller whether anything
// was printed. The two numbers outside the known sources produce no text.
TEST(Options, ReportMisplacedOptionOutsideTheKnownSourcesIsSilent)
{
    testing::internal::CaptureStderr();
    EXPECT_EQ(report_misplaced_option(4, "--output"), 0);
    EXPECT_EQ(report_misplaced_option(-1, "--output"), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    testing::internal::CaptureStderr();
    EXPECT_EQ(report_misplaced_option(OPTSRC_COMMANDLINE, "--x"), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "vtc: --x can not be specified on the command line\n");
}

// A new word starts at a blank and also at a "+" or "-" inside the text, so "-t4-a+z" reads as
// "-t4", "-a" and "+z". Runs of spaces and tabs count as one separator. Empty and null texts
// succeed and change nothing.
TEST(Options, OptionStringsSplitAtBlanksAndIntroducers)
{
    struct Case {
        const char *text;
        int source;
        int ok;
        // The expected settings after the parse. A string that sets none of them leaves 1, 0, 8
        // and 2.
        int autoref, references, tab_width, verbosity;
        std::string errors;
    };
    const std::string source = " can not be specified in the source file\n";
    const std::vector<Case> cases = {
        {"-a+zz -t4", OPTSRC_SOURCE, 1, 0, 2, 4, 2, ""},
        {" \t-q\t\t-q ", OPTSRC_SOURCE, 1, 1, 0, 8, 0, ""},
        {"-t4-a+z", OPTSRC_SOURCE, 1, 0, 1, 4, 2, ""},
        {"", OPTSRC_SOURCE, 1, 1, 0, 8, 2, ""},
        {nullptr, OPTSRC_SOURCE, 1, 1, 0, 8, 2, ""},
        // "--quiet" falls apart into a lone "-" (an input file) and the long-only "-quiet".
        {"--quiet", OPTSRC_SOURCE, 0, 1, 0, 8, 1, "vtc: input files" + source},
        // A negative number is a word of its own, so -t takes "-4" as its value.
        {"-t-4", OPTSRC_SOURCE, 0, 1, 0, 8, 2, "vtc: bad value for --tabwidth\n"},
        {"x.bvd -q", OPTSRC_COMMANDLINE, 1, 1, 0, 8, 1, ""},
    };
    for (const Case &c : cases) {
        Options opts;
        ParseResult result = parse_string(&opts.o, c.text, c.source);
        const char *name = c.text ? c.text : "(null)";
        EXPECT_EQ(result.ok, c.ok) << name;
        EXPECT_EQ(result.errors, c.errors) << name;
        EXPECT_EQ(opts.o.autoref, c.autoref) << name;
        EXPECT_EQ(opts.o.references, c.references) << name;
        EXPECT_EQ(opts.o.tab_width, c.tab_width) << name;
        EXPECT_EQ(opts.o.verbosity, c.verbosity) << name;
    }
}

// The order of the output does not depend on the order of the arguments, so equal settings give
// equal strings. Repeated letters are capped: references are written as at most "+zz" and
// verbosity as at most three q's in either direction, so "-qqqq" comes out as "-qqq". Negative
// references are left out, and the compat flags are printed unsigned.
TEST(Options, OptionStringHoldsTheNonDefaultsInFixedOrder)
{
    struct Case {
        std::vector<std::string> args;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {{"-a", "-c", "-s"}, "-a -c -s"},
        {{"-q", "-q", "+zz", "+y", "+x", "-t4", "-s", "-m", "-k7", "-j12", "-i", "-n", "+g", "+f",
          "-d3", "-c", "-b2", "-a"},
         "-a -b2048 -c -d3 +f +g -n -i -j12 -k7 -m -s -t4 +x +y +zz -qq"},
        {{"-k", "0xffffffff"}, "-k4294967295"},
        {{"+z"}, "+z"},
        {{"+zzz"}, "+zz"},
        {{"-z"}, "(null)"},
        {{"-qqqq"}, "-qqq"},
        {{"-qqq"}, "-qqq"},
        {{"-qq"}, "-qq"},
        {{"-q"}, "-q"},
        {{"+q"}, "+q"},
        {{"+qq"}, "+qq"},
        {{"+qqq"}, "+qqq"},
        {{"+qqqq"}, "+qqq"},
        // Modes, files, formats, character sets and the HTML switches are never stored.
        {{"-v", "-o", "x", "-e", "y", "-p", "gif", "--charset=utf8", "--hidemenu", "-u", "z",
          "-w", "--unknown", "-l"},
         "(null)"},
    };
    for (const Case &c : cases) {
        Options opts;
        ParseResult result = parse(&opts.o, c.args);
        // Only the result is checked, not the messages, because the case with -b2 also prints the
        // notice about --blocksize.
        EXPECT_EQ(result.ok, 1) << joined(c.args);
        EXPECT_EQ(to_string(&opts.o), c.expected) << joined(c.args);
    }
}

// Writes the settings out, reads them back as a source file would, and writes them again.
// Comparing the two strings covers just what the string can carry. The text may differ from what
// was typed, as 0x40 is stored as 64, but the value is the same. A -b could not take part, since
// OPTSRC_SOURCE refuses it.
TEST(Options, StoredStringReadsBackToTheSameSettings)
{
    Options first;
    ASSERT_EQ(parse(&first.o, {"-a", "-d5", "+f", "-n", "-j3", "-k0x40", "-t2", "+y", "+zz", "-q"}).ok,
              1);
    std::string stored = to_string(&first.o);
    Options second;
    ParseResult result = parse_string(&second.o, stored.c_str(), OPTSRC_SOURCE);
    EXPECT_EQ(result.ok, 1) << result.errors;
    EXPECT_EQ(to_string(&second.o), stored);
}

TEST(Options, CopyOwnsItsStringsAndSharesTheStreams)
{
    Options original;
    ASSERT_EQ(parse(&original.o, {"-o", "out.txt", "-e", "err.txt", "-u", "a.ref", "-u", "b.ref"}).ok,
              1);
    // Set by hand with a heap string, because the record owns its strings and releases them.
    original.o.output_dir = strdup("somewhere");
    // Deliberately not passed through init_options: copy_options has to fill the whole record and
    // must not release or read what was in it.
    CompilerOptions copy;
    copy_options(&copy, &original.o);
    // Different pointers with equal text show a real duplicate. With a shared pointer, freeing one
    // record would leave the other one dangling.
    EXPECT_NE(copy.output_file, original.o.output_file);
    EXPECT_STREQ(copy.output_file, "out.txt");
    EXPECT_NE(copy.error_file, original.o.error_file);
    EXPECT_STREQ(copy.error_file, "err.txt");
    EXPECT_NE(copy.image_prefix, original.o.image_prefix);
    EXPECT_STREQ(copy.image_prefix, "img");
    EXPECT_NE(copy.output_dir, original.o.output_dir);
    EXPECT_STREQ(copy.output_dir, "somewhere");
    ASSERT_NE(copy.uses, nullptr);
    EXPECT_NE(copy.uses, original.o.uses);
    EXPECT_STREQ(copy.uses->name, "a.ref");
    ASSERT_NE(copy.uses->next, nullptr);
    EXPECT_STREQ(copy.uses->next->name, "b.ref");
    EXPECT_EQ(copy.output_stream, original.o.output_stream);
    EXPECT_EQ(copy.message_stream, original.o.message_stream);

    // What the copy's source sets stays in the copy.
    ASSERT_EQ(parse(&copy, {"-u", "c.ref", "-t3"}, OPTSRC_SOURCE).ok, 1);
    // Frees the copy while the original is still in use. The pointers are set to null as well, and
    // the checks on the original that follow would touch freed memory if anything but the streams
    // were shared. Those are stdout and stderr here, which free_options leaves open.
    free_options(&copy);
    EXPECT_EQ(copy.output_file, nullptr);
    EXPECT_EQ(copy.uses, nullptr);
    EXPECT_EQ(copy.image_prefix, nullptr);
    EXPECT_EQ(copy.output_stream, nullptr);
    EXPECT_EQ(copy.message_stream, nullptr);
    EXPECT_EQ(original.o.tab_width, 8);
    ASSERT_NE(original.o.uses, nullptr);
    ASSERT_NE(original.o.uses->next, nullptr);
    EXPECT_EQ(original.o.uses->next->next, nullptr);
    EXPECT_STREQ(original.o.output_file, "out.txt");
}

TEST(Options, ACopyFreesWhatIsItsOwnAndLeavesTheSharedStreamsOpen)
{
    std::string dir = test_temp_dir();
    Options original;
    original.o.message_stream = fopen((dir + "/messages.txt").c_str(), "w");
    ASSERT_NE(original.o.message_stream, nullptr);
    // Taken while the stream is surely open. If the copy did close it, calling fileno on the dead
    // stream afterwards would be undefined, whereas fcntl on the bare number simply returns -1.
    const int shared_fd = fileno(original.o.message_stream);
    std::string own = dir + "/own.txt";
    {
        // The inner block ends the copy's life at a known point, so that the checks behind it see
        // what its destructor did to both streams.
        OptionsCopy copy(&original.o);
        EXPECT_EQ(copy.opts.message_stream, original.o.message_stream);
        EXPECT_NE(copy.opts.image_prefix, original.o.image_prefix);
        // Replaces the stdout taken over from the original. From here on the copy's output stream
        // differs from the original's, which makes it the copy's own to close.
        copy.opts.output_stream = fopen(own.c_str(), "w");
        ASSERT_NE(copy.opts.output_stream, nullptr);
        fputs("the copy's own", copy.opts.output_stream);
    }
    // The stream put into the copy went with it, flushed; the shared one is still open.
    EXPECT_EQ(read_file(own), "the copy's own");
    EXPECT_NE(fcntl(shared_fd, F_GETFD), -1);
    fputs("still open", original.o.message_stream);
    // The original still holds this stream, so the text may sit in its buffer. Without the flush
    // the file could read as empty.
    fflush(original.o.message_stream);
    EXPECT_EQ(read_file(dir + "/messages.txt"), "still open");
    EXPECT_EQ(original.o.output_stream, stdout);
    EXPECT_STREQ(original.o.image_prefix, "img");
}

// The file stream is opened by the test and merely placed in the record, and free_options closes
// it all the same. So a stream put into a record belongs to it, with stdout and stderr as the
// exceptions.
TEST(Options, FreeClosesOnlyTheStreamsItOpened)
{
    std::string path = test_temp_dir() + "/messages.txt";
    CompilerOptions opts;
    init_options(&opts);
    opts.message_stream = fopen(path.c_str(), "w");
    ASSERT_NE(opts.message_stream, nullptr);
    // Left unflushed on purpose: the text can be relied on to be in the file only once the stream
    // has been closed.
    fputs("buffered", opts.message_stream);
    free_options(&opts);
    EXPECT_EQ(opts.message_stream, nullptr);
    EXPECT_EQ(read_file(path), "buffered");  // flushed and closed

    // The standard streams stay usable after a record that held them is freed.
    CompilerOptions standard;
    init_options(&standard);
    // The two standard streams are swapped against their default fields. They must be recognised
    // by which stream they are, not by the field that holds them.
    standard.message_stream = stdout;
    standard.output_stream = stderr;
    free_options(&standard);
    EXPECT_GE(fprintf(stdout, "%s", ""), 0);
    EXPECT_NE(fcntl(fileno(stdout), F_GETFD), -1);
    EXPECT_NE(fcntl(fileno(stderr), F_GETFD), -1);
}

// The list is handled through the address of its head, which the first append sets and later ones
// leave alone. New entries start with both words at 0. Freeing resets the head to null, so a
// second free finds an empty list and does nothing.
TEST(Options, UsesListAppendsAndFrees)
{
    UsesEntry *list = nullptr;
    UsesEntry *first = options_add_uses(&list, "a");
    UsesEntry *second = options_add_uses(&list, "b");
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(list, first);
    EXPECT_EQ(first->next, second);
    EXPECT_EQ(first->word1, 0);
    EXPECT_EQ(first->word2, 0);
    free_uses_list(&list);
    EXPECT_EQ(list, nullptr);
    free_uses_list(&list);
}

TEST(Options, UsesOfTheOptionsKeepTheirOrder)
{
    // Appending goes on behind the last entry it made, and still behind entries added directly.
    Options opts;
    ASSERT_NE(options_append_uses(&opts.o, "a"), nullptr);
    // Goes past the record and appends to the list directly, so the entry that options_append_uses
    // last made is no longer the tail. The next append must walk on from there, or "b" would be
    // lost.
    ASSERT_NE(options_add_uses(&opts.o.uses, "b"), nullptr);
    ASSERT_NE(options_append_uses(&opts.o, "c"), nullptr);
    ASSERT_EQ(parse(&opts.o, {"-u", "d"}, OPTSRC_SOURCE).ok, 1);
    std::vector<std::string> names;
    for (const UsesEntry *entry = opts.o.uses; entry; entry = entry->next)
        names.push_back(entry->name);
    EXPECT_EQ(names, (std::vector<std::string>{"a", "b", "c", "d"}));

    // A freed list starts again at the head.
    free_options(&opts.o);
    // The remembered last entry has to be dropped together with the list; otherwise this append
    // would write into freed memory. It also shows that a freed record can take new entries, which
    // the destructor of Options then releases.
    UsesEntry *first = options_append_uses(&opts.o, "e");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(opts.o.uses, first);
    EXPECT_EQ(first->next, nullptr);
}

// Reading a name ignores case, and "iff" and "ILBM" share id 1, so the way back gives only "iff".
// The result 0 covers unknown, empty and null names as well as "orig", so a caller that must tell
// "orig" from a wrong name has to check for it separately.
TEST(Options, ImageFormatNames)
{
    struct Case {
        const char *name;
        int id;
    };
    const std::vector<Case> from_name = {
        {"iff", 1}, {"ILBM", 1}, {"icn", 2}, {"Img", 3}, {"bmp", 4}, {"gif", 5}, {"PNG", 6},
        {"jpg", 0}, {"", 0},     {nullptr, 0}, {"orig", 0},
    };
    for (const Case &c : from_name)
        EXPECT_EQ(image_format_from_name(c.name), c.id) << (c.name ? c.name : "(null)");

    const char *const names[] = {"iff", "icn", "img", "bmp", "gif", "png"};
    const char *const mimes[] = {"image/x-iff", "image/x-icn", "image/x-gem",
                                 "image/bmp",   "image/gif",   "image/png"};
    // Ids start at 1 and the tables at 0, hence id - 1: id 4 is names[3], "bmp".
    for (int id = 1; id <= 6; ++id) {
        EXPECT_STREQ(image_format_name(id), names[id - 1]);
        EXPECT_STREQ(image_format_mime(id), mimes[id - 1]);
    }
    // The values just outside both ends, 0 and 7, and a negative one must give null rather than
    // index past a table.
    for (int id : {0, 7, -1}) {
        EXPECT_EQ(image_format_name(id), nullptr);
        EXPECT_EQ(image_format_mime(id), nullptr);
    }
}
