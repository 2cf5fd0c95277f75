/*
 * Scans a command line for short and long options, one option per call, in the manner of
 * getopt_long. Every public scanning function ends in scan, which prepares the state on the first
 * call, moves operands behind the options where permutation is on, and passes the element to
 * scan_long_option or scan_short_option. GetoptState carries the position between calls, including
 * the place inside a group such as "-abc". The _r functions use the caller's state; the _global
 * ones share one process-wide state and mirror its public fields in the getopt_ variables. The end
 * of the options is -1, with optind at the first operand.
 */
#include "foundation/getopt.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "foundation/catalog.h"
#include "foundation/messages.h"

// Index of the next element to read. Setting it to 0 makes the next call start afresh, as scan
// then runs initialize again; 1 skips the program's name.
int getopt_optind = 1;
int getopt_opterr = 1;
int getopt_optopt = '?';
char *getopt_optarg = nullptr;

namespace {

// Options and non-options are told apart the same way everywhere: a lone "-" or "+" is an
// operand (by convention standard input), anything longer with either introducer is an option.
bool is_nonoption(const char *element)
{
    // The tests run in this order so that a NULL element is not read. An empty string has no
    // introducer and so counts as an operand.
    return element == nullptr || (element[0] != '-' && element[0] != '+') || element[1] == '\0';
}

const char *message_name(const GetoptState *state)
{
    // argv[0] may be NULL, and printing NULL through %s is undefined.
    return state->program_name ? state->program_name : "";
}

// The scanner's complaints are raw bytes on standard error, like every program's error line.
void report(const char *format, ...) __attribute__((format(printf, 1, 2)));
void report(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    message_vprintf(stderr, MESSAGE_RAW, format, args);
    va_end(args);
}

// Bytes above 0x7f must not come back negative: -1 would read as the end of the options.
int byte_value(char c) { return static_cast<unsigned char>(c); }

// Moves the skipped non-options [first_nonopt, last_nonopt) behind the options that followed
// them [last_nonopt, optind), keeping the order inside each block.
void exchange(char **argv, GetoptState *state)
{
    // With {prog, a, b, -x, c}, first_nonopt 1, last_nonopt 3 and optind 4, the vector becomes
    // {prog, -x, a, b, c}, and the operand block is now [2, 4). The pointers in the caller's own
    // array move; the strings stay where they are.
    std::rotate(argv + state->first_nonopt, argv + state->last_nonopt, argv + state->optind);
    state->first_nonopt += state->optind - state->last_nonopt;
    state->last_nonopt = state->optind;
}

// Starts a scan and returns optstring without its leading ordering mark. Operands are returned in
// place after '-', end the scan after '+', and are otherwise permuted unless POSIX order is asked
// for by the argument or the environment.
const char *initialize(int argc, char **argv, const char *optstring, GetoptState *state,
                       int posixly_correct)
{
    if (state->optind == 0)
        state->optind = 1;
    // A name taken from argv[0] is read again on each start, so a reused state follows a new
    // vector; a name given to getopt_state_new stays.
    if (state->program_name == nullptr || state->program_name_from_vector) {
        state->program_name = argc > 0 ? argv[0] : nullptr;
        state->program_name_from_vector = 1;
    }
    // Drops the rest of a half-read group, which may point into an earlier vector.
    state->nextchar = nullptr;
    state->first_nonopt = state->last_nonopt = state->optind;
    state->posixly_correct = posixly_correct || getenv("POSIXLY_CORRECT") != nullptr;
    if (optstring[0] == '-') {
        state->ordering = GETOPT_RETURN_IN_ORDER;
        ++optstring;
    } else if (optstring[0] == '+') {
        state->ordering = GETOPT_REQUIRE_ORDER;
        ++optstring;
    } else {
        state->ordering = state->posixly_correct ? GETOPT_REQUIRE_ORDER : GETOPT_PERMUTE;
    }
    state->initialized = 1;
    return optstring;
}

// Scans the long option in argv[optind]; nextchar points at its name. Returns -1 when the
// name is unknown but the element is to be read as short options instead.
int scan_long_option(int argc, char **argv, const char *optstring, const LongOption *longopts,
                     int *longindex, bool long_only, bool print_errors, GetoptState *state)
{
    const char *element = argv[state->optind];
    const bool double_form = element[1] == '-';
    const char *name = state->nextchar;
    const char *name_end = name;
    while (*name_end != '\0' && *name_end != '=')
        ++name_end;
    const size_t name_length = static_cast<size_t>(name_end - name);

    const LongOption *found = nullptr;
    int found_index = -1;
    bool ambiguous = false;
    // An empty name ("--=x", "+-") names no option; as a prefix it would match every row.
    if (name_length > 0) {
        // Exact names are tried before prefixes: with the rows "input" and "in", "--in" means the
        // second row although it also begins the first.
        for (int i = 0; longopts[i].name != nullptr; ++i) {
            if (strlen(longopts[i].name) == name_length &&
                strncmp(longopts[i].name, name, name_length) == 0) {
                found = &longopts[i];
                found_index = i;
                break;
            }
        }
        if (found == nullptr) {
            for (int i = 0; longopts[i].name != nullptr; ++i) {
                const LongOption *row = &longopts[i];
                // Any unique beginning of a name will do. Rows that agree in has_arg, flag and val
                // are synonyms and the first one is taken; if "color" and "colour" agree, "--col"
                // is not ambiguous. In long_only mode a second match is ambiguous even then.
                if (strncmp(row->name, name, name_length) != 0)
                    continue;
                if (found == nullptr) {
                    found = row;
                    found_index = i;
                } else if (long_only || found->has_arg != row->has_arg ||
                           found->flag != row->flag || found->val != row->val) {
                    ambiguous = true;
                }
            }
        }
    }

    if (ambiguous) {
        if (print_errors)
            report(msg_translate("lumora", "%s: option '%s' is ambiguous\n"), message_name(state),
                   element);
        // The whole element is used up, so the next call begins at the following one instead of
        // reading its letters as short options.
        state->nextchar = nullptr;
        state->optind++;
        state->optopt = 0;
        return '?';
    }

    if (found == nullptr) {
        // For "-name" in long_only mode, the letters may still be short options. Returning before
        // nextchar or optind changes lets scan read the same element again.
        if (long_only && !double_form && name[0] != '\0' && strchr(optstring, name[0]) != nullptr)
            return -1;
        if (print_errors) {
            if (double_form)
                report(msg_translate("lumora", "%s: unrecognized option '--%s'\n"),
                       message_name(state), name);
            else
                report(msg_translate("lumora", "%s: unrecognized option '%c%s'\n"),
                       message_name(state), element[0], name);
        }
        state->nextchar = nullptr;
        state->optind++;
        state->optopt = name_length > 0 ? byte_value(name[0]) : 0;
        return '?';
    }

    // Steps past the option before its argument is looked for, so optind already points at the
    // candidate for a separate argument.
    state->optind++;
    state->nextchar = nullptr;
    if (*name_end == '=') {
        if (found->has_arg == GETOPT_NO_ARGUMENT) {
            if (print_errors) {
                if (double_form)
                    report(msg_translate("lumora", "%s: option '--%s' doesn't allow an argument\n"),
                           message_name(state), found->name);
                else
                    report(msg_translate("lumora", "%s: option '%c%s' doesn't allow an argument\n"),
                           message_name(state), element[0], found->name);
            }
            state->optopt = found->val;
            return '?';
        }
        // The argument points into argv and is not copied. "--out=" gives an empty string, which
        // is different from a missing argument.
        state->optarg = const_cast<char *>(name_end + 1);
    } else if (found->has_arg == GETOPT_REQUIRED_ARGUMENT) {
        // An optional argument is taken only from the "=" form: "--opt value" leaves optarg NULL
        // and value stays an operand.
        if (state->optind >= argc) {
            if (print_errors)
                report(msg_translate("lumora", "%s: option '--%s' requires an argument\n"),
                       message_name(state), found->name);
            state->optopt = found->val;
            // A leading ':' in optstring lets the caller tell a missing argument from an unknown
            // option; optopt names the option in both cases.
            return optstring[0] == ':' ? ':' : '?';
        }
        // The next element is taken whatever it looks like, even if it begins with '-'.
        state->optarg = argv[state->optind++];
    }

    if (longindex != nullptr)
        *longindex = found_index;
    // With a flag the value goes to the caller's variable, and 0 tells that there is no option
    // letter to handle.
    if (found->flag != nullptr) {
        *found->flag = found->val;
        return 0;
    }
    return found->val;
}

// Takes the next letter of a group of short options; nextchar holds at least one character.
int scan_short_option(int argc, char **argv, const char *optstring, bool print_errors,
                      GetoptState *state)
{
    const char c = *state->nextchar++;
    const char *spec = strchr(optstring, c);
    // The element is finished with its last letter, so optind moves on now. For "-o" it already
    // points at the next element; for "-ofile" it still points at this one, which is why the
    // attached-argument branches below advance it themselves.
    if (*state->nextchar == '\0')
        state->optind++;

    // ':' and ';' are syntax in optstring, so finding them there does not make them options.
    if (spec == nullptr || c == ':' || c == ';') {
        if (print_errors) {
            if (state->posixly_correct)
                report(msg_translate("lumora", "%s: illegal option -- %c\n"), message_name(state),
                       c);
            else
                report(msg_translate("lumora", "%s: invalid option -- '%c'\n"), message_name(state),
                       c);
        }
        // nextchar keeps its place, so the rest of the group is still read: "-zb" with z unknown
        // gives '?' and then 'b'.
        state->optopt = byte_value(c);
        return '?';
    }

    if (spec[1] == ':') {
        if (spec[2] == ':') {
            // A double colon makes the argument optional, and only an attached one counts:
            // "-ofile" sets optarg, "-o file" leaves it NULL.
            if (*state->nextchar != '\0') {
                state->optarg = state->nextchar;
                state->optind++;
            }
        } else if (*state->nextchar != '\0') {
            state->optarg = state->nextchar;
            state->optind++;
        } else if (state->optind >= argc) {
            if (print_errors)
                report(msg_translate("lumora", "%s: option requires an argument -- '%c'\n"),
                       message_name(state), c);
            state->optopt = byte_value(c);
            state->nextchar = nullptr;
            return optstring[0] == ':' ? ':' : '?';
        } else {
            state->optarg = argv[state->optind++];
        }
        // The rest of the element was the argument, or there was none left; the next call must not
        // read it as further letters.
        state->nextchar = nullptr;
    }
    return byte_value(c);
}

// Returns the option's value, 0 for a stored flag, 1 for an operand returned in order, '?' or ':'
// for an error and -1 at the end. The same vector and optstring are expected on each call until
// the end.
int scan(int argc, char **argv, const char *optstring, const LongOption *longopts, int *longindex,
         bool long_only, int posixly_correct, GetoptState *state)
{
    if (state == nullptr || argv == nullptr || argc < 1)
        return -1;
    if (optstring == nullptr)
        optstring = "";
    // Cleared on each call so that an option without an argument does not show the previous one's.
    state->optarg = nullptr;

    // Only initialize records the ordering mark, but the caller passes it again each time, so
    // later calls have to step over it too.
    if (state->optind == 0 || !state->initialized)
        optstring = initialize(argc, argv, optstring, state, posixly_correct);
    else if (optstring[0] == '-' || optstring[0] == '+')
        ++optstring;
    // Tested after the ordering mark is gone, so "+:ab" is silent as well as ":ab".
    const bool print_errors = state->opterr != 0 && optstring[0] != ':';

    // A caller may move optind anywhere between calls; never index outside the vector.
    if (state->optind < 0 || state->optind > argc) {
        state->nextchar = nullptr;
        return -1;
    }

    // Text left in nextchar means a group is still being read; only otherwise is a new element
    // chosen.
    if (state->nextchar == nullptr || *state->nextchar == '\0') {
        // Invariant of the permutation: 0 <= first_nonopt <= last_nonopt <= optind <= argc.
        if (state->last_nonopt > state->optind)
            state->last_nonopt = state->optind;
        if (state->first_nonopt < 0 || state->last_nonopt < 0 ||
            state->first_nonopt > state->last_nonopt)
            state->first_nonopt = state->last_nonopt = state->optind;

        // For {prog, a, -x, b}, the first call skips a and returns x with optind 3. The second
        // call moves -x in front of a, skips b and reaches the end; optind goes back to 2, where a
        // and b now stand together.
        if (state->ordering == GETOPT_PERMUTE) {
            if (state->first_nonopt != state->last_nonopt && state->last_nonopt != state->optind)
                exchange(argv, state);
            else if (state->last_nonopt != state->optind)
                state->first_nonopt = state->optind;
            while (state->optind < argc && is_nonoption(argv[state->optind]))
                state->optind++;
            state->last_nonopt = state->optind;
        }

        // "--" ends the options; the operands skipped before it go in front of those after it.
        if (state->optind != argc && argv[state->optind] != nullptr &&
            strcmp(argv[state->optind], "--") == 0) {
            state->optind++;
            // {prog, a, --, b} becomes {prog, --, a, b}: the marker joins the options and the
            // operands start at index 2. Without earlier operands they simply start behind the
            // marker.
            if (state->first_nonopt != state->last_nonopt && state->last_nonopt != state->optind)
                exchange(argv, state);
            else if (state->first_nonopt == state->last_nonopt)
                state->first_nonopt = state->optind;
            state->last_nonopt = argc;
            state->optind = argc;
        }

        if (state->optind == argc) {
            // Points the caller at the first of the collected operands, which reach from there to
            // argc.
            if (state->first_nonopt != state->last_nonopt)
                state->optind = state->first_nonopt;
            return -1;
        }

        char *element = argv[state->optind];
        if (is_nonoption(element)) {
            // Operands get here only without permutation. In strict order the first one ends the
            // scan, and optind stays on it.
            if (state->ordering == GETOPT_REQUIRE_ORDER)
                return -1;
            state->optarg = element;
            state->introducer = element ? byte_value(element[0]) : 0;
            state->optind++;
            // The value 1 stands for an operand, handed over in optarg, so the caller sees options
            // and operands in their original sequence.
            return 1;
        }

        state->introducer = byte_value(element[0]);
        if (longopts != nullptr) {
            if (element[1] == '-') {
                // Both "--name" and "+-name" report '+' as introducer; a single-introducer element
                // keeps its own character.
                state->introducer = '+';
                state->nextchar = element + 2;
                return scan_long_option(argc, argv, optstring, longopts, longindex, long_only,
                                        print_errors, state);
            }
            // "-x" with x in optstring goes straight to the short options; a longer element, or a
            // letter optstring lacks, is tried as a long name first.
            if (long_only && (element[2] != '\0' || strchr(optstring, element[1]) == nullptr)) {
                state->nextchar = element + 1;
                int result = scan_long_option(argc, argv, optstring, longopts, longindex,
                                              long_only, print_errors, state);
                // Here -1 means that the name is no long option, not that the scan has ended; the
                // element is then read as short options.
                if (result != -1)
                    return result;
            }
        }
        state->nextchar = element + 1;
    }

    return scan_short_option(argc, argv, optstring, print_errors, state);
}

// Fields without a public variable, such as nextchar and the operand block, live on here between
// calls, so two global scans cannot be interleaved. It starts zeroed, which makes the first call
// initialize.
GetoptState global_state;

// Runs one call of the process-wide scan with the public variables as its fields.
int scan_global(int argc, char **argv, const char *optstring, const LongOption *longopts,
                int *longindex, bool long_only, int posixly_correct)
{
    // Copied in on each call because the program may set optind or opterr between calls, and
    // copied back below for it to read.
    global_state.optind = getopt_optind;
    global_state.opterr = getopt_opterr;
    global_state.optopt = getopt_optopt;
    global_state.optarg = getopt_optarg;
    int result = scan(argc, argv, optstring, longopts, longindex, long_only, posixly_correct,
                      &global_state);
    getopt_optind = global_state.optind;
    getopt_opterr = global_state.opterr;
    getopt_optopt = global_state.optopt;
    getopt_optarg = global_state.optarg;
    return result;
}

} // namespace

