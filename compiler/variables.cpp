// Text variables (@define, __DATE__), the predefined values of @if and the conditional stack.
#include "compiler/variables.h"

#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>

#include "compiler/args.h"
#include "compiler/diagnostics.h"
#include "compiler/sources.h"
#include "compiler/symbols.h"
#include "foundation/catalog.h"
#include "foundation/paths.h"
#include "foundation/strings.h"

// Keeps the text variables and decides which source lines conditional commands leave out.
// Variables are owned by a vector, while a map by name points at the latest definition. @if pushes
// a frame on the conditional stack, @else flips it and @endif removes it. A frame records at its
// creation whether the lines around it were already skipped, so looking at the innermost frame is
// enough. The operands of @if are resolved from operating-system names and predefined values, not
// from the variables made by @define.
const VariableEntry *comp_find_variable(const SymbolTables *tables, const char *name)
{
    auto found = tables->variable_by_name.find(name);
    return found == tables->variable_by_name.end() ? nullptr : found->second;
}

int comp_define_variable(CompileVars *ctx, const char *name, const char *value, int by_define)
{
    // Redefining is only worth a warning; the new value still takes effect.
    if (comp_find_variable(&ctx->tables, name))
        comp_warn(ctx, msg_translate("lumora", "redefining %s"), name);
    auto owned = std::make_unique<VariableEntry>(VariableEntry{name, value, by_define});
    // The map stores this raw pointer. It stays valid because the vector owns each entry on the
    // heap and keeps the earlier definitions as well.
    VariableEntry *variable = owned.get();
    ctx->tables.variables.push_back(std::move(owned));
    // A later definition hides the earlier one; nothing is ever removed.
    ctx->tables.variable_by_name[variable->name] = variable;
    return 1;
}

void comp_define_date(CompileVars *ctx)
{
    time_t now = time(nullptr);
    struct tm local {};
    char text[32] = "";
    // tm_mon counts from 0 and tm_year from 1900, so 5 March 2024 (month 2, year 124) becomes
    // "05/03/2024". If the local time can't be had, __DATE__ is still defined, with empty text.
    if (localtime_r(&now, &local))
        snprintf(text, sizeof text, "%02d/%02d/%04d", local.tm_mday, local.tm_mon + 1,
                 local.tm_year + 1900);
    comp_define_variable(ctx, "__DATE__", text, 0);
}

std::string predefined_variable(const CompileVars *ctx, const char *name)
{
    if (ascii_strcasecmp(name, "VTC") == 0)
        return "VTC";
    if (ascii_strcasecmp(name, "VERSION") == 0)
        return "6";
    if (ascii_strcasecmp(name, "MAINFILE") == 0)
        return ctx->pass.has_main_file ? path_basename(comp_source_file_name(&ctx->tables, ctx->pass.main_file_id))
                                  : "";
    // The top of the include stack is the file being read, so inside an included file this is that
    // file and not the main one.
    if (ascii_strcasecmp(name, "__FILE__") == 0)
        return ctx->pass.include_stack.empty()
                   ? ""
                   : path_basename(comp_source_file_name(&ctx->tables, ctx->pass.include_stack.back().file_id));
    if (ascii_strcasecmp(name, "NODE") == 0) {
        const NodeEntry *node = comp_current_node(ctx);
        if (!ctx->pass.in_node || !node)
            return "<none>";
        return comp_node_name(&ctx->tables, node);
    }
    // Any other word gives empty text, which cmd_if takes as false just like "0"; even "1" is
    // false.
    return name && name[0] == '0' && name[1] == '\0' ? "0" : "";
}

int comp_if_skipping(const PassState *pass)
{
    if (pass->if_stack.empty())
        return 0;
    const IfFrame &innermost = pass->if_stack.back();
    return innermost.skip || innermost.outer_skip;
}

