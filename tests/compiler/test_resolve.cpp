// The end of pass 1 on tables made by hand: page chains, the index page, and the numbering and
// folding of the other entries.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bare_context.h"
#include "compiler/resolve.h"
#include "compiler/symbols.h"
#include "document/qdx_format.h"

namespace {

// Pages as @node and @pnode make them in pass 1; '*' before a name makes a pop-up.
void make_pages(CompileVars *ctx, const std::vector<std::string> &names)
{
    for (const std::string &name : names) {
        bool popup = name[0] == '*';
        NodeEntry *node = comp_node_record_new(ctx, popup ? name.c_str() + 1 : name.c_str());
        ASSERT_NE(node, nullptr);
        node->popup = popup;
        node->line_count = 10;
        ++ctx->pass.p1_node_counter;
    }
}

PendingEntry *entry_at(CompileVars *ctx, size_t position)
{
    return ctx->tables.externals[position].get();
}

}  // namespace

TEST(Resolve, PageChainsStepOverPopupsAndNamedLinksWin)
{
    BareContext bare;
    CompileVars *ctx = bare.ctx;
    make_pages(ctx, {"Main", "*Note", "Second", "Third"});
    ctx->tables.nodes[3]->prev_name = "Main";
    ctx->tables.nodes[2]->toc_name = "Third";
    ASSERT_EQ(resolve_pass1(ctx), 1);
    struct Chain {
        uint16_t next, prev, toc;
    };
    const std::vector<Chain> expected = {
        {2, 0, 0},  // the pop-up is no next page
        {2, 0, 0},
        {3, 2, 3},  // a pop-up before a page leaves no previous page but the page itself
        {3, 0, 0},  // the last page is its own next one; @prev names another
    };
    for (size_t i = 0; i < expected.size(); ++i) {
        const NodeEntry *node = ctx->tables.nodes[i].get();
        EXPECT_EQ(node->next, expected[i].next) << i;
        EXPECT_EQ(node->prev, expected[i].prev) << i;
        EXPECT_EQ(node->toc, expected[i].toc) << i;
    }
    EXPECT_EQ(ctx->stats.internal_nodes, 3u);
    EXPECT_EQ(ctx->stats.other_nodes, 1u);
    EXPECT_EQ(bare.doc->main_page, 0u);
}

TEST(Resolve, TheIndexPageIsMadeLastUnlessTheSourceHasOne)
{
    {
        BareContext bare;
        bare.ctx->switches.make_index = 1;
        make_pages(bare.ctx, {"Main", "Other"});
        ASSERT_EQ(resolve_pass1(bare.ctx), 1);
        ASSERT_EQ(bare.ctx->tables.nodes.size(), 3u);
        EXPECT_EQ(comp_node_name(&bare.ctx->tables, bare.ctx->tables.nodes[2].get()), "Index");
        EXPECT_EQ(bare.doc->index_page, 2u);
        EXPECT_EQ(bare.ctx->switches.make_index, 1);
    }
    {
        BareContext bare;
        bare.ctx->switches.make_index = 1;
        make_pages(bare.ctx, {"Main", "Index"});
        ASSERT_EQ(resolve_pass1(bare.ctx), 1);
        EXPECT_EQ(bare.ctx->tables.nodes.size(), 2u);
        EXPECT_EQ(bare.doc->index_page, 1u);
        EXPECT_EQ(bare.ctx->switches.make_index, 0);
    }
}

