// morvik's rebuild of the global reference index from the per-file indexes beside the
// hypertexts, and its single-module actions, run in-process on small fixtures.
#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "document/ref_lock.h"
#include "morvik_fixture.h"
#include "support/write_failures.h"

// POSIX leaves the declaration of environ to the program; the lock test hands it to posix_spawnp
// so that the child process gets the environment of this one.
extern char **environ;

namespace fs = std::filesystem;
using Names = std::vector<std::string>;

namespace {

// The name goes in without an extension and is read back with one: module_with("a", "a old") turns
// up in an index as "a.qdx".
RefModuleBytes module_with(const std::string &name, const std::string &page) { return compiled_module(name, {page}); }

// Order and duplicates are kept, so comparing the result with a list also checks the order in
// which modules were written and that none was written twice.
Names names_of(const ModuleBytes &modules)
{
    Names names;
    for (const auto &module : modules)
        names.push_back(module.first);
    return names;
}

// Takes the name as it is read back, with its extension. For an absent module it returns a text
// instead of failing, so that a comparison reports "(missing)" next to the bytes it wanted.
std::string bytes_of(const ModuleBytes &modules, const std::string &name)
{
    for (const auto &module : modules)
        if (module.first == name)
            return module.second;
    return "(missing)";
}

// An empty part is found in any text, so a table row with an empty message asserts nothing about
// the wording.
bool contains(const std::string &text, const std::string &part) { return text.find(part) != std::string::npos; }

class Morvik : public MorvikFolder {
  protected:
    // The tool runs inside the test process, so a wait limit set by one test would still hold in
    // the next one. The lock test sets it to 300 and relies on this reset.
    void TearDown() override { ref_lock_set_wait_limit(0); }
};

// The fixture of the action table: a global index with a module of a hypertext that is gone,
// and hypertexts with and without indexes of their own.
class MorvikActions : public Morvik {
  protected:
    // Tests call this again for each row of a table, so it has to write whatever a run may have
    // changed or removed: the global index and the indexes beside the hypertexts.
    void SetUp() override
    {
        Morvik::SetUp();
        // The pages "a old" here and "a new" beside the hypertext differ, so the bytes of a.qdx in
        // the result tell which of the two copies was taken.
        write_file(global, ref_bytes({module_with("a", "a old"), module_with("gone", "gone old"), module_with("h", "h old")}));
        hypertext(docs + "/a.qdx", {module_with("a", "a new")});
        hypertext(docs + "/b.qdx", {module_with("b", "b page")});
        // c.ref also carries a module of another name: c.ref is not only c's index.
        hypertext(docs + "/c.qdx", {module_with("c", "c page"), module_with("x", "x page")});
        // This hypertext has no index beside it. Module h must still survive a delete, because
        // what counts is whether the hypertext exists, not whether it has an index.
        hypertext(docs + "/h.qdx");
    }
};

}  // namespace

