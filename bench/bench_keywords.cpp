// Benchmark of the automatic-reference matcher on converted manuals.
//
//   bench_keywords [benchmark flags] SOURCE.bvd...
//
// The keywords are the names a compile of those sources would look for: the node names, then the
// texts of the links (index entries among them), up to 5000 distinct ones of at least the given
// length (1: all of them, single letters included, so matches are frequent; 3: the usual names). The searched text is
// every line of node text cut at its inline markup, searched the way the compiler does it: each
// stretch from its start, and again right after every match.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <unordered_set>
#include <vector>

#include "bench/read_file.h"
#include "compiler/keywords.h"

namespace {

constexpr size_t KEYWORD_COUNT = 5000;

struct Input {
    std::vector<std::string> keywords;
    std::vector<std::string> stretches;
    size_t text_bytes = 0;
};

Input g_input;
std::vector<std::string> g_names; // every distinct name, nodes first

// The quoted word at s (after the opening quote), or an empty string.
std::string quoted(const std::string &line, size_t s) {
    size_t e = line.find('"', s);
    return e == std::string::npos ? std::string() : line.substr(s, e - s);
}

void take_source(const std::string &source, std::vector<std::string> *nodes, std::vector<std::string> *links) {
    size_t pos = 0;
    while (pos < source.size()) {
        size_t end = source.find('\n', pos);
        if (end == std::string::npos) end = source.size();
        std::string line = source.substr(pos, end - pos);
        pos = end + 1;
        if (line.compare(0, 7, "@node \"") == 0) {
            nodes->push_back(quoted(line, 7));
            continue;
        }
        if (!line.empty() && line[0] == '@') continue;
        // Plain stretches between inline markup; link texts become keywords.
        size_t at = 0;
        while (at <= line.size()) {
            size_t markup = line.find("@{", at);
            size_t stop = markup == std::string::npos ? line.size() : markup;
            if (stop > at) {
                g_input.stretches.push_back(line.substr(at, stop - at));
                g_input.text_bytes += stop - at;
            }
            if (markup == std::string::npos) break;
            if (line.compare(markup, 3, "@{\"") == 0) {
                std::string text = quoted(line, markup + 3);
                size_t tail = markup + 3 + text.size();
                if (line.compare(tail, 7, "\" link ") == 0) links->push_back(text);
            }
            size_t close = line.find('}', markup);
            at = close == std::string::npos ? line.size() + 1 : close + 1;
        }
    }
}

bool load_input(int argc, char **argv) {
    std::vector<std::string> nodes, links;
    for (int i = 1; i < argc; i++) {
        std::string source;
        if (!bench_read_file(argv[i], &source)) {
            fprintf(stderr, "bench_keywords: cannot read %s\n", argv[i]);
            return false;
        }
        take_source(source, &nodes, &links);
    }
    std::unordered_set<std::string> seen;
    for (const std::vector<std::string> *names : {&nodes, &links}) {
        for (const std::string &name : *names) {
            // Index entries repeated in one manual carry " <n>"; they are not names of their own.
            if (name.empty() || name.find(" <") != std::string::npos) continue;
            if (seen.insert(name).second) g_names.push_back(name);
        }
    }
    return !g_names.empty() && !g_input.stretches.empty();
}

// The first count names of at least min_length bytes become g_input.keywords.
void select_keywords(size_t count, size_t min_length) {
    g_input.keywords.clear();
    for (const std::string &name : g_names)
        if (name.size() >= min_length && g_input.keywords.size() < count) g_input.keywords.push_back(name);
}

KeywordSet *build_set() {
    KeywordSet *set = keywords_new();
    if (!set) return nullptr;
    for (std::string &k : g_input.keywords) keywords_add(set, k.data(), k.size(), &k);
    keywords_prepare(set);
    return set;
}

void BM_KeywordsPrepare(benchmark::State &state) {
    select_keywords(size_t(state.range(0)), size_t(state.range(1)));
    for (auto _ : state) {
        KeywordSet *set = build_set();
        benchmark::DoNotOptimize(set);
        keywords_free(set);
    }
    state.counters["keywords"] = double(g_input.keywords.size());
}

// Every stretch searched from its start and again right after each match, as a compile does.
void BM_KeywordsScanText(benchmark::State &state) {
    select_keywords(size_t(state.range(0)), size_t(state.range(1)));
    KeywordSet *set = build_set();
    size_t matches = 0;
    for (auto _ : state) {
        matches = 0;
        for (const std::string &s : g_input.stretches) {
            KeywordMatch m;
            size_t from = 0;
            while (keywords_search_from(set, s.data(), s.size(), from, &m) >= 0) {
                matches++;
                from = size_t(m.offset) + m.length;
            }
        }
        benchmark::DoNotOptimize(matches);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(g_input.text_bytes));
    state.counters["keywords"] = double(g_input.keywords.size());
    state.counters["matches"] = double(matches);
    keywords_free(set);
}

// The whole text as one line: later searches must not pay for the text before them.
void BM_KeywordsScanOneLine(benchmark::State &state) {
    select_keywords(KEYWORD_COUNT, size_t(state.range(0)));
    KeywordSet *set = build_set();
    std::string line;
    line.reserve(g_input.text_bytes + g_input.stretches.size());
    for (const std::string &s : g_input.stretches) {
        line += s;
        line += ' ';
    }
    size_t matches = 0;
    for (auto _ : state) {
        matches = 0;
        KeywordMatch m;
        size_t from = 0;
        while (keywords_search_from(set, line.data(), line.size(), from, &m) >= 0) {
            matches++;
            from = size_t(m.offset) + m.length;
        }
        benchmark::DoNotOptimize(matches);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(line.size()));
    state.counters["matches"] = double(matches);
    keywords_free(set);
}

} // namespace

BENCHMARK(BM_KeywordsPrepare)->Args({KEYWORD_COUNT, 1})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_KeywordsScanText)
    ->Args({1, 3})
    ->Args({100, 3})
    ->Args({KEYWORD_COUNT, 3})
    ->Args({KEYWORD_COUNT, 1})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_KeywordsScanOneLine)->Arg(3)->Arg(1)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv) {
    benchmark::Initialize(&argc, argv);
    if (argc < 2) {
        fprintf(stderr, "usage: bench_keywords [benchmark flags] SOURCE.bvd...\n");
        return 2;
    }
    if (!load_input(argc, argv)) {
        fprintf(stderr, "bench_keywords: no names or no text in the sources\n");
        return 1;
    }
    fprintf(stderr, "%zu names, %zu stretches, %zu bytes of text\n", g_names.size(),
            g_input.stretches.size(), g_input.text_bytes);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
