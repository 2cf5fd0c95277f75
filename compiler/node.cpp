// Beginning and ending a node in both passes: its records in pass 1, its prologue in pass 2.
#include "compiler/node.h"

#include <cstring>
#include <string>

#include <glib.h>

#include "compiler/args.h"
#include "compiler/diagnostics.h"
#include "compiler/encode.h"
#include "compiler/output.h"
#include "compiler/sources.h"
#include "compiler/symbols.h"
#include "compiler/uses.h"
#include "document/qdx_format.h"
#include "foundation/catalog.h"
#include "foundation/utf8.h"

namespace {

const char *node_name(const CompileVars *ctx, const NodeEntry *node)
{
    return ctx->symbols[node->symbol]->name.c_str();
}

void put_prologue(CompileVars *ctx, const NodeEntry *node)
{
    if (!node->title.empty()) {
        node_put_byte(ctx, QDX_ESC);
        node_put_byte(ctx, QDX_ESC_WINDOWTITLE);
        node_put_text(ctx, node->title.c_str(), -1, -1);
        node_put_byte(ctx, '\0');
    }
    for (const XrefItem &xref : node->xrefs) {
        if (xref.target_number == COMP_NONE)
            continue;
        const std::string &text = xref.text.empty() ? xref.target : xref.text;
        // The sequence's length byte counts the text: it is cut where names are cut.
        size_t bytes = encoded_length(ctx, text.c_str(), -1, COMP_NAME_MAX);
        node_put_byte(ctx, QDX_ESC);
        node_put_byte(ctx, QDX_ESC_XREF);
        node_put_byte(ctx, static_cast<unsigned char>(bytes + 7));
        node_put_word(ctx, xref.target_number);
        node_put_byte(ctx, ' ');
        node_put_text(ctx, text.c_str(), -1, -1, static_cast<ptrdiff_t>(bytes));
        node_put_byte(ctx, '\0');
    }
    for (const TreeObjectRef &tree : node->trees) {
        if (tree.node == COMP_NONE)
            continue;
        node_put_byte(ctx, QDX_ESC);
        node_put_byte(ctx, QDX_ESC_OBJTREE);
        node_put_word(ctx, tree.line > COMP_MAX_LINE ? 0 : tree.line);
        node_put_word(ctx, tree.tree);
        node_put_word(ctx, tree.object);
        node_put_word(ctx, tree.node);
    }
}

}  // namespace

