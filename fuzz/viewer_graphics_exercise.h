// Draws any graphics objects and pictures into a small canvas, as a page of the viewer draws them:
// pictures of any size and depth made from the input, decoded and fixed by the viewer's hooks,
// then lines, boxes, rounded boxes and pictures with any fields, at any offsets, through the page
// drawing and straight through the drawing layer. Shared by the fuzz target and the test that
// replays its corpus.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "document/qdx_document.h"
#include "document/qdx_format.h"
#include "document/qdx_graphics.h"
#include "document/qdx_node.h"
#include "foundation/config.h"
#include "fuzz/viewer_exercise.h"
#include "support/qdx_builder.h"
#include "viewer/bitmaps.h"
#include "viewer/draw.h"
#include "viewer/page_draw.h"

// The input, read from the front; what runs out reads as 0.
struct GraphicsInput {
    const uint8_t *data;
    size_t size, at = 0;
    unsigned byte() { return at < size ? data[at++] : 0; }
    int word() { return static_cast<int16_t>(static_cast<uint16_t>(byte() << 8 | byte())); }
    std::string bytes(size_t n)
    {
        std::string out(n, '\0');
        for (size_t i = 0; i < n && at < size; ++i)
            out[i] = static_cast<char>(data[at++]);
        return out;
    }
};

constexpr int GRAPHICS_EXERCISE_MAX_PICTURES = 4;
constexpr int GRAPHICS_EXERCISE_MAX_SIDE = 48;
constexpr int GRAPHICS_EXERCISE_MAX_OBJECTS = 64;

// The compiled hypertext of the input's pictures: one page that shows each of them.
inline std::string viewer_graphics_hypertext(GraphicsInput &in, int *pictures)
{
    QdxBuilder b;
    *pictures = static_cast<int>(in.byte() % (GRAPHICS_EXERCISE_MAX_PICTURES + 1));
    std::string page;
    for (int i = 0; i < *pictures; ++i) {
        const int width = static_cast<int>(in.byte() % GRAPHICS_EXERCISE_MAX_SIDE) + 1;
        const int height = static_cast<int>(in.byte() % GRAPHICS_EXERCISE_MAX_SIDE) + 1;
        static const int depths[] = {1, 2, 4, 8};
        const int planes = depths[in.byte() % 4];
        const int plane_mask = static_cast<int>(in.byte());
        const int onoff_mask = static_cast<int>(in.byte());
        const size_t plane_bytes = static_cast<size_t>((width + 15) / 16 * 2 * height);
        const std::string pixels = in.bytes(plane_bytes * static_cast<size_t>(planes));
        page += qb_image(static_cast<unsigned>(i + 1), in.byte() % 4, static_cast<unsigned>(i), (in.byte() & 1) != 0);
        b.add_image("picture" + std::to_string(i), qb_image_data(width, height, planes, plane_mask, onoff_mask, pixels));
    }
    b.entries.insert(b.entries.begin(), QdxBuilderEntry{});
    b.entries[0].kind = QDX_ENTRY_INTERNAL;
    b.entries[0].name = "Main";
    b.entries[0].data = page + std::string("one\0two\0three\0four\0", 19);
    return b.build();
}

inline void viewer_exercise_graphics(const uint8_t *data, size_t size, const std::string &folder)
{
    GraphicsInput in{data, size};
    int pictures = 0;
    const std::string path = folder + "/graphics.qdx";
    {
        const std::string bytes = viewer_graphics_hypertext(in, &pictures);
        FILE *file = fopen(path.c_str(), "wb");
        if (!file)
            return;
        const bool written = fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
        if (fclose(file) != 0 || !written)
            return;
    }
    ViewerDocument *doc = vdoc_open(path.c_str(), 0);
    if (!doc)
        return;
    ViewerExerciseWindow window;
    window.w.document = doc;
    QdxDocument *qdx = vdoc_qdx(doc);
    if (!qdx || !doc->ops->goto_node(&window.w, nullptr, 0)) {
        vdoc_release(doc);
        return;
    }
    const int saved_transparent = config.transparent_pics;
    config.transparent_pics = static_cast<int>(in.byte() & 1);
    window.w.scroll_x = in.word();
    window.w.scroll_y = in.word();
    doc->ops->draw(&window.w);

    // Objects with any fields, the picture ones naming any entry.
    std::vector<GraphicsObject> objects(std::min<size_t>(GRAPHICS_EXERCISE_MAX_OBJECTS, (size - in.at) / 12 + 1));
    static const uint16_t kinds[] = {QDX_ESC_IMAGE, QDX_ESC_LINE, QDX_ESC_BOX, QDX_ESC_RBOX};
    for (size_t i = 0; i < objects.size(); ++i) {
        GraphicsObject &o = objects[i];
        o = GraphicsObject{};
        o.next = i + 1 < objects.size() ? &objects[i + 1] : nullptr;
        o.kind = kinds[in.byte() % 4];
        o.x = static_cast<uint16_t>(in.word());
        o.line = static_cast<uint16_t>(in.byte() % 4);
        o.width = static_cast<int16_t>(in.word());
        o.height = static_cast<int16_t>(in.word());
        o.attribute = static_cast<uint8_t>(in.byte());
        o.arrow_ends = static_cast<uint8_t>(in.byte());
        o.style = static_cast<uint8_t>(in.byte());
        o.limage = static_cast<int>(in.byte() & 1);
        o.image_index = static_cast<uint16_t>(in.byte() % (pictures + 3));
    }
    const int x0 = in.word(), y = in.word();
    for (unsigned line = 0; line < 4; ++line)
        draw_line_graphics(&window.w, objects.data(), line, x0, y);

    // The decoded pictures through the drawing layer, from any part of them to any place.
    for (int i = 1; i <= pictures; ++i) {
        const auto *image = static_cast<const ImageData *>(qdx_cache_get(qdx, static_cast<unsigned>(i)));
        const FixedBitmap *bitmap = image && image->decoded ? fixed_bitmap(image->data) : nullptr;
        if (!bitmap)
            continue;
        static const CanvasRop rops[] = {CANVAS_COPY, CANVAS_AND, CANVAS_OR, CANVAS_XOR, CANVAS_INVERT_DEST};
        const CanvasRop rop = rops[in.byte() % 5];
        const DrawRect source = {in.word(), in.word(), in.word(), in.word()};
        const int px = in.word(), py = in.word();
        if (bitmap->mono)
            W_Draw_Image(window.w.paint_canvas, px, py, source.w, source.h, bitmap, DRAW_BLACK, DRAW_WHITE, rop);
        else
            W_Draw_Picture(window.w.paint_canvas, px, py, source, bitmap, rop);
    }
    config.transparent_pics = saved_transparent;
    vdoc_release(doc);
}