// The expected lists also fix the order: modules kept from the global index come first in their
// old order, added ones follow in walk order. With -a the newer a.qdx therefore leaves its first
// place and comes after h.qdx, while with -d alone it stays in front.
TEST_F(MorvikActions, EachActionRebuildsTheIndexAsItSays)
{
    // The entries are compared without the rest of the module, since that is the part modules_at
    // gives back for each name.
    const std::string a_old = module_with("a", "a old").entries;
    const std::string a_new = module_with("a", "a new").entries;
    struct Case {
        std::vector<std::string> args;
        Names modules;
        std::string a_bytes;
        std::set<std::string> refs_left;  // of a, b, c
        bool silent;
    } cases[] = {
        {{"-a"}, {"gone.qdx", "h.qdx", "a.qdx", "b.qdx", "c.qdx", "x.qdx"}, a_new, {"a", "b", "c"}, false},
        // Without add a module found in both places keeps its global form, once.
        {{"-d"}, {"a.qdx", "h.qdx"}, a_old, {"a", "b", "c"}, false},
        {{"-a", "-d"}, {"h.qdx", "a.qdx", "b.qdx", "c.qdx", "x.qdx"}, a_new, {"a", "b", "c"}, false},
        // Moving is adding; c.ref stays, since x is no module of c.
        {{"-m"}, {"gone.qdx", "h.qdx", "a.qdx", "b.qdx", "c.qdx", "x.qdx"}, a_new, {"c"}, false},
        {{"--move", "--delete"}, {"h.qdx", "a.qdx", "b.qdx", "c.qdx", "x.qdx"}, a_new, {"c"}, false},
        // The configured default: add and delete, silently.
        {{}, {"h.qdx", "a.qdx", "b.qdx", "c.qdx", "x.qdx"}, a_new, {"a", "b", "c"}, true},
        {{"-d", "-s"}, {"a.qdx", "h.qdx"}, a_old, {"a", "b", "c"}, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        // A row changes the global index and may remove indexes beside the hypertexts, so the
        // fixture is written anew; otherwise the rows after a move would find a.ref and b.ref
        // gone.
        SetUp();
        ToolRun run = morvik(c.args);
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.err, "");
        ModuleBytes result = modules_at(global);
        EXPECT_EQ(names_of(result), c.modules);
        EXPECT_EQ(bytes_of(result, "a.qdx"), c.a_bytes);
        // Collects which of the three per-file indexes outlived the run. After a move this is
        // {"c"}: a.ref and b.ref held just their own module, c.ref held x as well.
        std::set<std::string> left;
        for (const char *name : {"a", "b", "c"})
            if (file_exists(docs + "/" + name + ".ref"))
                left.insert(name);
        EXPECT_EQ(left, c.refs_left);
        // Checks both directions: a silent row must print nothing, and a row that is not silent
        // must print something.
        EXPECT_EQ(run.out.empty(), c.silent) << run.out;
        // The lock file lies in this folder too, so the comparison shows that the run left neither
        // it nor a half-written index behind.
        EXPECT_EQ(folder_entries(dir + "/g"), Names{"all.ref"});
    }
}

// Pins the whole report, from the two tables through the comparison to the list of changes. The
// global index lacks both modules of a.ref, and a.ref brings a module named unlike its hypertext,
// which the table marks with "!".
TEST_F(Morvik, ReportsWhatEachSideLacksAndWhatItChanged)
{
    RefModuleBytes gone = module_with("gone", "gone old");
    RefModuleBytes a = module_with("a", "a page");
    RefModuleBytes other = module_with("other", "o");
    write_file(global, ref_bytes({gone}));
    hypertext(docs + "/a.qdx", {a, other});
    ToolRun run = morvik({"-a", "-d"});
    ASSERT_EQ(run.status, 0) << run.err;
    const std::string g = global;
    // The blanks are spelled out for lengths of two digits, so that the numbers end under the
    // dashes. A longer page text that brings a module to 100 bytes would shift the columns and
    // break the comparison. The second offset is 12 plus the length of the first module: its start
    // at 4, its length, and 8 bytes between the two.
    const std::string expected =
        "analyzing " + g + "...\n"
        "\n"
        "Modulename      Offset    Length\n"
        "------------   -------   -------\n"
        "gone.qdx             4        " + std::to_string(gone.entries.size()) + "\n"
        "found 1 modules in " + g + "\n"
        "searching QDX files in PATHS...\n"
        "\n"
        "QDX-Name       REF?   Modulename   !  Offset    Length\n"
        "------------   ----   ------------ - -------   -------\n"
        "a.qdx          +REF   a.qdx                4        " + std::to_string(a.entries.size()) + "\n"
        "                      other.qdx    !      " + std::to_string(12 + a.entries.size()) + "        " +
        std::to_string(other.entries.size()) + "\n"
        "\n"
        "1 QDX-File and 1 REF-File (2 modules) found in PATHS\n"
        "\n"
        "Comparing...\n"
        "QDX-File for module \"gone.qdx\" from " + g + " not found in PATHS\n"
        "a.ref: module \"a.qdx\" not found in " + g + "\n"
        "a.ref: module \"other.qdx\" not found in " + g + "\n"
        "Deleting gone.qdx\n"
        "Adding a.qdx\n"
        "Adding other.qdx\n";
    EXPECT_EQ(run.out, expected);
    // The first run added without moving, so a.ref is still there and now holds the same modules
    // as the global index. Adding again must find nothing to do.
    ToolRun again = morvik({"-a"});
    EXPECT_TRUE(contains(again.out, "Comparing...\nNo changes\n")) << again.out;
}