// Makes a state for the _r functions, to be released with getopt_state_free. It aborts when memory
// runs out, so the result is not NULL. program_name is kept as a pointer and must outlive the
// state.
GetoptState *getopt_state_new(const char *program_name, GetoptState **state)
{
    auto *made = static_cast<GetoptState *>(calloc(1, sizeof(GetoptState)));
    if (made == nullptr)
        abort();
    made->optind = 0;
    made->opterr = 1;
    made->optopt = '?';
    made->program_name = program_name;
    made->initialized = 0;
    if (state != nullptr)
        *state = made;
    return made;
}

int getopt_state_free(GetoptState **state)
{
    if (state == nullptr || *state == nullptr)
        return -1;
    // Read before the release so that the caller can still find its operands. The caller's pointer
    // is cleared, and a second call then returns -1.
    int optind = (*state)->optind;
    free(*state);
    *state = nullptr;
    return optind;
}

int getopt_state_optind(const GetoptState *state) { return state ? state->optind : -1; }

// The text belongs to the scanned vector, not to the state: it must not be freed and is replaced
// by the next scan call.
const char *getopt_state_optarg(const GetoptState *state)
{
    return state ? state->optarg : nullptr;
}

int getopt_state_optopt(const GetoptState *state) { return state ? state->optopt : -1; }

