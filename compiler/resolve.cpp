// The end of pass 1: names resolved, page chains fixed, index entries folded and numbered.
#include "compiler/resolve.h"

#include <cstdlib>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "compiler/diagnostics.h"
#include "compiler/encode.h"
#include "compiler/keywords.h"
#include "compiler/symbols.h"
#include "document/qdx_format.h"
#include "document/qdx_write.h"
#include "foundation/catalog.h"

namespace {

// A special page named in the header (@default, @help).
uint16_t special_page(CompileVars *ctx, const char *name, const char *command)
{
    if (!name)
        return COMP_NONE;
    SourcePos main = comp_main_file_pos(ctx);
    const NodeEntry *node = comp_find_node_symbol(&ctx->tables, name);
    if (!node) {
        warn_at(ctx, &main, msg_translate("lumora", "%s node-name not found: %s"), command, name);
        return COMP_NONE;
    }
    if (node->popup) {
        error_at(ctx, &node->pos, msg_translate("lumora", "%s node %s must not be popup-node"),
                 command, name);
        return COMP_NONE;
    }
    return node->number;
}

// @next, @prev and @toc: the named node replaces the computed one.
void named_link(CompileVars *ctx, const NodeEntry *node, const std::string &name,
                const char *command, uint16_t *field)
{
    if (name.empty())
        return;
    const NodeEntry *target = comp_find_node_symbol(&ctx->tables, name.c_str());
    if (!target) {
        warn_at(ctx, &node->pos, msg_translate("lumora", "%s node-name not found: %s"), command,
                name.c_str());
        return;
    }
    if (target->popup)
        warn_at(ctx, &node->pos, msg_translate("lumora", "%s-link in %s is a popup"), command,
                comp_node_name(&ctx->tables, node).c_str());
    *field = target->number;
}

void resolve_trees(CompileVars *ctx, NodeEntry *node)
{
    for (TreeObjectRef &tree : node->trees) {
        SymbolEntry *label = tree.label != COMP_NO_ITEM ? ctx->tables.symbols[tree.label].get() : nullptr;
        if (label)
            label->used = 1;
        const NodeEntry *target = comp_find_node_symbol(&ctx->tables, tree.target.c_str());
        if (!target) {
            warn_at(ctx, &tree.pos,
                    msg_translate("lumora", "node-name %s for tree not found (object ignored)"),
                    tree.target.c_str());
            continue;
        }
        if (target->popup) {
            warn_at(ctx, &tree.pos,
                    msg_translate("lumora",
                                  "node %s for object-tree must not be popup-node (object ignored)"),
                    tree.target.c_str());
            continue;
        }
        tree.node = target->number;
        if (label) {
            SymbolEntry *found = comp_find_label_in_node(&ctx->tables, label->name.c_str(), target->number);
            if (found) {
                found->used = 1;
                tree.line = found->line;
            } else {
                warn_at(ctx, &tree.pos, msg_translate("lumora", "label '%s' not found in node %s"),
                        label->name.c_str(), tree.target.c_str());
                tree.line = 0;
            }
        }
    }
}

// The line of a link whose line argument names a label in the target node.
uint16_t label_line(CompileVars *ctx, SymbolEntry *label, const NodeEntry *target,
                    const std::string &target_name)
{
    if (SymbolEntry *found = comp_find_label_in_node(&ctx->tables, label->name.c_str(), target->number)) {
        found->used = 1;
        return found->line;
    }
    if (SymbolEntry *alias = comp_find_symbol(&ctx->tables, label->name.c_str(), SYM_ALIAS)) {
        alias->used = 1;
        return alias->line;
    }
    const SymbolEntry *own = ctx->tables.symbols[target->symbol].get();
    if (own->name == label->name)
        return own->line;
    error_at(ctx, &label->pos, msg_translate("lumora", "label '%s' not found in node %s"),
             label->name.c_str(), target_name.c_str());
    return 0;
}

// The stored name field of an entry: the name in the document character set cut to what its
// length byte can count, a NUL, and a pad NUL to an even length.
IndexEntry *make_index_entry(CompileVars *ctx, int kind, const std::string &name,
                             bool keep_empty, const SourcePos *where)
{
    std::string field = comp_document_text(ctx, name.c_str(), COMP_NAME_MAX);
    comp_report_lossy(ctx, where, 0);
    if (!field.empty() || keep_empty) {
        field.push_back('\0');
        if (field.size() & 1)
            field.push_back('\0');
    }
    IndexEntry *entry = qdx_index_entry_new(kind, field.data(), field.size());
    if (!entry)
        comp_out_of_memory();
    entry->length = static_cast<uint8_t>(QDX_ENTRY_HEAD_SIZE + field.size());
    entry->kind = static_cast<uint8_t>(kind);
    return entry;
}

void build_tree_header(CompileVars *ctx)
{
    QdxDocument *doc = ctx->qdx;
    const unsigned last = static_cast<unsigned>(ctx->tables.nodes.size() - 1);
    doc->first_text_page = 0;
    doc->last_text_page = static_cast<uint16_t>(last);
    size_t length = (last / 16) * 2 + 6;
    doc->tree_header = static_cast<unsigned char *>(calloc(1, length));
    if (!doc->tree_header)
        comp_out_of_memory();
    doc->tree_header_length = static_cast<uint16_t>(length);
    uint64_t total = 0;
    for (unsigned i = 0; i <= last; ++i) {
        const NodeEntry *node = ctx->tables.nodes[i].get();
        if (node->title.empty())
            continue;
        total += stored_length(doc->charset, node->title.c_str()) + 1;
        qdx_title_bit_set(doc, i);
    }
    if (total == 0)
        doc->tree_header_length = 4;
    qdx_put_be32(doc->tree_header, total > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(total));
}

}  // namespace

