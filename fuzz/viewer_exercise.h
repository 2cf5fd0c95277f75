// Opens a file as the viewer does and shows everything in it: every page laid out, drawn into a
// small canvas, hit-tested at a few points, its row texts taken and searched. Shared by the fuzz
// target and the test that replays its corpus.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <unistd.h>

#include "document/qdx_document.h"
#include "document/qdx_format.h"
#include "document/qdx_node.h"
#include "platform/gui/canvas.h"
#include "platform/gui/canvas_text.h"
#include "viewer/document.h"
#include "viewer/document_qdx.h"
#include "viewer/fonts_colours.h"
#include "viewer/layout.h"
#include "viewer/page_text.h"
#include "viewer/window.h"

// Pictures a valid file may describe can each take a gigabyte once decoded, and the viewer keeps
// every picture of a page it shows: a file whose pictures claim more than this together is not
// shown here, as it would measure the machine, not the code.
constexpr uint64_t VIEWER_EXERCISE_MAX_PICTURES = uint64_t{16} << 20;
// Pages and rows visited per file: enough for every path, few enough for a quick run.
constexpr unsigned VIEWER_EXERCISE_MAX_PAGES = 128;
constexpr int VIEWER_EXERCISE_EDGE_ROWS = 32;

// True when the compiled hypertext at path holds no pictures larger than the limit together.
inline bool viewer_exercise_pictures_small(const char *path)
{
    int fd = open(path, O_RDONLY);
    if (fd < 0)
        return true;
    int status = 0;
    QdxDocument *doc = qdx_open(path, fd, &status);
    uint64_t total = 0;
    for (unsigned i = 0; doc && i < doc->count; ++i) {
        if (doc->entries[i]->kind != QDX_ENTRY_IMAGE)
            continue;
        total += qdx_entry_data_size(doc, i);
        // What the header claims the planes take, filled in where the entry holds fewer.
        unsigned char *stored = qdx_entry_read_raw(doc, i);
        unsigned char header[QDX_IMAGE_HEADER_SIZE] = {};
        if (stored && qdx_entry_data_size(doc, i) >= sizeof header &&
            qdx_entry_decode(doc, i, stored, header, sizeof header)) {
            const uint64_t width = header[0] << 8 | header[1];
            const uint64_t height = header[2] << 8 | header[3];
            total += (width + 15) / 16 * 2 * height * header[4];
        }
        free(stored);
    }
    if (doc)
        qdx_release(doc);
    close(fd);
    return total <= VIEWER_EXERCISE_MAX_PICTURES;
}

// The window of the exercise: a canvas of 96 x 64 pixels, fonts of the default font text.
struct ViewerExerciseWindow {
    ViewerWindow w{};
    ViewerExerciseWindow()
    {
        w.paint_canvas = canvas_new(96, 64);
        create_attribute_fonts("Arial,,120", w.fonts);
        w.char_width = w.fonts[0] ? canvas_font_char_width(w.fonts[0]) : 8;
        w.line_height = w.fonts[0] ? canvas_font_line_height(w.fonts[0]) : 16;
        w.text_x = 4;
        w.text_y = 3;
        w.text_width = 88;
        w.text_height = 58;
    }
    ~ViewerExerciseWindow()
    {
        free_attribute_fonts(w.fonts);
        free(w.title);
        canvas_free(w.paint_canvas);
    }
};

// Draws, hit-tests and reads the shown content at a few scroll positions.
inline void viewer_exercise_view(ViewerWindow *w)
{
    ViewerDocument *doc = w->document;
    const int positions[][2] = {{0, 0}, {w->content_width / 2, w->content_height / 2},
                                {w->content_width, w->content_height - w->line_height}, {-7, -3}};
    for (const auto &at : positions) {
        w->scroll_x = at[0];
        w->scroll_y = at[1];
        doc->ops->draw(w);
        for (int y : {-1, 0, 5, 40, 1000})
            for (int x : {-1, 0, 2, 30, 1000}) {
                TextPosition position;
                doc->ops->hit_test(w, x, y, &position);
            }
    }
    w->scroll_x = w->scroll_y = 0;
    if (LoadedNode *page = page_of_window(w)) {
        const int rows = page_row_count(page);
        for (int r = 0; r < rows; ++r) {
            if (r == VIEWER_EXERCISE_EDGE_ROWS && rows > 2 * VIEWER_EXERCISE_EDGE_ROWS)
                r = rows - VIEWER_EXERCISE_EDGE_ROWS;
            free(page_row_text(w, page, r));
        }
    }
    for (int direction : {1, -1}) {
        doc->search_direction = direction;
        doc->ops->search(w, direction > 0 ? 0 : 1 << 20, "e", false);
    }
    TextSelection selection{true, {0, 0, 1, 0}, {3, 0, 2, 0}};
    if (FILE *sink = fopen("/dev/null", "w")) {
        doc->ops->write_block(w, false, &selection, fileno(sink));
        fclose(sink);
    }
}

// Opens path as a document and shows all of it; nothing when it does not open.
inline void viewer_exercise_file(const char *path)
{
    ViewerDocument *doc = vdoc_open(path, 0);
    if (!doc)
        return;
    ViewerExerciseWindow window;
    window.w.document = doc;
    if (QdxDocument *qdx = vdoc_qdx(doc)) {
        vdoc_find_node(doc, "Main");
        for (unsigned i = 0; i < qdx->count && i < VIEWER_EXERCISE_MAX_PAGES; ++i)
            if (doc->ops->goto_node(&window.w, nullptr, i))
                viewer_exercise_view(&window.w);
        doc->ops->goto_node(&window.w, nullptr, 0xffff);
        // Whatever a reload brings, the window never uses the page it had.
        vdoc_reload(doc);
        viewer_exercise_view(&window.w);
    } else if (doc->ops->goto_node(&window.w, nullptr, 0)) {
        viewer_exercise_view(&window.w);
    }
    vdoc_release(doc);
}
