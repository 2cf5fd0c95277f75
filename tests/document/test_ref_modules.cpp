// Module operations on reference indexes: writing modules, listing, adding, deleting, extracting.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <unistd.h>

#include "document/ref_file.h"
#include "document/ref_lock.h"
#include "document/ref_modules.h"
#include "foundation/charset.h"
#include "foundation/config.h"
#include "foundation/errors.h"
#include "ref_fixture.h"
#include "support/message_capture.h"
#include "support/test_support.h"

using namespace std::string_literals;
namespace fs = std::filesystem;

namespace {

// Collects what an operation prints on its stream.
class Output {
  public:
    // open_memstream keeps the addresses of text_ and size_ and updates them on flush and close,
    // so the object must stay where it was built.
    Output() : stream_(open_memstream(&text_, &size_)) {}
    ~Output()
    {
        // The stream is closed first because closing still writes to the buffer; only afterwards
        // does the buffer belong to this class to free.
        fclose(stream_);
        free(text_);
    }
    FILE *stream() const { return stream_; }
    std::string text()
    {
        // Without the flush, text_ and size_ may lag behind what was printed. The result holds
        // everything since construction, so tests use a new Output for each operation they check
        // separately.
        fflush(stream_);
        return std::string(text_, size_);
    }

  private:
    // text_ and size_ stand before stream_ because members are initialised in declaration order;
    // placed after it, their initialisers would overwrite whatever open_memstream had stored.
    char *text_ = nullptr;
    size_t size_ = 0;
    FILE *stream_;
};

// Changes the working folder of the whole process for one scope, since extraction writes there.
// The destructor restores it even when an ASSERT leaves the test early.
class CurrentDir {
  public:
    explicit CurrentDir(const std::string &dir) : old_(fs::current_path()) { fs::current_path(dir); }
    ~CurrentDir() { fs::current_path(old_); }

