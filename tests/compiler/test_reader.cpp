// The reader's word syntax, the command table and the symbol tables, on a bare context.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "bare_context.h"
#include "compiler/commands.h"
#include "compiler/reader.h"
#include "compiler/symbols.h"

namespace {

// One row of the splitter table: the text and terminator given to comp_split_words, then the
// return value, words, rest and message it must yield. A count of -1 marks a failed split, but
// words still lists what was read up to then.
struct SplitCase {
    const char *text;
    char terminator;
    int count;
    std::vector<std::string> words;
    const char *rest;     // what *end points at
    const char *message;  // expected in the messages, or ""
};

}  // namespace

TEST(ReaderWords, SplitFollowsTheQuotingRules)
{
    // Quotes matter only at the start of a word: ab"cd" stays one word, while the closing quote in
    // "ab"cd ends the first word without a blank. Inside quotes a backslash is dropped only before
    // a quote or another backslash, and the terminator is plain text: in "a}b" link x} tail the
    // split stops at the second brace, with *end on that brace and not behind it.
    const std::vector<SplitCase> cases = {
        {"a b  c", 0, 3, {"a", "b", "c"}, "", ""},
        {" \t\"x y\" z ", 0, 2, {"x y", "z"}, "", ""},
        {"\"a\\\"b\"", 0, 1, {"a\"b"}, "", ""},
        {"\"a\\\\b\"", 0, 1, {"a\\b"}, "", ""},
        {"\"a\\nb\"", 0, 1, {"a\\nb"}, "", ""},
        {"\"ab\"cd", 0, 2, {"ab", "cd"}, "", ""},
        {"ab\"cd\"", 0, 1, {"ab\"cd\""}, "", ""},
        {"a\vb\fc\rd\ne", 0, 5, {"a", "b", "c", "d", "e"}, "", ""},
        {"\"open end", 0, 1, {"open end"}, "", "missing terminating '\"'"},
        {"B}rest", '}', 1, {"B"}, "}rest", ""},
        {"\"a}b\" link x} tail", '}', 3, {"a}b", "link", "x"}, "} tail", ""},
        {" }", '}', 0, {}, "}", ""},
        {"", 0, 0, {}, "", ""},
        {"x link y", '}', -1, {"x", "link", "y"}, "", "missing terminating '}'"},
        {"\"x link y}", '}', -1, {"x link y}"}, "", "missing terminating '}'"},
    };
    for (const SplitCase &c : cases) {
        // A fresh context for each row, so the check for no messages sees only what this row
        // reported.
        BareContext bare;
        std::vector<std::string> words;
        const char *end = nullptr;
        int count = comp_split_words(bare.ctx, c.text, c.terminator, &words, &end);
        EXPECT_EQ(count, c.count) << c.text;
        EXPECT_EQ(words, c.words) << c.text;
        EXPECT_STREQ(end, c.rest) << c.text;
        std::string messages = bare.text();
        if (*c.message)
            EXPECT_NE(messages.find(c.message), std::string::npos) << c.text << ": " << messages;
        else
            EXPECT_EQ(messages, "") << c.text;
    }
}

TEST(ReaderWords, ReadWordStopsBehindTheWord)
{
    BareContext bare;
    std::string word;
    const char *end;
    // *end is left on the blank or terminator that stopped the word, so the caller has to step
    // over it.
    EXPECT_TRUE(comp_read_word(bare.ctx, "name rest", 0, &word, &end));
    EXPECT_EQ(word, "name");
    EXPECT_STREQ(end, " rest");
    EXPECT_TRUE(comp_read_word(bare.ctx, "__DATE__) x", ')', &word, &end));
    EXPECT_EQ(word, "__DATE__");
    EXPECT_STREQ(end, ") x");
    // Unlike comp_split_words, this call does not step over leading blanks: it succeeds with an
    // empty word.
    EXPECT_TRUE(comp_read_word(bare.ctx, " x", 0, &word, &end));
    EXPECT_EQ(word, "");
    // This check has to come before the failing read below, whose message lands in the same
    // context.
    EXPECT_EQ(bare.text(), "");
    EXPECT_FALSE(comp_read_word(bare.ctx, "abc", ')', &word, &end));
    EXPECT_NE(bare.text().find("error: missing terminating ')'"), std::string::npos);
}

TEST(CommandTable, HasEveryCommandWordOnce)
{
    // Adding or removing a command means changing this number too.
    EXPECT_EQ(comp_command_table()->count, 62u);
    struct Row {
        const char *word;
        const char *name;
        int flags;
    };
    // The lookup ignores case, while spec->name keeps the spelling of the table: "NODE" finds
    // "node" and "$ver:" finds "$VER:". Flags are compared as a whole, so one flag too many fails
    // as well.
    const std::vector<Row> rows = {
        {"NODE", "node", 0},          {"$ver:", "$VER:", CMD_HEADER_ONLY},
        {"Label", "label", CMD_NODE_ONLY | CMD_NOT_IN_PNODE},
        {"if", "if", CMD_CONDITIONAL}, {"(C)", "(c)", CMD_HEADER_ONLY},
        {"proportional", "proportional", CMD_NODE_ONLY}, {"tab", "tab", 0},
    };
    for (const Row &row : rows) {
        const CommandSpec *spec = comp_find_command(comp_command_table(), row.word);
        ASSERT_NE(spec, nullptr) << row.word;
        EXPECT_STREQ(spec->name, row.name);
        EXPECT_EQ(spec->flags, row.flags) << row.word;
    }
    EXPECT_EQ(comp_find_command(comp_command_table(), ""), nullptr);
    // The whole word has to match; starting with "node" is not enough.
    EXPECT_EQ(comp_find_command(comp_command_table(), "nodes"), nullptr);
}

