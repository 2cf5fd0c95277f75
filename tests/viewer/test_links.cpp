// Links of every kind, clicked where the laid-out page shows them.
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "document/qdx_format.h"
#include "support/qdx_builder.h"
#include "viewer/links.h"
#include "viewer/scrolling.h"
#include "window_fixture.h"

namespace {

std::string main_source()
{
    std::string second;
    for (int i = 1; i <= 60; ++i)
        second += "row " + std::to_string(i) + "\n";
    return "@node Main \"Links page\"\n"
           "@{\"Plain\" link Second} and @{\"Jump\" alink Second} here\n"
           "@{\"Pop\" link Note} and @{\"Far\" link Other.qdx/Main} and @{\"Farther\" link Other.qdx/Deep}\n"
           "@{\"Sys\" system \"ls -l\"} @{\"Rx\" rx cmd} @{\"Rxs\" rxs script.rexx}\n"
           "@{\"Bye\" quit} @{\"Shut\" close} @{\"Lined\" link Second 3}\n"
           "plain words wordy\n"
           "@endnode\n"
           "@node Second \"Second page\"\n" + second + "@endnode\n"
           "@pnode Note\nPopup text\n@endnode\n";
}

class Links : public WindowTest {
  public:
    std::string main_path;
    ViewerWindow *w = nullptr;

    void SetUp() override
    {
        WindowTest::SetUp();
        main_path = compile("links", main_source());
        compile("Other", "@node Main \"Other page\"\nother\n@endnode\n");
    }
    void open_main(const std::string &ini = "")
    {
        settings(ini);
        w = open(main_path);
        ASSERT_NE(w, nullptr);
        ASSERT_EQ(title_of(w), "Links page");
    }
};

struct FollowCase {
    std::string link;
    unsigned modifiers;
    std::string ini;
    int windows;              // main windows afterwards
    std::string this_title;   // of the window clicked in
    std::string new_title;    // of the newest window when one opened
    int history;              // of the window clicked in
    std::string box;          // a part of the box shown, or ""
};

}  // namespace

TEST_F(Links, EachKindDoesWhatItsTargetIs)
{
    const std::vector<FollowCase> cases = {
        {"Plain", 0, "", 1, "Second page", "", 1, ""},
        {"Plain", GUI_MOD_CTRL, "", 2, "Links page", "Second page", 0, ""},
        {"Jump", 0, "[Lumora]\nALINK_NEWWIN=1\n", 2, "Links page", "Second page", 0, ""},
        {"Jump", 0, "[Lumora]\nALINK_NEWWIN=0\n", 1, "Second page", "", 1, ""},
        {"Far", 0, "", 1, "Other page", "", 1, ""},
        {"Far", GUI_MOD_CTRL, "", 2, "Links page", "Other page", 0, ""},
        {"Farther", 0, "", 1, "Other page", "", 1, ""},
        // Programs are asked for first (and not started: the question is answered No).
        {"Sys", 0, "", 1, "Links page", "", 0, ""},
        {"Rx", 0, "", 1, "Links page", "", 0, "No host application defined."},
        {"Rxs", 0, "", 1, "Links page", "", 0, "No host application defined."},
        {"plain", 0, "", 1, "Links page", "", 0, ""},
        {"wordy", 0, "[Lumora]\nREFONLY=0\n", 1, "Links page", "", 0, "not available yet"},
    };
    for (const FollowCase &c : cases) {
        SCOPED_TRACE(c.link + " " + std::to_string(c.modifiers) + " " + c.ini);
        while (window_count() > 0)
            destroy_viewer_window(window_at(0));
        fake_gui_reset();
        install_viewer_event_handler();
        open_main(c.ini);
        ViewerWindow *clicked = w;
        ASSERT_TRUE(click_text(clicked, c.link, 1, c.modifiers));
        EXPECT_EQ(window_count(), c.windows);
        EXPECT_EQ(title_of(clicked), c.this_title);
        if (!c.new_title.empty()) {
            EXPECT_EQ(title_of(newest()), c.new_title);
        }
        EXPECT_EQ(history_depth(clicked), c.history);
        if (c.box.empty()) {
            EXPECT_TRUE(boxes().empty());
        } else {
            EXPECT_TRUE(box_contains(c.box));
        }
    }
}

