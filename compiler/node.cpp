// Beginning and ending a node in both passes: its records in pass 1, its prologue in pass 2.
#include "compiler/node.h"

#include <cstring>
#include <string>

#include <glib.h>

#include "compiler/args.h"
#include "compiler/diagnostics.h"
#include "compiler/encode.h"
#include "compiler/graphics.h"
#include "compiler/output.h"
#include "compiler/sources.h"
#include "compiler/symbols.h"
#include "compiler/uses.h"
#include "document/qdx_format.h"
#include "foundation/catalog.h"
#include "foundation/utf8.h"

namespace {

// Runs in pass 2 right after open_node, so these sequences precede the node's text. The title
// comes first, then the graphics, the cross references and the object trees.
void put_prologue(CompileVars *ctx, const NodeEntry *node)
{
    if (!node->title.empty()) {
        node_put_byte(&ctx->buffer, QDX_ESC);
        node_put_byte(&ctx->buffer, QDX_ESC_WINDOWTITLE);
        node_put_text(&ctx->buffer, node->title.c_str(), -1, -1);
        node_put_byte(&ctx->buffer, '\0');
    }
    comp_put_graphics(ctx, node);
    for (const XrefItem &xref : node->xrefs) {
        // A reference whose target has no number is left out entirely, as no valid word could be
        // written for it.
        if (xref.target_number == COMP_NONE)
            continue;
        const std::string &text = xref.text.empty() ? xref.target : xref.text;
        // The sequence's length byte counts the text: it is cut where names are cut.
        size_t bytes = encoded_length(ctx->qdx->charset, text.c_str(), -1, COMP_NAME_MAX);
        node_put_byte(&ctx->buffer, QDX_ESC);
        node_put_byte(&ctx->buffer, QDX_ESC_XREF);
        // The 7 covers everything but the text: ESC, code, this length byte, two bytes of target,
        // the space and the closing zero. A text of 10 bytes gives 17.
        node_put_byte(&ctx->buffer, static_cast<unsigned char>(bytes + 7));
        node_put_word(&ctx->buffer, xref.target_number);
        node_put_byte(&ctx->buffer, ' ');
        node_put_text(&ctx->buffer, text.c_str(), -1, -1, static_cast<ptrdiff_t>(bytes));
        node_put_byte(&ctx->buffer, '\0');
    }
    for (const TreeObjectRef &tree : node->trees) {
        if (tree.node == COMP_NONE)
            continue;
        node_put_byte(&ctx->buffer, QDX_ESC);
        node_put_byte(&ctx->buffer, QDX_ESC_OBJTREE);
        // A line above COMP_MAX_LINE is written as 0, but the tree itself is kept.
        node_put_word(&ctx->buffer, tree.line > COMP_MAX_LINE ? 0 : tree.line);
        node_put_word(&ctx->buffer, tree.tree);
        node_put_word(&ctx->buffer, tree.object);
        node_put_word(&ctx->buffer, tree.node);
    }
}

// The node's text starts: tabs as the defaults say, the bytes kept in pass 2.
void open_node(CompileVars *ctx, int popup)
{
    // Set anew for each node, so a tab size changed inside one node does not carry over into the
    // next.
    ctx->buffer.tab_size = ctx->switches.default_tab_size;
    ctx->pass.in_node = popup ? 2 : 1;
    node_buffer_open(&ctx->buffer, ctx->pass.number == 2, ctx->qdx->charset);
}

}  // namespace