// Folders are walked in list order and each one's names bytewise, so of several modules of one
// name the same one wins wherever the files lie on the disk; the others are neither written
// nor removed.
TEST_F(Morvik, FirstModuleOfANameInWalkOrderWins)
{
    // p2 is listed before p1, against the order of the names, so the test can tell list order from
    // alphabetical order.
    settings(dir + "/p2;" + dir + "/p1");
    write_file(global, ref_bytes({module_with("x", "global")}));
    // The files are created in the reverse of the walk order: p1, then p2/b, then p2/a. A walk
    // that followed creation order would pick another winner.
    hypertext(dir + "/p1/x.qdx", {module_with("x", "p1")});
    hypertext(dir + "/p2/b/x.qdx", {module_with("x", "p2 b")});
    hypertext(dir + "/p2/a/x.qdx", {module_with("x", "p2 a")});
    ToolRun run = morvik({"-m", "-d", "-s"});
    ASSERT_EQ(run.status, 0) << run.err;
    ModuleBytes result = modules_at(global);
    EXPECT_EQ(names_of(result), Names{"x.qdx"});
    EXPECT_EQ(bytes_of(result, "x.qdx"), module_with("x", "p2 a").entries);
    // A move removes the index whose module was taken. The two that lost keep theirs, since their
    // contents are stored nowhere else.
    EXPECT_FALSE(file_exists(dir + "/p2/a/x.ref"));
    EXPECT_TRUE(file_exists(dir + "/p2/b/x.ref"));
    EXPECT_TRUE(file_exists(dir + "/p1/x.ref"));
}

// all.qdx stands for the catalog, and the global index may lie beside a hypertext of its own
// name: neither file is the per-file index of a hypertext, and a move never removes it.
TEST_F(Morvik, NeitherAllNorTheGlobalIndexIsTakenForAPerFileIndex)
{
    // "all" is the name of the catalog, "lib" an ordinary name that becomes special just because
    // the global index has it.
    for (const char *name : {"all", "lib"}) {
        SCOPED_TRACE(name);
        SetUp();
        global = docs + "/" + name + ".ref";
        settings(docs);
        hypertext(docs + "/" + name + ".qdx");
        write_file(global, ref_bytes({module_with(name, "global")}));
        hypertext(docs + "/a.qdx", {module_with("a", "a")});
        ToolRun run = morvik({"-m", "-d", "-s"});
        ASSERT_EQ(run.status, 0) << run.err;
        // For "lib" the module stays under -d because lib.qdx exists as a hypertext, and it comes
        // before the added a.qdx.
        Names expected = {std::string(name) + ".qdx", "a.qdx"};
        // The catalog's own module has no hypertext that counts.
        if (std::string(name) == "all")
            expected = {"a.qdx"};
        EXPECT_EQ(names_of(modules_at(global)), expected);
        EXPECT_FALSE(file_exists(docs + "/a.ref"));
    }
}