TEST_F(Links, BackReturnsToTheLinkingPageAndRow)
{
    open_main();
    ASSERT_TRUE(click_text(w, "Lined"));
    EXPECT_EQ(title_of(w), "Second page");
    EXPECT_EQ(top_row(w), 2);  // line 3 of the page, counted from 1
    fake_gui_key(w->frame, GUI_KEY_BACKSPACE, 0, 8);
    EXPECT_EQ(title_of(w), "Links page");
    EXPECT_EQ(history_depth(w), 0);
    // The other file, and back again to this one.
    ASSERT_TRUE(click_text(w, "Far"));
    EXPECT_EQ(title_of(w), "Other page");
    fake_gui_key(w->frame, GUI_KEY_ESCAPE, 0, 27);
    EXPECT_EQ(title_of(w), "Links page");
    EXPECT_EQ(w->document->refcount, 1);
}

TEST_F(Links, PopupsOpenAndCloseOnAnyKeyOrClick)
{
    open_main();
    ASSERT_TRUE(click_text(w, "Pop"));
    ASSERT_NE(w->popup, nullptr);
    ViewerWindow *popup = w->popup;
    EXPECT_TRUE(popup->is_popup);
    EXPECT_EQ(popup->document, w->document);
    EXPECT_EQ(w->document->refcount, 2);
    FakeGuiWindowInfo info;
    ASSERT_TRUE(fake_gui_window_info(popup->frame, &info));
    EXPECT_EQ(info.kind, GUI_WINDOW_POPUP);
    EXPECT_TRUE(info.visible);
    EXPECT_EQ(window_count(), 1);  // pop-ups are no main windows

    // A key in the parent closes it, and does nothing else.
    fake_gui_key(w->frame, GUI_KEY_DOWN, 0, 0);
    EXPECT_EQ(w->popup, nullptr);
    EXPECT_EQ(w->scroll_y, 0);
    EXPECT_EQ(w->document->refcount, 1);

    // A click in it closes it.
    ASSERT_TRUE(click_text(w, "Pop"));
    ASSERT_NE(w->popup, nullptr);
    fake_gui_click(w->popup->frame, 1, 5, 5, 0);
    EXPECT_EQ(w->popup, nullptr);

    // A key in it too.
    ASSERT_TRUE(click_text(w, "Pop"));
    ASSERT_NE(w->popup, nullptr);
    fake_gui_key(w->popup->frame, 'A', 0, 'a');
    EXPECT_EQ(w->popup, nullptr);

    // A click in the parent closes it without following the link under the pointer.
    ASSERT_TRUE(click_text(w, "Pop"));
    ASSERT_NE(w->popup, nullptr);
    ASSERT_TRUE(click_text(w, "Plain"));
    EXPECT_EQ(w->popup, nullptr);
    EXPECT_EQ(title_of(w), "Links page");
    EXPECT_TRUE(boxes().empty());
}

TEST_F(Links, PopupsStayInTheWorkArea)
{
    const GuiRect area = {0, 0, 800, 600};
    fake_gui_set_work_area(&area);
    open_main();
    LinkHit hit;
    AreaPoint at = point_of(w, "Pop");
    ASSERT_TRUE(at.found);
    ASSERT_TRUE(link_hit_test(w, at.x, at.y, &hit, false));
    open_popup(w, hit.target, 790, 590);
    link_hit_free(&hit);
    ASSERT_NE(w->popup, nullptr);
    GuiRect f = gui_window_frame(w->popup->frame);
    EXPECT_GE(f.x, 0);
    EXPECT_GE(f.y, 0);
    EXPECT_LE(f.x + f.w, 800);
    EXPECT_LE(f.y + f.h, 600);
    EXPECT_EQ(f.w, w->popup->content_width + w->popup->margin_left + w->popup->margin_right);
}

