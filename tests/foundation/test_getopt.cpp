// Tests of the option scanner: results, introducers, permutation, messages and restarts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/getopt.h"
#include "support/test_support.h"

namespace {

// kLong holds the address of this variable, and a scan that meets the hidemenu row writes through
// it. It keeps its value between scans, so a test has to reset it first.
int hidemenu_flag = 0;

// One colon marks a required argument (t, e) and two mark an optional one (w). Several cases
// depend on a and x being absent, so adding either letter changes their results.
const char *const kOptions = "hVqzlvrw::t:e:";

// The row positions are the numbers in square brackets in the expected steps, such as [7] for
// tabwidth, so a row inserted in the middle shifts them. list and listing agree in all but the
// name, while help, html and hidemenu share a first letter and differ in value; the abbreviation
// cases need both groups. The null row ends the table.
const LongOption kLong[] = {
    {"autoref", GETOPT_NO_ARGUMENT, nullptr, 'a'},
    {"no-autoref", GETOPT_NO_ARGUMENT, nullptr, 353},
    {"version", GETOPT_NO_ARGUMENT, nullptr, 'V'},
    {"help", GETOPT_NO_ARGUMENT, nullptr, 'h'},
    {"html", GETOPT_NO_ARGUMENT, nullptr, 1025},
    {"xml", GETOPT_NO_ARGUMENT, nullptr, 1026},
    {"dump", GETOPT_NO_ARGUMENT, nullptr, 1024},
    {"tabwidth", GETOPT_REQUIRED_ARGUMENT, nullptr, 't'},
    {"wait", GETOPT_OPTIONAL_ARGUMENT, nullptr, 'w'},
    {"errorfile", GETOPT_REQUIRED_ARGUMENT, nullptr, 'e'},
    {"list", GETOPT_NO_ARGUMENT, nullptr, 'l'},
    {"listing", GETOPT_NO_ARGUMENT, nullptr, 'l'},
    {"quiet", GETOPT_NO_ARGUMENT, nullptr, 'q'},
    {"hidemenu", GETOPT_NO_ARGUMENT, &hidemenu_flag, 1031},
    {nullptr, 0, nullptr, 0},
};

// An empty name is a prefix of any name, and with a single row it would even be a unique one. That
// makes this table the strict test that an empty name is refused.
const LongOption kOneRow[] = {
    {"autoref", GETOPT_NO_ARGUMENT, nullptr, 'a'},
    {nullptr, 0, nullptr, 0},
};

// A mutable argument vector as a program receives it, NULL-terminated.
class ArgVector {
  public:
    // All strings are stored before any pointer is taken, because growth of storage_ may move the
    // strings and leave earlier pointers dangling. For the same reason a copied ArgVector would
    // still point into the original's strings.
    explicit ArgVector(const std::vector<const char *> &elements)
    {
        for (const char *element : elements)
            storage_.emplace_back(element);
        for (std::string &element : storage_)
            pointers_.push_back(element.data());
        // The terminator is not counted by argc(), which uses the size of storage_.
        pointers_.push_back(nullptr);
    }
    int argc() const { return static_cast<int>(storage_.size()); }
    char **argv() { return pointers_.data(); }
    // Reads through pointers_ because permutation rearranges the pointers only; storage_ keeps the
    // order of construction.
    std::vector<std::string> order() const
    {
        std::vector<std::string> now;
        for (int i = 0; i < argc(); ++i)
            now.emplace_back(pointers_[static_cast<size_t>(i)]);
        return now;
    }