TEST(SymbolTables, LookupsFindTheFirstMatchByExactName)
{
    BareContext bare;
    CompileVars *ctx = bare.ctx;
    ctx->pass.p1_node_counter = 0;
    ctx->pass.line_in_node = 3;
    SymbolEntry *first = comp_symbol_new(ctx, "a", SYM_LABEL);
    // A new symbol is filed under the node that p1_node_counter holds at that moment, so raising
    // it here puts the second "a" in node 1.
    ctx->pass.p1_node_counter = 1;
    SymbolEntry *second = comp_symbol_new(ctx, "a", SYM_LABEL);
    EXPECT_EQ(comp_find_label_in_node(&ctx->tables, "a", 0), first);
    EXPECT_EQ(comp_find_label_in_node(&ctx->tables, "a", 1), second);
    EXPECT_EQ(comp_find_label_in_node(&ctx->tables, "a", 2), nullptr);
    EXPECT_EQ(comp_find_symbol(&ctx->tables, "a", SYM_LABEL), first);
    EXPECT_EQ(comp_find_symbol(&ctx->tables, "A", SYM_LABEL), nullptr);

    // A label of a tree line has no node and no line: label lookups never find it.
    comp_symbol_new_at(ctx, "t", SYM_LABEL, COMP_NONE, COMP_NONE);
    EXPECT_EQ(comp_find_symbol(&ctx->tables, "t", SYM_LABEL), nullptr);
    EXPECT_EQ(comp_find_label_in_node(&ctx->tables, "t", COMP_NONE), nullptr);

    SymbolEntry *alias = comp_symbol_new(ctx, "Tree", SYM_ALIAS);
    comp_symbol_new(ctx, "Tree", SYM_NODE);
    EXPECT_EQ(comp_find_node_or_alias(&ctx->tables, "Tree"), alias);
    EXPECT_EQ(comp_find_node_or_alias(&ctx->tables, "tree"), nullptr);
    // The name is known, but as an alias and a node; the type is part of the match.
    EXPECT_EQ(comp_find_symbol(&ctx->tables, "Tree", SYM_EXTERN), nullptr);
}

TEST(SymbolTables, TypeChangesKeepTheFirstMatchOfEachType)
{
    BareContext bare;
    CompileVars *ctx = bare.ctx;
    SymbolEntry *first = comp_symbol_new(ctx, "n", SYM_IMPORTED);
    comp_symbol_new(ctx, "n", SYM_INDEX_ONLY);
    SymbolEntry *second = comp_symbol_new(ctx, "n", SYM_IMPORTED);
    comp_symbol_set_type(ctx, first, SYM_EXTERN);
    EXPECT_EQ(comp_find_symbol(&ctx->tables, "n", SYM_EXTERN), first);
    // With first now an extern, the lookup for the old type has to move on to the next imported
    // "n", past the index-only one between them.
    EXPECT_EQ(comp_find_symbol(&ctx->tables, "n", SYM_IMPORTED), second);
    comp_symbol_set_type(ctx, second, SYM_EXTERN);
    // Order of creation decides, not order of change: first is older than second and stays the
    // answer.
    EXPECT_EQ(comp_find_symbol(&ctx->tables, "n", SYM_EXTERN), first);
    EXPECT_EQ(comp_find_symbol(&ctx->tables, "n", SYM_IMPORTED), nullptr);

    // A symbol made before the extern of its name comes first once it is one too.
    SymbolEntry *older = comp_symbol_new(ctx, "m", SYM_IMPORTED);
    SymbolEntry *newer = comp_symbol_new(ctx, "m", SYM_EXTERN);
    EXPECT_EQ(comp_find_symbol(&ctx->tables, "m", SYM_EXTERN), newer);
    comp_symbol_set_type(ctx, older, SYM_EXTERN);
    EXPECT_EQ(comp_find_symbol(&ctx->tables, "m", SYM_EXTERN), older);
    EXPECT_EQ(comp_find_symbol(&ctx->tables, "m", SYM_INDEX_ONLY), nullptr);
    // Numbers are given at creation and survive type changes; the index-only "n" was made right
    // after first.
    EXPECT_EQ(comp_find_symbol(&ctx->tables, "n", SYM_INDEX_ONLY)->number, first->number + 1);
}

TEST(SymbolTables, NodesAndEntriesStopAt65000)
{
    BareContext bare;
    CompileVars *ctx = bare.ctx;
    // Index entries and node records share one limit: 64999 entries and the node "last" make
    // 65000, and after that both kinds are refused.
    for (unsigned i = 0; i < 64999; ++i)
        ASSERT_NE(comp_index_entry_new(ctx, 4, "x"), nullptr);
    EXPECT_NE(comp_node_record_new(ctx, "last"), nullptr);
    ctx->pass.p1_node_counter = 1;
    EXPECT_EQ(comp_node_record_new(ctx, "one more"), nullptr);
    EXPECT_EQ(comp_index_entry_new(ctx, 4, "y"), nullptr);
    std::string messages = bare.text();
    EXPECT_NE(messages.find("error: too many nodes (max. 65000)"), std::string::npos) << messages;
    // Each of the two refused calls counts as an error of its own.
    EXPECT_EQ(bare.ctx->diag.errors, 2u);
}
