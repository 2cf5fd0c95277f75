// Benchmark of the viewer's pages on a real compiled hypertext: going to a page (load, decode,
// layout), redrawing a text area of 1280 x 1024 pixels at the start and at the end of the longest
// page, hit tests, a keystroke in the search bar on the longest page, a redraw of a page of 200
// graphics objects, and the memory that visiting every page adds.
//
//   bench_viewer_page [benchmark flags] FILE.qdx
//
// bench/viewer_page_run.sh makes the file from an installed Info manual.
#include <benchmark/benchmark.h>

#include <malloc.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <string>
#include <vector>

#include "document/qdx_document.h"
#include "document/qdx_format.h"
#include "document/qdx_graphics.h"
#include "document/qdx_node.h"
#include "foundation/config.h"
#include "foundation/startup.h"
#include "platform/gui/canvas.h"
#include "platform/gui/canvas_text.h"
#include "platform/gui/fake/fake_gui.h"
#include "tests/support/pinned_fonts.h"
#include "tests/support/qdx_builder.h"
#include "tests/support/test_support.h"
#include "viewer/document.h"
#include "viewer/document_qdx.h"
#include "viewer/events.h"
#include "viewer/history.h"
#include "viewer/page_text.h"
#include "viewer/scrolling.h"
#include "viewer/search_bar.h"
#include "viewer/window_list.h"
#include "viewer/fonts_colours.h"
#include "viewer/layout.h"
#include "viewer/window.h"

const char *const program_name = "bench_viewer_page";