// Pass 1 creates the node's record and symbol; pass 2 only checks that the same node comes up
// again and writes its prologue. The node counters are not moved here but in comp_end_node, so
// until then they point at the node being opened.
int cmd_node(CompileVars *ctx, int argc, char **argv, int popup)
{
    // A node still open is closed first, with 0 as the sign that no @endnode was seen, which
    // brings a warning in pass 1.
    if (ctx->pass.in_node)
        comp_end_node(ctx, 0);
    // A command without a name still gets a node under this one, so both passes meet the same
    // number of nodes.
    const char *name = "__undefined__";
    if (argc < 2)
        comp_report_missing_argument(ctx);
    else
        name = argv[1];
    if (argc > 3)
        comp_report_extra_arguments(ctx);
    if (argc >= 2)
        comp_check_name(ctx, N_("nodename"), name, 1);
    // Happens at the first node only, since in_header is cleared below. Pass 1 imports entries
    // into the table and pass 2 steps over them: with 5 imported entries the counter moves on by
    // 5, and comp_next_pending then starts at the first entry made by the text.
    if (ctx->pass.in_header && ctx->opts->uses) {
        if (ctx->pass.number == 1)
            comp_import_uses(ctx);
        else
            ctx->pass.p2_external_node_counter += ctx->pass.imported_entries;
    }
    ctx->pass.in_header = 0;
    // Pass 1 reports progress from verbosity 2 on, pass 2 already from 1.
    if (ctx->opts->verbosity >= 3 - ctx->pass.number)
        comp_progress_update(ctx, name);

    if (ctx->pass.number == 1) {
        // A repeated name is reported, yet the record is still created below, which keeps the
        // order of nodes that pass 2 compares against.
        if (const SymbolEntry *existing = comp_find_node_or_alias(&ctx->tables, name)) {
            const char *format = existing->type == SYM_ALIAS
                                     ? msg_translate("lumora", "redefined alias %s at %s:%lu")
                                     : msg_translate("lumora", "redefined nodename %s at %s:%lu");
            comp_error(ctx, format, name, comp_source_file_name(&ctx->tables, existing->pos.file),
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
            else if (ctx->pass.p1_node_counter == 0)
                comp_warn(ctx, "%s", msg_translate("lumora", "First node should not be a popup node"));
        }
        node->popup = popup;
        SymbolEntry *symbol = ctx->tables.symbols[node->symbol].get();
        symbol->flag_a = 1;
        symbol->flag_r = 1;
        symbol->flag_i = ctx->switches.index_counter >= 1 && name[0] != '%';
        // A node "Main" also gets the alias "main". Just the first character is lowered, and
        // nothing is made when the lowered name is already a node or alias.
        if (ctx->opts->caseinsensitive_first) {
            uint32_t first;
            const char *rest = utf8_get_char(name, &first);
            if (first != UTF8_INVALID && g_unichar_isupper(first)) {
                char lower[8];
                utf8_encode_char(lower, g_unichar_tolower(first));
                std::string alias = std::string(lower) + rest;
                if (!comp_find_node_or_alias(&ctx->tables, alias.c_str())) {
                    SymbolEntry *made = comp_alias_new(ctx, alias.c_str());
                    made->flag_i = ctx->opts->alias_in_index || ctx->switches.index_counter != 0;
                }
            }
        }
        open_node(ctx, popup);
        // Pass 1 writes no prologue, so the title is counted by hand. The 3 stands for ESC, the
        // code and the closing zero, as put_prologue writes them.
        if (!node->title.empty())
            node_buffer_count(&ctx->buffer,
                              3 + encoded_length(ctx->qdx->charset, node->title.c_str(), -1, -1));
        return 0;
    }

    // Pass 2 meets the nodes of pass 1 in the same order.
    if (ctx->pass.p2_node_counter >= ctx->tables.nodes.size() ||
        ctx->tables.nodes[ctx->pass.p2_node_counter]->popup != popup ||
        comp_node_name(&ctx->tables, ctx->tables.nodes[ctx->pass.p2_node_counter].get()) != name) {
        comp_internal_error(ctx, msg_translate("lumora", "pass 2 does not match pass 1"));
        return 0;
    }
    const NodeEntry *node = ctx->tables.nodes[ctx->pass.p2_node_counter].get();
    // The buffer has to be open before the prologue is put into it.
    open_node(ctx, popup);
    put_prologue(ctx, node);
    return 0;
}

// Pass 1 stores the line count in the node's record, pass 2 hands the finished buffer to
// flush_node. Each pass raises its own counter after using it, because the counter is the index of
// the node that is ending.
void comp_end_node(CompileVars *ctx, int by_endnode)
{
    if (ctx->pass.in_tree && ctx->pass.number == 1)
        comp_warn(ctx, "%s", msg_translate("lumora", "missing @endtree"));
    if (ctx->pass.in_node && ctx->pass.number == 1) {
        if (!by_endnode)
            comp_warn(ctx, "%s", msg_translate("lumora", "missing @endnode"));
        // Bit i of attributes belongs to the letter at position i, so a value of 5 warns about the
        // first and the third letter.
        for (int i = 0; COMP_ATTRIBUTE_LETTERS[i]; ++i)
            if (ctx->pass.attributes & (1 << i))
                comp_warn(ctx, msg_translate("lumora", "textattribute still active: %c"),
                          COMP_ATTRIBUTE_LETTERS[i]);
        // Two bytes are counted once, however many attributes are still active.
        if (ctx->pass.attributes)
            node_buffer_count(&ctx->buffer, 2);
        if (ctx->pass.p1_node_counter < ctx->tables.nodes.size()) {
            // The record has 16 bits for the count, so 70000 lines are stored as 65535 instead of
            // wrapping round to 4464.
            unsigned count = ctx->pass.line_in_node > 0xFFFF ? 0xFFFF : ctx->pass.line_in_node;
            ctx->tables.nodes[ctx->pass.p1_node_counter]->line_count = static_cast<uint16_t>(count);
        }
        ++ctx->pass.p1_node_counter;
    } else if (ctx->pass.in_node && ctx->pass.number == 2) {
        // Must come before comp_leave_node, which closes the buffer.
        flush_node(ctx, ctx->pass.p2_node_counter);
        ++ctx->pass.p2_node_counter;
    }
    comp_leave_node(ctx);
}

// Puts the state of one node back to its starting values, so that nothing leaks into the next: no
// open tree, no active attributes, and lines counted from 1. comp_end_node calls it even when no
// node was open.
void comp_leave_node(CompileVars *ctx)
{
    ctx->pass.in_node = 0;
    ctx->pass.in_tree = 0;
    ctx->pass.tree_value = -1;
    ctx->pass.line_in_node = 1;
    node_buffer_close(&ctx->buffer);
    ctx->pass.attributes = 0;
}