TEST_F(Links, QuitAndCloseLinks)
{
    open_main();
    ViewerWindow *first = w;
    ViewerWindow *second = open(main_path);
    ASSERT_NE(second, nullptr);
    ASSERT_TRUE(click_text(second, "Shut"));
    fake_gui_pump();
    EXPECT_EQ(window_count(), 1);
    EXPECT_EQ(window_at(0), first);

    open(main_path);
    ASSERT_EQ(window_count(), 2);
    remove(settings_path().c_str());
    config_mark_changed();
    ASSERT_TRUE(click_text(first, "Bye"));
    fake_gui_pump();
    EXPECT_EQ(window_count(), 0);
    // The settings are written once, at the last window.
    EXPECT_TRUE(file_exists(settings_path()));
    EXPECT_TRUE(fake_gui_quit_requested());
}

// A click that ends a selection selects; it follows nothing.
TEST_F(Links, AValidSelectionKeepsTheLinkFromBeingFollowed)
{
    open_main();
    w->selection.valid = true;
    ASSERT_TRUE(click_text(w, "Plain"));
    EXPECT_EQ(title_of(w), "Links page");
    w->selection.valid = false;
    ASSERT_TRUE(click_text(w, "Plain"));
    EXPECT_EQ(title_of(w), "Second page");
}

TEST_F(Links, TheCursorShowsWhereLinksAre)
{
    open_main();
    AreaPoint at = point_of(w, "Plain");
    ASSERT_TRUE(at.found);
    fake_gui_mouse_move(w->frame, at.x, at.y, 0);
    FakeGuiWindowInfo info;
    ASSERT_TRUE(fake_gui_window_info(w->frame, &info));
    EXPECT_EQ(info.cursor, GUI_CURSOR_HAND);
    AreaPoint plain = point_of(w, "words");
    fake_gui_mouse_move(w->frame, plain.x, plain.y, 0);
    ASSERT_TRUE(fake_gui_window_info(w->frame, &info));
    EXPECT_EQ(info.cursor, GUI_CURSOR_ARROW);
}

// External texts split where the document says: at the last separator when its flag is set, as
// the converters read them.
TEST_F(Links, ExternalTextsSplitAsTheDocumentSays)
{
    mkdir((dir + "/sub").c_str(), 0700);
    compile("sub/inner", "@node Main \"Inner page\"\ninner\n@endnode\n@node Deep \"Deep page\"\nd\n@endnode\n");
    for (uint16_t flags : {QDX_FLAG_LAST_SEPARATOR, uint16_t{0}}) {
        SCOPED_TRACE(flags);
        QdxBuilder b;
        b.flags = flags;
        b.add_page("Main", qb_title("Flagged") + "See " + qb_link(1, "Go") + std::string("\0", 1));
        b.add_entry(QDX_ENTRY_EXTERNAL, "sub/inner.qdx/Deep");
        const std::string path = dir + "/flag" + std::to_string(flags) + ".qdx";
        write_file(path, b.build());
        ViewerWindow *f = open(path);
        ASSERT_NE(f, nullptr);
        ASSERT_TRUE(click_text(f, "Go"));
        if (flags) {
            EXPECT_EQ(title_of(f), "Deep page");
            EXPECT_TRUE(boxes().empty());
        } else {
            // The file "sub" (a folder) with the page "inner.qdx/Deep": nothing to show.
            EXPECT_EQ(title_of(f), "Flagged");
            EXPECT_EQ(boxes().size(), 1u);
            EXPECT_TRUE(box_contains("File '")) << (boxes().empty() ? "" : boxes()[0]);
        }
    }
}

TEST_F(Links, ExternalTextsWithoutAFileOrWithADrive)
{
    open_main();
    // A drive letter is dropped; the rest is looked for beside the document.
    open_external_reference(w, "C:\\Other.qdx/Main", false);
    EXPECT_EQ(title_of(w), "Other page");
    go_back(w);
    // A name without a separator that is a page of this document: no history entry.
    open_external_reference(w, "Second", false);
    EXPECT_EQ(title_of(w), "Second page");
    EXPECT_EQ(history_depth(w), 0);
    EXPECT_TRUE(boxes().empty());
    // Any other name would be searched in the global reference index.
    open_external_reference(w, "Nothing", false);
    EXPECT_TRUE(box_contains("not available yet"));
}
