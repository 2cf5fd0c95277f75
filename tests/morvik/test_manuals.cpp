// The built morvik on real manuals compiled by the built vtc: the rebuilt global index holds
// exactly the per-file modules, a kill at any moment loses no module, and merges of compiles
// running meanwhile all stay in it.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <signal.h>

#include "../document/ref_fixture.h"
#include "manuals.h"
#include "support/test_support.h"
#include "support/vtc_run.h"
#include "support/write_failures.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using Modules = std::map<std::string, RefEntries>;

namespace {

class MorvikManuals : public testing::Test {
  protected:
    void SetUp() override
    {
        dir = test_temp_dir();
        docs = dir + "/docs";
        global = dir + "/g/all.ref";
        fs::create_directories(docs);
        fs::create_directories(dir + "/g");
        write_settings("[PATH]\nPathlist=" + docs + "\nREF=" + global + "\n");
    }

    // The hypertexts of the manuals with their indexes, in docs.
    void place_manuals(const CompiledManuals &manuals)
    {
        for (const std::string &name : manuals.names)
            for (const char *ext : {".qdx", ".ref"})
                fs::copy_file(manuals.folder + "/" + name + ext, docs + "/" + name + ext,
                              fs::copy_options::overwrite_existing);
    }

    // The modules of the per-file indexes in docs, by name.
    Modules per_file_modules(const std::vector<std::string> &names)
    {
        Modules all;
        for (const std::string &name : names)
            for (auto &module : entries_by_module(docs + "/" + name + ".ref"))
                all.insert(module);
        return all;
    }

    VtcRun morvik(const std::vector<std::string> &args) { return run_program(tool_path("morvik"), dir, args, nullptr); }
    VtcRun tavlet(const std::vector<std::string> &args) { return run_program(tool_path("tavlet"), dir, args, nullptr); }

    std::string dir, docs, global;
};

std::string qdx(const std::string &name) { return name + ".qdx"; }

}  // namespace

