// Text variables (@define, __DATE__), the predefined values of @if and the conditional stack.
#include "compiler/variables.h"

#include <cstdio>
#include <ctime>

#include "compiler/diagnostics.h"
#include "compiler/sources.h"
#include "foundation/catalog.h"
#include "foundation/paths.h"
#include "foundation/strings.h"

const VariableEntry *comp_find_variable(const CompileVars *ctx, const char *name)
{
    auto found = ctx->variable_by_name.find(name);
    return found == ctx->variable_by_name.end() ? nullptr : found->second;
}

int comp_define_variable(CompileVars *ctx, const char *name, const char *value, int by_define)
{
    if (comp_find_variable(ctx, name))
        comp_warn(ctx, msg_translate("lumora", "redefining %s"), name);
    auto *variable = new VariableEntry{name, value, by_define};
    ctx->variables.push_back(variable);
    // A later definition hides the earlier one; nothing is ever removed.
    ctx->variable_by_name[variable->name] = variable;
    return 1;
}

void comp_define_date(CompileVars *ctx)
{
    time_t now = time(nullptr);
    struct tm local {};
    char text[32] = "";
    if (localtime_r(&now, &local))
        snprintf(text, sizeof text, "%02d/%02d/%04d", local.tm_mday, local.tm_mon + 1,
                 local.tm_year + 1900);
    comp_define_variable(ctx, "__DATE__", text, 0);
}

size_t comp_replace_span(std::string *text, size_t start, size_t end, const std::string &value)
{
    if (start > text->size())
        start = text->size();
    if (end < start)
        end = start;
    text->replace(start, end - start, value);
    return start + value.size();
}

std::string predefined_variable(const CompileVars *ctx, const char *name)
{
    if (ascii_strcasecmp(name, "VTC") == 0)
        return "VTC";
    if (ascii_strcasecmp(name, "VERSION") == 0)
        return "6";
    if (ascii_strcasecmp(name, "MAINFILE") == 0)
        return ctx->has_main_file ? path_basename(comp_source_file_name(ctx, ctx->main_file_id))
                                  : "";
    if (ascii_strcasecmp(name, "__FILE__") == 0)
        return ctx->include_stack.empty()
                   ? ""
                   : path_basename(comp_source_file_name(ctx, ctx->include_stack.back().file_id));
    if (ascii_strcasecmp(name, "NODE") == 0) {
        unsigned index = ctx->pass == 2 ? ctx->p2_node_counter : ctx->p1_node_counter;
        if (!ctx->in_node || index >= ctx->nodes.size())
            return "<none>";
        return ctx->symbols[ctx->nodes[index]->symbol]->name;
    }
    return name && name[0] == '0' && name[1] == '\0' ? "0" : "";
}

int comp_if_skipping(const CompileVars *ctx)
{
    for (const IfFrame &frame : ctx->if_stack)
        if (frame.skip)
            return 1;
    return 0;
}