// A hypertext that was not seen is not known to be gone: without a complete walk that found
// hypertexts no module is deleted.
TEST_F(Morvik, NothingIsDeletedWithoutAWalkThatSawHypertexts)
{
    // Says what the settings name as folders: one without hypertexts, none at all, or the usual
    // one followed by one that does not exist.
    enum List { EMPTY_FOLDER, NO_LIST, MISSING_FOLDER };
    struct Case {
        const char *what;
        List list;
        int status;
        const char *note;
    } cases[] = {
        {"no hypertext in the folders", EMPTY_FOLDER, 0, "no QDX files found in PATHS: modules of missing hypertexts are kept"},
        {"no folder list", NO_LIST, 0, "no QDX files found in PATHS: modules of missing hypertexts are kept"},
        {"a folder of the list is missing", MISSING_FOLDER, 1,
         "not every folder could be read: modules of missing hypertexts are kept"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        const std::string missing = dir + "/unmounted";
        // The missing folder comes after docs, which does hold a hypertext in that row. So the
        // modules are kept because the walk was incomplete, not because nothing was found.
        settings(c.list == EMPTY_FOLDER ? docs : c.list == NO_LIST ? "" : docs + ";" + missing);
        write_file(global, ref_bytes({module_with("gone", "g")}));
        Names expected = {"gone.qdx"};
        // The failed walk blocks deleting but not adding: h.qdx goes into the index although the
        // run ends with status 1.
        if (c.list == MISSING_FOLDER) {
            hypertext(docs + "/h.qdx", {module_with("h", "h")});
            expected.push_back("h.qdx");
        }
        ToolRun run = morvik({"-a", "-d", "-s"});
        EXPECT_EQ(run.status, c.status);
        // The note must appear although the run is given -s; silence does not cover what goes to
        // the error output.
        EXPECT_TRUE(contains(run.err, c.note)) << run.err;
        if (c.list == MISSING_FOLDER) {
            EXPECT_TRUE(contains(run.err, missing + ": " + system_error_text(ENOENT))) << run.err;
        }
        EXPECT_EQ(names_of(modules_at(global)), expected);
    }
}

// No hypertext is left for gone.qdx, yet it is kept along with inside.qdx: with one folder unread
// the run cannot tell the two apart. The readable h.qdx is added all the same.
TEST_F(Morvik, UnreadableFolderKeepsTheModulesOfItsHypertextsAndFailsTheRun)
{
    if (geteuid() == 0)
        GTEST_SKIP() << "root reads every folder; the unprivileged run covers this";
    write_file(global, ref_bytes({module_with("inside", "i"), module_with("gone", "g")}));
    hypertext(docs + "/locked/inside.qdx");
    hypertext(docs + "/h.qdx", {module_with("h", "h")});
    fs::permissions(docs + "/locked", fs::perms::none);
    ToolRun run = morvik({"-a", "-d", "-s"});
    // The rights are given back before the checks, because without them an ordinary user could
    // neither list nor empty the folder afterwards.
    fs::permissions(docs + "/locked", fs::perms::owner_all);
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(contains(run.err, docs + "/locked: " + system_error_text(EACCES))) << run.err;
    EXPECT_EQ(names_of(modules_at(global)), (Names{"inside.qdx", "gone.qdx", "h.qdx"}));
}

// Unlike an unreadable folder, an unreadable index stops the whole rebuild: nothing is added,
// deleted or moved, whichever side the index is on.
TEST_F(Morvik, UnreadableIndexFailsTheRunAndChangesNothing)
{
    if (geteuid() == 0)
        GTEST_SKIP() << "root reads every file; the unprivileged run covers this";
    for (bool global_locked : {true, false}) {
        SCOPED_TRACE(global_locked ? "the global index" : "an index beside a hypertext");
        SetUp();
        const std::string before = ref_bytes({module_with("gone", "g")});
        write_file(global, before);
        hypertext(docs + "/a.qdx", {module_with("a", "a")});
        const std::string locked = global_locked ? global : docs + "/a.ref";
        fs::permissions(locked, fs::perms::none);
        ToolRun run = morvik({"-m", "-d", "-s"});
        // The rights must be back before read_file below, which otherwise could not open the
        // global index in the first round.
        fs::permissions(locked, fs::perms::owner_read | fs::perms::owner_write);
        EXPECT_EQ(run.status, 1);
        EXPECT_TRUE(contains(run.err, locked + ": " + system_error_text(EACCES))) << run.err;
        EXPECT_EQ(read_file(global), before);
        EXPECT_TRUE(file_exists(docs + "/a.ref"));
    }
}

TEST_F(Morvik, IndexThatCannotBeReadFailsTheRunAndChangesNothing)
{
    const std::string before = ref_bytes({module_with("gone", "g")});
    RefModuleBytes broken;
    // The length is given because the bytes contain a zero; without it the string would end there
    // and hold two bytes instead of three.
    broken.raw(std::string("\1\2\0", 3), 1);
    // The second row swaps just the first four bytes of a valid index and keeps the rest, so the
    // wrong start alone has to make the run fail.
    struct Case {
        const char *what;
        std::string global_bytes;  // empty: a folder stands there
        std::string beside_bytes;
    } cases[] = {
        {"the global index is a folder", "", ref_bytes({module_with("a", "a")})},
        {"the global index has no magic", "HREX" + before.substr(4), ref_bytes({module_with("a", "a")})},
        {"the global index is empty", std::string(), ref_bytes({module_with("a", "a")})},
        {"an index beside a hypertext is damaged", before, ref_bytes({broken})},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case &c = cases[i];
        SCOPED_TRACE(c.what);
        SetUp();
        // The first row is told by its position, not by its empty bytes, because the row with the
        // empty index file has empty bytes as well.
        if (i == 0)
            fs::create_directories(global);
        else
            write_file(global, c.global_bytes);
        hypertext(docs + "/a.qdx");
        write_file(docs + "/a.ref", c.beside_bytes);
        ToolRun run = morvik({"-m", "-d", "-s"});
        EXPECT_EQ(run.status, 1);
        EXPECT_NE(run.err, "");
        // In the first row a folder stands at this path, so there is no content to compare.
        if (i > 0) {
            EXPECT_EQ(read_file(global), c.global_bytes);
        }
        EXPECT_EQ(read_file(docs + "/a.ref"), c.beside_bytes);
        EXPECT_EQ(folder_entries(dir + "/g"), Names{"all.ref"});
    }
}

// An index without modules is not written; the file is removed instead. The hypertext h.qdx is
// needed although it has no index: had the walk found no hypertext, gone.qdx would have been kept.
TEST_F(Morvik, WhenNoModuleIsLeftTheIndexGoesAndSaysSoEvenWhenSilent)
{
    write_file(global, ref_bytes({module_with("gone", "g")}));
    hypertext(docs + "/h.qdx");
    ToolRun run = morvik({"-d", "-s"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "No files left\n");
    EXPECT_EQ(folder_entries(dir + "/g"), Names{});
}

TEST_F(Morvik, FailedWriteLeavesTheOldIndexAndEveryPerFileIndex)
{
    const std::string before = ref_bytes({module_with("gone", "g")});
    write_file(global, before);
    // Forty names of 30 characters each, 1200 in total, make the new index too large for the limit
    // of 512 set below.
    std::vector<std::string> pages(40, "a page with a long enough name");
    hypertext(docs + "/a.qdx", {compiled_module("a", pages)});
    // The settings are complete after a first run, so that the runs below write nothing else.
    ASSERT_EQ(morvik({"-F"}).status, 0);
    ToolRun run;
    {
        // The limit lives in a block of its own, so that it is gone before the checks run.
        FileSizeLimit limit(512);
        run = morvik({"-m", "-s"});
    }
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(contains(run.err, global + ": " + system_error_text(EFBIG))) << run.err;
    EXPECT_EQ(read_file(global), before);
    // A move may remove a per-file index only after the new global index is in place; otherwise a
    // failed write would lose the module on both sides.
    EXPECT_TRUE(file_exists(docs + "/a.ref"));
    EXPECT_EQ(folder_entries(dir + "/g"), Names{"all.ref"});
}

// The index is a path with the reference-index extension, or such a path appended to another.
TEST_F(Morvik, IndexIsNamedByReflibOrByTheOnlyArgument)
{
    hypertext(docs + "/a.qdx", {module_with("a", "a")});
    const std::string g = dir + "/g/";
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string index;  // where the modules went
        std::string message;
    } cases[] = {
        {{"-a", "-s", g + "named.ref"}, 0, g + "named.ref", ""},
        {{"-a", "-s", "-r", g + "plain"}, 0, g + "plain.ref", ""},
        {{"-a", "-s", "--reflib=" + g + "long.ref"}, 0, g + "long.ref", ""},
        {{"-a", "-s", "-R", g + "upper.ref"}, 0, g + "upper.ref", ""},
        {{"-a", "-s", "-r", g + "x.ref", g + "y.ref"}, 1, "", "too many arguments"},
        {{"-a", "-s", g + "notes.txt"}, 1, "", "too many arguments"},
        {{"-a", "-s", g + "x.ref", g + "y.ref"}, 1, "", "too many arguments"},
    };
    // The fixture is not rebuilt between the rows. That works because each successful row names an
    // index of its own, and -a leaves a.ref in place for the next one.
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        ToolRun run = morvik(c.args);
        EXPECT_EQ(run.status, c.status) << run.err;
        // Rows that must fail name no index, so there is nothing to read back.
        if (!c.index.empty()) {
            EXPECT_EQ(names_of(modules_at(c.index)), Names{"a.qdx"});
        }
        EXPECT_TRUE(contains(run.err, c.message)) << run.err;
    }
    // The row with "plain" must have written plain.ref and not this file, and no row may have
    // fallen back on the configured global index.
    EXPECT_FALSE(file_exists(g + "plain"));
    EXPECT_FALSE(file_exists(global));
}

