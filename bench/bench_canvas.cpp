// Benchmark of the canvas on the viewer's hot paths: measuring a page of text (layout and hit
// tests measure every run of every line) and redrawing a whole text area of 1280 x 1024 pixels,
// which the viewer must manage in 8 ms.
//
//   bench_canvas [benchmark flags] [TEXT_FILE...]
//
// The page is the first 3000 lines of the text files, by default the license texts in
// /usr/share/common-licenses in name order. Fonts are the tests' pinned DejaVu fonts.
#include <benchmark/benchmark.h>

#include <dirent.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "bench/read_file.h"
#include "platform/gui/canvas.h"
#include "platform/gui/canvas_text.h"
#include "tests/support/pinned_fonts.h"

namespace {

constexpr size_t PAGE_LINES = 3000;
constexpr int AREA_WIDTH = 1280, AREA_HEIGHT = 1024;

std::vector<std::string> g_lines;
size_t g_bytes = 0;

void add_text(const std::string &text)
{
    size_t start = 0;
    while (start < text.size() && g_lines.size() < PAGE_LINES) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        g_lines.push_back(text.substr(start, end - start));
        g_bytes += end - start;
        start = end + 1;
    }
}

const char *const FACES[] = {"Arial", "Courier New"};

// Arg 0: the face (0 Arial, 1 Courier New), 16 pixels high.
void BM_TextWidthPage(benchmark::State &state)
{
    CanvasFont *f = canvas_font_new(FACES[state.range(0)], 16, 0, 0, 0);
    int64_t total = 0;
    for (auto _ : state) {
        total = 0;
        for (const std::string &line : g_lines)
            total += canvas_text_width(f, line.data(), line.size());
        benchmark::DoNotOptimize(total);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * g_bytes));
    state.counters["lines"] = static_cast<double>(g_lines.size());
    canvas_font_free(f);
}

// The same with a font made for each page, so that every character is shaped once: the cost of
// the first layout after a font change.
void BM_TextWidthPageNewFont(benchmark::State &state)
{
    for (auto _ : state) {
        CanvasFont *f = canvas_font_new(FACES[state.range(0)], 16, 0, 0, 0);
        int64_t total = 0;
        for (const std::string &line : g_lines)
            total += canvas_text_width(f, line.data(), line.size());
        benchmark::DoNotOptimize(total);
        canvas_font_free(f);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * g_bytes));
}

// A full redraw of the text area: the background, then as many lines as fit, each measured and
// drawn as the page drawing does. Arg 0: the face; arg 1: 0 for the page's lines as they are,
// 1 for lines joined until they fill the width (the worst case, ink across the whole area).
void BM_RedrawTextArea(benchmark::State &state)
{
    CanvasFont *f = canvas_font_new(FACES[state.range(0)], 16, 0, 0, 0);
    Canvas *c = canvas_new(AREA_WIDTH, AREA_HEIGHT);
    const int line_height = canvas_font_line_height(f);
    std::vector<std::string> lines;
    for (size_t i = 0; i < g_lines.size() && lines.size() * line_height < AREA_HEIGHT; ++i) {
        std::string line = g_lines[i];
        while (state.range(1) && canvas_text_width(f, line.data(), line.size()) < AREA_WIDTH &&
               ++i < g_lines.size())
            line += " " + g_lines[i];
        lines.push_back(line);
    }
    size_t glyphs = 0;
    for (const std::string &line : lines)
        glyphs += line.size();
    for (auto _ : state) {
        canvas_fill_rect(c, 0, 0, AREA_WIDTH, AREA_HEIGHT, 0xFFFFFF);
        int y = 0;
        for (const std::string &line : lines) {
            benchmark::DoNotOptimize(canvas_text_width(f, line.data(), line.size()));
            canvas_draw_text(c, f, 0, y, line.data(), line.size(), 0x000000);
            y += line_height;
        }
        benchmark::DoNotOptimize(canvas_pixels(c));
    }
    state.counters["lines"] = static_cast<double>(lines.size());
    state.counters["bytes"] = static_cast<double>(glyphs);
    canvas_free(c);
    canvas_font_free(f);
}

void BM_FillTextArea(benchmark::State &state)
{
    Canvas *c = canvas_new(AREA_WIDTH, AREA_HEIGHT);
    for (auto _ : state) {
        canvas_fill_rect(c, 0, 0, AREA_WIDTH, AREA_HEIGHT, 0xFFFFFF);
        benchmark::DoNotOptimize(canvas_pixels(c));
    }
    canvas_free(c);
}

BENCHMARK(BM_TextWidthPage)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TextWidthPageNewFont)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RedrawTextArea)->Args({0, 0})->Args({0, 1})->Args({1, 1})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FillTextArea)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char **argv)
{
    pin_test_fonts(LUMORA_SOURCE_DIR);
    benchmark::Initialize(&argc, argv);
    std::string data;
    for (int i = 1; i < argc; i++) {
        if (!bench_read_file(argv[i], &data)) {
            fprintf(stderr, "bench_canvas: cannot read %s\n", argv[i]);
            return 1;
        }
        add_text(data);
    }
    if (argc == 1) {
        const std::string dir = "/usr/share/common-licenses";
        std::vector<std::string> names;
        if (DIR *d = opendir(dir.c_str())) {
            while (dirent *e = readdir(d))
                if (e->d_name[0] != '.')
                    names.push_back(e->d_name);
            closedir(d);
        }
        std::sort(names.begin(), names.end());
        for (const std::string &name : names)
            if (bench_read_file((dir + "/" + name).c_str(), &data))
                add_text(data);
    }
    if (g_lines.empty()) {
        fprintf(stderr, "bench_canvas: no text\n");
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
