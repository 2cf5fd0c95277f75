// Viewer windows on the fake back end: no display, pinned fonts, private settings, hypertexts
// compiled by the built vtc, and helpers that find where the laid-out page shows a text.
#pragma once

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "document/qdx_node.h"
#include "foundation/config.h"
#include "foundation/messages.h"
#include "platform/gui/canvas.h"
#include "platform/gui/canvas_text.h"
#include "platform/gui/fake/fake_gui.h"
#include "support/pinned_fonts.h"
#include "support/test_support.h"
#include "support/vtc_run.h"
#include "viewer/document.h"
#include "viewer/events.h"
#include "viewer/fonts_colours.h"
#include "viewer/history.h"
#include "viewer/layout.h"
#include "viewer/page_text.h"
#include "viewer/programs.h"
#include "viewer/report.h"
#include "viewer/window.h"
#include "viewer/window_list.h"

class WindowTestEnvironment : public testing::Environment {
  public:
    void SetUp() override
    {
        pin_test_fonts(LUMORA_SOURCE_DIR);
        canvas_set_dpi(VIEWER_DPI);
        setenv("NO_AT_BRIDGE", "1", 1);
        setenv("GSETTINGS_BACKEND", "memory", 1);
    }
};
[[maybe_unused]] inline testing::Environment *const window_test_environment =
    testing::AddGlobalTestEnvironment(new WindowTestEnvironment);

// A point of the drawing area.
struct AreaPoint {
    int x = -1, y = -1;
    bool found = false;
};

class WindowTest : public testing::Test {
  public:
    std::string dir;

    void SetUp() override
    {
        fake_gui_reset();
        programs_forget();
        dir = test_temp_dir();
        int argc = 0;
        char **argv = nullptr;
        gui_init(&argc, &argv);
        settings("");
        error_line_set_hook(viewer_error_line);
        install_viewer_event_handler();
    }
    void TearDown() override
    {
        while (window_count() > 0)
            destroy_viewer_window(window_at(0));
        error_line_set_hook(nullptr);
        config_free();
        fake_gui_reset();
    }

    // The settings file holds text (sections and keys) and is loaded afresh.
    void settings(const std::string &text)
    {
        config_free();
        write_settings(text);
        config_load(0);
        viewer_colors_init(gui_screen_colors());
    }

    // source compiled into dir/name.qdx; its path.
    std::string compile(const std::string &name, const std::string &source)
    {
        const std::string bvd = dir + "/" + name + ".bvd";
        const std::string qdx = dir + "/" + name + ".qdx";
        write_file(bvd, source);
        VtcRun run = run_vtc(dir, {"-q", "-o", qdx, bvd});
        EXPECT_EQ(run.status, 0) << run.err;
        return qdx;
    }

    ViewerWindow *open(const std::string &path, const char *node = nullptr, int mode = OPEN_NEW_WINDOW)
    {
        return open_in_window(nullptr, path.c_str(), node, node ? 0xffff : 0, true, mode, false);
    }

    // The texts of the message boxes shown so far.
    static std::vector<std::string> boxes()
    {
        std::vector<std::string> texts;
        for (const FakeGuiDialog &d : fake_gui_dialogs())
            if (d.kind == FAKE_GUI_MESSAGE_BOX)
                texts.push_back(d.text);
        return texts;
    }
    static bool box_contains(const std::string &part)
    {
        for (const std::string &t : boxes())
            if (t.find(part) != std::string::npos)
                return true;
        return false;
    }

    static int node_of(ViewerWindow *w) { return w->document->ops->current_node(w); }
    static std::string title_of(ViewerWindow *w) { return w->title ? w->title : ""; }
    static int history_depth(ViewerWindow *w)
    {
        int n = 0;
        for (HistoryEntry *e = w->history; e; e = e->next)
            ++n;
        return n;
    }

    // Where the page shows text: inside its second character (or its first, when it has one),
    // found from the laid-out rows and the page's own hit test, in drawing-area coordinates.
    static AreaPoint point_of(ViewerWindow *w, const std::string &text)
    {
        AreaPoint at;
        LoadedNode *page = page_of_window(w);
        if (!page)
            return at;
        for (int row = 0; row < page_row_count(page); ++row) {
            char *row_text = page_row_text(w, page, row);
            std::string s = row_text ? row_text : "";
            free(row_text);
            size_t index = s.find(text);
            if (index == std::string::npos)
                continue;
            size_t inside = index + (text.size() > 1 ? 1 : 0);
            int y = row * w->line_height - w->scroll_y + w->line_height / 2;
            // Only where the character can be seen: a text scrolled out on the left has passed
            // the index already at the area's edge.
            for (int x = 0; x < w->text_width; ++x) {
                TextPosition p{};
                page_hit_test(w, x, y, &p);
                // The index passes a character at its middle: the point is then in its right half.
                if (static_cast<size_t>(p.column) > inside) {
                    if (x == 0)
                        break;
                    at.x = x + w->text_x;
                    at.y = y + w->text_y;
                    at.found = y >= 0 && y < w->text_height;
                    if (at.found)
                        return at;
                    break;
                }
            }
        }
        return at;
    }

    static bool click_text(ViewerWindow *w, const std::string &text, int button = 1, unsigned modifiers = 0)
    {
        AreaPoint at = point_of(w, text);
        EXPECT_TRUE(at.found) << "no \"" << text << "\" on the page";
        if (!at.found)
            return false;
        GuiRect frame = gui_window_frame(w->frame);
        fake_gui_set_pointer(frame.x + at.x, frame.y + at.y);
        return fake_gui_click(w->frame, button, at.x, at.y, modifiers);
    }

    // The newest main window (after an open in a new window).
    static ViewerWindow *newest() { return window_at(0); }
};