// An existing index without the extension is the index itself.
TEST_F(Morvik, ExistingIndexWithoutTheExtensionIsTakenAsItIs)
{
    const std::string plain = dir + "/g/plain";
    // The file has to exist before the run: in the test above the same path, with no file there,
    // got the extension appended.
    write_file(plain, ref_bytes({module_with("p", "p")}));
    hypertext(docs + "/a.qdx", {module_with("a", "a")});
    ASSERT_EQ(morvik({"-a", "-s", "-r", plain}).status, 0);
    EXPECT_EQ(names_of(modules_at(plain)), (Names{"p.qdx", "a.qdx"}));
    EXPECT_FALSE(file_exists(plain + ".ref"));
}

// The whole rebuild runs under the lock of the index's folder: while another process holds it,
// morvik waits, then gives up and leaves the index alone.
TEST_F(Morvik, WaitsForTheLockOfAnotherProcessAndGivesUp)
{
    const std::string before = ref_bytes({module_with("gone", "g")});
    write_file(global, before);
    hypertext(docs + "/a.qdx", {module_with("a", "a")});
    // The lock must belong to a process that is alive for the whole run, so a real one is started
    // that sleeps much longer than morvik is to wait.
    const char *sleeper_args[] = {"sleep", "30", nullptr};
    pid_t sleeper = -1;
    ASSERT_EQ(posix_spawnp(&sleeper, "sleep", nullptr, nullptr, const_cast<char **>(sleeper_args), environ), 0);
    const std::string lock = dir + "/g/lumora.lck";
    write_file(lock, std::to_string(sleeper) + "\n");
    ref_lock_set_wait_limit(300);
    ToolRun run = morvik({"-a", "-d", "-s"});
    // The sleeper ends only after the run, since until then it plays the owner of the lock.
    // waitpid collects it so that no zombie remains.
    kill(sleeper, SIGKILL);
    waitpid(sleeper, nullptr, 0);
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(contains(run.err, lock + ": still locked by process " + std::to_string(sleeper))) << run.err;
    EXPECT_EQ(read_file(global), before);
    // Giving up must not remove the lock file, because it belongs to the other process.
    EXPECT_EQ(read_file(lock), std::to_string(sleeper) + "\n");
}