TEST_F(MorvikManuals, RebuiltIndexHoldsExactlyThePerFileModulesAndDropsThoseOfDeletedHypertexts)
{
    const CompiledManuals &manuals = compiled_manuals();
    REQUIRE_MANUALS(manuals);
    std::vector<std::string> names = manuals.names;
    // Two manuals reach the global index as a compile's +zz puts them there, a stale module as
    // tavlet adds one; the others lie only beside their hypertexts.
    for (size_t i = 0; i < 2; ++i) {
        fs::copy_file(manuals.folder + "/" + names[i] + ".bvd", docs + "/" + names[i] + ".bvd");
        VtcRun compile = run_vtc(docs, {"-q", "+zz", "-o", qdx(names[i]), names[i] + ".bvd"});
        ASSERT_EQ(compile.status, 0) << compile.err;
    }
    place_manuals(manuals);
    write_file(dir + "/vanished.ref", ref_bytes({compiled_module("vanished", {"Top"})}));
    ASSERT_EQ(tavlet({dir + "/vanished.ref"}).status, 0);
    ASSERT_EQ(entries_by_module(global).size(), 3u);

    VtcRun run = morvik({"-a", "-d"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("Deleting vanished.qdx\n"), std::string::npos) << run.out;
    EXPECT_EQ(entries_by_module(global), per_file_modules(names));

    // A hypertext deleted since: -d drops its module and leaves every other one as it was.
    fs::remove(docs + "/" + qdx(names[2]));
    ASSERT_EQ(morvik({"-d", "-s"}).status, 0);
    names.erase(names.begin() + 2);
    EXPECT_EQ(entries_by_module(global), per_file_modules(names));

    // Moved in, the modules are held by the global index alone.
    Modules before_move = per_file_modules(names);
    fs::remove(docs + "/" + qdx(names[0]));
    ASSERT_EQ(morvik({"-a", "-d", "-m", "-s"}).status, 0);
    before_move.erase(qdx(names[0]));
    EXPECT_EQ(entries_by_module(global), before_move);
    for (size_t i = 1; i < names.size(); ++i)
        EXPECT_FALSE(file_exists(docs + "/" + names[i] + ".ref")) << names[i];
    EXPECT_TRUE(file_exists(docs + "/" + names[0] + ".ref"));
}

// Killed at any moment, morvik -a -d -m leaves the old index or the new one, never a third, and
// every module is in it or still beside its hypertext; the next run finishes the work.
TEST_F(MorvikManuals, KilledAtAnyMomentItLosesNoModule)
{
    const CompiledManuals &manuals = compiled_manuals();
    REQUIRE_MANUALS(manuals);
    const std::vector<std::string> &names = manuals.names;
    // The old index: the first half of the manuals and a module of a hypertext that is gone.
    const std::string pristine = dir + "/pristine";
    fs::create_directories(pristine);
    for (const std::string &name : names)
        for (const char *ext : {".qdx", ".ref"})
            fs::copy_file(manuals.folder + "/" + name + ext, pristine + "/" + name + ext);
    std::string old_bytes = "HREF";
    for (size_t i = 0; i < names.size() / 2; ++i) {
        std::string ref = read_file(pristine + "/" + names[i] + ".ref");
        old_bytes += ref.substr(4, ref.size() - 4 - 8);
    }
    old_bytes += ref_bytes({compiled_module("vanished", {"Top"})}).substr(4);

    auto restore = [&] {
        fs::remove_all(docs);
        fs::remove_all(dir + "/g");
        fs::create_directories(dir + "/g");
        fs::copy(pristine, docs);
        write_file(global, old_bytes);
    };
    const std::vector<std::string> args = {"-a", "-d", "-m", "-s"};
    restore();
    auto start = Clock::now();
    ASSERT_EQ(wait_for(start_quietly(tool_path("morvik"), args)), 0);
    auto duration = Clock::now() - start;
    const std::string new_bytes = read_file(global);
    const Modules wanted = [&] {
        Modules all;
        for (const std::string &name : names)
            for (auto &module : entries_by_module(pristine + "/" + name + ".ref"))
                all.insert(module);
        return all;
    }();
    ASSERT_EQ(entries_by_module(global), wanted);

    std::mt19937 random(20170730);
    const auto span = std::chrono::duration_cast<std::chrono::microseconds>(duration * 11 / 10).count();
    std::uniform_int_distribution<long> moment(0, std::max<long>(span, 1));
    int killed_midway = 0;
    const int tries = 60;
    for (int attempt = 0; attempt < tries; ++attempt) {
        SCOPED_TRACE("attempt " + std::to_string(attempt));
        restore();
        pid_t pid = start_quietly(tool_path("morvik"), args);
        ASSERT_GT(pid, 0);
        std::this_thread::sleep_for(std::chrono::microseconds(moment(random)));
        kill(pid, SIGKILL);
        if (wait_for(pid) == 128 + SIGKILL)
            killed_midway++;
        const std::string now = read_file(global);
        ASSERT_TRUE(now == old_bytes || now == new_bytes) << "a third index of " << now.size() << " bytes";
        Modules in_global = entries_by_module(global);
        for (const auto &[module, entries] : wanted) {
            const std::string beside = docs + "/" + module.substr(0, module.size() - 4) + ".ref";
            bool kept = (in_global.count(module) && in_global[module] == entries) ||
                        entries_by_module(beside)[module] == entries;
            ASSERT_TRUE(kept) << module << " is neither in the index nor beside its hypertext";
        }
        // The next run takes over the dead one's lock, clears its leftovers and ends the work.
        ASSERT_EQ(wait_for(start_quietly(tool_path("morvik"), args)), 0);
        EXPECT_EQ(entries_by_module(global), wanted);
        // A kill between writing a lock's private file and linking it leaves that file: litter
        // the lock's own code may leave, no index of anybody's.
        std::vector<std::string> left = folder_entries(dir + "/g");
        std::erase_if(left, [](const std::string &name) { return name.rfind("lumora.lck.", 0) == 0; });
        EXPECT_EQ(left, std::vector<std::string>{"all.ref"});
    }
    EXPECT_GT(killed_midway, tries / 3);
}

// Compiles that merge their index (+zz) while morvik rebuilds the index over and over: the lock
// serialises them, so no merge is lost. Once a compile has ended, its index is taken from beside
// its hypertext, so that a rebuild cannot bring a lost merge back; and the index is looked at
// after every rebuild besides.
TEST_F(MorvikManuals, MergesDuringRebuildsAllRemain)
{
    const CompiledManuals &manuals = compiled_manuals();
    REQUIRE_MANUALS(manuals);
    const std::string source = manuals.folder + "/" + manuals.names[0] + ".bvd";
    constexpr int count = 32;
    std::vector<std::string> names;
    for (int i = 0; i < count; ++i) {
        names.push_back("m" + std::to_string(100 + i).substr(1));
        fs::copy_file(source, docs + "/" + names.back() + ".bvd");
    }
    // Hypertexts the walk reaches after the compiles' folder, with large indexes that all hold
    // one module: a rebuild takes a while between reading the index and replacing it, while the
    // index itself stays small for the merges.
    constexpr int fillers = 200;
    const std::string filler = ref_bytes({compiled_module("filler", std::vector<std::string>(1000, "a page of a hypertext the walk passes by"))});
    fs::create_directories(docs + "/z");
    for (int i = 0; i < fillers; ++i) {
        const std::string name = docs + "/z/f" + std::to_string(1000 + i);
        write_file(name + ".qdx", "HDOC");
        write_file(name + ".ref", filler);
    }
    std::mutex guard;
    std::set<std::string> merged;  // modules whose compile has ended
    std::set<std::string> lost;
    std::atomic<bool> done{false};
    std::atomic<int> rebuilds{0};
    std::atomic<int> failed_rebuilds{0};
    std::thread rebuilding([&] {
        while (!done) {
            if (wait_for(start_quietly(tool_path("morvik"), {"-a", "-d", "-s"})) != 0)
                failed_rebuilds++;
            std::set<std::string> ended;
            {
                std::lock_guard<std::mutex> hold(guard);
                ended = merged;
            }
            Modules now = entries_by_module(global);
            for (const std::string &module : ended)
                if (!now.count(module))
                    lost.insert(module);
            rebuilds++;
        }
    });
    const std::string vtc = std::string(LUMORA_BINARY_DIR) + "/converters/vtc/vtc";
    std::vector<pid_t> compiles;
    for (const std::string &name : names) {
        compiles.push_back(start_quietly(vtc, {"-q", "+zz", "-o", docs + "/" + name + ".qdx", docs + "/" + name + ".bvd"}));
        ASSERT_GT(compiles.back(), 0);
        // Spread out, so that the merges fall into many rebuilds.
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Each compile is taken in as soon as it ends, before the next rebuild could bring back
    // what a rebuild lost.
    int failed_compiles = 0;
    Modules compiled;
    for (size_t left = compiles.size(); left > 0;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        for (size_t i = 0; i < compiles.size(); ++i) {
            int status = 0;
            if (compiles[i] <= 0 || waitpid(compiles[i], &status, WNOHANG) != compiles[i])
                continue;
            compiles[i] = 0;
            left--;
            if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
                failed_compiles++;
                continue;
            }
            const std::string ref = docs + "/" + names[i] + ".ref";
            compiled[qdx(names[i])] = entries_by_module(ref)[qdx(names[i])];
            fs::remove(ref);
            std::lock_guard<std::mutex> hold(guard);
            merged.insert(qdx(names[i]));
        }
    }
    int seen = rebuilds;
    while (rebuilds < seen + 2)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    done = true;
    rebuilding.join();
    EXPECT_EQ(failed_compiles, 0);
    EXPECT_EQ(failed_rebuilds, 0);
    EXPECT_GE(rebuilds, 3);
    EXPECT_EQ(lost, std::set<std::string>{});
    Modules in_global = entries_by_module(global);
    EXPECT_EQ(in_global.size(), static_cast<size_t>(count + 1));
    for (const std::string &name : names)
        EXPECT_EQ(in_global[qdx(name)], compiled[qdx(name)]) << name;
}
