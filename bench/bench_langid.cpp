// probel's language identifier: making the model, guessing 200-character samples, long text.
//
// LANGID_SAMPLES names a file of "code<TAB>text" lines (bench/langid_run.sh makes it from the
// held-out text); without it the samples are cut from a built-in paragraph.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "bench/read_file.h"
#include "tools/probel/langid.h"

namespace {

// The first 171 bytes are English and the rest German, so the windows that samples() cuts here
// shift from mostly English to mostly German. Lengths count bytes, and each ü takes two in UTF-8.
const char FALLBACK[] =
    "All human beings are born free and equal in dignity and rights. They are endowed with "
    "reason and conscience and should act towards one another in a spirit of brotherhood. "
    "Alle Menschen sind frei und gleich an Würde und Rechten geboren. Sie sind mit Vernunft und "
    "Gewissen begabt und sollen einander im Geist der Brüderlichkeit begegnen. ";

// The result is never empty: an unset variable, an unreadable file or one without any tab falls
// through to the built-in paragraph. Callers rely on this, as BM_GuessSample divides by the count
// and BM_GuessLongText loops until the samples have filled its text.
std::vector<std::string> samples()
{
    std::vector<std::string> out;
    std::string text;
    const char *path = getenv("LANGID_SAMPLES");
    if (path && bench_read_file(path, &text)) {
        std::istringstream lines(text);
        std::string line;
        while (std::getline(lines, line)) {
            size_t tab = line.find('\t');
            // Only the first tab separates, so later tabs stay in the text; a line without one is
            // dropped.
            if (tab != std::string::npos)
                out.push_back(line.substr(tab + 1));
        }
    }
    if (out.empty())
        for (size_t i = 0; i + 200 <= sizeof FALLBACK - 1; i += 50)
            out.emplace_back(FALLBACK + i, 200);
    return out;
}

void BM_ModelNew(benchmark::State &state)
{
    for (auto _ : state) {
        LanguageModel *model = lang_model_new();
        benchmark::DoNotOptimize(model);
        lang_model_free(model);
    }
}
BENCHMARK(BM_ModelNew)->Unit(benchmark::kMillisecond);

void BM_GuessSample(benchmark::State &state)
{
    LanguageModel *model = lang_model_new();
    const std::vector<std::string> texts = samples();
    size_t i = 0, bytes = 0;
    for (auto _ : state) {
        const std::string &text = texts[i++ % texts.size()];
        benchmark::DoNotOptimize(lang_guess(model, text.data(), text.size(), nullptr));
        // Samples from a file may differ in length, so the bytes are summed as they are used.
        bytes += text.size();
    }
    state.SetBytesProcessed(static_cast<int64_t>(bytes));
    state.counters["samples"] = static_cast<double>(texts.size());
    lang_model_free(model);
}
BENCHMARK(BM_GuessSample)->Unit(benchmark::kMicrosecond);

// All samples joined into one long text, as a whole manual is.
void BM_GuessLongText(benchmark::State &state)
{
    LanguageModel *model = lang_model_new();
    std::string text;
    const std::vector<std::string> texts = samples();
    // The size is tested only between passes over the samples, so the text may exceed 16 MiB by up
    // to one pass. The newline makes even empty samples add to it.
    while (text.size() < (16u << 20))
        for (const std::string &sample : texts)
            text += sample + "\n";
    for (auto _ : state)
        benchmark::DoNotOptimize(lang_guess(model, text.data(), text.size(), nullptr));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
    lang_model_free(model);
}
BENCHMARK(BM_GuessLongText)->Unit(benchmark::kMillisecond);

}  // namespace

// The library's stock main rejects arguments it does not know, so a sample file cannot be named on
// the command line.
BENCHMARK_MAIN();