// With a single index path, -A works on the configured global index; with two, the first is the
// index and the second is what gets added. -D follows the same pattern with a module name as its
// last argument.
TEST_F(Morvik, SingleActionsWorkOnTheNamedIndex)
{
    const std::string loose = docs + "/n.ref";
    const std::string other = dir + "/other.ref";
    const std::string out = dir + "/out";
    struct Case {
        std::vector<std::string> args;
        int status;
        Names global_modules;
        Names other_modules;
        bool loose_left;
        std::string text;  // in the output or the errors
    } cases[] = {
        {{"-A", loose}, 0, {"a.qdx", "b.qdx", "n.qdx"}, {"o.qdx", "p.qdx"}, true, "Adding/replacing files\n"},
        {{"--move-single", loose}, 0, {"a.qdx", "b.qdx", "n.qdx"}, {"o.qdx", "p.qdx"}, false, "adding references for n.qdx"},
        {{"-A", other, loose}, 0, {"a.qdx", "b.qdx"}, {"o.qdx", "p.qdx", "n.qdx"}, true, ""},
        {{"-A", "-r", other, other, loose}, 1, {"a.qdx", "b.qdx"}, {"o.qdx", "p.qdx"}, true, "too many arguments"},
        {{"-A", "-s"}, 1, {"a.qdx", "b.qdx"}, {"o.qdx", "p.qdx"}, true, "no files to add"},
        {{"-D", "a"}, 0, {"b.qdx"}, {"o.qdx", "p.qdx"}, true, "Deleting a\n"},
        {{"-D", other, "o"}, 0, {"a.qdx", "b.qdx"}, {"p.qdx"}, true, ""},
        {{"-D"}, 1, {"a.qdx", "b.qdx"}, {"o.qdx", "p.qdx"}, true, "no files to delete"},
        {{"-e", "b"}, 0, {"a.qdx", "b.qdx"}, {"o.qdx", "p.qdx"}, true, "Extracting b\n"},
        {{"-F"}, 0, {"a.qdx", "b.qdx"}, {"o.qdx", "p.qdx"}, true, "Hypertext file: b.qdx with 4 entries\n"},
        {{"-l", loose}, 0, {"a.qdx", "b.qdx"}, {"o.qdx", "p.qdx"}, true, " Node           n\n"},
        {{"-F", "-r", other}, 0, {"a.qdx", "b.qdx"}, {"o.qdx", "p.qdx"}, true, "Contents of " + other + ":\n"},
    };
    const fs::path was = fs::current_path();
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        // The rows change these three files, so they are rewritten for each one. The folder for
        // extracted modules is not emptied, which the check after the loop depends on.
        write_file(global, ref_bytes({compiled_module("a", {"a"}), compiled_module("b", {"b"})}));
        write_file(other, ref_bytes({compiled_module("o", {"o"}), compiled_module("p", {"p"})}));
        write_file(loose, ref_bytes({compiled_module("n", {"n"})}));
        fs::create_directories(out);
        // Extracting writes into the current folder, which belongs to the whole test process. It
        // is therefore switched around the run alone and put back before the checks.
        fs::current_path(out);
        ToolRun run = morvik(c.args);
        fs::current_path(was);
        EXPECT_EQ(run.status, c.status) << run.err;
        EXPECT_EQ(names_of(modules_at(global)), c.global_modules);
        EXPECT_EQ(names_of(modules_at(other)), c.other_modules);
        EXPECT_EQ(file_exists(loose), c.loose_left);
        EXPECT_TRUE(contains(run.out + run.err, c.text)) << run.out << run.err;
    }
    // Left behind by the "-e b" row. That row also expects b.qdx to remain in the global index, so
    // extracting copies the module.
    EXPECT_EQ(names_of(modules_at(out + "/b.ref")), Names{"b.qdx"});
}