void comp_build_keywords(CompileVars *ctx)
{
    keywords_free(ctx->keywords);
    ctx->keywords = keywords_new();
    if (!ctx->keywords)
        comp_out_of_memory();
    for (const auto &symbol : ctx->tables.symbols)
        if (symbol->flag_a &&
            !keywords_add(ctx->keywords, symbol->name.data(), symbol->name.size(), symbol.get()))
            comp_out_of_memory();
    if (!keywords_prepare(ctx->keywords))
        comp_out_of_memory();
}

namespace {

// The pages the header names and the page called Main.
void find_special_pages(CompileVars *ctx)
{
    QdxDocument *doc = ctx->qdx;
    doc->default_page = special_page(ctx, doc->default_name, "@default");
    doc->help_page = special_page(ctx, doc->help_name, "@help");
    SourcePos main = comp_main_file_pos(ctx);
    if (const NodeEntry *node = comp_find_node_symbol(&ctx->tables, "Main"))
        doc->main_page = node->number;
    else
        warn_at(ctx, &main, msg_translate("lumora", "There is no node with name '%s'"), "Main");
}

// A page called Index of the source's own takes the place of the automatic one; otherwise
// that one is made now, so that it is numbered and linked like the others. 0 when no more
// pages can be made.
int settle_index_page(CompileVars *ctx)
{
    QdxDocument *doc = ctx->qdx;
    if (const NodeEntry *node = comp_find_node_symbol(&ctx->tables, "Index")) {
        if (node->popup)
            error_at(ctx, &node->pos, msg_translate("lumora", "%s node %s must not be popup-node"),
                     "@index", "Index");
        else
            doc->index_page = node->number;
        ctx->switches.make_index = 0;
        return 1;
    }
    if (!ctx->switches.make_index) {
        doc->index_page = COMP_NONE;
        return 1;
    }
    // The page is made as @node Index would make it, after the last source page.
    SourcePos main = comp_main_file_pos(ctx);
    NodeEntry *node = comp_node_record_new(ctx, "Index");
    if (!node)
        return 0;
    SymbolEntry *symbol = ctx->tables.symbols[node->symbol].get();
    symbol->flag_a = 1;
    symbol->flag_r = 1;
    symbol->flag_i = ctx->switches.index_counter >= 1;
    symbol->used = 1;
    node->pos = main;
    symbol->pos = main;
    node->line_count = 1;
    ++ctx->pass.p1_node_counter;
    doc->index_page = node->number;
    return 1;
}

// Next, previous and contents pages of every node: pop-ups are stepped over, named ones win.
// The tree objects find their pages on the way.
void link_page_chains(CompileVars *ctx)
{
    const auto &nodes = ctx->tables.nodes;
    const unsigned n = static_cast<unsigned>(nodes.size());
    // For each node the first page at or after it that is no pop-up (n: none), so that runs of
    // pop-ups cost no search per node.
    std::vector<unsigned> next_page(n + 1, n);
    for (unsigned i = n; i-- > 0;)
        next_page[i] = nodes[i]->popup ? next_page[i + 1] : i;
    // The last page at or before it that is no pop-up, not looking at node 0 (n: none).
    std::vector<unsigned> previous_page(n, n);
    for (unsigned i = 1; i < n; ++i)
        previous_page[i] = nodes[i]->popup ? previous_page[i - 1] : i;

    for (unsigned i = 0; i < n; ++i) {
        NodeEntry *node = nodes[i].get();
        unsigned next = i + 1 >= n ? i : i + 1;
        if (i + 1 < n && nodes[i + 1]->popup)
            next = next_page[i + 1] < n ? next_page[i + 1] : i;
        node->next = static_cast<uint16_t>(next);
        named_link(ctx, node, node->next_name, "@next", &node->next);

        unsigned prev = 0;
        if (i >= 2) {
            if (!nodes[i - 1]->popup)
                prev = i - 1;
            else
                prev = previous_page[i - 2] < n ? previous_page[i - 2] : i;
        }
        node->prev = static_cast<uint16_t>(prev);
        named_link(ctx, node, node->prev_name, "@prev", &node->prev);

        node->toc = 0;
        named_link(ctx, node, node->toc_name, "@toc", &node->toc);
        if (node->popup)
            ++ctx->stats.other_nodes;
        else
            ++ctx->stats.internal_nodes;
        resolve_trees(ctx, node);
    }
}

// The index numbers handed out after the pages, and the first entry of each target, which
// later equal ones fold into.
struct EntryNumbering {
    unsigned next;
    std::unordered_map<std::string, uint32_t> first_command;   // kind, NUL, name
    std::unordered_map<std::string, uint32_t> first_external;  // name of a written external
};

// A new external entry of its own number; its position is the one later equal names fold into.
void number_external(CompileVars *ctx, EntryNumbering *numbering, PendingEntry *entry,
                     uint32_t position)
{
    entry->number = static_cast<uint16_t>(numbering->next++);
    numbering->first_external.emplace(entry->name, position);
    ++ctx->stats.external_nodes;
}

// A link whose target is no page of this hypertext leads outside: one entry per name.
void fold_external(CompileVars *ctx, EntryNumbering *numbering, PendingEntry *entry,
                   uint32_t position)
{
    entry->kind = QDX_ENTRY_EXTERNAL;
    entry->line = 0;
    auto found = numbering->first_external.find(entry->name);
    if (found != numbering->first_external.end()) {
        entry->folded_into = found->second;
        entry->number = ctx->tables.externals[found->second]->number;
        return;
    }
    number_external(ctx, numbering, entry, position);
}

// An @extern or imported name is written only when the text uses it and no name of this
// hypertext hides it.
void number_extern_name(CompileVars *ctx, EntryNumbering *numbering, PendingEntry *entry,
                        uint32_t position)
{
    if (entry->symbol == COMP_NO_ITEM) {
        entry->dropped = 1;
        return;
    }
    SymbolEntry *symbol = ctx->tables.symbols[entry->symbol].get();
    bool shadowed = comp_find_node_or_alias(&ctx->tables, symbol->name.c_str()) ||
                    comp_find_symbol(&ctx->tables, symbol->name.c_str(), SYM_LABEL);
    if (symbol->used && !shadowed && symbol->flag_a) {
        number_external(ctx, numbering, entry, position);
    } else {
        entry->dropped = 1;
        symbol->flag_a = 0;
    }
}

// Command links of one kind and command share one entry.
void number_command(CompileVars *ctx, EntryNumbering *numbering, PendingEntry *entry,
                    uint32_t position)
{
    std::string key = std::to_string(entry->kind) + '\0' + entry->name;
    auto found = numbering->first_command.find(key);
    if (found != numbering->first_command.end()) {
        entry->folded_into = found->second;
        entry->number = ctx->tables.externals[found->second]->number;
        return;
    }
    entry->number = static_cast<uint16_t>(numbering->next++);
    numbering->first_command.emplace(key, position);
    ++ctx->stats.other_nodes;
}

// A link to a page of this hypertext takes the page's number and, when it names a label, the
// label's line.
void resolve_link(CompileVars *ctx, EntryNumbering *numbering, PendingEntry *entry,
                  uint32_t position)
{
    const NodeEntry *target = comp_find_node_symbol(&ctx->tables, entry->name.c_str());
    if (!target) {
        fold_external(ctx, numbering, entry, position);
        return;
    }
    entry->number = target->number;
    entry->kind = target->popup ? QDX_ENTRY_POPUP : QDX_ENTRY_INTERNAL;
    if (entry->symbol == COMP_NO_ITEM) {
        entry->line = 0;
        return;
    }
    SymbolEntry *label = ctx->tables.symbols[entry->symbol].get();
    label->used = 1;
    if (label->line == COMP_NONE)
        entry->line = label_line(ctx, label, target, entry->name);
    else if (entry->line > target->line_count)
        warn_at(ctx, &label->pos,
                msg_translate("lumora", "line number %u exceeds page size %u in %s"),
                static_cast<unsigned>(entry->line), static_cast<unsigned>(target->line_count),
                entry->name.c_str());
}

// A cross reference of a node's prologue learns the number pass 2 writes into it.
void resolve_xref(CompileVars *ctx, EntryNumbering *numbering, PendingEntry *entry,
                  uint32_t position)
{
    const auto &nodes = ctx->tables.nodes;
    if (entry->xref_node >= nodes.size() ||
        entry->xref_item >= nodes[entry->xref_node]->xrefs.size()) {
        entry->dropped = 1;
        return;
    }
    XrefItem &xref = nodes[entry->xref_node]->xrefs[entry->xref_item];
    if (const NodeEntry *target = comp_find_node_symbol(&ctx->tables, entry->name.c_str())) {
        xref.target_number = target->number;
        entry->number = target->number;
        entry->kind = target->popup ? QDX_ENTRY_POPUP : QDX_ENTRY_INTERNAL;
    } else {
        fold_external(ctx, numbering, entry, position);
        xref.target_number = entry->number;
    }
}

// A resource link whose define was found becomes an external entry of its own.
void number_resource(CompileVars *ctx, EntryNumbering *numbering, PendingEntry *entry,
                     uint32_t position)
{
    if (entry->line == COMP_NONE) {
        entry->dropped = 1;
        return;
    }
    entry->kind = QDX_ENTRY_EXTERNAL;
    entry->line = 0;
    number_external(ctx, numbering, entry, position);
}

// Pages come first, then the other entries in the order pass 1 made them, equal ones folded.
// The number after the last; 0 after an entry of an unknown kind.
unsigned number_entries(CompileVars *ctx)
{
    EntryNumbering numbering{};
    numbering.next = static_cast<unsigned>(ctx->tables.nodes.size());
    for (uint32_t j = 0; j < ctx->tables.externals.size(); ++j) {
        PendingEntry *entry = ctx->tables.externals[j].get();
        switch (entry->kind) {
        case QDX_ENTRY_EXTERNAL:
            number_extern_name(ctx, &numbering, entry, j);
            break;
        case QDX_ENTRY_IMAGE:
            entry->number = static_cast<uint16_t>(numbering.next++);
            ++ctx->stats.images;
            break;
        case QDX_ENTRY_SYSTEM:
        case QDX_ENTRY_REXX_SCRIPT:
        case QDX_ENTRY_REXX_COMMAND:
        case QDX_ENTRY_QUIT:
        case QDX_ENTRY_CLOSE:
            number_command(ctx, &numbering, entry, j);
            break;
        case PENDING_LINK:
            resolve_link(ctx, &numbering, entry, j);
            break;
        case PENDING_XREF:
            resolve_xref(ctx, &numbering, entry, j);
            break;
        case PENDING_RESOURCE:
            number_resource(ctx, &numbering, entry, j);
            break;
        case QDX_ENTRY_EOF:
            break;
        default:
            comp_internal_error(ctx, msg_translate("lumora", "unknown index entry kind"));
            return 0;
        }
    }
    return numbering.next;
}

// The end entry: not counted against the limit, it is always there. The number after it.
unsigned add_end_entry(CompileVars *ctx, unsigned number)
{
    auto end = std::make_unique<PendingEntry>();
    end->kind = end->made_as = QDX_ENTRY_EOF;
    end->pos = comp_main_file_pos(ctx);
    end->symbol = COMP_NO_ITEM;
    end->line = COMP_NONE;
    end->folded_into = COMP_NO_ITEM;
    end->number = static_cast<uint16_t>(number);
    ctx->tables.externals.push_back(std::move(end));
    ++ctx->pass.p1_external_node_counter;
    ctx->pass.end_entry_made = 1;
    return number + 1;
}

bool is_written(const PendingEntry *entry)
{
    return !entry->dropped && entry->folded_into == COMP_NO_ITEM && entry->number != COMP_NONE &&
           (entry->kind == QDX_ENTRY_EXTERNAL || entry->kind == QDX_ENTRY_EOF ||
            (entry->kind >= QDX_ENTRY_IMAGE && entry->kind <= QDX_ENTRY_CLOSE));
}

// The index table of the document: every page, then every entry written, in number order, and
// the empty entry behind the last. 0 when the numbers are out of step with the table.
int build_index_table(CompileVars *ctx, unsigned count)
{
    QdxDocument *doc = ctx->qdx;
    doc->entries = static_cast<IndexEntry **>(calloc(count + 1, sizeof(IndexEntry *)));
    if (!doc->entries)
        comp_out_of_memory();
    doc->count = 0;
    doc->index_size = 0;
    auto add = [&](IndexEntry *entry) {
        doc->entries[doc->count++] = entry;
        doc->index_size += entry->length;
    };
    for (const auto &node : ctx->tables.nodes) {
        IndexEntry *entry =
            make_index_entry(ctx, node->popup ? QDX_ENTRY_POPUP : QDX_ENTRY_INTERNAL,
                             comp_node_name(&ctx->tables, node.get()), true, &node->pos);
        entry->next = node->next;
        entry->prev = node->prev;
        entry->toc = node->toc;
        add(entry);
    }
    for (const auto &entry : ctx->tables.externals) {
        if (!is_written(entry.get()))
            continue;
        if (entry->number != doc->count) {
            comp_internal_error(ctx, msg_translate("lumora", "index numbering out of step"));
            return 0;
        }
        add(make_index_entry(ctx, entry->kind, entry->name, false, &entry->pos));
    }
    doc->entries[doc->count] = qdx_index_entry_new(0, "", 0);
    if (!doc->entries[doc->count])
        comp_out_of_memory();
    doc->entries[doc->count]->length = 0;
    if (doc->count != count) {
        comp_internal_error(ctx, msg_translate("lumora", "index numbering out of step"));
        return 0;
    }
    return 1;
}

// Pass 2 starts counting entries met again, with a buffer for the longest page and the
// matcher of every automatic reference.
void prepare_pass2(CompileVars *ctx)
{
    ctx->pass.p2_real_external_node_counter = static_cast<unsigned>(ctx->tables.nodes.size());
    ctx->pass.p2_external_node_counter = 0;
    if (ctx->buffer.max_length > 0)
        ctx->buffer.bytes.assign(ctx->buffer.max_length, 0);
    comp_build_keywords(ctx);
}

}  // namespace

int resolve_pass1(CompileVars *ctx)
{
    if (ctx->tables.nodes.empty()) {
        comp_error(ctx, "%s", msg_translate("lumora", "no nodes found"));
        return 0;
    }
    ctx->stats = CompileStats{};
    find_special_pages(ctx);
    if (!settle_index_page(ctx))
        return 0;
    link_page_chains(ctx);
    unsigned count = number_entries(ctx);
    if (count == 0)
        return 0;
    count = add_end_entry(ctx, count);
    if (!build_index_table(ctx, count))
        return 0;
    if (!(ctx->qdx->flags & QDX_FLAG_SCRAMBLED))
        build_tree_header(ctx);
    prepare_pass2(ctx);
    return 1;
}
