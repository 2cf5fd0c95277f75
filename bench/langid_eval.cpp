// Measures probel's language model on held-out text: reads "code<TAB>text" lines and counts the
// texts whose guess is right (nb and no count as one, as do bs, hr and sr). With --top, prints
// the five best languages and their scores for the text on standard input instead.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "bench/read_file.h"
#include "tools/probel/langid.h"

namespace {

// Runs a language model either over one text or over a whole labelled file, and makes the exit
// status a pass or fail verdict. main builds the model from a file or with lang_model_new, and
// each lang_guess call works on that one object and leaves its scores in it. group folds closely
// related codes together just before the comparison, while the list of confusions keeps the codes
// as they were read and guessed.
std::string group(const std::string &code)
{
    if (code == "no")
        return "nb";
    if (code == "bs" || code == "sr")
        return "hr";
    return code;
}

}  // namespace

int main(int argc, char **argv)
{
    LanguageModel *model = nullptr;
    // Declared outside the branch so that the bytes outlive the model made from them.
    std::string model_bytes;
    int arg = 1;
    if (arg + 1 < argc && strcmp(argv[arg], "--model") == 0) {
        if (!bench_read_file(argv[arg + 1], &model_bytes)) {
            fprintf(stderr, "cannot read %s\n", argv[arg + 1]);
            return 1;
        }
        model = lang_model_from_bytes(reinterpret_cast<const unsigned char *>(model_bytes.data()),
                                      model_bytes.size());
        arg += 2;
    } else {
        model = lang_model_new();
    }
    if (!model) {
        fprintf(stderr, "no model\n");
        return 1;
    }
    if (arg < argc && strcmp(argv[arg], "--top") == 0) {
        std::string text((std::istreambuf_iterator<char>(std::cin)), std::istreambuf_iterator<char>());
        // The returned code is dropped: the call is made for the scores it leaves in the model, so
        // it must come before the loop that reads them.
        lang_guess(model, text.data(), text.size(), nullptr);
        std::vector<std::pair<double, std::string>> ranked;
        for (uint32_t j = 0; j < model->language_count; ++j)
            ranked.emplace_back(model->scores[j], model->codes[j]);
        // Reverse iterators sort in descending order. Equal scores fall back to the code, so sv
        // would come before da.
        std::sort(ranked.rbegin(), ranked.rend());
        for (size_t k = 0; k < 5 && k < ranked.size(); ++k)
            printf("%s %.2f\n", ranked[k].second.c_str(), ranked[k].first);
        lang_model_free(model);
        return 0;
    }
    if (arg >= argc) {
        fprintf(stderr, "usage: langid_eval [--model FILE] HELD-OUT.tsv | --top < TEXT\n");
        return 1;
    }
    std::ifstream in(argv[arg]);
    std::string line;
    std::map<std::string, std::pair<int, int>> per;
    std::map<std::pair<std::string, std::string>, int> confusions;
    int right = 0, total = 0;
    while (std::getline(in, line)) {
        size_t tab = line.find('\t');
        // A line without a tab counts neither as right nor as wrong.
        if (tab == std::string::npos)
            continue;
        const std::string code = line.substr(0, tab);
        const std::string text = line.substr(tab + 1);
        const std::string guess = lang_guess(model, text.data(), text.size(), nullptr);
        const bool ok = group(guess) == group(code);
        right += ok;
        ++total;
        per[code].first += ok;
        per[code].second += 1;
        if (!ok)
            ++confusions[{code, guess}];
    }
    printf("held-out samples: %d of %d right (%.2f %%)\n", right, total, total ? 100.0 * right / total : 0.0);
    for (const auto &[pair, n] : confusions)
        printf("  %s taken for %s: %d\n", pair.first.c_str(), pair.second.c_str(), n);
    lang_model_free(model);
    // Whole numbers avoid rounding at the limit of 95 percent: 19 of 20 gives 1900 >= 1900 and
    // exit status 0, 18 of 20 gives 1800 and status 1. A file without a usable line fails too.
    return total > 0 && right * 100 >= total * 95 ? 0 : 1;
}