int cmd_node(CompileVars *ctx, int argc, char **argv, int popup)
{
    if (ctx->in_node)
        comp_end_node(ctx, 0);
    const char *name = "__undefined__";
    if (argc < 2)
        comp_report_missing_argument(ctx);
    else
        name = argv[1];
    if (argc > 3)
        comp_report_extra_arguments(ctx);
    if (argc >= 2)
        comp_check_name(ctx, N_("nodename"), name, 1);
    if (ctx->in_header && ctx->opts->uses) {
        if (ctx->pass == 1)
            comp_import_uses(ctx);
        else
            ctx->p2_external_node_counter += ctx->imported_entries;
    }
    ctx->in_header = 0;
    if (ctx->opts->verbosity >= 3 - ctx->pass)
        comp_progress_update(ctx, name);

    if (ctx->pass == 1) {
        if (const SymbolEntry *existing = comp_find_node_or_alias(ctx, name)) {
            const char *format = existing->type == SYM_ALIAS
                                     ? msg_translate("lumora", "redefined alias %s at %s:%lu")
                                     : msg_translate("lumora", "redefined nodename %s at %s:%lu");
            comp_error(ctx, format, name, comp_source_file_name(ctx, existing->pos.file),
                       existing->pos.line);
        }
        NodeEntry *node = comp_node_record_new(ctx, name);
        if (!node)
            return 0;
        if (argc > 2 && *argv[2]) {
            comp_check_name(ctx, N_("window title"), argv[2], 0);
            node->title = argv[2];
        }
        if (popup) {
            if (strcmp(name, "Main") == 0 || strcmp(name, "Index") == 0 || strcmp(name, "Help") == 0)
                comp_warn(ctx, msg_translate("lumora", "'%s' should not be a popup node"), name);
            else if (ctx->p1_node_counter == 0)
                comp_warn(ctx, "%s", msg_translate("lumora", "First node should not be a popup node"));
        }
        node->popup = popup;
        SymbolEntry *symbol = ctx->symbols[node->symbol];
        symbol->flag_a = 1;
        symbol->flag_r = 1;
        symbol->flag_i = ctx->index_counter >= 1 && name[0] != '%';
        if (ctx->opts->caseinsensitive_first) {
            uint32_t first;
            const char *rest = utf8_get_char(name, &first);
            if (first != UTF8_INVALID && g_unichar_isupper(first)) {
                char lower[8];
                utf8_encode_char(lower, g_unichar_tolower(first));
                std::string alias = std::string(lower) + rest;
                if (!comp_find_node_or_alias(ctx, alias.c_str())) {
                    SymbolEntry *made = comp_alias_new(ctx, alias.c_str());
                    made->flag_i = ctx->opts->alias_in_index || ctx->index_counter != 0;
                }
            }
        }
        ctx->node_tab_size = ctx->default_tab_size;
        ctx->in_node = popup ? 2 : 1;
        ctx->node_length = 0;
        if (!node->title.empty()) {
            ctx->node_length += 3 + encoded_length(ctx, node->title.c_str(), -1, -1);
            if (ctx->node_length > ctx->node_max_length)
                ctx->node_max_length = ctx->node_length;
        }
        return 0;
    }

    // Pass 2 meets the nodes of pass 1 in the same order.
    if (ctx->p2_node_counter >= ctx->nodes.size() ||
        ctx->nodes[ctx->p2_node_counter]->popup != popup ||
        strcmp(node_name(ctx, ctx->nodes[ctx->p2_node_counter]), name) != 0) {
        comp_internal_error(ctx, msg_translate("lumora", "pass 2 does not match pass 1"));
        return 0;
    }
    const NodeEntry *node = ctx->nodes[ctx->p2_node_counter];
    ctx->node_tab_size = ctx->default_tab_size;
    ctx->in_node = popup ? 2 : 1;
    ctx->node_length = 0;
    put_prologue(ctx, node);
    return 0;
}

void comp_end_node(CompileVars *ctx, int by_endnode)
{
    if (ctx->in_tree && ctx->pass == 1)
        comp_warn(ctx, "%s", msg_translate("lumora", "missing @endtree"));
    if (ctx->in_node && ctx->pass == 1) {
        if (!by_endnode)
            comp_warn(ctx, "%s", msg_translate("lumora", "missing @endnode"));
        for (int i = 0; COMP_ATTRIBUTE_LETTERS[i]; ++i)
            if (ctx->attributes & (1 << i))
                comp_warn(ctx, msg_translate("lumora", "textattribute still active: %c"),
                          COMP_ATTRIBUTE_LETTERS[i]);
        if (ctx->attributes) {
            ctx->node_length += 2;
            if (ctx->node_length > ctx->node_max_length)
                ctx->node_max_length = ctx->node_length;
        }
        if (ctx->p1_node_counter < ctx->nodes.size()) {
            unsigned count = ctx->line_in_node > 0xFFFF ? 0xFFFF : ctx->line_in_node;
            ctx->nodes[ctx->p1_node_counter]->line_count = static_cast<uint16_t>(count);
        }
        ++ctx->p1_node_counter;
    } else if (ctx->in_node && ctx->pass == 2) {
        flush_node(ctx, ctx->p2_node_counter);
        ++ctx->p2_node_counter;
    }
    comp_leave_node(ctx);
}

void comp_leave_node(CompileVars *ctx)
{
    ctx->in_node = 0;
    ctx->in_tree = 0;
    ctx->tree_value = -1;
    ctx->line_in_node = 1;
    ctx->node_length = 0;
    ctx->attributes = 0;
}