  private:
    fs::path old_;
};

// Gives each name a module with a single node, "Page of " plus the name. Equal names give equal
// bytes, so tests can compare a rewritten index with a fresh index_of() instead of parsing it.
std::string index_of(const std::vector<std::string> &names)
{
    std::vector<RefModuleBytes> modules;
    for (const std::string &name : names)
        modules.push_back(compiled_module(name, {"Page of " + name}));
    return ref_bytes(modules);
}

using Names = std::vector<std::string>;

// The error line of a failed file operation on path.
std::string failure(const std::string &path, int error)
{
    char *text = errno_text(error);
    std::string line = "vtc: " + path + ": " + text + "\n";
    free(text);
    return line;
}

// Each test gets its own folder, which lets folder_entries() reveal leftover locks and temporary
// files. Messages pile up during a test, so a step that expects an exact text after an earlier
// error clears them first.
class RefModules : public testing::Test {
  protected:
    void SetUp() override
    {
        dir = test_temp_dir();
    }
    std::string dir;
    MessageCapture messages{stderr};
};

TEST_F(RefModules, WrittenModuleGainsNameOsAndCharset)
{
    RefModuleBytes bare;
    // This module lacks a name, an operating system and a charset, the three entries that writing
    // has to supply.
    bare.entry(REF_NODE, "Main").label("sec", 4);
    write_file(dir + "/guide.ref", ref_bytes({bare, compiled_module("full", {"Top"})}));
    RefFile *file = open_ref_file(dir + "/guide.ref");
    ASSERT_TRUE(file);

    std::string out = dir + "/out.ref";
    int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    // An index is written in this order: the magic value once, then the modules, then the end
    // mark. The caller opens and closes the descriptor.
    EXPECT_TRUE(ref_write_magic(fd));
    for (const RefModule *m = file->modules; m; m = m->next)
        EXPECT_TRUE(ref_write_module(fd, m));
    EXPECT_TRUE(ref_write_end(fd));
    close(fd);
    ref_free(file);

    // The three gained entries come before the original ones. The name is taken from the index's
    // own file, so guide.ref gives guide.qdx. The second module already has all three and must
    // come back byte for byte.
    RefModuleBytes gained;
    gained.entry(REF_MODULE, "guide.qdx").entry(REF_OS, "2").entry(REF_CHARSET, "atarist");
    gained.raw(bare.entries, bare.count);
    EXPECT_EQ(read_file(out), ref_bytes({gained, compiled_module("full", {"Top"})}));

    // Reading the result back shows that the added entries are now found as stored ones, with the
    // charset text turned into its constant.
    RefFile *again = open_ref_file(out);
    ASSERT_TRUE(again);
    EXPECT_TRUE(again->modules->has_filename && again->modules->has_os && again->modules->has_charset);
    EXPECT_EQ(again->modules->charset, CHARSET_ATARIST);
    ref_free(again);
}

TEST_F(RefModules, ListContentsOfACompiledHypertextListsItsIndex)
{
    write_file(dir + "/tour.ref", index_of({"tour"}));
    Output out;
    // tour.qdx itself does not exist; its name leads to tour.ref beside it, which the heading then
    // shows. The four entries counted are the charset, the OS, the module name and the one node.
    EXPECT_EQ(ref_list_contents((dir + "/tour.qdx").c_str(), out.stream(), 1, 1), 1);
    EXPECT_EQ(out.text(), "Contents of " + dir + "/tour.ref:\n" +
                              "Hypertext file: tour.qdx with 4 entries\n"
                              " Charset        UTF-8\n"
                              " OS             Unix\n"
                              " Module         tour\n"
                              " Node           Page of tour\n");

    EXPECT_EQ(ref_list_contents((dir + "/missing.ref").c_str(), out.stream(), 1, 1), 0);
    EXPECT_EQ(messages.text(), failure(dir + "/missing.ref", ENOENT));
}

TEST_F(RefModules, AddReplacesTheSameHypertextAndAppendsTheSource)
{
    std::string target = dir + "/all.ref", source = dir + "/new.ref";
    write_file(target, index_of({"a", "b", "c"}));
    write_file(source, index_of({"B.QDX", "d"}));
    Output out;
    // Names are compared without regard to case, so B.QDX from the source displaces b.qdx. The
    // target's remaining modules keep their order, a then c, and the source's modules follow in
    // theirs.
    EXPECT_EQ(ref_add_modules(target.c_str(), source.c_str(), 0, out.stream(), 1), 1);
    EXPECT_EQ(module_names_at(target), (Names{"a.qdx", "c.qdx", "B.QDX", "d.qdx"}));
    EXPECT_EQ(out.text(), "adding " + source + "\nadding references for B.QDX\nadding references for d.qdx\n");
    EXPECT_EQ(messages.text(), "");
    // Nothing is left behind: no lock, no temporary file; the source stays.
    EXPECT_EQ(folder_entries(dir), (Names{"all.ref", "new.ref"}));

    Output quiet;
    // A last argument of 0 silences the progress lines even though a stream is given.
    EXPECT_EQ(ref_add_modules(target.c_str(), source.c_str(), 0, quiet.stream(), 0), 1);
    EXPECT_EQ(quiet.text(), "");
}

TEST_F(RefModules, AddCreatesAMissingTarget)
{
    std::string source = dir + "/m.ref";
    write_file(source, index_of({"m"}));
    // A target without an extension gets .ref appended, so "two" creates two.ref, while "one.ref"
    // is used as it stands.
    struct Case {
        std::string target;
        std::string created;
    } cases[] = {{dir + "/one.ref", dir + "/one.ref"}, {dir + "/two", dir + "/two.ref"}};
    for (const Case &c : cases) {
        EXPECT_EQ(ref_add_modules(c.target.c_str(), source.c_str(), 0, nullptr, 0), 1);
        EXPECT_EQ(read_file(c.created), index_of({"m"})) << c.target;
    }
    EXPECT_EQ(messages.text(), "");
}

TEST_F(RefModules, AddFindsTheIndexOfAnotherName)
{
    std::string elsewhere = dir + "/path";
    fs::create_directories(elsewhere);
    write_file(dir + "/x.ref", index_of({"x"}));
    write_file(dir + "/plain.ref", index_of({"plain"}));
    write_file(elsewhere + "/far.ref", index_of({"far"}));
    // The search path is a global setting, so the old pointer is kept and put back. Only EXPECT is
    // used in between, because an ASSERT would return with the changed path still in place.
    char *old_pathlist = config.pathlist;
    config.pathlist = strdup(elsewhere.c_str());
    std::string target = dir + "/all.ref";
    // Three ways to reach an index: x.qdx leads to x.ref beside it, plain gets the extension, and
    // far.qdx, whose folder does not exist, is found by its file name as far.ref on the search
    // path.
    EXPECT_EQ(ref_add_modules(target.c_str(), (dir + "/x.qdx").c_str(), 0, nullptr, 0), 1);
    EXPECT_EQ(ref_add_modules(target.c_str(), (dir + "/plain").c_str(), 0, nullptr, 0), 1);
    EXPECT_EQ(ref_add_modules(target.c_str(), "/nowhere/far.qdx", 0, nullptr, 0), 1);
    free(config.pathlist);
    config.pathlist = old_pathlist;
    EXPECT_EQ(module_names_at(target), (Names{"x.qdx", "plain.qdx", "far.qdx"}));
    EXPECT_EQ(messages.text(), "");
}

TEST_F(RefModules, AddFailuresLeaveTheTargetAsItWas)
{
    std::string target = dir + "/all.ref", source = dir + "/m.ref";
    write_file(source, index_of({"m"}));
    write_file(target, index_of({"a"}));

    // An absent source makes the merge fail and the message names the source, not the target.
    EXPECT_EQ(ref_add_modules(target.c_str(), (dir + "/none.ref").c_str(), 0, nullptr, 0), 0);
    EXPECT_EQ(messages.text(), failure(dir + "/none.ref", ENOENT));

    // A target that exists but is no index is never replaced.
    write_file(target, "HDOC and more");
    messages.clear();
    EXPECT_EQ(ref_add_modules(target.c_str(), source.c_str(), 0, nullptr, 1), 0);
    EXPECT_EQ(read_file(target), "HDOC and more");
    EXPECT_EQ(messages.text(), "ERROR: Illegal REF file. Magic value not found.\n");
    // Nor one that cannot be opened.
    messages.clear();
    std::string folder_target = dir + "/folder.ref";
    // A folder in the target's place passes as an existing file but cannot be read as an index,
    // hence EISDIR rather than a newly created target.
    fs::create_directories(folder_target);
    EXPECT_EQ(ref_add_modules(folder_target.c_str(), source.c_str(), 0, nullptr, 0), 0);
    EXPECT_EQ(messages.text(), failure(folder_target, EISDIR));
    // The exact listing also shows that the failed merges left no lock and no temporary file.
    EXPECT_EQ(folder_entries(dir), (Names{"all.ref", "folder.ref", "m.ref"}));

    // A lock that cannot be made fails the merge.
    messages.clear();
    // The lock lies in the target's folder and is made before the target is touched, so the error
    // names lumora.lck and not all.ref.
    EXPECT_EQ(ref_add_modules((dir + "/no/such/all.ref").c_str(), source.c_str(), 0, nullptr, 0), 0);
    EXPECT_EQ(messages.text(), failure(dir + "/no/such/lumora.lck", ENOENT));
}

TEST_F(RefModules, MoveRemovesTheSourceUnlessItIsTheTarget)
{
    std::string target = dir + "/all.ref", source = dir + "/m.ref";
    write_file(target, index_of({"a"}));
    write_file(source, index_of({"m"}));
    // The third argument asks for a move: the source is deleted once its modules are in the
    // target.
    EXPECT_EQ(ref_add_modules(target.c_str(), source.c_str(), 1, nullptr, 0), 1);
    EXPECT_FALSE(file_exists(source));
    // Here source and target are the same file, so deleting the source would destroy the merged
    // index. The modules must also still be there just once each.
    EXPECT_EQ(ref_add_modules(target.c_str(), target.c_str(), 1, nullptr, 0), 1);
    EXPECT_EQ(module_names_at(target), (Names{"a.qdx", "m.qdx"}));
}

TEST_F(RefModules, RewriteKeepsAStaleTemporaryFileOfTheSameProcessId)
{
    std::string target = dir + "/all.ref", source = dir + "/m.ref";
    write_file(source, index_of({"m"}));
    // The operation runs in this very process, so getpid() gives the same number that a rewrite
    // would put into its temporary file's name. The rewrite has to get by without touching the
    // file already there.
    std::string stale = dir + "/qd(" + std::to_string(getpid()) + ").ref";
    write_file(stale, "somebody's");
    EXPECT_EQ(ref_add_modules(target.c_str(), source.c_str(), 0, nullptr, 0), 1);
    EXPECT_EQ(read_file(stale), "somebody's");
    EXPECT_EQ(module_names_at(target), (Names{"m.qdx"}));
    EXPECT_EQ(folder_entries(dir), (Names{"all.ref", "m.ref", "qd(" + std::to_string(getpid()) + ").ref"}));
}

// The old index is never removed before the new one takes its name: the folder sees the new file
// renamed onto the index's name and no deletion of it, and a second link to the old file keeps
// the old contents.
TEST_F(RefModules, RewritesRenameTheNewIndexOverTheOldOne)
{
    std::string target = dir + "/all.ref", source = dir + "/m.ref";
    std::string old_bytes = index_of({"a", "m"});
    // One operation that rewrites an index: renamed is the bare file name that the new index must
    // take, and it also decides which folder is watched.
    struct Operation {
        const char *what;
        std::function<int()> run;
        std::string renamed;
    };
    std::string out = dir + "/out";
    fs::create_directories(out);
    // Extraction needs an older a.ref to replace, since both the hard link and the comparison with
    // the old contents start from an existing file.
    write_file(out + "/a.ref", "old a");
    const char *const names[] = {"a"};
    Operation operations[] = {
        {"add", [&] { return ref_add_modules(target.c_str(), source.c_str(), 0, nullptr, 0); }, "all.ref"},
        {"delete", [&] { return ref_delete_modules(target.c_str(), 1, names, nullptr, 0); }, "all.ref"},
        {"extract",
         [&] {
             CurrentDir in(out);
             return ref_extract_modules(target.c_str(), 1, names, nullptr, 0);
         },
         "a.ref"},
    };
    for (const Operation &op : operations) {
        SCOPED_TRACE(op.what);
        // Both files are restored in every round because the operation before has changed the
        // target. The old contents hold a and m and the source holds n, so each operation really
        // alters its file.
        write_file(target, old_bytes);
        write_file(source, index_of({"n"}));
        std::string watched = op.renamed == "all.ref" ? dir : out;
        std::string path = watched + "/" + op.renamed;
        std::string before = read_file(path);
        fs::remove(dir + "/old-link");
        // The link shares the old file's data. Writing in place would change what the link shows,
        // whereas a rename leaves it with the old contents.
        fs::create_hard_link(path, dir + "/old-link");
        // Non-blocking, so the read loop below ends when the queue is empty instead of waiting for
        // another event. The watch starts after the files are prepared, which keeps the
        // preparation out of the events.
        int watch = inotify_init1(IN_NONBLOCK);
        ASSERT_GE(watch, 0);
        ASSERT_GE(inotify_add_watch(watch, watched.c_str(), IN_DELETE | IN_MOVED_TO), 0);
        EXPECT_EQ(op.run(), 1);
        std::vector<std::pair<uint32_t, std::string>> events;
        // The buffer is read as inotify_event structures, so it needs their alignment.
        alignas(inotify_event) char buffer[8192];
        ssize_t n;
        while ((n = read(watch, buffer, sizeof buffer)) > 0)
            for (char *p = buffer; p < buffer + n;) {
                auto *event = reinterpret_cast<inotify_event *>(p);
                events.emplace_back(event->mask, event->len ? event->name : "");
                // Events vary in size: a fixed header is followed by len bytes of name, padding
                // included. Stepping by the header alone would land inside a name.
                p += sizeof(inotify_event) + event->len;
            }
        close(watch);
        EXPECT_NE(std::find(events.begin(), events.end(), std::make_pair(uint32_t{IN_MOVED_TO}, op.renamed)),
                  events.end());
        EXPECT_EQ(std::find(events.begin(), events.end(), std::make_pair(uint32_t{IN_DELETE}, op.renamed)),
                  events.end());
        EXPECT_EQ(read_file(dir + "/old-link"), before);
        EXPECT_NE(read_file(path), before);
    }
    EXPECT_EQ(messages.text(), "");
}

TEST_F(RefModules, DeleteNamedModules)
{
    std::string index = dir + "/all.ref";
    struct Case {
        Names modules;
        Names names;
        Names left;
        std::string output;
    } cases[] = {
        {{"a", "b", "c"}, {"B.qdx"}, {"a.qdx", "c.qdx"}, "Deleting B.qdx\n"},
        {{"a", "b"}, {"x"}, {"a.qdx", "b.qdx"}, "Not found: x\n"},
        // Each name deletes one module only.
        {{"a", "a"}, {"a"}, {"a.qdx"}, "Deleting a\n"},
        {{"a", "a"}, {"a", "a", "b"}, {}, "Deleting a\nDeleting a\nNot found: b\nNo files left\n"},
    };
    // Names match without regard to case, and the output repeats the name as it was asked for, not
    // as stored. In the last case two requests for a use up both modules and b finds none, so the
    // index is left empty. A name not found does not make the call fail.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.output);
        write_file(index, index_of(c.modules));
        std::vector<const char *> names;
        for (const std::string &name : c.names)
            names.push_back(name.c_str());
        Output out;
        EXPECT_EQ(ref_delete_modules(index.c_str(), static_cast<int>(names.size()), names.data(), out.stream(), 1),
                  1);
        EXPECT_EQ(out.text(), c.output);
        // Deleting the last module removes the index file itself, so the folder ends up empty,
        // without even a lock.
        if (c.left.empty()) {
            EXPECT_EQ(folder_entries(dir), Names{});
        } else {
            EXPECT_EQ(module_names_at(index), c.left);
            EXPECT_EQ(folder_entries(dir), Names{"all.ref"});
        }
    }
    // A name that matches nothing leaves the index as it was.
    write_file(index, index_of({"a", "b"}));
    const char *const missing[] = {"zz"};
    EXPECT_EQ(ref_delete_modules(index.c_str(), 1, missing, nullptr, 0), 1);
    // The bytes are compared, not just the module names, so even a harmless reordering would be
    // noticed.
    EXPECT_EQ(read_file(index), index_of({"a", "b"}));
    EXPECT_EQ(messages.text(), "");

