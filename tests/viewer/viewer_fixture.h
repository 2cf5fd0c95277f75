// Viewer windows made by hand for the tests of documents and pages: no display, a canvas as the
// paint target, the pinned fonts, the default settings, and pages compared with reference images.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "foundation/config.h"
#include "platform/gui/canvas.h"
#include "platform/gui/canvas_text.h"
#include "support/pinned_fonts.h"
#include "support/qdx_builder.h"
#include "support/test_support.h"
#include "viewer/document.h"
#include "viewer/fonts_colours.h"
#include "viewer/layout.h"
#include "viewer/page_text.h"
#include "viewer/window.h"

// Fonts pinned before the first pango call, the settings at their defaults, colours from them.
class ViewerTestEnvironment : public testing::Environment {
  public:
    void SetUp() override
    {
        pin_test_fonts(LUMORA_SOURCE_DIR);
        canvas_set_dpi(VIEWER_DPI);
        config_load(0);
        viewer_colors_init(1L << 24);
    }
};
[[maybe_unused]] inline testing::Environment *const viewer_test_environment =
    testing::AddGlobalTestEnvironment(new ViewerTestEnvironment);

// Settings the tests change, put back after each test.
struct SavedLayoutSettings {
    int tabsize = config.tabsize, ascii_break = config.ascii_break, bin_columns = config.bin_columns;
    int link_effect = config.link_effect;
    ~SavedLayoutSettings()
    {
        config.tabsize = tabsize;
        config.ascii_break = ascii_break;
        config.bin_columns = bin_columns;
        config.link_effect = link_effect;
    }
};

// A window record as the windows make it, showing doc (whose reference it takes over), with a
// canvas of the given size as its drawing area and the margins of the default settings.
struct TestWindow {
    ViewerWindow w{};
    Canvas *canvas = nullptr;

    explicit TestWindow(ViewerDocument *doc, int width = 480, int height = 320,
                        const char *font = "Arial,,120")
    {
        w.document = doc;
        canvas = canvas_new(width, height);
        w.paint_canvas = canvas;
        w.title = strdup(doc && doc->path ? doc->path : "");
        set_font(font);
        w.margin_left = w.margin_right = 8;
        w.margin_top = w.margin_bottom = 6;
        w.text_x = 8;
        w.text_y = 6;
        w.text_width = width - 16;
        w.text_height = height - 12;
        w.last_hpos = w.last_hmax = w.last_vpos = w.last_vmax = -1;
    }
    TestWindow(const TestWindow &) = delete;
    TestWindow &operator=(const TestWindow &) = delete;
    ~TestWindow()
    {
        free_attribute_fonts(w.fonts);
        free(w.title);
        vdoc_release(w.document);
        canvas_free(canvas);
    }
    // What the windows do when they measure their font.
    void set_font(const char *font)
    {
        free_attribute_fonts(w.fonts);
        create_attribute_fonts(font, w.fonts);
        w.char_width = w.fonts[0] ? canvas_font_char_width(w.fonts[0]) : 8;
        w.line_height = w.fonts[0] ? canvas_font_line_height(w.fonts[0]) : 16;
    }
    ViewerDocument *doc() const { return w.document; }
    bool go(const char *name, unsigned number = 0xffff) { return doc()->ops->goto_node(&w, name, number); }
    bool go(unsigned number) { return doc()->ops->goto_node(&w, nullptr, number); }
    // The background, then the document's drawing, as a paint does.
    void paint()
    {
        canvas_reset_clip(canvas);
        canvas_fill_rect(canvas, 0, 0, canvas_width(canvas), canvas_height(canvas),
                         viewer_colors[COLOR_BACKGROUND]);
        doc()->ops->draw(&w);
    }
    TextPosition hit(int x, int y)
    {
        TextPosition at{-1, -1, -1, -1};
        doc()->ops->hit_test(&w, x, y, &at);
        return at;
    }
};

// The text of a row of the window's page, as page_row_text gives it (free()).
inline char *page_row_text_for(TestWindow &t, int row) { return page_row_text(&t.w, page_of_window(&t.w), row); }

// A document opened from bytes written to name in the test's folder; NULL when it does not open.
inline ViewerDocument *open_bytes(const std::string &name, const std::string &bytes,
                                  std::string folder = "")
{
    if (folder.empty())
        folder = test_temp_dir();
    const std::string path = folder + "/" + name;
    write_file(path, bytes);
    return vdoc_open(path.c_str(), 0);
}

// What the write-block operation writes for the selection, through a pipe-like temporary file.
inline std::string written_block(TestWindow &t, TextPosition start, TextPosition end, bool *ok = nullptr)
{
    TextSelection selection{true, start, end};
    FILE *file = tmpfile();
    bool written = t.doc()->ops->write_block(&t.w, false, &selection, fileno(file));
    if (ok)
        *ok = written;
    std::string text;
    rewind(file);
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, file)) > 0)
        text.append(buffer, n);
    fclose(file);
    return text;
}

// Compares the canvas with tests/viewer/reference/NAME.png; with LUMORA_UPDATE_REFERENCES set
// the reference is written instead. A mismatch leaves the page drawn beside the test's files.
inline void expect_reference(Canvas *canvas, const std::string &name)
{
    const std::string reference = std::string(LUMORA_SOURCE_DIR) + "/tests/viewer/reference/" + name + ".png";
    if (getenv("LUMORA_UPDATE_REFERENCES")) {
        ASSERT_EQ(canvas_write_png(canvas, reference.c_str()), 1) << reference;
        return;
    }
    Canvas *expected = canvas_read_png(reference.c_str());
    ASSERT_NE(expected, nullptr) << "no reference image " << reference;
    bool same = canvas_width(expected) == canvas_width(canvas) && canvas_height(expected) == canvas_height(canvas);
    int differing = 0;
    for (int y = 0; same && y < canvas_height(canvas); ++y)
        for (int x = 0; x < canvas_width(canvas); ++x)
            if ((canvas_get_pixel(expected, x, y) & 0xffffff) != (canvas_get_pixel(canvas, x, y) & 0xffffff))
                ++differing;
    canvas_free(expected);
    if (!same || differing) {
        const std::string actual = std::string(getenv("LUMORA_TEST_TMP") ? getenv("LUMORA_TEST_TMP") : "/tmp") +
                                   "/" + name + ".actual.png";
        canvas_write_png(canvas, actual.c_str());
        ADD_FAILURE() << name << ": " << (same ? std::to_string(differing) + " pixels differ" : "size differs")
                      << " from " << reference << "; drawn: " << actual;
    }
}

// The pixels of a rectangle of the canvas that have colour rgb.
inline int pixels_of(Canvas *canvas, uint32_t rgb, int x0 = 0, int y0 = 0, int w = -1, int h = -1)
{
    if (w < 0)
        w = canvas_width(canvas) - x0;
    if (h < 0)
        h = canvas_height(canvas) - y0;
    int count = 0;
    for (int y = y0; y < y0 + h; ++y)
        for (int x = x0; x < x0 + w; ++x)
            if ((canvas_get_pixel(canvas, x, y) & 0xffffff) == rgb)
                ++count;
    return count;
}