namespace {

// The text an operand stands for: an operating-system name is compared with the system this
// compile runs on, any other word is a predefined value.
bool is_os_name(const char *word) { return os_from_name(word) != OS_UNKNOWN; }

// Compares byte by byte, so upper and lower case differ and digits are ordered as text. For
// VERSION >= 5 the texts are "6" and "5", the order is positive and the result true. An unknown
// operator clears valid and gives false.
bool compare_texts(const std::string &left, const char *op, const char *right, bool *valid)
{
    int order = strcmp(left.c_str(), right);
    *valid = true;
    if (strcmp(op, "==") == 0)
        return order == 0;
    if (strcmp(op, "!=") == 0)
        return order != 0;
    if (strcmp(op, ">=") == 0)
        return order >= 0;
    if (strcmp(op, "<=") == 0)
        return order <= 0;
    if (strcmp(op, ">") == 0)
        return order > 0;
    if (strcmp(op, "<") == 0)
        return order < 0;
    *valid = false;
    return false;
}

void push_frame(CompileVars *ctx, bool condition)
{
    IfFrame frame{};
    frame.skip = condition ? 0 : 1;
    // Must be read before the push, while the top of the stack is still the surrounding frame. It
    // carries skipping inward through any depth of nesting.
    frame.outer_skip = comp_if_skipping(&ctx->pass);
    frame.pos = comp_current_pos(ctx);
    ctx->pass.if_stack.push_back(frame);
}

}  // namespace

int comp_pop_if(CompileVars *ctx)
{
    if (ctx->pass.if_stack.empty()) {
        comp_error(ctx, "%s", msg_translate("lumora", "@endif without @if"));
        return 0;
    }
    ctx->pass.if_stack.pop_back();
    return 1;
}

int cmd_if(CompileVars *ctx, int argc, char **argv)
{
    if (argc < 2) {
        comp_report_missing_argument(ctx);
        return 0;
    }
    if (argc == 2) {
        const char *operand = argv[1];
        bool condition;
        if (is_os_name(operand)) {
            // A system name is true only when it names the system this compile runs on.
            condition = os_from_name(operand) == host_os();
        } else {
            std::string value = predefined_variable(ctx, operand);
            condition = !value.empty() && value != "0";
        }
        push_frame(ctx, condition);
        return 0;
    }
    if (argc == 3) {
        comp_error_p1(ctx, "%s", msg_translate("lumora", "missing second operand"));
        // A skipping frame is pushed despite the error, so that the matching @else and @endif
        // still find their @if.
        push_frame(ctx, false);
        return 0;
    }
    if (argc > 4)
        comp_report_extra_arguments(ctx);
    std::string left;
    if (is_os_name(argv[1]))
        left = os_from_name(argv[1]) == host_os() ? os_name(host_os()) : "unknown";
    else
        left = predefined_variable(ctx, argv[1]);
    bool valid;
    bool condition = compare_texts(left, argv[2], argv[3], &valid);
    if (!valid)
        comp_error_p1(ctx, "%s", msg_translate("lumora", "bad operator"));
    // After a bad operator the condition is false, so the block is skipped but its frame exists
    // for @endif.
    push_frame(ctx, condition);
    return 0;
}

int cmd_else(CompileVars *ctx, int argc, char **)
{
    if (argc > 1)
        comp_report_extra_arguments(ctx);
    if (ctx->pass.if_stack.empty()) {
        comp_error(ctx, "%s", msg_translate("lumora", "@else without @if"));
        return 0;
    }
    IfFrame &innermost = ctx->pass.if_stack.back();
    // Only the frame's own flag is flipped. With outer_skip set, both branches stay skipped: an
    // inner @if that is true has skip 0 and then 1 after @else, and comp_if_skipping gives 1 each
    // time.
    innermost.skip = !innermost.skip;
    return 0;
}

int cmd_endif(CompileVars *ctx, int argc, char **)
{
    if (argc > 1)
        comp_report_extra_arguments(ctx);
    comp_pop_if(ctx);
    return 0;
}

int cmd_define(CompileVars *ctx, int argc, char **argv)
{
    // This check has to come first, since argv[1] and argv[2] are read below without another test.
    if (!comp_check_argument_count(ctx, argc, 2, 2))
        return 0;
    // Only the name must have text; an empty value is accepted.
    if (!*argv[1]) {
        comp_report_empty(ctx, N_("symbol name"), 1);
        return 0;
    }
    return comp_define_variable(ctx, argv[1], argv[2], 1);
}
