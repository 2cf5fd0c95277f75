// The built tavlet on real manuals compiled by the built vtc: every action, with the modules it
// writes compared entry for entry with the indexes the compiler wrote.
#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../morvik/manuals.h"
#include "support/test_support.h"
#include "support/vtc_run.h"

namespace fs = std::filesystem;
using Modules = std::map<std::string, RefEntries>;

namespace {

class TavletManuals : public testing::Test {
  protected:
    void SetUp() override
    {
        dir = test_temp_dir();
        global = dir + "/g/all.ref";
        fs::create_directories(dir + "/g");
        fs::create_directories(dir + "/out");
        write_settings("[PATH]\nREF=" + global + "\n");
    }
    VtcRun tavlet(const std::vector<std::string> &args)
    {
        return run_program(tool_path("tavlet"), dir + "/out", args, nullptr);
    }
    std::string dir, global;
};

}  // namespace

TEST_F(TavletManuals, EveryActionKeepsTheModulesEntryForEntry)
{
    const CompiledManuals &manuals = compiled_manuals();
    REQUIRE_MANUALS(manuals);
    const std::vector<std::string> &names = manuals.names;
    Modules compiled;
    std::map<std::string, std::string> ref;  // the manual's index, copied here
    for (const std::string &name : names) {
        ref[name] = dir + "/" + name + ".ref";
        fs::copy_file(manuals.folder + "/" + name + ".ref", ref[name]);
        for (auto &module : entries_by_module(ref[name]))
            compiled.insert(module);
    }
    auto module = [&](const std::string &name) { return name + ".qdx"; };
    const std::string a = names[0], b = names[1], c = names[2];
    const std::string other = dir + "/other.ref";

    // add: one argument goes into the global index, two name the target first.
    VtcRun run = tavlet({ref[a]});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out.rfind("Adding/replacing files\n", 0), 0u) << run.out;
    ASSERT_EQ(tavlet({"-a", global, ref[b]}).status, 0);
    ASSERT_EQ(tavlet({"-a", other, ref[c]}).status, 0);
    EXPECT_EQ(entries_by_module(global), (Modules{{module(a), compiled[module(a)]}, {module(b), compiled[module(b)]}}));
    EXPECT_EQ(entries_by_module(other), (Modules{{module(c), compiled[module(c)]}}));

    // Adding a module again replaces it: still one of its name.
    ASSERT_EQ(tavlet({ref[a]}).status, 0);
    EXPECT_EQ(entries_by_module(global).size(), 2u);

    // move: added, then the source is gone.
    ASSERT_EQ(tavlet({"-m", ref[c]}).status, 0);
    EXPECT_FALSE(file_exists(ref[c]));
    EXPECT_EQ(entries_by_module(global)[module(c)], compiled[module(c)]);

    // files and list: the global index without arguments, each argument otherwise.
    run = tavlet({"-f"});
    ASSERT_EQ(run.status, 0) << run.err;
    for (const std::string &name : {a, b, c})
        EXPECT_NE(run.out.find("Hypertext file: " + module(name) + " with " + std::to_string(compiled[module(name)].size()) +
                               " entries\n"),
                  std::string::npos)
            << run.out;
    run = tavlet({"-l", ref[a]});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find(" Node           Top\n"), std::string::npos) << run.out;
    EXPECT_EQ(std::count(run.out.begin(), run.out.end(), '\n'), static_cast<long>(compiled[module(a)].size()) + 2);

    // extract: each module into an index of its own in the current folder.
    run = tavlet({"-e", b});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(entries_by_module(dir + "/out/" + b + ".ref"), (Modules{{module(b), compiled[module(b)]}}));
    run = tavlet({"-e", global});
    ASSERT_EQ(run.status, 0) << run.err;
    for (const std::string &name : {a, b, c})
        EXPECT_EQ(entries_by_module(dir + "/out/" + name + ".ref"), (Modules{{module(name), compiled[module(name)]}}));

    // delete: from the global index, or from the index the first argument names.
    ASSERT_EQ(tavlet({"-d", b}).status, 0);
    ASSERT_EQ(tavlet({"-D", other, c}).status, 0);
    EXPECT_EQ(entries_by_module(global), (Modules{{module(a), compiled[module(a)]}, {module(c), compiled[module(c)]}}));
    EXPECT_FALSE(file_exists(other));
    run = tavlet({"-d", global});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "Tavlet: no files to delete\n");
}