int getopt_state_introducer(const GetoptState *state) { return state ? state->introducer : -1; }

int getopt_long_only_r(int argc, char **argv, const char *optstring, const LongOption *longopts,
                       int *longindex, GetoptState *state)
{
    // The 0 does not rule out POSIX order: the environment variable can still switch it on in
    // initialize.
    return scan(argc, argv, optstring, longopts, longindex, true, 0, state);
}

int getopt_long_r(int argc, char **argv, const char *optstring, const LongOption *longopts,
                  int *longindex, GetoptState *state)
{
    return scan(argc, argv, optstring, longopts, longindex, false, 0, state);
}

int getopt_r(int argc, char **argv, const char *optstring, GetoptState *state)
{
    return scan(argc, argv, optstring, nullptr, nullptr, false, 0, state);
}

int getopt_global(int argc, char **argv, const char *optstring)
{
    return scan_global(argc, argv, optstring, nullptr, nullptr, false, 0);
}

int getopt_posix_global(int argc, char **argv, const char *optstring)
{
    // The 1 counts only when a scan starts; in the middle of one the ordering already chosen stays
    // in force.
    return scan_global(argc, argv, optstring, nullptr, nullptr, false, 1);
}

int getopt_long_global(int argc, char **argv, const char *optstring, const LongOption *longopts,
                       int *longindex)
{
    return scan_global(argc, argv, optstring, longopts, longindex, false, 0);
}

int getopt_long_only_global(int argc, char **argv, const char *optstring,
                            const LongOption *longopts, int *longindex)
{
    return scan_global(argc, argv, optstring, longopts, longindex, true, 0);
}