// The configured Options count only when the command line names no action; a -r path there
// keeps its dashes and pluses.
TEST_F(Morvik, ConfiguredOptionsStandInForAMissingAction)
{
    // The second row shows that the configured options are replaced, not merged: with -d on the
    // command line the configured -a has no effect, so gone.qdx goes, a.qdx is not added and no
    // module is left.
    struct Case {
        const char *options;  // DASHED stands for a path full of dashes and pluses
        std::vector<std::string> args;
        int status;
        bool in_dashed;  // the modules went into the DASHED index rather than the global one
        Names modules;
        std::string out;
        std::string error;
    } cases[] = {
        {"-a -s", {}, 0, false, {"gone.qdx", "a.qdx"}, "", ""},
        {"-a -s", {"-d", "-s"}, 0, false, {}, "No files left\n", ""},
        {"-a -r DASHED -s", {}, 0, true, {"a.qdx"}, "", ""},
        {"-a -rDASHED -s", {}, 0, true, {"a.qdx"}, "", ""},
        {"-a\t-reflib=DASHED\t-s", {}, 0, true, {"a.qdx"}, "", ""},
        {"", {"-s"}, 0, false, {"a.qdx"}, "", ""},
        {"-a -h", {}, 1, false, {"gone.qdx"}, "", "--help can not be specified in the configuration file"},
        {"-a elsewhere.ref", {}, 1, false, {"gone.qdx"}, "", "input files can not be specified in the configuration file"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.options);
        SetUp();
        // Dashes and pluses stand in both the folder name and the file name, where a parser
        // splitting the options at such characters would cut the path apart.
        const std::string dashed = dir + "/my-refs/all+more-2.ref";
        std::string options = c.options;
        // The marker is six characters long. Options without it pass through unchanged, and their
        // modules are expected in the global index.
        if (size_t at = options.find("DASHED"); at != std::string::npos)
            options.replace(at, 6, dashed);
        settings(docs, "[Morvik]\nOptions=" + options + "\n");
        fs::create_directories(dir + "/my-refs");
        write_file(global, ref_bytes({module_with("gone", "g")}));
        hypertext(docs + "/a.qdx", {module_with("a", "a")});
        ToolRun run = morvik(c.args);
        EXPECT_EQ(run.status, c.status) << run.err;
        EXPECT_EQ(names_of(modules_at(c.in_dashed ? dashed : global)), c.modules);
        EXPECT_EQ(run.out, c.out);
        EXPECT_TRUE(contains(run.err, c.error)) << run.err;
    }
}

