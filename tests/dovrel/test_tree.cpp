// dovrel's subject tree: where subject definitions, created subjects and files end up, and what
// shrink and pullup leave of it.
#include <string>

#include <gtest/gtest.h>

#include "dovrel_fixture.h"
#include "support/capture.h"
#include "tools/dovrel/subject_tree.h"

namespace {

// The tree in pre-order, one node a line, indented by depth: "name [file, file]".
void describe(const CatalogNode *node, int depth, std::string *out)
{
    // Siblings are taken by the loop and children by the recursion. A null node adds nothing, so a
    // tree whose main page was removed gives an empty text.
    for (; node; node = node->sibling) {
        *out += std::string(static_cast<size_t>(depth) * 2, ' ') + node->name;
        if (node->files) {
            *out += " [";
            // The files pointer has two uses: in a subject it leads to the first file, in a file
            // to the next one of the same subject.
            for (const CatalogNode *file = node->files; file; file = file->files)
                *out += file->path + (file->files ? ", " : "");
            *out += "]";
        }
        *out += "\n";
        describe(node->child, depth + 1, out);
    }
}

// What one build left behind: the tree as text, the messages printed and the main page, which is
// null when shrink has removed everything.
struct Built {
    std::string tree;
    std::string out;
    const CatalogNode *root;
};

// Takes the same first steps as a real catalog, defaults and then the tree, but stops before
// numbering. The switches and records must therefore be in the catalog before the call.
Built build(Catalog *catalog)
{
    catalog_apply_defaults(catalog);
    Capture out;
    Built built;
    built.root = build_subject_tree(catalog, out.stream);
    describe(built.root, 0, &built.tree);
    built.out = out.text();
    return built;
}

// The level A is made once, for A/B, and A/C joins it. The file was added before the definitions
// and still finds its subject, so the order between files and definitions does not matter here.
// The subject of an inner node is its path from the top, but that of the main page is its title.
TEST(DovrelTree, DefinitionsMakeOneNodePerLevelInTheirOrder)
{
    Catalog catalog;
    add_found_file(&catalog, "/x/b.qdx", "A/B");
    add_definition(&catalog, "A/B", "About B.");
    add_definition(&catalog, "A/C");
    add_definition(&catalog, "D");
    Built built = build(&catalog);
    EXPECT_EQ(built.tree, "Main\n"
                          "  A\n"
                          "    B [/x/b.qdx]\n"
                          "    C\n"
                          "  D\n");
    const CatalogNode *b = built.root->child->child;
    EXPECT_EQ(b->description, "About B.");
    EXPECT_EQ(b->subject, "A/B");
    EXPECT_EQ(b->parent->subject, "A");
    EXPECT_EQ(built.root->subject, "Available hypertexts");
    EXPECT_EQ(built.out, "1 file inserted into tree\n");
}

TEST(DovrelTree, ARepeatedDefinitionGivesItsDescriptionOnlyToANodeWithout)
{
    Catalog catalog;
    // The newest definition of a subject is its node; the older ones come later.
    add_definition(&catalog, "A/B", "About B.");
    // This newer definition has no description, so the node takes "About B." from the older one. Y
    // below is the opposite case: its newer definition has a text, and "Old Y." is dropped.
    add_definition(&catalog, "A/B");
    add_definition(&catalog, "Y", "Old Y.");
    add_definition(&catalog, "Y", "New Y.");
    Built built = build(&catalog);
    EXPECT_EQ(built.tree, "Main\n  A\n    B\n  Y\n");
    EXPECT_EQ(built.root->child->child->description, "About B.");
    EXPECT_EQ(built.root->child->sibling->description, "New Y.");
}

// The walk follows the subject as far as it is known and then goes on through last children down
// to a leaf. A/X knows A and ends in C; Z/Y knows nothing and goes through E to G. A/B/Deeper
// stops at B, which has no children. Even the exact subject A is left for its last child C, as A
// is no leaf. A file without a subject is reported and still placed and counted.
TEST(DovrelTree, WithoutCreateAFileOfAnUnknownSubjectWalksIntoLastChildren)
{
    Catalog catalog;
    add_definition(&catalog, "A/B");
    add_definition(&catalog, "A/C");
    add_definition(&catalog, "E");
    add_definition(&catalog, "E/F");
    add_definition(&catalog, "E/G");
    add_found_file(&catalog, "/x/known.qdx", "A/B");
    add_found_file(&catalog, "/x/unknown-below-a.qdx", "A/X");
    add_found_file(&catalog, "/x/unknown.qdx", "Z/Y");
    add_found_file(&catalog, "/x/too-deep.qdx", "A/B/Deeper");
    add_found_file(&catalog, "/x/inner.qdx", "A");
    add_found_file(&catalog, "/x/none.qdx");
    Built built = build(&catalog);
    EXPECT_EQ(built.tree, "Main\n"
                          "  A\n"
                          "    B [/x/known.qdx, /x/too-deep.qdx]\n"
                          "    C [/x/unknown-below-a.qdx, /x/inner.qdx]\n"
                          "  E\n"
                          "    F\n"
                          "    G [/x/unknown.qdx, /x/none.qdx]\n");
    EXPECT_EQ(built.out, "no subject: /x/none.qdx\n6 files inserted into tree\n");
}

// A was defined first yet stands behind Z, because the node counts as made by three.qdx, the last
// record added. Files that share a created subject keep their own descriptions.
TEST(DovrelTree, CreateMakesTheSubjectsOfFilesAndKeepsTheirDescriptions)
{
    Catalog catalog;
    catalog.switches[SWITCH_CREATE] = 1;
    add_definition(&catalog, "A");
    CatalogNode *first = add_found_file(&catalog, "/x/one.qdx", "Z/Y");
    first->description = "One.";
    CatalogNode *second = add_found_file(&catalog, "/x/two.qdx", "Z/Y");
    second->description = "Two.";
    add_found_file(&catalog, "/x/three.qdx", "A/New");
    Built built = build(&catalog);
    // Each node comes in the order of the record that made it: A was made by the newest file.
    EXPECT_EQ(built.tree, "Main\n"
                          "  Z\n"
                          "    Y [/x/one.qdx, /x/two.qdx]\n"
                          "  A\n"
                          "    New [/x/three.qdx]\n");
    EXPECT_EQ(first->description, "One.");
    EXPECT_EQ(second->description, "Two.");
    EXPECT_EQ(built.root->child->child->subject, "Z/Y");
}

// With no definition and without create there is nothing to walk into, so Others takes the files,
// those with a subject as well as those without.
TEST(DovrelTree, WithoutSubjectsEveryFileGoesToOthers)
{
    Catalog catalog;
    add_found_file(&catalog, "/x/a.qdx", "Unknown/Subject");
    add_found_file(&catalog, "/x/b.qdx");
    Built built = build(&catalog);
    EXPECT_EQ(built.tree, "Main\n  Others [/x/a.qdx, /x/b.qdx]\n");
    EXPECT_EQ(built.root->child->description, "All texts that cannot be classified in the above categories.");

    // Others is made even when there is no file to put into it.
    Catalog empty;
    Built nothing = build(&empty);
    EXPECT_EQ(nothing.tree, "Main\n  Others\n");
    EXPECT_EQ(nothing.out, "No files found\n");
}

// Shrink drops subjects with no file anywhere below them: Empty and Emptier go, Chain stays
// because of End. Pullup then replaces a subject that has no files and a single child by that
// child, so Chain and Link give way to End, while Pair has two children and stays. Pullup without
// shrink does nothing.
TEST(DovrelTree, ShrinkAndPullupLeaveOnlyPagesThatListSomething)
{
    const struct {
        const char *what;
        int shrink, pullup;
        const char *tree;
    } cases[] = {
        {"as built", 0, 0, "Main\n  Empty\n    Emptier\n  Chain\n    Link\n      End [/x/end.qdx]\n  Pair\n"
                           "    One [/x/one.qdx]\n    Two [/x/two.qdx]\n"},
        {"pullup alone changes nothing", 0, 1,
         "Main\n  Empty\n    Emptier\n  Chain\n    Link\n      End [/x/end.qdx]\n  Pair\n"
         "    One [/x/one.qdx]\n    Two [/x/two.qdx]\n"},
        {"shrink", 1, 0, "Main\n  Chain\n    Link\n      End [/x/end.qdx]\n  Pair\n"
                         "    One [/x/one.qdx]\n    Two [/x/two.qdx]\n"},
        {"shrink and pullup", 1, 1, "Main\n  End [/x/end.qdx]\n  Pair\n    One [/x/one.qdx]\n    Two [/x/two.qdx]\n"},
    };
    for (const auto &c : cases) {
        Catalog catalog;
        catalog.switches[SWITCH_SHRINK] = c.shrink;
        catalog.switches[SWITCH_PULLUP] = c.pullup;
        for (const char *subject : {"Empty/Emptier", "Chain/Link/End", "Pair/One", "Pair/Two"})
            add_definition(&catalog, subject);
        add_found_file(&catalog, "/x/end.qdx", "Chain/Link/End");
        add_found_file(&catalog, "/x/one.qdx", "Pair/One");
        add_found_file(&catalog, "/x/two.qdx", "Pair/Two");
        EXPECT_EQ(build(&catalog).tree, c.tree) << c.what;
    }
}

// Only gives way to its one child Below. Main then has no files and a single child too, but it
// must stay as the root.
TEST(DovrelTree, PullupNeverEmptiesTheMainPage)
{
    Catalog catalog;
    catalog.switches[SWITCH_SHRINK] = 1;
    catalog.switches[SWITCH_PULLUP] = 1;
    add_definition(&catalog, "Only/Below");
    add_found_file(&catalog, "/x/a.qdx", "Only/Below");
    Built built = build(&catalog);
    EXPECT_EQ(built.tree, "Main\n  Below [/x/a.qdx]\n");
    // The lifted node has to get a new parent; otherwise it would still point to the subject that
    // was taken out.
    EXPECT_EQ(built.root->child->parent, built.root);
}

// No file lies below any page, so the main page goes as well. Callers have to expect a null root,
// as source_of in the catalog source tests does.
TEST(DovrelTree, ShrinkRemovesAMainPageWithoutFiles)
{
    Catalog catalog;
    catalog.switches[SWITCH_SHRINK] = 1;
    add_definition(&catalog, "Nothing/Here");
    EXPECT_EQ(build(&catalog).root, nullptr);
}

}  // namespace
