// A compile grows with its source, not with the square of it: name lookups, chains and folding
// of many thousand pages, long lines full of markup, deeply nested conditions.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

#include "../compiler/compile_fixture.h"

namespace {

// Pages that use every kind of name lookup: aliases, a label of the same name in every page,
// links by label to the next page, system links folded into one entry, pop-ups between pages.
std::string pages(int count)
{
    std::string source = "@subject Scale\n";
    for (int i = 0; i < count; ++i) {
        std::string name = "Page " + std::to_string(i);
        source += (i % 7 == 3 ? "@pnode \"" : "@node \"") + name + "\"\n";
        if (i % 7 != 3) {
            source += "@alias \"Alias " + std::to_string(i) + "\"\n";
            source += "Some text of the page.\n@label top\nMore text, see Page " +
                      std::to_string(i > 0 ? i - 1 : 0) + ".\n";
        }
        source += "@{next link \"Page " + std::to_string(i + 1 < count ? i + 1 : 0) +
                  "\"} @{list system ls} @{x link \"Alias " + std::to_string(i / 2 * 7 % count) + "\"}\n";
        source += "@endnode\n";
    }
    return source;
}

double seconds_to_compile(const std::string &source)
{
    double best = 1e9;
    for (int round = 0; round < 2; ++round) {
        auto start = std::chrono::steady_clock::now();
        CompileRun run = compile_text(source, [](CompilerOptions *opts) { opts->compression = 0; });
        auto end = std::chrono::steady_clock::now();
        EXPECT_EQ(run.ok, 1) << run.messages.substr(0, 2000);
        best = std::min(best, std::chrono::duration<double>(end - start).count());
    }
    return best;
}

}  // namespace

TEST(CompileScale, FourTimesThePagesTakeAboutFourTimesAsLong)
{
    const std::string small = pages(3000);
    const std::string large = pages(12000);
    double t_small = seconds_to_compile(small);
    double t_large = seconds_to_compile(large);
    // Linear work gives about 4; a lookup that walks its table would give 16.
    RecordProperty("ratio", std::to_string(t_large / t_small));
    EXPECT_LT(t_large / t_small, 9.0) << t_small << " s against " << t_large << " s";
}

TEST(CompileScale, LongLinesManyNamesAndDeepNestingGrowLinearly)
{
    struct Case {
        const char *what;
        std::string (*source)(int count);
    };
    const Case cases[] = {
        {"doubled @", [](int n) {
             std::string line;
             for (int i = 0; i < n; ++i)
                 line += "@@";
             return "@node Main\n" + line + "\n";
         }},
        {"variables", [](int n) {
             std::string line;
             for (int i = 0; i < n; ++i)
                 line += "@:v ";
             return "@define v x\n@node Main\n" + line + "\n";
         }},
        {"version text", [](int n) {
             std::string line;
             for (int i = 0; i < n; ++i)
                 line += "@:v ";
             return "@define v x\n@$VER: " + line + "\n@node Main\n";
         }},
        {"@uses names", [](int n) {
             std::string line = "@uses";
             for (int i = 0; i < n; ++i)
                 line += " u" + std::to_string(i);
             return line + "\n@node Main\n";
         }},
        {"@hostname names", [](int n) {
             std::string source;
             for (int i = 0; i < n; i += 100) {
                 source += "@hostname";
                 for (int j = i; j < i + 100; ++j)
                     source += " h" + std::to_string(j);
                 source += "\n";
             }
             return source + "@node Main\n";
         }},
        {"@extern of a common name", [](int n) {
             std::string source = "@node Main\n";
             // Fewer symbols than the 65000 an extern name may be numbered with.
             for (int i = 0; i < n / 2; ++i)
                 source += "@index x\n";
             for (int i = 0; i < n / 8; ++i)
                 source += "@extern x other.qdx/x\n";
             return source;
         }},
        {"nested @if", [](int n) {
             std::string open, close;
             for (int i = 0; i < n; ++i) {
                 open += "@if VTC\n";
                 close += "@endif\n";
             }
             return "@node Main\n" + open + "x\n" + close;
         }},
    };
    for (const Case &c : cases) {
        // The faster of two runs each, so that a busy machine's pause in one run does not count.
        const std::string small = c.source(25000), large = c.source(100000);
        const double t_small = std::min(seconds_to_compile(small), seconds_to_compile(small));
        const double t_large = std::min(seconds_to_compile(large), seconds_to_compile(large));
        RecordProperty(c.what, std::to_string(t_large / t_small));
        // Linear work gives about 4; a rescan per escape, name, symbol or frame would give 16.
        EXPECT_LT(t_large / t_small, 9.0) << c.what << ": " << t_small << " s against " << t_large << " s";
    }
}