    EXPECT_EQ(ref_delete_modules((dir + "/none.ref").c_str(), 1, missing, nullptr, 0), 0);
    EXPECT_EQ(messages.text(), failure(dir + "/none.ref", ENOENT));
    // The s suffix keeps the zero bytes of this malformed index, which would otherwise end the
    // literal after the magic value. An index that cannot be read is refused and stays byte for
    // byte as it was.
    write_file(index, "HREF\0\0\0\x05\0\0\0\x01\x01\x02xyz"s);
    EXPECT_EQ(ref_delete_modules(index.c_str(), 1, missing, nullptr, 0), 0);
    EXPECT_EQ(read_file(index), "HREF\0\0\0\x05\0\0\0\x01\x01\x02xyz"s);
}

TEST_F(RefModules, ExtractWritesOneIndexPerModuleIntoTheCurrentFolder)
{
    std::string index = dir + "/all.ref";
    std::string out = dir + "/out";
    fs::create_directories(out);
    write_file(index, index_of({"a", "b", "c"}));
    // The index is given by its full path, so changing the folder affects only where the extracted
    // files go.
    CurrentDir in(out);

    const char *const names[] = {"B", "zz"};
    Output some;
    // B finds b, and the output shows the stored name, unlike deletion, which repeats the request.
    // The unknown zz is reported, yet the call still succeeds.
    EXPECT_EQ(ref_extract_modules(index.c_str(), 2, names, some.stream(), 1), 1);
    EXPECT_EQ(some.text(), "Extracting b\nNot found: zz\n");
    EXPECT_EQ(folder_entries(out), Names{"b.ref"});
    EXPECT_EQ(read_file(out + "/b.ref"), index_of({"b"}));

    write_file(out + "/a.ref", "an older a");
    Output all;
    // A count of 0 with no names means every module. The older a.ref and the b.ref from the first
    // call are both replaced.
    EXPECT_EQ(ref_extract_modules(index.c_str(), 0, nullptr, all.stream(), 1), 1);
    EXPECT_EQ(all.text(), "Extracting a\nExtracting b\nExtracting c\n");
    EXPECT_EQ(folder_entries(out), (Names{"a.ref", "b.ref", "c.ref"}));
    EXPECT_EQ(read_file(out + "/a.ref"), index_of({"a"}));
    EXPECT_EQ(read_file(index), index_of({"a", "b", "c"}));
    EXPECT_EQ(messages.text(), "");
}