namespace {

std::string g_path;

constexpr int AREA_WIDTH = 1280;
constexpr int AREA_HEIGHT = 1024;

// A main window as the windows make one, without a display: its text area is AREA_WIDTH x
// AREA_HEIGHT inside the default margins.
struct BenchWindow {
    ViewerWindow w{};
    explicit BenchWindow(ViewerDocument *doc)
    {
        w.document = doc;
        w.paint_canvas = canvas_new(AREA_WIDTH + 16, AREA_HEIGHT + 12);
        create_attribute_fonts(config.font, w.fonts);
        w.char_width = canvas_font_char_width(w.fonts[0]);
        w.line_height = canvas_font_line_height(w.fonts[0]);
        w.text_x = 8;
        w.text_y = 6;
        w.text_width = AREA_WIDTH;
        w.text_height = AREA_HEIGHT;
    }
    ~BenchWindow()
    {
        free_attribute_fonts(w.fonts);
        free(w.title);
        canvas_free(w.paint_canvas);
        vdoc_release(w.document);
    }
    ViewerDocument *doc() const { return w.document; }
    QdxDocument *qdx() const { return vdoc_qdx(w.document); }
    // The page again as the first visit finds it: not decoded yet.
    void forget_pages()
    {
        qdx_cache_drop_nodes(qdx());
        vdoc_data_changed(doc());
    }
    bool go(unsigned page) { return doc()->ops->goto_node(&w, nullptr, page); }
    void paint()
    {
        canvas_fill_rect(w.paint_canvas, 0, 0, AREA_WIDTH + 16, AREA_HEIGHT + 12, viewer_colors[COLOR_BACKGROUND]);
        doc()->ops->draw(&w);
    }
};

ViewerDocument *open_document(benchmark::State &state)
{
    ViewerDocument *doc = vdoc_open(g_path.c_str(), 0);
    if (!doc || doc->kind != VDOC_HYPERTEXT) {
        state.SkipWithError("the file does not open as a compiled hypertext");
        vdoc_release(doc);
        return nullptr;
    }
    return doc;
}

std::vector<unsigned> text_pages(const QdxDocument *qdx)
{
    std::vector<unsigned> pages;
    for (unsigned i = 0; i < qdx->count; ++i)
        if (qdx_kind_is_page(qdx->entries[i]->kind))
            pages.push_back(i);
    return pages;
}

// The page with the most rows.
unsigned longest_page(BenchWindow &window)
{
    unsigned longest = 0;
    int rows = -1;
    for (unsigned page : text_pages(window.qdx()))
        if (window.go(page) && page_row_count(page_of_window(&window.w)) > rows) {
            rows = page_row_count(page_of_window(&window.w));
            longest = page;
        }
    return longest;
}

double milliseconds_since(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// Every page visited for the first time: its load, decoding and layout. The median and the
// slowest visit of the last round are counters.
void BM_GoToEveryPage(benchmark::State &state)
{
    ViewerDocument *doc = open_document(state);
    if (!doc)
        return;
    BenchWindow window(doc);
    const std::vector<unsigned> pages = text_pages(window.qdx());
    std::vector<double> times;
    for (auto _ : state) {
        window.forget_pages();
        times.clear();
        for (unsigned page : pages) {
            auto start = std::chrono::steady_clock::now();
            if (!window.go(page)) {
                state.SkipWithError("a page did not open");
                return;
            }
            times.push_back(milliseconds_since(start));
        }
    }
    std::sort(times.begin(), times.end());
    state.counters["pages"] = static_cast<double>(pages.size());
    state.counters["median_ms"] = times.empty() ? 0 : times[times.size() / 2];
    state.counters["slowest_ms"] = times.empty() ? 0 : times.back();
}

// The longest page visited for the first time.
void BM_GoToLongestPage(benchmark::State &state)
{
    ViewerDocument *doc = open_document(state);
    if (!doc)
        return;
    BenchWindow window(doc);
    const unsigned page = longest_page(window);
    for (auto _ : state) {
        state.PauseTiming();
        window.forget_pages();
        state.ResumeTiming();
        if (!window.go(page)) {
            state.SkipWithError("the page did not open");
            return;
        }
    }
    state.counters["rows"] = page_row_count(page_of_window(&window.w));
}

// A redraw of the whole text area of the longest page, scrolled to its start (0), one area down
// (1, where the rows are as full as at the end) or to its end (2).
void BM_RedrawLongestPage(benchmark::State &state)
{
    ViewerDocument *doc = open_document(state);
    if (!doc)
        return;
    BenchWindow window(doc);
    window.go(longest_page(window));
    const int end = std::max(0, window.w.content_height - AREA_HEIGHT) / window.w.line_height * window.w.line_height;
    const int positions[] = {0, std::min(end, AREA_HEIGHT / window.w.line_height * window.w.line_height), end};
    window.w.scroll_y = positions[state.range(0)];
    for (auto _ : state)
        window.paint();
    state.counters["scroll_y"] = window.w.scroll_y;
}

// A hit test in the middle of a row at the end of the longest page.
void BM_HitTestLongestPage(benchmark::State &state)
{
    ViewerDocument *doc = open_document(state);
    if (!doc)
        return;
    BenchWindow window(doc);
    window.go(longest_page(window));
    window.w.scroll_y = std::max(0, window.w.content_height - AREA_HEIGHT) / window.w.line_height * window.w.line_height;
    int i = 0;
    for (auto _ : state) {
        TextPosition at;
        doc->ops->hit_test(&window.w, 40 + (i * 37) % 400, (i * 53) % AREA_HEIGHT, &at);
        benchmark::DoNotOptimize(at);
        ++i;
    }
}

// A key typed into the search bar of a main window (on the fake back end) that shows the longest
// page from its top: the character that completes a word first found on the page's last row
// (0), or one after which nothing is found (1: every row searched, "not found!" shown).
void BM_SearchBarKeystroke(benchmark::State &state)
{
    fake_gui_reset();
    int argc = 0;
    char **argv = nullptr;
    gui_init(&argc, &argv);
    install_viewer_event_handler();
    const GuiRect screen = {0, 0, 4000, 4000};
    fake_gui_set_work_area(&screen);
    config.winsize_x = config.winsize_y = 0;
    config.winsize_w = AREA_WIDTH + 16 + FAKE_GUI_SCROLL_BAR_SIZE;
    config.winsize_h = AREA_HEIGHT + 12 + FAKE_GUI_SCROLL_BAR_SIZE + FAKE_GUI_MENU_BAR_HEIGHT;
    ViewerWindow *w = open_in_window(nullptr, g_path.c_str(), nullptr, 0, true, OPEN_NEW_WINDOW, true);
    if (!w || !vdoc_qdx(w->document)) {
        state.SkipWithError("the file does not open in a window");
        return;
    }
    unsigned longest = 0;
    int rows = -1;
    for (unsigned page : text_pages(vdoc_qdx(w->document))) {
        goto_node_line(w, static_cast<int>(page), 0);
        if (page_row_count(page_of_window(w)) > rows) {
            rows = page_row_count(page_of_window(w));
            longest = page;
        }
    }
    goto_node_line(w, static_cast<int>(longest), 0);
    // The longest word of the last row with words that is first found on that row.
    std::string word;
    for (int row = rows - 1; row >= 0 && word.empty(); --row) {
        char *text = page_row_text(w, page_of_window(w), row);
        std::string line = std::string(text ? text : "") + " ";
        free(text);
        std::string current;
        for (char c : line) {
            if (isalnum(static_cast<unsigned char>(c))) {
                current += c;
                continue;
            }
            w->document->search_direction = 1;
            if (current.size() > word.size() && w->document->ops->search(w, 0, current.c_str(), false) == row)
                word = current;
            current.clear();
        }
    }
    if (word.size() < 2) {
        state.SkipWithError("the longest page has no word to find");
        return;
    }
    const std::string before = state.range(0) == 0 ? word.substr(0, word.size() - 1) : "zqxjv";
    const char last[2] = {state.range(0) == 0 ? word.back() : 'k', 0};
    fake_gui_type(w->frame, before.c_str());
    int found_row = -1;
    for (auto _ : state) {
        fake_gui_type(w->frame, last);
        state.PauseTiming();
        found_row = top_row(w);
        fake_gui_key(w->frame, GUI_KEY_BACKSPACE, 0, 8);
        scroll_to_row(w, 0);
        state.ResumeTiming();
    }
    state.counters["rows"] = rows;
    state.counters["top_row_after"] = found_row;
    state.counters["pattern_bytes"] = static_cast<double>(before.size() + 1);
    destroy_viewer_window(w);
    fake_gui_reset();
}

// A page of 200 graphics objects in view, a line, a patterned box, a rounded box and a picture
// (of one plane or of four) on each of 50 lines, drawn into the whole text area.
void BM_RedrawGraphicsPage(benchmark::State &state)
{
    QdxBuilder b;
    std::string mono, colour;
    for (int i = 0; i < 32 / 16 * 2 * 16; ++i)
        mono += static_cast<char>(i * 29 + 7);
    for (int i = 0; i < 4 * 32 / 16 * 2 * 16; ++i)
        colour += static_cast<char>(i * 53 + 3);
    std::string page;
    for (unsigned line = 0; line < 50; ++line) {
        page += qb_line(1 + line % 7, line, static_cast<int>(20 + line % 30) * (line % 2 ? -1 : 1), 2, line % 3);
        page += qb_box(10 + line % 11, line, 12, 2, line % 37);
        page += qb_box(30 + line % 13, line, 14, 2, (line * 5) % 37, true);
        page += qb_image(line % 2 ? 2 : 1, 50 + line % 17, line, false);
    }
    for (int line = 0; line < 50; ++line)
        page += "text among the graphics, line " + std::to_string(line) + '\0';
    b.add_page("Main", page);
    b.add_image("mono", qb_image_data(32, 16, 1, 1, 0, mono));
    b.add_image("colour", qb_image_data(32, 16, 4, 15, 0, colour));
    const char *folder = getenv("TMPDIR") && *getenv("TMPDIR") ? getenv("TMPDIR") : "/tmp";
    const std::string path = std::string(folder) + "/bench_viewer_graphics.qdx";
    write_file(path, b.build());
    // The pages are read from the file when they are shown: it stays until the end.
    ViewerDocument *doc = vdoc_open(path.c_str(), 0);
    if (!doc || !vdoc_qdx(doc)) {
        vdoc_release(doc);
        remove(path.c_str());
        state.SkipWithError("the graphics page does not open");
        return;
    }
    {
        BenchWindow window(doc);
        if (!window.go(0)) {
            state.SkipWithError("the graphics page does not show");
        } else {
            int objects = 0;
            for (const GraphicsObject *o = page_of_window(&window.w)->graphics; o; o = o->next)
                ++objects;
            for (auto _ : state)
                window.paint();
            state.counters["objects"] = objects;
        }
    }
    remove(path.c_str());
}

// What visiting every page once keeps in memory (the decoded pages and their row tables), as a
// multiple of the decoded text.
void BM_MemoryOfEveryPage(benchmark::State &state)
{
    ViewerDocument *doc = open_document(state);
    if (!doc)
        return;
    double ratio = 0;
    uint64_t text = 0;
    for (auto _ : state) {
        BenchWindow window(vdoc_addref(doc));
        window.forget_pages();
        const size_t before = mallinfo2().uordblks;
        text = 0;
        for (unsigned page : text_pages(window.qdx()))
            if (window.go(page))
                text += static_cast<uint64_t>(window.w.page->data_end - window.w.page->data_begin);
        const size_t after = mallinfo2().uordblks;
        ratio = text ? static_cast<double>(after - before) / static_cast<double>(text) : 0;
    }
    vdoc_release(doc);
    state.counters["decoded_bytes"] = static_cast<double>(text);
    state.counters["added_per_decoded_byte"] = ratio;
}

// A text file of about 100 MB (lines of 20 to 120 characters) opened and laid out as the viewer
// shows it: the time, and the bytes it keeps beside the file's size, per line.
void BM_OpenLargeText(benchmark::State &state)
{
    const char *folder = getenv("TMPDIR") && *getenv("TMPDIR") ? getenv("TMPDIR") : "/tmp";
    const std::string path = std::string(folder) + "/bench_viewer_large.txt";
    uint64_t size = 0, lines = 0;
    {
        FILE *file = fopen(path.c_str(), "wb");
        if (!file) {
            state.SkipWithError("cannot write the text file");
            return;
        }
        std::string line;
        unsigned seed = 1;
        while (size < (uint64_t{100} << 20)) {
            seed = seed * 1103515245u + 12345u;
            line.assign(20 + (seed >> 16) % 101, 'x');
            for (size_t i = 7; i < line.size(); i += 8)
                line[i] = ' ';
            line += '\n';
            fwrite(line.data(), 1, line.size(), file);
            size += line.size();
            ++lines;
        }
        fclose(file);
    }
    double kept_per_line = 0;
    for (auto _ : state) {
        // Blocks this large come from mmap, which uordblks leaves out.
        auto in_use = [] {
            const struct mallinfo2 info = mallinfo2();
            return static_cast<double>(info.uordblks) + static_cast<double>(info.hblkhd);
        };
        const double before = in_use();
        ViewerDocument *doc = vdoc_open(path.c_str(), 0);
        if (!doc) {
            state.SkipWithError("cannot open the text file");
            break;
        }
        BenchWindow window(doc);
        window.doc()->ops->goto_node(&window.w, nullptr, 0);
        kept_per_line = (in_use() - before - static_cast<double>(size)) / static_cast<double>(lines);
    }
    remove(path.c_str());
    state.counters["file_bytes"] = static_cast<double>(size);
    state.counters["lines"] = static_cast<double>(lines);
    state.counters["kept_per_line"] = kept_per_line;
}

}  // namespace

BENCHMARK(BM_OpenLargeText)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GoToEveryPage)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GoToLongestPage)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RedrawLongestPage)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HitTestLongestPage)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SearchBarKeystroke)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RedrawGraphicsPage)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MemoryOfEveryPage)->Iterations(1)->Unit(benchmark::kMillisecond);

// The page builder of the tests writes its files through this; here nothing else does.
void write_file(const std::string &path, const std::string &bytes)
{
    if (FILE *file = fopen(path.c_str(), "wb")) {
        fwrite(bytes.data(), 1, bytes.size(), file);
        fclose(file);
    }
}

int program_main(int argc, char **argv)
{
    // The benchmark library drops its flags from the vector it is given; the start-up's vector
    // must keep its own entries, which it frees.
    std::vector<char *> arguments(argv, argv + argc);
    arguments.push_back(nullptr);
    argv = arguments.data();
    benchmark::Initialize(&argc, argv);
    if (argc != 2) {
        fprintf(stderr, "usage: %s [benchmark flags] FILE.qdx\n", argv[0]);
        return 2;
    }
    g_path = argv[1];
    pin_test_fonts(LUMORA_SOURCE_DIR);
    canvas_set_dpi(VIEWER_DPI);
    config_load(0);
    viewer_colors_init(1L << 24);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

int main(int argc, char **argv) { return program_start(argc, argv); }
