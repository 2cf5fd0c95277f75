// Benchmark of the LH5 codec on real pages, each compressed and decompressed on its own as the
// compiler and the viewer do it.
//
//   bench_lh5 [benchmark flags] PAGE_FILE...
//
// Without page files the license texts in /usr/share/common-licenses serve as pages.
#include <benchmark/benchmark.h>

#include <dirent.h>

#include <cstdio>
#include <string>
#include <vector>

#include "bench/read_file.h"
#include "document/lh5.h"

namespace {

// The original text is both the encoder's input and the source of the length that decoding needs.
struct Page {
    std::string data;
    std::vector<unsigned char> stream;  // empty when the page is stored unchanged
};

std::vector<Page> g_pages;
size_t g_bytes = 0;

// Compresses the page once before any timing, so the decode benchmark has its input ready. The
// encoder gets no more room than the page itself takes, and any result but LH5_ENCODE_PACKED
// leaves the stream empty.
void add_page(const std::string &data) {
    Page page;
    page.data = data;
    std::vector<unsigned char> out(data.size());
    size_t written = 0;
    if (lh5_encode_buffer(reinterpret_cast<const unsigned char *>(data.data()), data.size(), 0,
                          out.data(), out.size(), &written) == LH5_ENCODE_PACKED) {
        // The decoder is later given stream.size(), so the unused tail must go.
        out.resize(written);
        page.stream = std::move(out);
    }
    g_bytes += data.size();
    g_pages.push_back(std::move(page));
}

void BM_Lh5EncodePages(benchmark::State &state) {
    // Shared by all pages and passes, so the buffer stops allocating once it has held the largest
    // page.
    std::vector<unsigned char> out;
    size_t packed = 0;
    for (auto _ : state) {
        // Restarted for each pass, so the ratio describes one pass and not the sum of all
        // iterations.
        packed = 0;
        for (const Page &p : g_pages) {
            out.resize(p.data.size());
            size_t written = 0;
            int r = lh5_encode_buffer(reinterpret_cast<const unsigned char *>(p.data.data()),
                                      p.data.size(), 0, out.data(), out.size(), &written);
            // A page that does not pack counts at full size: 1000 bytes packed to 400 plus 500
            // left unpacked give 900 / 1500, a ratio of 0.6.
            packed += r == LH5_ENCODE_PACKED ? written : p.data.size();
        }
        benchmark::DoNotOptimize(packed);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * g_bytes));
    state.counters["pages"] = static_cast<double>(g_pages.size());
    // g_bytes is zero when every page is an empty file, although g_pages is not empty then.
    state.counters["ratio"] = g_bytes ? static_cast<double>(packed) / g_bytes : 0.0;
}

void BM_Lh5DecodePages(benchmark::State &state) {
    std::vector<unsigned char> out;
    for (auto _ : state) {
        for (const Page &p : g_pages) {
            if (p.stream.empty()) continue;
            // The decoder takes the output length from its caller, so the buffer must have the
            // page's original size before the call.
            out.resize(p.data.size());
            if (!lh5_decode(out.data(), out.size(), p.stream.data(), p.stream.size())) {
                state.SkipWithError("a stream did not decode");
                // SkipWithError does not leave the loops by itself.
                return;
            }
            benchmark::DoNotOptimize(out.data());
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * g_bytes));
}

BENCHMARK(BM_Lh5EncodePages)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Lh5DecodePages)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char **argv) {
    // Must come before the arguments are read: it removes the library's flags, so that argc == 1
    // below means no page files were named.
    benchmark::Initialize(&argc, argv);
    std::string data;
    for (int i = 1; i < argc; i++) {
        if (!bench_read_file(argv[i], &data)) {
            fprintf(stderr, "bench_lh5: cannot read %s\n", argv[i]);
            return 1;
        }
        add_page(data);
    }
    if (argc == 1) {
        const std::string dir = "/usr/share/common-licenses";
        if (DIR *d = opendir(dir.c_str())) {
            // The name test drops the "." and ".." entries. Unlike a file named on the command
            // line, an entry that cannot be read is passed over. Directory order does not matter
            // to the totals, since each page is compressed alone.
            while (dirent *e = readdir(d))
                if (e->d_name[0] != '.' && bench_read_file((dir + "/" + e->d_name).c_str(), &data))
                    add_page(data);
            closedir(d);
        }
    }
    // Reached without pages when the default directory is absent or yields no readable file.
    if (g_pages.empty()) {
        fprintf(stderr, "bench_lh5: no pages\n");
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