// The help request stands before -a and -d and must win over them, so the index has to be the same
// byte for byte afterwards.
TEST_F(Morvik, UsageAndVersionEndTheRunWithoutTouchingTheIndex)
{
    const std::string before = ref_bytes({module_with("gone", "g")});
    write_file(global, before);
    ToolRun help = morvik({"-h", "-a", "-d"});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out,
              "usage: Morvik -amdeflhV file...\n"
              "options:\n"
              "  -a, --add [file]                    add newer modules to file\n"
              "  -m, --move [file]                   move newer modules to file\n"
              "  -d, --delete [file]                 delete non-existing modules from file\n"
              "\n"
              "  -A, --add-single [file] <module>    add module to file\n"
              "  -M, --move-single [file] <module>   move module to file\n"
              "  -D, --delete-single [file] <module> delete modules from file\n"
              "\n"
              "  -e, --extract [file] <module> ...   extract modules\n"
              "  -F, --files [file] [file...]        list modules in file\n"
              "  -l, --list [file] [file...]         list contents\n"
              "\n"
              "  -r FILE, --reflib=FILE              specify library file\n"
              "  -c, --catalog                       recreate catalog if [file] changed\n"
              "  -f, --force                         recreate catalog always\n"
              "  -s, --silent                        suppress most messages\n"
              "  -i, --interactive                   query for add/delete/move\n"
              "  -g, --global                        process all found files\n"
              "\n"
              "  -h, --help                          print help and exit\n"
              "  -V, --version                       print version and exit\n");
    ToolRun version = morvik({"--version"});
    EXPECT_EQ(version.status, 0);
    // The first line is 13 characters long with its line end. Of the rest only the number of lines
    // is checked, three in total, so their wording may change.
    EXPECT_EQ(version.out.substr(0, 13), "Morvik 1.0.0\n");
    EXPECT_EQ(std::count(version.out.begin(), version.out.end(), '\n'), 3);
    EXPECT_EQ(read_file(global), before);
}
