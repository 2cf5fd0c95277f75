// Hypertext pages for the tests of layout, drawing and page text: built byte by byte, opened as
// documents and shown in a window made by hand.
#pragma once

#include <memory>
#include <string>

#include "document/qdx_format.h"
#include "support/qdx_builder.h"
#include "viewer_fixture.h"

using namespace std::string_literals;

// A one-plane picture of the given size, all black.
inline std::string black_picture(int width, int height)
{
    const size_t bytes = static_cast<size_t>((width + 15) / 16 * 2 * height);
    return qb_image_data(width, height, 1, 1, 0, std::string(bytes, '\xff'));
}

// A window showing page 0 of a document made of the given page data; further entries of the
// builder (targets of links) may be set up by extra before it is built.
inline std::unique_ptr<TestWindow> show_page(const std::string &data, int width = 480, int height = 320,
                                             void (*extra)(QdxBuilder &) = nullptr)
{
    QdxBuilder b;
    b.add_page("Page", data);
    if (extra)
        extra(b);
    auto t = std::make_unique<TestWindow>(open_bytes("page.qdx", b.build()), width, height);
    if (!t->doc() || !t->go(nullptr, 0))
        ADD_FAILURE() << "the page does not open";
    return t;
}

// Every kind of link target, one entry each after the page (entry 0): 1 page, 2 pop-up, 3
// external, 4 system, 5 REXX script, 6 REXX command, 7 quit, 8 close, 9 picture.
inline void every_target(QdxBuilder &b)
{
    b.add_page("Other", "other page\0"s);
    b.add_page("Pop", "pop-up\0"s, true);
    b.add_entry(QDX_ENTRY_EXTERNAL, "other.qdx/Main");
    b.add_entry(QDX_ENTRY_SYSTEM, "ls");
    b.add_entry(QDX_ENTRY_REXX_SCRIPT, "script.rexx");
    b.add_entry(QDX_ENTRY_REXX_COMMAND, "say hi");
    b.add_entry(QDX_ENTRY_QUIT, "");
    b.add_entry(QDX_ENTRY_CLOSE, "");
    b.add_image("picture", black_picture(16, 8));
}

// The text of every row of the window's page.
inline std::vector<std::string> row_texts(TestWindow &t)
{
    std::vector<std::string> rows;
    for (int r = 0; r < page_row_count(page_of_window(&t.w)); ++r) {
        char *text = page_row_text_for(t, r);
        rows.emplace_back(text ? text : "<none>");
        free(text);
    }
    return rows;
}

// Width of UTF-8 text in the window's attribute font.
inline int width_in(TestWindow &t, int font, const std::string &text)
{
    return canvas_text_width(t.w.fonts[font], text.data(), text.size());
}
