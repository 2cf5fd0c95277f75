// Benchmark of node loading on a real compiled hypertext: what the viewer does when a page is
// shown (read the stored bytes, decompress, unscramble, find the title, parse the graphics).
//
//   bench_node_load [benchmark flags] FILE.qdx
//
// bench/node_load_run.sh makes the file from an installed Info manual.
#include <benchmark/benchmark.h>

#include <fcntl.h>

#include <cstdio>
#include <string>
#include <vector>

#include "document/qdx_document.h"
#include "document/qdx_format.h"
#include "document/qdx_graphics.h"
#include "document/qdx_node.h"
#include "foundation/files.h"
#include "foundation/startup.h"

// Like the other programs it starts through the library's start-up, which calls program_main.
const char *const program_name = "bench_node_load";

namespace {

std::string g_path;

struct Totals {
    unsigned pages = 0;
    uint64_t bytes = 0;  // decoded bytes of the pages
};

// Loads every page of doc once; false when one fails.
bool load_every_page(QdxDocument *doc, Totals *totals)
{
    *totals = Totals{};
    for (int i = qdx_first_text_page(doc); i >= 0 && i <= qdx_last_text_page(doc); ++i) {
        if (!qdx_kind_is_page(doc->entries[i]->kind))
            continue;
        LoadedNode *node = qdx_node_load(doc, static_cast<unsigned>(i));
        if (!node)
            return false;
        qdx_node_find_title(node);
        qdx_node_load_graphics(doc, node);
        totals->pages++;
        totals->bytes += static_cast<uint64_t>(node->data_end - node->data_begin);
        qdx_node_free(node);
    }
    return true;
}

// The document of g_path, reading from *fd (the caller closes it after releasing the document).
QdxDocument *open_document(benchmark::State &state, int *fd)
{
    *fd = file_open(g_path.c_str(), O_RDONLY, 0);
    int status = 0;
    QdxDocument *doc = *fd >= 0 ? qdx_open(g_path.c_str(), *fd, &status) : nullptr;
    if (!doc) {
        state.SkipWithError("the file does not open as a compiled hypertext");
        if (*fd >= 0)
            file_close(*fd);
        *fd = -1;
    }
    return doc;
}

// Opening the file (header, index, extended headers) and loading every page.
void BM_OpenAndLoadEveryPage(benchmark::State &state)
{
    Totals totals;
    for (auto _ : state) {
        int fd;
        QdxDocument *doc = open_document(state, &fd);
        if (!doc)
            break;
        bool ok = load_every_page(doc, &totals);
        qdx_release(doc);
        file_close(fd);
        if (!ok) {
            state.SkipWithError("a page did not load");
            break;
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * totals.bytes));
    state.counters["pages"] = totals.pages;
}

// Loading every page of a document that is open already: the cost of showing a page.
void BM_LoadEveryPage(benchmark::State &state)
{
    int fd;
    QdxDocument *doc = open_document(state, &fd);
    if (!doc)
        return;
    Totals totals;
    for (auto _ : state) {
        if (!load_every_page(doc, &totals)) {
            state.SkipWithError("a page did not load");
            break;
        }
    }
    qdx_release(doc);
    file_close(fd);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * totals.bytes));
    state.counters["pages"] = totals.pages;
    state.counters["pages_per_second"] =
        benchmark::Counter(totals.pages, benchmark::Counter::kIsIterationInvariantRate);
}

}  // namespace

BENCHMARK(BM_OpenAndLoadEveryPage)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadEveryPage)->Unit(benchmark::kMillisecond);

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
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

int main(int argc, char **argv) { return program_start(argc, argv); }
