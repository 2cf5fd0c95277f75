// The symbol table, the node table and the table of the other index entries, with their lookups.
#include "compiler/symbols.h"

#include <memory>
#include <string>
#include <unordered_map>

#include "compiler/diagnostics.h"
#include "foundation/catalog.h"

namespace {

// Creates symbols, node records and pending index entries in the compile context, and finds them
// again by exact name. A symbol's number is its position in the symbols vector, and the name maps
// store that number, so a lookup goes from name to number to entry. The maps are filled as a
// symbol is created, and a later type change has to go through comp_symbol_set_type or the extern
// and imported maps go stale. Node records and index entries count against one shared limit and
// take their numbers from the counters in the pass state.
std::string node_key(uint16_t node, const std::string &name)
{
    // The length is passed explicitly because either byte of the node number may be zero. Node 1
    // with name "a" gives the bytes 01 00 00 61 on a little-endian machine; the fixed two-byte
    // prefix keeps equal names in different nodes apart.
    std::string key(reinterpret_cast<const char *>(&node), sizeof node);
    key.push_back('\0');
    key += name;
    return key;
}

// The first-match map of a type whose symbols may change it, or none.
std::unordered_map<std::string, uint32_t> *changing_type_map(SymbolTables *tables, int type)
{
    if (type == SYM_EXTERN)
        return &tables->extern_by_name;
    if (type == SYM_IMPORTED)
        return &tables->imported_by_name;
    return nullptr;
}

// The symbol a first-match map holds for the name, or none.
SymbolEntry *first_match(const SymbolTables *tables,
                         const std::unordered_map<std::string, uint32_t> &map, const std::string &name)
{
    auto found = map.find(name);
    return found == map.end() ? nullptr : tables->symbols[found->second].get();
}

// Reports the error itself, so callers only have to return null. Nodes and external entries are
// added together because they share the limit.
bool limit_reached(CompileVars *ctx)
{
    if (ctx->pass.p1_node_counter + ctx->pass.p1_external_node_counter < COMP_MAX_ENTRIES)
        return false;
    comp_error(ctx, msg_translate("lumora", "too many nodes (max. %lu)"),
               static_cast<unsigned long>(COMP_MAX_ENTRIES));
    return true;
}

}  // namespace

SymbolEntry *comp_symbol_new_at(CompileVars *ctx, const char *name, int type, uint16_t node,
                                uint16_t line)
{
    // A null name makes no symbol, and comp_symbol_new and comp_alias_new pass that null on.
    if (!name)
        return nullptr;
    auto owned = std::make_unique<SymbolEntry>();
    // The entry lives on the heap, so this pointer stays valid after the move below and when the
    // vector grows.
    SymbolEntry *symbol = owned.get();
    // Must be taken before the push_back: the size now is the index the symbol will get.
    symbol->number = static_cast<uint32_t>(ctx->tables.symbols.size());
    symbol->type = type;
    symbol->node = node;
    symbol->external = COMP_NO_ITEM;
    symbol->line = line;
    symbol->pos = comp_current_pos(ctx);
    symbol->name = name;
    ctx->tables.symbols.push_back(std::move(owned));

    // Each map keeps the first symbol of its kind: the one a search in creation order finds.
    // Node and alias symbols never change type; labels never change line.
    ctx->tables.symbols_by_name[symbol->name].push_back(symbol->number);
    // emplace leaves an existing key alone, which is what makes the first one win: with nodes
    // numbered 4 and 9 under one name, the map keeps 4.
    if (type == SYM_NODE || type == SYM_ALIAS)
        ctx->tables.node_or_alias_by_name.emplace(symbol->name, symbol->number);
    if (type == SYM_ALIAS)
        ctx->tables.alias_by_name.emplace(symbol->name, symbol->number);
    if (type == SYM_LABEL && line != COMP_NONE) {
        ctx->tables.lined_label_by_name.emplace(symbol->name, symbol->number);
        ctx->tables.label_in_node.emplace(node_key(node, symbol->name), symbol->number);
    }
    if (auto *map = changing_type_map(&ctx->tables, type))
        map->emplace(symbol->name, symbol->number);
    return symbol;
}

SymbolEntry *comp_symbol_new(CompileVars *ctx, const char *name, int type)
{
    // The line is clamped below COMP_NONE because comp_symbol_new_at takes COMP_NONE as "no line"
    // and would leave such a label out of both label maps.
    unsigned line = ctx->pass.line_in_node;
    // Lines beyond what the 16-bit field holds stay the last line it can name.
    if (line >= COMP_NONE)
        line = COMP_NONE - 1;
    return comp_symbol_new_at(ctx, name, type, static_cast<uint16_t>(ctx->pass.p1_node_counter),
                              static_cast<uint16_t>(line));
}

SymbolEntry *comp_alias_new(CompileVars *ctx, const char *name)
{
    SymbolEntry *alias = comp_symbol_new(ctx, name, SYM_ALIAS);
    if (alias) {
        alias->flag_a = 1;
        alias->flag_r = 1;
        alias->flag_i = ctx->opts->alias_in_index;
    }
    return alias;
}