TEST_F(RefModules, ExtractNeverWritesOneModuleOverTheIndexItComesFrom)
{
    write_file(dir + "/a.ref", index_of({"a", "b"}));
    write_file(dir + "/single.ref", index_of({"single"}));
    CurrentDir in(dir);
    const char *const names[] = {"a"};
    // Module a would go to a.ref in the current folder, which is the index being read. Writing it
    // would lose module b, so the call fails and leaves the file alone.
    EXPECT_EQ(ref_extract_modules("a.ref", 1, names, nullptr, 0), 0);
    EXPECT_EQ(messages.text(), "vtc: a.ref: is the index the module comes from; not extracted\n");
    EXPECT_EQ(read_file(dir + "/a.ref"), index_of({"a", "b"}));
    // An index of one module written over itself loses nothing.
    EXPECT_EQ(ref_extract_modules("single.ref", 0, nullptr, nullptr, 0), 1);
    EXPECT_EQ(read_file(dir + "/single.ref"), index_of({"single"}));
}

TEST(RefFolders, IndexFolderAndLockPath)
{
    // The root folder keeps its slash without doubling it in the lock path, a bare file name means
    // the current folder, and a backslash also separates folders although the lock path is joined
    // with a slash.
    struct Case {
        const char *index;
        const char *folder;
        const char *lock;
    } cases[] = {
        {"/x.ref", "/", "/lumora.lck"},
        {"x.ref", ".", "./lumora.lck"},
        {"a/b.ref", "a", "a/lumora.lck"},
        {"/a/b/c.ref", "/a/b", "/a/b/lumora.lck"},
        {"a\\b.ref", "a", "a/lumora.lck"},
    };
    for (const Case &c : cases) {
        char *folder = ref_index_folder(c.index);
        char *lock = ref_lock_path(c.index);
        EXPECT_STREQ(folder, c.folder) << c.index;
        EXPECT_STREQ(lock, c.lock) << c.index;
        // Both functions return allocated strings that the caller has to free.
        free(folder);
        free(lock);
    }
}

}  // namespace
