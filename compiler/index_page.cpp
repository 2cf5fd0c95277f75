// The automatic index page: its letter groups, its sort order, and its text made in pass 2.
#include "compiler/index_page.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "compiler/diagnostics.h"
#include "compiler/encode.h"
#include "compiler/output.h"
#include "compiler/symbols.h"
#include "compiler/index_letters.h"
#include "compiler/links.h"
#include "document/qdx_format.h"
#include "foundation/catalog.h"
#include "foundation/utf8.h"

namespace {

// Makes the text of the automatic index page from the symbol table in pass 2.
// comp_write_index_page selects symbols with qualifies, spreads them over the letter groups with
// comp_index_group, sorts each group by comp_compare_names and lays the names out in columns of
// links through put_entry_link. The text gathers in the node buffer of the compile context until
// flush_node takes it. The call must come when p2_node_counter has reached the index page, and it
// moves the counter on.
constexpr int OTHER_GROUP = INDEX_GROUP_COUNT - 1;

bool qualifies(const CompileVars *ctx, const SymbolEntry *symbol, const SymbolEntry *own)
{
    // Leaves the index page itself out of its own list. The range test on the node also matters
    // later, as put_entry_link uses that number as an index without testing it.
    if (symbol == own || !symbol->flag_i || symbol->node == COMP_NONE ||
        symbol->node >= ctx->tables.nodes.size())
        return false;
    return symbol->type == SYM_NODE || symbol->type == SYM_ALIAS || symbol->type == SYM_LABEL ||
           symbol->type == SYM_INDEX_ONLY;
}

// One name of the page: a link to its node, to its line when it names a line of it.
void put_entry_link(CompileVars *ctx, const SymbolEntry *symbol)
{
    const NodeEntry *node = ctx->tables.nodes[symbol->node].get();
    const std::string &node_name = comp_node_name(&ctx->tables, node);
    bool names_line = symbol->type == SYM_ALIAS || symbol->type == SYM_LABEL ||
                      symbol->type == SYM_INDEX_ONLY;
    bool with_line = names_line && symbol->line >= 2 && symbol->line <= COMP_MAX_LINE;
    // A link without text of its own shows the name of the page it leads to.
    bool shows_node = symbol->type == SYM_NODE ||
                      (symbol->type == SYM_ALIAS && symbol->line == 1 && symbol->name == node_name);
    emit_link(ctx, with_line ? QDX_ESC_LINK_LINE : QDX_ESC_LINK,
              shows_node ? "" : symbol->name.c_str(), symbol->name.c_str(), node->number,
              with_line ? static_cast<uint16_t>(symbol->line - 1) : 0);
}

}  // namespace

int comp_index_group(const char *name)
{
    if (!name)
        return OTHER_GROUP;
    unsigned char first = static_cast<unsigned char>(name[0]);
    if (first >= 'a' && first <= 'z')
        return first - 'a';
    if (first >= 'A' && first <= 'Z')
        return first - 'A';
    uint32_t code_point;
    utf8_get_char(name, &code_point);
    if (code_point < INDEX_LETTERS[0].code_point ||
        code_point > INDEX_LETTERS[INDEX_LETTER_COUNT - 1].code_point)
        return OTHER_GROUP;
    const IndexLetter *end = INDEX_LETTERS + INDEX_LETTER_COUNT;
    const IndexLetter *found =
        std::lower_bound(INDEX_LETTERS, end, code_point,
                         [](const IndexLetter &row, uint32_t value) { return row.code_point < value; });
    // lower_bound gives the first row not below the code point, which may be a different letter,
    // so the match has to be exact.
    if (found == end || found->code_point != code_point)
        return OTHER_GROUP;
    return found->letter - 'A';
}

int comp_compare_names(const char *a, const char *b) { return utf8_casecmp(a, b); }