TEST(Resolve, EntriesAreNumberedAfterThePagesWithEqualOnesFolded)
{
    BareContext bare;
    CompileVars *ctx = bare.ctx;
    make_pages(ctx, {"Main", "*Pop"});
    comp_index_entry_new(ctx, PENDING_LINK, "other.qdx/Start");   // 0: external 2
    comp_index_entry_new(ctx, QDX_ENTRY_SYSTEM, "ls");            // 1: command 3
    comp_index_entry_new(ctx, PENDING_LINK, "Pop");               // 2: the pop-up page
    comp_index_entry_new(ctx, PENDING_LINK, "other.qdx/Start");   // 3: folded into 0
    comp_index_entry_new(ctx, QDX_ENTRY_REXX_COMMAND, "ls");      // 4: another kind, 4
    comp_index_entry_new(ctx, QDX_ENTRY_SYSTEM, "ls");            // 5: folded into 1
    // An extern name the text never uses is not written.
    SymbolEntry *unused = comp_symbol_new(ctx, "far", SYM_EXTERN);
    unused->flag_a = 1;
    comp_index_entry_new(ctx, QDX_ENTRY_EXTERNAL, "far.qdx/Far")->symbol = unused->number;
    ASSERT_EQ(resolve_pass1(ctx), 1);

    struct Expected {
        int kind;
        uint16_t number;
        uint32_t folded_into;
        int dropped;
    };
    const std::vector<Expected> expected = {
        {QDX_ENTRY_EXTERNAL, 2, COMP_NO_ITEM, 0},   {QDX_ENTRY_SYSTEM, 3, COMP_NO_ITEM, 0},
        {QDX_ENTRY_POPUP, 1, COMP_NO_ITEM, 0},      {QDX_ENTRY_EXTERNAL, 2, 0, 0},
        {QDX_ENTRY_REXX_COMMAND, 4, COMP_NO_ITEM, 0}, {QDX_ENTRY_SYSTEM, 3, 1, 0},
        {QDX_ENTRY_EXTERNAL, COMP_NONE, COMP_NO_ITEM, 1},
        {QDX_ENTRY_EOF, 5, COMP_NO_ITEM, 0},
    };
    ASSERT_EQ(ctx->tables.externals.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        const PendingEntry *entry = entry_at(ctx, i);
        EXPECT_EQ(entry->kind, expected[i].kind) << i;
        EXPECT_EQ(entry->number, expected[i].number) << i;
        EXPECT_EQ(entry->folded_into, expected[i].folded_into) << i;
        EXPECT_EQ(entry->dropped, expected[i].dropped) << i;
    }
    EXPECT_EQ(unused->flag_a, 0);

    // The index table holds each number once, in order, and the empty entry behind the last.
    const std::vector<std::pair<int, std::string>> table = {
        {QDX_ENTRY_INTERNAL, "Main"}, {QDX_ENTRY_POPUP, "Pop"},
        {QDX_ENTRY_EXTERNAL, "other.qdx/Start"}, {QDX_ENTRY_SYSTEM, "ls"},
        {QDX_ENTRY_REXX_COMMAND, "ls"}, {QDX_ENTRY_EOF, ""},
    };
    ASSERT_EQ(bare.doc->count, table.size());
    for (size_t i = 0; i < table.size(); ++i) {
        EXPECT_EQ(bare.doc->entries[i]->kind, table[i].first) << i;
        EXPECT_EQ(std::string(bare.doc->entries[i]->name), table[i].second) << i;
    }
    EXPECT_EQ(bare.doc->entries[table.size()]->length, 0u);
    EXPECT_EQ(ctx->stats.external_nodes, 1u);
    EXPECT_EQ(ctx->stats.other_nodes, 3u);  // the pop-up page and two command entries
}

TEST(Resolve, ALinkToALabelTakesItsLineAndAMissingOneIsAnError)
{
    BareContext bare;
    CompileVars *ctx = bare.ctx;
    make_pages(ctx, {"Main", "Target"});
    comp_symbol_new_at(ctx, "here", SYM_LABEL, 1, 7);
    PendingEntry *found = comp_index_entry_new(ctx, PENDING_LINK, "Target");
    found->symbol = comp_symbol_new_at(ctx, "here", SYM_LABEL, COMP_NONE, COMP_NONE)->number;
    PendingEntry *missing = comp_index_entry_new(ctx, PENDING_LINK, "Target");
    missing->symbol = comp_symbol_new_at(ctx, "nowhere", SYM_LABEL, COMP_NONE, COMP_NONE)->number;
    ASSERT_EQ(resolve_pass1(ctx), 1);
    EXPECT_EQ(found->kind, QDX_ENTRY_INTERNAL);
    EXPECT_EQ(found->number, 1u);
    EXPECT_EQ(found->line, 7u);
    EXPECT_EQ(missing->line, 0u);
    // The label was made on the command line's position: no source is read.
    EXPECT_NE(bare.text().find("error: <command-line>: label 'nowhere' not found in node Target"),
              std::string::npos)
        << bare.text();
    EXPECT_EQ(bare.ctx->diag.errors, 1u);
}

TEST(Resolve, ASourceWithoutNodesIsAnError)
{
    BareContext bare;
    EXPECT_EQ(resolve_pass1(bare.ctx), 0);
    EXPECT_NE(bare.text().find("error: no nodes found"), std::string::npos);
}