// Takes the symbol out of the old type's map if it was the one held there, then enters it in the
// new type's map. If symbols 3 and 7 are both imported under one name and 3 becomes extern, the
// imported map moves on to 7 and the extern map gets 3.
void comp_symbol_set_type(CompileVars *ctx, SymbolEntry *symbol, int type)
{
    // Only extern and imported names change type, so only their maps follow the change.
    if (symbol->type == type)
        return;
    const int old_type = symbol->type;
    // Set before the search below, so that the search for a successor of the old type passes over
    // this symbol.
    symbol->type = type;
    if (auto *map = changing_type_map(&ctx->tables, old_type)) {
        auto found = map->find(symbol->name);
        // A different number here means an earlier symbol of the same name holds the place, and
        // that one must stay.
        if (found != map->end() && found->second == symbol->number) {
            // The next one of the old type in creation order takes its place.
            map->erase(found);
            for (uint32_t number : ctx->tables.symbols_by_name[symbol->name]) {
                if (ctx->tables.symbols[number]->type == old_type) {
                    map->emplace(symbol->name, number);
                    break;
                }
            }
        }
    }
    if (auto *map = changing_type_map(&ctx->tables, type)) {
        // A symbol can change type after a later one has entered this map, so the lower number has
        // to win explicitly: if the map holds 5 and symbol 3 arrives, it is changed to 3.
        auto [found, made] = map->emplace(symbol->name, symbol->number);
        if (!made && symbol->number < found->second)
            found->second = symbol->number;
    }
}

// The name must not be null, since the new symbol is used unchecked. The limit is tested first so
// that a refused node leaves no symbol behind.
NodeEntry *comp_node_record_new(CompileVars *ctx, const char *name)
{
    if (limit_reached(ctx))
        return nullptr;
    SymbolEntry *symbol = comp_symbol_new(ctx, name, SYM_NODE);
    auto owned = std::make_unique<NodeEntry>();
    NodeEntry *node = owned.get();
    node->symbol = symbol->number;
    node->pos = comp_current_pos(ctx);
    // Lookups use this number as an index into nodes, so p1_node_counter must equal nodes.size()
    // on entry. The counter is not advanced here.
    node->number = static_cast<uint16_t>(ctx->pass.p1_node_counter);
    node->prev = node->next = node->toc = COMP_NONE;
    node->tab_size = ctx->switches.default_tab_size;
    node->toc_name = ctx->pass.default_toc;
    ctx->tables.nodes.push_back(std::move(owned));
    return node;
}

// Appends the entry and then advances the counter, so right after a successful call the new
// entry's number is the counter less one. A null name is stored as empty text.
PendingEntry *comp_index_entry_new(CompileVars *ctx, int kind, const char *name)
{
    if (limit_reached(ctx))
        return nullptr;
    auto owned = std::make_unique<PendingEntry>();
    PendingEntry *entry = owned.get();
    entry->kind = kind;
    entry->made_as = kind;
    entry->name = name ? name : "";
    entry->pos = comp_current_pos(ctx);
    entry->symbol = COMP_NO_ITEM;
    entry->line = COMP_NONE;
    entry->xref_node = COMP_NONE;
    entry->xref_item = COMP_NONE;
    entry->folded_into = COMP_NO_ITEM;
    entry->number = COMP_NONE;
    ctx->tables.externals.push_back(std::move(owned));
    ++ctx->pass.p1_external_node_counter;
    return entry;
}

SymbolEntry *comp_find_node_or_alias(const SymbolTables *tables, const char *name)
{
    return first_match(tables, tables->node_or_alias_by_name, name);
}

// An alias leads to the node it was defined in, because its node field holds that node's number.
// The bound check covers a name whose node has no record in the table.
NodeEntry *comp_find_node_symbol(const SymbolTables *tables, const char *name)
{
    SymbolEntry *symbol = comp_find_node_or_alias(tables, name);
    if (!symbol || symbol->node >= tables->nodes.size())
        return nullptr;
    return tables->nodes[symbol->node].get();
}

SymbolEntry *comp_find_symbol(const SymbolTables *tables, const char *name, int type)
{
    if (type == SYM_LABEL)
        return first_match(tables, tables->lined_label_by_name, name);
    if (type == SYM_ALIAS)
        return first_match(tables, tables->alias_by_name, name);
    if (type == SYM_EXTERN)
        return first_match(tables, tables->extern_by_name, name);
    if (type == SYM_IMPORTED)
        return first_match(tables, tables->imported_by_name, name);
    // Types without a map of their own are searched here, SYM_NODE among them, as the shared map
    // may hold an alias under that name. The numbers are in ascending order, so the first hit is
    // the oldest.
    auto found = tables->symbols_by_name.find(name);
    if (found == tables->symbols_by_name.end())
        return nullptr;
    for (uint32_t number : found->second)
        if (tables->symbols[number]->type == type)
            return tables->symbols[number].get();
    return nullptr;
}

SymbolEntry *comp_find_label_in_node(const SymbolTables *tables, const char *name, uint16_t node)
{
    return first_match(tables, tables->label_in_node, node_key(node, name));
}

const DefineEntry *comp_find_header_define(const SymbolTables *tables, const char *name)
{
    auto found = tables->define_by_name.find(name);
    return found == tables->define_by_name.end() ? nullptr : found->second;
}

// In any pass but the second the pass 1 counter is the index. It may point one past the last
// record, which gives null.
NodeEntry *comp_current_node(const CompileVars *ctx)
{
    unsigned index = ctx->pass.number == 2 ? ctx->pass.p2_node_counter : ctx->pass.p1_node_counter;
    return index < ctx->tables.nodes.size() ? ctx->tables.nodes[index].get() : nullptr;
}

const std::string &comp_node_name(const SymbolTables *tables, const NodeEntry *node)
{
    return tables->symbols[node->symbol]->name;
}