int comp_write_index_page(CompileVars *ctx)
{
    QdxDocument *doc = ctx->qdx;
    // Both tests come before the counter is used as an index: it must stand on the page set aside
    // for the index and lie within the node table.
    if (ctx->pass.p2_node_counter != doc->index_page || ctx->pass.p2_node_counter >= ctx->tables.nodes.size()) {
        comp_internal_error(ctx, msg_translate("lumora", "pass 2 does not match pass 1"));
        return 0;
    }
    const NodeEntry *page = ctx->tables.nodes[ctx->pass.p2_node_counter].get();
    const SymbolEntry *own = ctx->tables.symbols[page->symbol].get();
    if (ctx->opts->verbosity >= 1)
        comp_progress_update(ctx, own->name.c_str());

    // Each group holds its names in symbol-table order until it is sorted.
    std::vector<std::vector<SymbolEntry *>> groups(INDEX_GROUP_COUNT);
    size_t longest = 0;
    bool any = false;
    for (const auto &symbol : ctx->tables.symbols) {
        if (!qualifies(ctx, symbol.get(), own))
            continue;
        symbol->used = 1;
        any = true;
        groups[comp_index_group(symbol->name.c_str())].push_back(symbol.get());
        longest = std::max(longest, utf8_strlen(symbol->name.c_str(), -1));
    }
    uint64_t column_width = longest + 4;
    if (ctx->opts->index_width > 0)
        column_width = std::max<uint64_t>(column_width, static_cast<uint64_t>(ctx->opts->index_width));
    // A column takes two spaces and column_width, and a row starts with two cells for the group
    // letter. The last name is not padded and is at least 4 shorter than the column, so several
    // columns still fit: with width 86 and column_width 20, 88 / 22 gives 4 columns, and 2 + 4 *
    // 22 - 4 = 86.
    uint64_t columns = 1;
    if (doc->width > column_width)
        columns = (doc->width + 2u) / (column_width + 2);
    if (!any)
        comp_warn(ctx, "%s", msg_translate("lumora", "empty index page"));

    ctx->pass.in_node = 1;
    node_buffer_open(&ctx->buffer, 1, doc->charset);
    bool first_group = true;
    for (int group = 0; group < INDEX_GROUP_COUNT; ++group) {
        std::vector<SymbolEntry *> &names = groups[group];
        if (names.empty())
            continue;
        // The stable sort leaves names that differ only in case in symbol-table order, so the page
        // comes out the same each time.
        std::stable_sort(names.begin(), names.end(), [](const SymbolEntry *a, const SymbolEntry *b) {
            return comp_compare_names(a->name.c_str(), b->name.c_str()) < 0;
        });
        // The row before has already ended with its own zero byte, so this second one makes an
        // empty line between groups.
        if (!first_group)
            node_put_byte(&ctx->buffer, '\0');
        first_group = false;
        bool first_row = true;
        uint64_t column = 0;
        for (const SymbolEntry *symbol : names) {
            if (column == 0) {
                node_put_byte(&ctx->buffer, ' ');
                node_put_byte(&ctx->buffer, first_row ? static_cast<unsigned char>(INDEX_GROUP_LETTERS[group])
                                             : ' ');
            }
            node_put_byte(&ctx->buffer, ' ');
            node_put_byte(&ctx->buffer, ' ');
            put_entry_link(ctx, symbol);
            if (++column == columns) {
                node_put_byte(&ctx->buffer, '\0');
                column = 0;
                first_row = false;
            } else {
                // Counts characters rather than bytes, as longest does, so accented names stay
                // aligned.
                for (uint64_t shown = utf8_strlen(symbol->name.c_str(), -1); shown < column_width;
                     ++shown)
                    node_put_byte(&ctx->buffer, ' ');
            }
        }
        // Ends a partly filled last row; a full one was ended in the loop, and another zero byte
        // would add an empty line.
        if (column != 0)
            node_put_byte(&ctx->buffer, '\0');
    }
    // The buffer must still be open for the flush. The counter moves on even when the flush fails,
    // and the caller learns of it from the result.
    int result = flush_node(ctx, ctx->pass.p2_node_counter);
    ctx->pass.in_node = 0;
    node_buffer_close(&ctx->buffer);
    ++ctx->pass.p2_node_counter;
    return result;
}
