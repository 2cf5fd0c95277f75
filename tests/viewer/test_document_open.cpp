// Opening documents by kind, references, reloading, and going to the pages of a hypertext.
#include <string>

#include <gtest/gtest.h>

#include "document/qdx_document.h"
#include "document/qdx_format.h"
#include "document/qdx_node.h"
#include "document/ref_file.h"
#include "support/message_capture.h"
#include "viewer/document_qdx.h"
#include "viewer/layout.h"
#include "viewer_fixture.h"
#include "document/ref_fixture.h"

using namespace std::string_literals;

namespace {

// Pages 0 Main, 1 Second, 2 Pop (pop-up), an external entry 3, 4 Index, 5 Help, 6 Last.
QdxBuilder linked_pages(bool with_default)
{
    // The order of the add calls gives the entry numbers, and the links, neighbours and expected
    // pages in the tests below are written as such numbers. An entry put in between would shift
    // them all.
    QdxBuilder b;
    b.add_page("Main", "main page\0"s, false);
    // The two cross references stand before any text, which is what makes this page carry
    // PAGE_XREFS in the flags test.
    b.add_page("Second", qb_xref(0, "see main") + qb_xref(4, "index") + "second page\0"s);
    b.add_page("Pop", "pop-up\0"s, true);
    b.add_entry(QDX_ENTRY_EXTERNAL, "other.qdx/Main");
    b.add_page("Index", "index\0"s);
    b.add_page("Help", "help\0"s);
    b.add_page("Last", "last\0"s);
    // Second gets a full set of logical neighbours: back to 0, on to 6 and contents at 0. Next
    // differs from the physical neighbour, 2, which is a pop-up.
    b.entries[1].prev = 0;
    b.entries[1].next = 6;
    b.entries[1].toc = 0;
    b.entries[0].prev = 0;  // its own number: no previous page
    b.entries[0].next = 1;
    b.entries[0].toc = 0;
    // Names the start page: a request for page 0xffff then shows Second, number 1, and without it
    // Main, number 0.
    if (with_default)
        b.ext.push_back({QDX_EXT_DEFAULT, std::string("Second") + '\0'});
    return b;
}

ViewerDocument *open_built(const QdxBuilder &b, const std::string &folder = "", const std::string &name = "doc.qdx")
{
    return open_bytes(name, b.build(), folder);
}

TEST(HypertextDocument, GoToByNumberAndName)
{
    for (bool with_default : {false, true}) {
        TestWindow t(open_built(linked_pages(with_default)));
        ASSERT_NE(t.doc(), nullptr);
        ASSERT_EQ(t.doc()->kind, VDOC_HYPERTEXT);
        // The cases run in order in one window, so a refused request expects the page of the last
        // one that worked: after page 2 the three bad numbers all leave 2. 0x10000 is one more
        // than 16 bits hold; cut down to them it would be 0 and wrongly show Main. An unknown name
        // fails even though the number beside it, 0, is a page.
        const struct {
            const char *name;
            unsigned number;
            bool shown;
            int page;  // the window's page afterwards
        } cases[] = {
            {nullptr, 0, true, 0},
            {nullptr, 0xffff, true, with_default ? 1 : 0},
            {nullptr, 6, true, 6},
            {nullptr, 2, true, 2},        // a pop-up page
            {nullptr, 3, false, 2},       // an external entry is no page: the page stays
            {nullptr, 7, false, 2},       // the end entry
            {nullptr, 0x10000, false, 2},
            {"second", 0, true, 1},       // names ignore case
            {"", 6, true, 6},             // an empty name counts as none
            {"No such page", 0, false, 6},
        };
        for (const auto &c : cases) {
            EXPECT_EQ(t.go(c.name, c.number), c.shown) << (c.name ? c.name : "-") << " " << c.number;
            EXPECT_EQ(t.doc()->ops->current_node(&t.w), c.page) << (c.name ? c.name : "-") << " " << c.number;
        }
    }
}

TEST(HypertextDocument, NoStartPage)
{
    // The document opens, since an external entry is valid, but it holds no page that could be
    // shown first.
    QdxBuilder b;
    b.add_entry(QDX_ENTRY_EXTERNAL, "other.qdx/Main");
    TestWindow t(open_built(b));
    ASSERT_NE(t.doc(), nullptr);
    // Set up after the document is open, so that it collects what the attempt to show a page
    // reports.
    MessageCapture capture;
    EXPECT_FALSE(t.go(nullptr, 0));
    EXPECT_NE(capture.text().find("doc.qdx: no start page found."), std::string::npos) << capture.text();
    EXPECT_EQ(t.w.page, nullptr);
}

TEST(HypertextDocument, PageFlags)
{
    // What a page gets when its previous, next and contents words are all 0 and it is not page 0
    // itself: each of them then points to the first page.
    constexpr uint8_t LOGICAL_TO_FIRST = PAGE_PREV_LOGICAL | PAGE_NEXT_LOGICAL | PAGE_CONTENTS;
    TestWindow t(open_built(linked_pages(false)));
    // Page 0 has neither a previous page nor contents, since both words hold its own number. The
    // pages Index and Help each lack the flag that would lead to themselves, and page 6, the last,
    // lacks the flags for moving on.
    const struct {
        unsigned page;
        uint8_t flags;
        uint8_t nav;
    } cases[] = {
        {0, PAGE_NEXT_LOGICAL | PAGE_NEXT_PHYSICAL | PAGE_LAST, NAV_HELP | NAV_INDEX},
        {1, PAGE_PREV_LOGICAL | PAGE_NEXT_LOGICAL | PAGE_CONTENTS | PAGE_PREV_PHYSICAL | PAGE_NEXT_PHYSICAL |
                PAGE_FIRST | PAGE_LAST | PAGE_XREFS,
         NAV_HELP | NAV_INDEX},
        // Their words are 0, the first page's number.
        {4, PAGE_PREV_PHYSICAL | PAGE_NEXT_PHYSICAL | PAGE_FIRST | PAGE_LAST | LOGICAL_TO_FIRST, NAV_HELP},
        {5, PAGE_PREV_PHYSICAL | PAGE_NEXT_PHYSICAL | PAGE_FIRST | PAGE_LAST | LOGICAL_TO_FIRST, NAV_INDEX},
        {6, PAGE_PREV_PHYSICAL | PAGE_FIRST | LOGICAL_TO_FIRST, NAV_HELP | NAV_INDEX},
    };
    for (const auto &c : cases) {
        // Set before each move, so that finding it cleared afterwards can only be the work of go.
        t.doc()->mode_flags = MODE_TOOL_ENABLED;
        ASSERT_TRUE(t.go(c.page));
        EXPECT_EQ(t.doc()->page_flags, c.flags) << "page " << c.page;
        // Only the help and index bits are compared; the test says nothing about other bits in
        // nav_flags.
        EXPECT_EQ(t.doc()->nav_flags & (NAV_HELP | NAV_INDEX), c.nav) << "page " << c.page;
        EXPECT_EQ(t.doc()->mode_flags & MODE_TOOL_ENABLED, 0) << "page " << c.page;
    }
}

TEST(HypertextDocument, CountsCrossReferencesAmongTheLeadingSequences)
{
    QdxBuilder b;
    // Counting starts at the beginning of the page and ends at the first text: the title is passed
    // over, x and y count, and the reference after "text " does not, which gives 2.
    b.add_page("A", qb_title("T") + qb_xref(0, "x") + qb_xref(0, "y") + "text " + qb_xref(0, "late") + "\0"s);
    TestWindow t(open_built(b));
    ASSERT_TRUE(t.go(nullptr, 0));
    EXPECT_EQ(count_xrefs(t.w.page), 2);
    EXPECT_EQ(count_xrefs(nullptr), 0);
}

std::string label_ref(const std::string &module)
{
    RefModuleBytes m = compiled_module(module);
    m.entry(REF_NODE, "Main").entry(REF_NODE, "Second").entry(REF_ALIAS, "Another name").label("A label", 41);
    return ref_bytes({m});
}

TEST(HypertextDocument, NamesOnlyTheReferenceIndexKnows)
{
    const std::string folder = test_temp_dir();
    // Has the document's base name and lies in the same folder, which is where the index is found
    // when it is needed.
    write_file(folder + "/doc.ref", label_ref("doc.qdx"));
    TestWindow t(open_built(linked_pages(false), folder));
    QdxDocument *qdx = vdoc_qdx(t.doc());
    EXPECT_EQ(qdx->ref_file, nullptr);  // read only when a name is not found
    // The document itself knows this name; the alias on the next line is what causes the index to
    // be read.
    EXPECT_EQ(vdoc_find_node(t.doc(), "Main"), 0u);
    EXPECT_EQ(vdoc_find_node(t.doc(), "Another name"), 1u);
    EXPECT_NE(qdx->ref_file, nullptr);
    // Cleared first, so that 41 can only come from following the label.
    t.doc()->line_to_show = 0;
    ASSERT_TRUE(t.go("A label"));
    EXPECT_EQ(t.doc()->ops->current_node(&t.w), 1);
    EXPECT_EQ(t.doc()->line_to_show, 41);
    // The number returned for a name that neither the document nor its index knows.
    EXPECT_EQ(vdoc_find_node(t.doc(), "Unknown"), 0xffffu);
}

TEST(HypertextDocument, AReferenceIndexOpensItsHypertext)
{
    const std::string folder = test_temp_dir();
    write_file(folder + "/doc.qdx", linked_pages(false).build());
    // Opening the index gives the hypertext that its module names, so the path of the document is
    // that of the .qdx and not of the file asked for.
    ViewerDocument *doc = open_bytes("doc.ref", label_ref("doc.qdx"), folder);
    ASSERT_NE(doc, nullptr);
    EXPECT_EQ(doc->kind, VDOC_HYPERTEXT);
    EXPECT_EQ(std::string(doc->path), folder + "/doc.qdx");
    ASSERT_NE(vdoc_qdx(doc)->ref_file, nullptr);  // attached from the start
    EXPECT_EQ(vdoc_find_node(doc, "A label"), 1u);
    // The variable is used again for the second document, so this reference has to be given up
    // first.
    vdoc_release(doc);

    // Without its hypertext the index is shown for what it is.
    doc = open_bytes("alone.ref", label_ref("alone.qdx"), folder);
    ASSERT_NE(doc, nullptr);
    EXPECT_EQ(doc->kind, VDOC_BINARY);
    EXPECT_EQ(std::string(doc->path), folder + "/alone.ref");
    vdoc_release(doc);
}

TEST(HypertextDocument, FilesThatDoNotOpen)
{
    MessageCapture capture;
    const std::string folder = test_temp_dir();
    EXPECT_EQ(vdoc_open((folder + "/missing.qdx").c_str(), 0), nullptr);
    EXPECT_NE(capture.text().find("missing.qdx"), std::string::npos);
    // The length is given because the data contains zero bytes; taken as a plain C string it would
    // end after the four letters of the magic.
    EXPECT_EQ(open_bytes("damaged.qdx", std::string("HDOC\0\0\0\x40\0\x05\x06\x05", 12) + "short", folder), nullptr);
    EXPECT_NE(capture.text().find("damaged.qdx: format not recognized"), std::string::npos) << capture.text();
    // Not starting with the magic, a .qdx is read as the text it is.
    ViewerDocument *doc = open_bytes("text.qdx", "no hypertext", folder);
    ASSERT_NE(doc, nullptr);
    EXPECT_EQ(doc->kind, VDOC_TEXT);
    vdoc_release(doc);
}

TEST(HypertextDocument, ReferencesOfRecordAndCoreObjectGoTogether)
{
    ViewerDocument *doc = open_built(linked_pages(false));
    QdxDocument *qdx = vdoc_qdx(doc);
    // A reference taken on the record also raises the count of the core object, so both read 2.
    // Each release lowers both, and returns the document as long as somebody still holds it.
    EXPECT_EQ(vdoc_addref(doc), doc);
    EXPECT_EQ(doc->refcount, 2);
    EXPECT_EQ(qdx->ref_count, 2);
    EXPECT_EQ(vdoc_release(doc), doc);
    EXPECT_EQ(qdx->ref_count, 1);
    EXPECT_EQ(vdoc_release(doc), nullptr);  // both go; the sanitizers see that nothing stays
}

TEST(HypertextDocument, AReloadReplacesTheDataForEveryHolder)
{
    const std::string folder = test_temp_dir();
    QdxBuilder before = linked_pages(false);
    ViewerDocument *doc = open_built(before, folder);
    TestWindow first(doc);
    // The second window needs a reference of its own to the same document.
    TestWindow second(vdoc_addref(doc));
    // Both windows must show a page of the old data before the reload, or there would be nothing
    // left over to go wrong.
    ASSERT_TRUE(first.go(1));
    ASSERT_TRUE(second.go(1));

    // The new file has a single page, so the number both windows were showing, 1, is no longer a
    // page in it.
    QdxBuilder after;
    after.add_page("Only", "new text\0"s);
    write_file(folder + "/doc.qdx", after.build());
    ASSERT_EQ(vdoc_reload(doc), VDOC_HYPERTEXT);
    // The new core object has to take over the references of the old one: two holders before, two
    // after.
    EXPECT_EQ(vdoc_qdx(doc)->ref_count, 2);

    // Neither window uses the page of the old data any more.
    for (TestWindow *t : {&first, &second}) {
        EXPECT_EQ(doc->ops->current_node(&t->w), -1);
        EXPECT_EQ(page_of_window(&t->w), nullptr);
        t->paint();
        TextPosition at = t->hit(3, 3);
        EXPECT_EQ(at.line, 0);
        EXPECT_EQ(doc->ops->search(&t->w, 0, "page", false), -1);
    }
    ASSERT_TRUE(first.go(nullptr, 0));
    char *row = page_row_text_for(first, 0);
    EXPECT_STREQ(row, "new text");
    // The row text is allocated for the caller, who has to free it.
    free(row);

    // A file that has gone leaves the document without data, and the windows without a page.
    unlink((folder + "/doc.qdx").c_str());
    MessageCapture capture;
    EXPECT_LT(vdoc_reload(doc), 0);
    EXPECT_EQ(doc->data, nullptr);
    // Without data even the start page is refused, and painting the window must still work.
    EXPECT_FALSE(first.go(nullptr, 0));
    EXPECT_EQ(doc->ops->current_node(&first.w), -1);
    first.paint();
}

TEST(HypertextDocument, ExternalTargetsSplitAsTheDocumentSays)
{
    // The text has slashes at offsets 3 and 12. Without the flag the first one separates file and
    // node, giving 3; with it the last one does, giving 12, so that a folder can be part of the
    // file name.
    for (uint16_t flags : {uint16_t{0}, QDX_FLAG_LAST_SEPARATOR}) {
        QdxBuilder b = linked_pages(false);
        b.flags = flags;
        ViewerDocument *doc = open_built(b);
        const char *text = "dir/file.qdx/Node";
        EXPECT_EQ(vdoc_external_separator(doc, text) - text, flags ? 12 : 3);
        vdoc_release(doc);
    }
}

}  // namespace