  private:
    std::vector<std::string> storage_;
    std::vector<char *> pointers_;
};

// Selects which scanner scan_once calls. The same arguments can scan differently: -autoref is one
// long option for LongOnly but a group of letters for Long.
enum class Kind { Short, Long, LongOnly };

// Visible ASCII characters stand for themselves and other values become a number after '#', so 't'
// gives "t", 0 gives "#0", 195 gives "#195" and the long value 1026 gives "#1026". A space is
// written as "#32" to stay visible in a failure message.
std::string code(int value)
{
    if (value > ' ' && value < 127)
        return std::string(1, static_cast<char>(value));
    return "#" + std::to_string(value);
}

// One scan result as text: result, introducer, "(optarg)", "[longindex]", "!optopt" on errors.
std::string describe(int result, const GetoptState *state, int longindex)
{
    // Both "--" and "+" are reported as the introducer '+', and a single dash as '-'. So
    // "--tabwidth=4" becomes "t+(4)[7]" and "-t4" becomes "t-(4)".
    std::string text = code(result) + code(getopt_state_introducer(state));
    if (const char *arg = getopt_state_optarg(state))
        text += "(" + std::string(arg) + ")";
    // The callers preset the index to -1, so a bracket appears only when the scanner matched a row
    // of the long table.
    if (longindex >= 0)
        text += "[" + std::to_string(longindex) + "]";
    if (result == '?' || result == ':')
        text += "!" + code(getopt_state_optopt(state));
    return text;
}

// table and longindex are ignored for Short. LongOnly leaves the switch for the final return, so
// every path returns a value without a default label that would hide an unhandled Kind from
// compiler checks.
int scan_once(Kind kind, ArgVector &args, const char *optstring, const LongOption *table,
              int *longindex, GetoptState *state)
{
    switch (kind) {
    case Kind::Short:
        return getopt_r(args.argc(), args.argv(), optstring, state);
    case Kind::Long:
        return getopt_long_r(args.argc(), args.argv(), optstring, table, longindex, state);
    case Kind::LongOnly:
        break;
    }
    return getopt_long_only_r(args.argc(), args.argv(), optstring, table, longindex, state);
}

// What a whole scan leaves behind: one described step per call before the final -1, the index
// where scanning ended, and the captured error output.
struct Scan {
    std::vector<std::string> steps;
    int optind = -1;
    std::string errors;
};

// Scans to the end (bounded, so that a scanner that never ends fails instead of hanging).
Scan scan_all(Kind kind, ArgVector &args, const char *optstring,
              const LongOption *table = kLong, GetoptState *state = nullptr)
{
    // Stays null when the caller supplies a state, and that decides below who frees it. A caller's
    // state survives the scan, so its fields can be inspected or changed before another one.
    GetoptState *own = nullptr;
    if (state == nullptr)
        state = getopt_state_new("vtc", &own);
    Scan scan;
    // Google Test permits one stderr capture at a time, so nothing between here and
    // GetCapturedStderr() may return early or start another.
    testing::internal::CaptureStderr();
    for (int calls = 0; calls < 100; ++calls) {
        // Reset for every call, because a short option leaves the index alone and would otherwise
        // show the row of an earlier long option.
        int longindex = -1;
        int result = scan_once(kind, args, optstring, table, &longindex, state);
        if (result == -1)
            break;
        // The state describes only the latest call, so the step is turned into text before the
        // next call overwrites it.
        scan.steps.push_back(describe(result, state, longindex));
    }
    scan.errors = testing::internal::GetCapturedStderr();
    scan.optind = getopt_state_optind(state);
    if (own != nullptr) {
        // Freeing returns the final index, which must agree with the accessor's answer read just
        // before.
        EXPECT_EQ(getopt_state_free(&own), scan.optind);
    }
    return scan;
}

// One row of the table test. optind counts the program name although args leaves it out, so the
// single argument "--ver" ends at 2. The default table applies unless a row names another, as the
// empty-name rows do with kOneRow.
struct Case {
    const char *what;
    Kind kind;
    const char *optstring;
    std::vector<const char *> args; // after the program name
    std::vector<std::string> steps;
    int optind;
    std::vector<std::string> order; // the vector after the scan; empty: unchanged
    std::string errors;
    const LongOption *table = kLong;
};

// Runs each row on a fresh vector and a fresh state, then compares steps, final index, element
// order and messages. For example, "a", "-v", "b" yields the step "v-", and the vector becomes
// vtc, -v, a, b; optind 2 is then the index of the first operand.
TEST(Getopt, ScansTheTableOfCases)
{
    // Some rows turn on small differences. Long scanning reads "-autoref" as letters: a and u are
    // invalid, then t takes the rest, "oref". Long-only scanning accepts "-x" as short for xml
    // because x is no known letter, but splits "-vq" into letters because no long name starts that
    // way. For "--lis", long scanning takes the first of the two equal rows, while long-only
    // scanning calls it ambiguous; an exact "--list" wins although listing also begins with it.
    const std::vector<Case> cases = {
        {"grouped letters keep the introducer", Kind::LongOnly, kOptions, {"+zz", "-q"},
         {"z+", "z+", "q-"}, 3, {}, ""},
        {"long names with each introducer", Kind::LongOnly, kOptions,
         {"--autoref", "-autoref", "+autoref"}, {"a+[0]", "a-[0]", "a+[0]"}, 4, {}, ""},
        {"'+-' counts as '--'", Kind::Long, kOptions, {"+-autoref"}, {"a+[0]"}, 2, {}, ""},
        {"required and optional short arguments", Kind::LongOnly, kOptions,
         {"-t4", "-t", "4", "-w", "-w3"}, {"t-(4)", "t-(4)", "w-", "w-(3)"}, 6, {}, ""},
        {"an optional argument never takes the next element", Kind::Long, kOptions,
         {"-w", "3"}, {"w-"}, 2, {}, ""},
        {"permutation moves the options first", Kind::LongOnly, kOptions, {"a", "-v", "b"},
         {"v-"}, 2, {"vtc", "-v", "a", "b"}, ""},
        {"permutation keeps option arguments with their options", Kind::LongOnly, kOptions,
         {"a", "-t", "4", "b", "-q", "c"}, {"t-(4)", "q-"}, 4,
         {"vtc", "-t", "4", "-q", "a", "b", "c"}, ""},
        {"a lone '-' or '+' is an operand", Kind::LongOnly, kOptions, {"-", "+", "-q"},
         {"q-"}, 2, {"vtc", "-q", "-", "+"}, ""},
        {"'--' ends the options and is no operand", Kind::LongOnly, kOptions,
         {"-q", "--", "-v", "x"}, {"q-"}, 3, {}, ""},
        {"operands before '--' go in front of those after it", Kind::LongOnly, kOptions,
         {"a", "--", "-v"}, {}, 2, {"vtc", "--", "a", "-v"}, ""},
        {"'++' is no end marker", Kind::Long, kOptions, {"++", "-q"}, {"?+!+", "q-"}, 3, {},
         "vtc: invalid option -- '+'\n"},
        {"'++' in long-only scanning", Kind::LongOnly, kOptions, {"++"}, {"?+!+"}, 2, {},
         "vtc: unrecognized option '++'\n"},
        {"unique abbreviation", Kind::Long, kOptions, {"--ver"}, {"V+[2]"}, 2, {}, ""},
        {"abbreviation after one dash", Kind::LongOnly, kOptions, {"-ver"}, {"V-[2]"}, 2, {},
         ""},
        {"prefix of equal rows is no ambiguity", Kind::Long, kOptions, {"--lis"}, {"l+[10]"}, 2,
         {}, ""},
        {"long-only: any two prefix matches are ambiguous", Kind::LongOnly, kOptions,
         {"--lis", "--list"}, {"?+!#0", "l+[10]"}, 3, {}, "vtc: option '--lis' is ambiguous\n"},
        {"rows that differ make a prefix ambiguous", Kind::Long, kOptions, {"--h=3"}, {"?+!#0"},
         2, {}, "vtc: option '--h=3' is ambiguous\n"},
        {"unknown long option", Kind::Long, kOptions, {"--frob", "--frob=1"},
         {"?+!f", "?+!f"}, 3, {},
         "vtc: unrecognized option '--frob'\nvtc: unrecognized option '--frob=1'\n"},
        {"unknown long option after one character", Kind::LongOnly, kOptions,
         {"-frob", "+frob"}, {"?-!f", "?+!f"}, 3, {},
         "vtc: unrecognized option '-frob'\nvtc: unrecognized option '+frob'\n"},
        {"long-only reads an unknown letter as a long name", Kind::LongOnly, kOptions, {"-x"},
         {"#1026-[5]"}, 2, {}, ""},
        {"long-only falls back to known letters", Kind::LongOnly, kOptions, {"-vq", "+qz"},
         {"v-", "q-", "q+", "z+"}, 3, {}, ""},
        {"long names need '--' in long scanning", Kind::Long, kOptions, {"-autoref"},
         {"?-!a", "?-!u", "t-(oref)"}, 2, {},
         "vtc: invalid option -- 'a'\nvtc: invalid option -- 'u'\n"},
        {"argument to an option without one", Kind::LongOnly, kOptions,
         {"--auto=1", "-autoref=1", "+autoref=1"}, {"?+!a", "?-!a", "?+!a"}, 4, {},
         "vtc: option '--autoref' doesn't allow an argument\n"
         "vtc: option '-autoref' doesn't allow an argument\n"
         "vtc: option '+autoref' doesn't allow an argument\n"},
        {"required long argument after '=' or in the next element", Kind::Long, kOptions,
         {"--tabwidth=4", "--tabwidth", "4", "--tab=8"}, {"t+(4)[7]", "t+(4)[7]", "t+(8)[7]"},
         5, {}, ""},
        {"missing long argument", Kind::LongOnly, kOptions, {"-q", "-tabwidth"},
         {"q-", "?-!t"}, 3, {}, "vtc: option '--tabwidth' requires an argument\n"},
        {"missing long argument with ':'", Kind::Long, ":hVqt:", {"--tabwidth"}, {":+!t"}, 2,
         {}, ""},
        {"optional long argument only after '='", Kind::LongOnly, kOptions,
         {"--wait=3", "--wait", "3", "-wait=5"}, {"w+(3)[8]", "w+[8]", "w-(5)[8]"}, 4,
         {"vtc", "--wait=3", "--wait", "-wait=5", "3"}, ""},
        {"missing short argument", Kind::Short, kOptions, {"-t"}, {"?-!t"}, 2, {},
         "vtc: option requires an argument -- 't'\n"},
        {"missing short argument with ':'", Kind::Short, ":t:", {"-t"}, {":-!t"}, 2, {}, ""},
        {"invalid letters are reported and the group goes on", Kind::Short, kOptions,
         {"-x", "-qxz"}, {"?-!x", "q-", "?-!x", "z-"}, 3, {},
         "vtc: invalid option -- 'x'\nvtc: invalid option -- 'x'\n"},
        {"':' and ';' are never options and 'W;' is plain W", Kind::Short, "qW;t:",
         {"-:", "-;", "-W", "foo"}, {"?-!:", "?-!;", "W-"}, 4, {},
         "vtc: invalid option -- ':'\nvtc: invalid option -- ';'\n"},
        {"return-in-order hands out operands", Kind::LongOnly, "-hVqzlvrw::t:e:",
         {"a", "-q", "b", "-"}, {"#1a(a)", "q-", "#1b(b)", "#1-(-)"}, 5, {}, ""},
        {"require-order stops at the first operand", Kind::LongOnly, "+hVqzlvrw::t:e:",
         {"a", "-q"}, {}, 1, {}, ""},
        {"require-order and '--'", Kind::LongOnly, "+hVqzlvrw::t:e:", {"-q", "--", "a"},
         {"q-"}, 3, {}, ""},
        {"bytes above 0x7f are errors, not the end", Kind::Short, kOptions,
         {"-\xc3\xa9", "-q"}, {"?-!#195", "?-!#169", "q-"}, 3, {},
         "vtc: invalid option -- '\xc3'\nvtc: invalid option -- '\xa9'\n"},
        {"an empty long name names nothing", Kind::Long, kOptions, {"--=x", "+-"},
         {"?+!#0", "?+!#0"}, 3, {},
         "vtc: unrecognized option '--=x'\nvtc: unrecognized option '--'\n", kOneRow},
        {"an empty name after one dash", Kind::LongOnly, kOptions, {"-=x"}, {"?-!#0"}, 2, {},
         "vtc: unrecognized option '-=x'\n", kOneRow},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The program name goes in front as element 0, which the scan skips. It equals the name
        // scan_all gives its own state, so the expected messages begin with "vtc:".
        std::vector<const char *> elements{"vtc"};
        elements.insert(elements.end(), c.args.begin(), c.args.end());
        ArgVector args(elements);
        Scan scan = scan_all(c.kind, args, c.optstring, c.table);
        EXPECT_EQ(scan.steps, c.steps);
        EXPECT_EQ(scan.optind, c.optind);
        // Without an expected order in the row, the vector must come out just as it went in, so
        // that is the default.
        std::vector<std::string> order(elements.begin(), elements.end());
        if (!c.order.empty())
            order = c.order;
        EXPECT_EQ(args.order(), order);
        EXPECT_EQ(scan.errors, c.errors);
    }
}

// A row with a flag pointer stores its value there, and the call returns 0, shown as "#0". The
// long-only round also uses an abbreviation: "-hide" fits only hidemenu, row 13, although h is a
// known letter.
TEST(Getopt, LongOptionWithFlagStoresValAndReturnsZero)
{
    for (Kind kind : {Kind::Long, Kind::LongOnly}) {
        // Without the reset, the second round could pass on the value stored by the first.
        hidemenu_flag = 0;
        ArgVector args({"vtc", kind == Kind::Long ? "--hidemenu" : "-hide"});
        Scan scan = scan_all(kind, args, kOptions);
        const char *expected = kind == Kind::Long ? "#0+[13]" : "#0-[13]";
        EXPECT_EQ(scan.steps, std::vector<std::string>{expected});
        EXPECT_EQ(hidemenu_flag, 1031);
    }
}

TEST(Getopt, PosixlyCorrectIsReadAtInitialisation)
{
    // The variable has to be set before the first scan with this state. It stops the scan at the
    // operand "a", so -q is not reached and nothing is moved, and it selects the "illegal option"
    // wording.
    set_env("POSIXLY_CORRECT", "1");
    GetoptState *state = getopt_state_new("vtc", &state);
    ArgVector args({"vtc", "-x", "a", "-q"});
    Scan scan = scan_all(Kind::Long, args, kOptions, kLong, state);
    EXPECT_EQ(scan.steps, (std::vector<std::string>{"?-!x"}));
    EXPECT_EQ(scan.optind, 2);
    EXPECT_EQ(args.order(), (std::vector<std::string>{"vtc", "-x", "a", "-q"}));
    EXPECT_EQ(scan.errors, "vtc: illegal option -- x\n");
    EXPECT_EQ(state->posixly_correct, 1);

    // Once a scan has started, the environment no longer changes it.
    set_env("POSIXLY_CORRECT", nullptr);
    // Index 3 steps over the operand "a" to "-q". Being nonzero, it continues the old scan instead
    // of restarting it, so the settings read earlier stay in force.
    state->optind = 3;
    scan = scan_all(Kind::Long, args, kOptions, kLong, state);
    EXPECT_EQ(scan.steps, (std::vector<std::string>{"q-"}));
    EXPECT_EQ(getopt_state_free(&state), 4);

    // A new state reads the environment afresh. With the variable gone, -x is moved in front of
    // "a", which leaves optind at 2, and the usual wording returns.
    GetoptState *fresh = getopt_state_new("vtc", &fresh);
    ArgVector again({"vtc", "a", "-x"});
    scan = scan_all(Kind::Long, again, kOptions, kLong, fresh);
    EXPECT_EQ(scan.errors, "vtc: invalid option -- 'x'\n");
    EXPECT_EQ(scan.optind, 2);
    getopt_state_free(&fresh);
}

TEST(Getopt, OptindZeroRestartsOnANewVector)
{
    // With no name given, messages use element 0 of the vector being scanned.
    GetoptState *state = getopt_state_new(nullptr, &state);
    ArgVector first({"first", "a", "-x", "-q"});
    Scan scan = scan_all(Kind::Long, first, kOptions, kLong, state);
    EXPECT_EQ(scan.steps, (std::vector<std::string>{"?-!x", "q-"}));
    EXPECT_EQ(scan.errors, "first: invalid option -- 'x'\n");
    // Permutation turned the vector into first, -x, -q, a, so the operand starts at index 3.
    EXPECT_EQ(scan.optind, 3);

    // A name taken from a vector follows the vector being scanned: the first one may be gone.
    state->optind = 0;
    ArgVector second({"second", "-x", "b", "-q"});
    scan = scan_all(Kind::Long, second, "+hVqzlvrw::t:e:", kLong, state);
    EXPECT_EQ(scan.steps, (std::vector<std::string>{"?-!x"}));
    EXPECT_EQ(scan.errors, "second: invalid option -- 'x'\n");
    EXPECT_EQ(scan.optind, 2);
    EXPECT_EQ(state->ordering, GETOPT_REQUIRE_ORDER);

    // A name the caller gave stays.
    GetoptState *named = getopt_state_new("vtc", &named);
    // The second vector can be scanned again because stopping at the first operand left its order
    // unchanged.
    scan = scan_all(Kind::Long, second, kOptions, kLong, named);
    EXPECT_EQ(scan.errors, "vtc: invalid option -- 'x'\n");
    getopt_state_free(&named);
    getopt_state_free(&state);
}

// Only the messages are switched off. An unknown letter, an unknown long name and a missing
// argument must still return '?' with optopt set.
TEST(Getopt, OpterrZeroKeepsQuietButStillReports)
{
    GetoptState *state = getopt_state_new("vtc", &state);
    state->opterr = 0;
    ArgVector args({"vtc", "-k", "--frob", "-t"});
    Scan scan = scan_all(Kind::LongOnly, args, kOptions, kLong, state);
    EXPECT_EQ(scan.steps, (std::vector<std::string>{"?-!k", "?+!f", "?-!t"}));
    EXPECT_EQ(scan.errors, "");
    getopt_state_free(&state);
}

TEST(Getopt, StateRecordAndAccessors)
{
    GetoptState *state = nullptr;
    // The new state is both returned and stored through the second argument. Its starting values
    // are checked before any scan, while optind 0 and initialized 0 still mean that no vector has
    // been looked at.
    GetoptState *made = getopt_state_new("vtc", &state);
    ASSERT_EQ(made, state);
    EXPECT_EQ(state->optind, 0);
    EXPECT_EQ(state->opterr, 1);
    EXPECT_EQ(state->optopt, '?');
    EXPECT_EQ(state->initialized, 0);
    EXPECT_STREQ(state->program_name, "vtc");
    ArgVector args({"vtc", "-t", "8", "rest"});
    int longindex = -1;
    EXPECT_EQ(getopt_long_only_r(args.argc(), args.argv(), kOptions, kLong, &longindex, state),
              't');
    // "-t" is a known letter, so it is taken as the short option even though tabwidth begins with
    // t. That is why the long index stays at -1.
    EXPECT_STREQ(getopt_state_optarg(state), "8");
    EXPECT_EQ(getopt_state_introducer(state), '-');
    EXPECT_EQ(longindex, -1);
    // A null index pointer must be accepted. The call finds only the operand "rest" and ends the
    // scan, clears the argument left by -t and leaves optind at 3, the index of that operand.
    EXPECT_EQ(getopt_long_only_r(args.argc(), args.argv(), kOptions, kLong, nullptr, state), -1);
    EXPECT_EQ(getopt_state_optarg(state), nullptr);
    EXPECT_EQ(getopt_state_optind(state), 3);
    // Freeing returns the last index and nulls the caller's pointer, so the repeated call below
    // meets a null state and answers -1 instead of freeing twice.
    EXPECT_EQ(getopt_state_free(&state), 3);
    EXPECT_EQ(state, nullptr);

    EXPECT_EQ(getopt_state_free(&state), -1);
    EXPECT_EQ(getopt_state_free(nullptr), -1);
    // For a null state the accessors with an integer result give -1, and the argument accessor
    // gives null.
    EXPECT_EQ(getopt_state_optind(nullptr), -1);
    EXPECT_EQ(getopt_state_optarg(nullptr), nullptr);
    EXPECT_EQ(getopt_state_optopt(nullptr), -1);
    EXPECT_EQ(getopt_state_introducer(nullptr), -1);
}

TEST(Getopt, OptindMovedOutsideTheVectorEndsTheScan)
{
    GetoptState *state = getopt_state_new("vtc", &state);
    ArgVector args({"vtc", "-q"});
    // 99 lies past the end of the vector and -5 before its start. Both must end the scan rather
    // than be used as an index.
    for (int moved : {99, -5}) {
        SCOPED_TRACE(moved);
        // Restarts the scan, so the second round recovers from the out-of-range index of the
        // first. The 'q' result shows that the state works before optind is moved again.
        state->optind = 0;
        EXPECT_EQ(getopt_r(args.argc(), args.argv(), kOptions, state), 'q');
        state->optind = moved;
        EXPECT_EQ(getopt_r(args.argc(), args.argv(), kOptions, state), -1);
    }
    // An argument count of zero, a null vector and a null state are all answered with -1.
    EXPECT_EQ(getopt_r(0, args.argv(), kOptions, state), -1);
    EXPECT_EQ(getopt_r(1, nullptr, kOptions, state), -1);
    EXPECT_EQ(getopt_r(args.argc(), args.argv(), kOptions, nullptr), -1);
    getopt_state_free(&state);
}

TEST(Getopt, ProcessWideForms)
{
    // Unlike Case, args includes the program name here. The results carry no introducer, so a long
    // match reads "t(4)[7]". call is a plain function pointer, which a lambda converts to only if
    // it captures nothing; the vector and the index are therefore passed as parameters.
    struct Run {
        const char *what;
        int (*call)(ArgVector &args, int *longindex);
        std::vector<const char *> args;
        std::vector<std::string> results; // result and optarg of each call
        int optind;
        std::string errors;
    };
    const std::vector<Run> runs = {
        {"plain, permuting",
         [](ArgVector &a, int *) { return getopt_global(a.argc(), a.argv(), kOptions); },
         {"vtc", "a", "-t", "4", "-x"}, {"t(4)", "?"}, 4, "vtc: invalid option -- 'x'\n"},
        {"POSIX order and wording",
         [](ArgVector &a, int *) { return getopt_posix_global(a.argc(), a.argv(), kOptions); },
         {"vtc", "-x", "a", "-q"}, {"?"}, 2, "vtc: illegal option -- x\n"},
        {"long",
         [](ArgVector &a, int *li) {
             return getopt_long_global(a.argc(), a.argv(), kOptions, kLong, li);
         },
         {"vtc", "--tab=4", "-autoref"}, {"t(4)[7]", "?", "?", "t(oref)"}, 3,
         "vtc: invalid option -- 'a'\nvtc: invalid option -- 'u'\n"},
        {"long-only",
         [](ArgVector &a, int *li) {
             return getopt_long_only_global(a.argc(), a.argv(), kOptions, kLong, li);
         },
         {"vtc", "-autoref", "file"}, {"a[0]"}, 2, ""},
    };
    for (const Run &run : runs) {
        SCOPED_TRACE(run.what);
        ArgVector args(run.args);
        // These forms keep their position in process-wide variables that outlive a run, so each
        // run starts by asking for a restart and turning messages on.
        getopt_optind = 0;
        getopt_opterr = 1;
        std::vector<std::string> results;
        testing::internal::CaptureStderr();
        // The bound makes a scan that never returns -1 fail the comparison instead of hanging.
        for (int calls = 0; calls < 20; ++calls) {
            int longindex = -1;
            int result = run.call(args, &longindex);
            if (result == -1)
                break;
            std::string text = code(result);
            if (getopt_optarg)
                text += "(" + std::string(getopt_optarg) + ")";
            if (longindex >= 0)
                text += "[" + std::to_string(longindex) + "]";
            results.push_back(text);
        }
        EXPECT_EQ(testing::internal::GetCapturedStderr(), run.errors);
        EXPECT_EQ(results, run.results);
        // In the permuting run the vector ends as vtc, -t, 4, -x, a, so the expected index is 4,
        // where the operand "a" now stands.
        EXPECT_EQ(getopt_optind, run.optind);
    }

    // The process-wide opterr is honoured, and optopt comes back out.
    ArgVector args({"vtc", "-x"});
    getopt_optind = 0;
    getopt_opterr = 0;
    testing::internal::CaptureStderr();
    EXPECT_EQ(getopt_global(args.argc(), args.argv(), kOptions), '?');
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(getopt_optopt, 'x');
    EXPECT_EQ(getopt_optind, 2);
    // The variable is shared by the whole process, so leaving it at 0 would silence the messages
    // that later callers of these forms expect.
    getopt_opterr = 1;
}

} // namespace
