// Checks of command arguments shared by the handlers: counts, empty and long names, numbers.
#include "compiler/args.h"

#include <cerrno>
#include <cstdlib>

#include "compiler/diagnostics.h"
#include "compiler/encode.h"
#include "foundation/catalog.h"
#include "foundation/paths.h"

// Judges the words of a command for its handler: a false or zero result means that the reason was
// already reported and the handler can simply give up. Warnings leave the result true. argv[0] is
// the command word, so the argument count is argc - 1. comp_is_unsigned_number alone is silent,
// which lets a handler ask whether a word is a number without making it an error.
void comp_report_missing_argument(CompileVars *ctx)
{
    comp_error_p1(ctx, "%s", msg_translate("lumora", "missing argument"));
}

void comp_report_extra_arguments(CompileVars *ctx)
{
    comp_warn_p1(ctx, "%s", msg_translate("lumora", "extra arguments ignored"));
}

bool comp_check_argument_count(CompileVars *ctx, int argc, int least, int most)
{
    if (argc - 1 < least) {
        comp_report_missing_argument(ctx);
        return false;
    }
    if (argc - 1 > most)
        comp_report_extra_arguments(ctx);
    return true;
}

void comp_report_duplicate(CompileVars *ctx, const char *word)
{
    comp_warn_p1(ctx, msg_translate("lumora", "duplicate %s"), word);
}

void comp_report_empty(CompileVars *ctx, const char *what, int as_error)
{
    if (as_error)
        comp_error_p1(ctx, msg_translate("lumora", "empty %s"), msg_translate("lumora", what));
    else
        comp_warn_p1(ctx, msg_translate("lumora", "empty %s"), msg_translate("lumora", what));
}

int comp_check_name(CompileVars *ctx, const char *what, const char *name, int as_error)
{
    if (!name || !*name) {
        comp_report_empty(ctx, what, as_error);
        // With as_error 0 an empty name passes with a warning, so such a caller must test for it
        // before storing the name.
        return as_error ? 0 : 1;
    }
    if (stored_length(ctx->qdx->charset, name) > COMP_NAME_MAX)
        comp_warn_p1(ctx, msg_translate("lumora", "%s longer than %d chars, truncated"),
                     msg_translate("lumora", what), static_cast<int>(COMP_NAME_MAX));
    return 1;
}

int comp_is_unsigned_number(const char *word, unsigned long *value)
{
    // strtoul would take a sign; a number of the source language has none.
    if (!word || !*word || *word == '-' || *word == '+' || !string_is_number(word, 1))
        return 0;
    // strtoul sets errno on overflow but does not clear it on success, so an old error would
    // refuse a good number.
    errno = 0;
    unsigned long parsed = strtoul(word, nullptr, 0);
    // unsigned long may have 64 bits; the explicit limit gives the same 32-bit range on every
    // platform.
    if (errno != 0 || parsed > 0xFFFFFFFFul)
        return 0;
    *value = parsed;
    return 1;
}

int comp_parse_unsigned(CompileVars *ctx, const char *word, unsigned long *value)
{
    if (comp_is_unsigned_number(word, value))
        return 1;
    comp_error_p1(ctx, "%s", msg_translate("lumora", "number expected"));
    *value = 0;
    return 0;
}

int comp_parse_signed(CompileVars *ctx, const char *word, long *value)
{
    if (word && *word && string_is_number(word, 0)) {
        errno = 0;
        long parsed = strtol(word, nullptr, 0);
        if (errno == 0) {
            *value = parsed;
            return 1;
        }
    }
    comp_error_p1(ctx, "%s", msg_translate("lumora", "number expected"));
    *value = 0;
    return 0;
}
