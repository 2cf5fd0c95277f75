// The reference index a compile writes beside its output (+z) and merges into the global one
// (+zz), in-process and through the vtc program, also with many compiles at once.
#include <gtest/gtest.h>

#include <filesystem>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "../compiler/compile_fixture.h"
#include "support/write_failures.h"
#include "document/ref_file.h"
#include "foundation/config.h"

namespace {

// Compiles small documents and compares the reference index they leave behind, byte for byte, with
// one built by hand from entry, label and file helpers. In-process tests go through compile_text
// with options from with_references, while the others start the vtc program as a child process and
// wait for its exit status. An index is also read back through the reader, to see which modules it
// lists and in what order. The merge target is shared state: config.ref for in-process compiles,
// the REF environment variable for child processes, so each has to be set before the compile
// starts.
std::string be16(unsigned v) { return {static_cast<char>(v >> 8), static_cast<char>(v & 0xFF)}; }
std::string be32(uint32_t v) { return be16(v >> 16) + be16(v & 0xFFFF); }

// The length byte counts the whole entry: type, length, text and closing NUL. "Db" of type 4 gives
// 04 05 44 62 00, so the text must stay short enough for size plus 3 to fit in one byte.
std::string ref_entry(int type, const std::string &text)
{
    return std::string(1, static_cast<char>(type)) + static_cast<char>(text.size() + 3) + text + '\0';
}

std::string ref_label(const std::string &text, unsigned line)
{
    return std::string(1, '\3') + static_cast<char>(text.size() + 5) + text + '\0' + be16(line - 1);
}

// The size field covers the entries alone, neither the 12 header bytes before them nor the 8 zero
// bytes that end the file. The count is passed in by hand and must match the number of entries
// joined.
std::string ref_file(const std::string &entries, unsigned count)
{
    return "HREF" + be32(static_cast<uint32_t>(entries.size())) + be32(count) + entries +
           std::string(8, '\0');
}

// Level 1 writes the index beside the output, level 2 also merges it into the global one. The
// values are captured by copy because the returned setup runs after this call has ended.
OptionSetup with_references(int level, uint16_t compat_flags = 0)
{
    return [=](CompilerOptions *opts) {
        opts->compression = 0;
        opts->index = 0;
        opts->references = level;
        opts->compat_flags = compat_flags;
    };
}

// A reference index opened through the reader; NULL when it does not open.
struct OpenedRef {
    RefFile *file = nullptr;
    explicit OpenedRef(const std::string &path)
    {
        int fd = open(path.c_str(), O_RDONLY);
        if (fd >= 0) {
            file = ref_open(path.c_str(), fd, 1);
            // The descriptor is closed whether or not the reader accepted the file, so a failed
            // open of the index leaks nothing.
            close(fd);
        }
    }
    // The object owns the opened index; a copy would free the same one twice.
    OpenedRef(const OpenedRef &) = delete;
    OpenedRef &operator=(const OpenedRef &) = delete;
    ~OpenedRef() { ref_free(file); }
    // Lists the modules in the order the index chains them, which the merge test relies on. An
    // index that did not open gives an empty list, and a module without a name gives an empty
    // string, so it still counts.
    std::vector<std::string> module_names() const
    {
        std::vector<std::string> names;
        for (const RefModule *m = file ? file->modules : nullptr; m; m = m->next)
            names.push_back(m->filename_utf8 ? m->filename_utf8 : "");
        return names;
    }
};

// The global reference index of in-process compiles, set for one test.
class GlobalIndex {
  public:
    explicit GlobalIndex(const char *value)
    {
        // The old pointer is kept, not copied, and put back by the destructor, which first frees
        // whatever config.ref holds by then. The replacement comes from strdup to match that free.
        saved_ = config.ref;
        config.ref = strdup(value);
    }
    GlobalIndex(const GlobalIndex &) = delete;
    GlobalIndex &operator=(const GlobalIndex &) = delete;
    ~GlobalIndex()
    {
        free(config.ref);
        config.ref = saved_;
    }

  private:
    char *saved_;
};

std::string vtc_path() { return std::string(LUMORA_BINARY_DIR) + "/converters/vtc/vtc"; }

// Starts vtc in folder with its output into files named after tag (both streams into tag.stdout
// with one_file, as on a terminal); the child inherits the test's private HOME, settings folder
// and REF.
pid_t start_vtc(const std::string &folder, const std::string &tag, std::vector<std::string> args,
                bool one_file = false)
{
    std::string program = vtc_path();
    args.insert(args.begin(), program);
    std::string out_path = folder + "/" + tag + ".stdout";
    std::string err_path = folder + "/" + tag + ".stderr";
    pid_t child = fork();
    if (child == 0) {
        // These pointers refer to the strings in args, which stay alive until execv replaces the
        // process. execv needs the null pointer at the end.
        std::vector<char *> argv;
        for (std::string &arg : args)
            argv.push_back(arg.data());
        argv.push_back(nullptr);
        int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        // A duplicated descriptor shares its file position with the first, so the two streams
        // follow each other in the order written. Opening the file twice would let them overwrite
        // each other.
        int err = one_file ? dup(out) : open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        // The child leaves through _exit, so it neither runs the test program's exit handlers nor
        // flushes its copied output buffers. Status 127 then reaches the parent as an ordinary
        // failure.
        if (out < 0 || err < 0 || chdir(folder.c_str()) != 0)
            _exit(127);
        dup2(out, 1);
        dup2(err, 2);
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    return child;
}

// Gives the exit status, or -1 when the child never started, could not be waited for or was ended
// by a signal. The test for child <= 0 comes first because waitpid(-1) would wait for any child.
int wait_exit(pid_t child)
{
    int status = 0;
    if (child <= 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

}  // namespace

TEST(CompileReferences, TheIndexListsTheNamesOfTheFile)
{
    CompileRun run = compile_text("@database Db\n@lang en\n@node Main \"Main title\"\n@alias Start\n1\n"
                                  "@alabel lab\n@symbol r sym\n@label plain\n@endnode\n"
                                  "@node Other\n@keywords kw\n@extern ext other.qdx/Intro\n",
                                  with_references(1));
    ASSERT_EQ(run.ok, 1) << run.messages;
    const std::string entries = ref_entry(30, "UTF-8") + ref_entry(5, "5") + ref_entry(0, "doc") +
                                ref_entry(4, "Db") + ref_entry(31, "en") + ref_entry(1, "Main") +
                                ref_entry(6, "Main title") + ref_entry(2, "Start") +
                                ref_label("lab", 2) + ref_label("sym", 2) + ref_entry(1, "Other") +
                                ref_label("kw", 1);
    EXPECT_EQ(show_bytes(read_file(run.dir + "/doc.ref")), show_bytes(ref_file(entries, 12)));

    OpenedRef ref(run.dir + "/doc.ref");
    ASSERT_NE(ref.file, nullptr);
    EXPECT_EQ(ref.module_names(), std::vector<std::string>{"doc.qdx"});
    uint16_t line = 0;
    int owned = 0;
    char *page = ref_find_name(ref.file, "lab", &line, 1, &owned);
    ASSERT_NE(page, nullptr);
    EXPECT_STREQ(page, "Main");
    EXPECT_EQ(line, 1);
    if (owned)
        free(page);
}

TEST(CompileReferences, EntriesFollowTheDocument)
{
    // A scrambled document keeps its titles to itself; an Atari document gets its own
    // character set and its own bytes.
    CompileRun run = compile_text("@node Main \"A title\"\n", with_references(1, 0x0002));
    ASSERT_EQ(run.ok, 1) << run.messages;
    // The title entry, type 6, is missing, which leaves four entries.
    EXPECT_EQ(show_bytes(read_file(run.dir + "/doc.ref")),
              show_bytes(ref_file(ref_entry(30, "UTF-8") + ref_entry(5, "5") + ref_entry(0, "doc") +
                                      ref_entry(1, "Main"),
                                  4)));

    run = compile_text("@os atari\n@node \xc3\x84pfel\n", with_references(1));
    ASSERT_EQ(run.ok, 1) << run.messages;
    EXPECT_EQ(show_bytes(read_file(run.dir + "/doc.ref")),
              show_bytes(ref_file(ref_entry(30, "atarist") + ref_entry(5, "2") + ref_entry(0, "doc") +
                                      ref_entry(1, "\x8e" "pfel"),
                                  4)));
}

TEST(CompileReferences, LongNamesAreCutToWhatTheirLengthByteHolds)
{
    // The name is 240 bytes long. A cut at 239 would split the two-byte é, so the whole character
    // goes and 238 bytes remain, while the plain title and label keep 239. Their length bytes
    // become 242 and 244.
    const std::string node = std::string(238, 'n') + "\xc3\xa9";  // é across byte 239
    const std::string title(300, 't');
    const std::string label(300, 'l');
    CompileRun run = compile_text("@node " + node + " " + title + "\n1\n@alabel " + label + "\n",
                                  with_references(1));
    ASSERT_EQ(run.ok, 1) << run.messages;
    const std::string entries = ref_entry(30, "UTF-8") + ref_entry(5, "5") + ref_entry(0, "doc") +
                                ref_entry(1, std::string(238, 'n')) +
                                ref_entry(6, std::string(239, 't')) +
                                ref_label(std::string(239, 'l'), 2);
    EXPECT_EQ(show_bytes(read_file(run.dir + "/doc.ref")), show_bytes(ref_file(entries, 6)));
    OpenedRef ref(run.dir + "/doc.ref");
    EXPECT_NE(ref.file, nullptr);
}

TEST(CompileReferences, AFailedWriteLeavesTheOldIndex)
{
    std::string dir = test_temp_dir();
    CompileRun good = compile_text("@node Main\n", with_references(1), {}, "doc.bvd", dir);
    ASSERT_EQ(good.ok, 1) << good.messages;
    const std::string before = read_file(dir + "/doc.ref");
    const std::string compiled_before = read_file(dir + "/doc.qdx");

    // The labels go into the reference index only: it grows past the limit, the compiled
    // file and the source do not. (The included labels are written before the limit.)
    std::string labels;
    // Each label takes 112 or 113 bytes in the index, about 11,290 for all hundred, which is past
    // the limit of 8192.
    for (int i = 0; i < 100; ++i)
        labels += "@alabel label_" + std::to_string(i) + std::string(100, 'x') + "\n";
    write_file(dir + "/labels.bvd", labels);
    const std::string source = "@node Main\nx\n@include labels.bvd\n";
    CompileRun run;
    {
        // The limit ends with this block, so that only the compile runs under it and not the
        // checks that follow.
        FileSizeLimit limit(8192);
        run = compile_text(source, with_references(1), {}, "doc.bvd", dir);
    }
    EXPECT_EQ(run.ok, 0);
    EXPECT_TRUE(has_message(run.messages, "error: error writing references file\n")) << run.messages;
    EXPECT_EQ(read_file(dir + "/doc.ref"), before);
    // The compiled file and its index take their places together or not at all.
    EXPECT_EQ(read_file(dir + "/doc.qdx"), compiled_before);
    // The exact list also shows that no half-written file stays in the folder.
    EXPECT_EQ(folder_entries(dir), (std::vector<std::string>{"doc.bvd", "doc.qdx", "doc.ref", "labels.bvd"}));
}

TEST(CompileReferences, AnIndexThatCannotBeMadeKeepsTheOldCompiledFile)
{
    std::string dir = test_temp_dir();
    // Level 0 writes no index, which leaves the name doc.ref free for the directory that will
    // block the next compile.
    CompileRun good = compile_text("@node Main\nOld\n@endnode\n", with_references(0), {}, "doc.bvd", dir);
    ASSERT_EQ(good.ok, 1) << good.messages;
    const std::string compiled_before = read_file(dir + "/doc.qdx");
    std::filesystem::create_directory(dir + "/doc.ref");

    CompileRun run = compile_text("@node Main\nNew\n@endnode\n", with_references(1), {}, "doc.bvd", dir);
    EXPECT_EQ(run.ok, 0);
    EXPECT_TRUE(has_message(run.messages, "error: " + dir + "/doc.ref: " + system_error_text(EISDIR) + "\n"))
        << run.messages;
    EXPECT_EQ(read_file(dir + "/doc.qdx"), compiled_before);
    EXPECT_TRUE(std::filesystem::is_directory(dir + "/doc.ref"));
    EXPECT_EQ(folder_entries(dir), (std::vector<std::string>{"doc.bvd", "doc.qdx", "doc.ref"}));
}

TEST(CompileReferences, TheIndexIsMergedIntoTheGlobalOne)
{
    // The global index's name has its path variables expanded.
    GlobalIndex global("$HOME/all.ref");
    const std::string all = std::string(getenv("HOME")) + "/all.ref";
    std::string dir = test_temp_dir();
    for (const char *name : {"a", "b", "a"}) {
        CompileRun run = compile_text(std::string("@node Main\n@node ") + name + "\n", [&](CompilerOptions *opts) {
            with_references(2)(opts);
            // The options own their output name as a malloc'ed string, so the old one is freed and
            // the new one made with strdup. Each name gets its own output and therefore its own
            // module in the global index.
            free(opts->output_file);
            opts->output_file = strdup((dir + "/" + name + ".qdx").c_str());
        }, {}, std::string(name) + ".bvd", dir);
        ASSERT_EQ(run.ok, 1) << run.messages;
        EXPECT_TRUE(file_exists(dir + "/" + name + ".ref"));
    }
    OpenedRef ref(all);
    ASSERT_NE(ref.file, nullptr);
    // The second a replaced the first, at the end.
    EXPECT_EQ(ref.module_names(), (std::vector<std::string>{"b.qdx", "a.qdx"}));
    // This index lies in HOME, not in the test's own folder, and would otherwise still be there
    // for a later test.
    std::filesystem::remove(all);
}

TEST(CompileReferences, AFailedMergeFailsTheCompile)
{
    GlobalIndex global("/nonexistent-folder/all.ref");
    CompileRun run = compile_text("@node Main\n", with_references(2));
    EXPECT_EQ(run.ok, 0);
    // The merge comes after the document's own index is in place, so that index stays although the
    // compile fails.
    EXPECT_TRUE(file_exists(run.dir + "/doc.ref"));
}

TEST(CompileReferences, AMergeErrorStartsOnALineOfItsOwn)
{
    std::string dir = test_temp_dir();
    set_env("REF", (dir + "/no-such-folder/global.ref").c_str());
    write_file(dir + "/one.bvd", "@subject S\n@node Main\n");
    // Both streams go into one file, since only there can the order of progress text and error be
    // checked. The expected text has a line break between them.
    int status = wait_exit(start_vtc(dir, "zz", {"+zz", "-o", "~", "one.bvd"}, true));
    set_env("REF", nullptr);
    EXPECT_EQ(status, 1);
    std::string both = read_file(dir + "/zz.stdout");
    EXPECT_TRUE(has_message(both, "Updating default-reference-file\nvtc: " + dir + "/no-such-folder/"))
        << both;
}

TEST(CompileReferences, TheProgramWritesAndMergesTheIndex)
{
    std::string dir = test_temp_dir();
    set_env("REF", (dir + "/global.ref").c_str());
    write_file(dir + "/one.bvd", "@subject S\n@node Main\n@alias Start\n");
    int status = wait_exit(start_vtc(dir, "z", {"+z", "-o", "~", "one.bvd"}));
    EXPECT_EQ(status, 0) << read_file(dir + "/z.stderr");
    EXPECT_TRUE(has_message(read_file(dir + "/z.stdout"), "Refs generated: 3\n"))  // Main, Start, Index
        << read_file(dir + "/z.stdout");
    EXPECT_TRUE(file_exists(dir + "/one.ref"));
    // REF is set here too, yet +z alone must leave the global index untouched; only the +zz run
    // below creates it.
    EXPECT_FALSE(file_exists(dir + "/global.ref"));

    status = wait_exit(start_vtc(dir, "zz", {"+zz", "-o", "~", "one.bvd"}));
    EXPECT_EQ(status, 0) << read_file(dir + "/zz.stderr");
    OpenedRef ref(dir + "/global.ref");
    ASSERT_NE(ref.file, nullptr);
    EXPECT_EQ(ref.module_names(), std::vector<std::string>{"one.qdx"});
    set_env("REF", nullptr);
}

TEST(CompileReferences, ManyCompilesMergeIntoOneIndexAtOnce)
{
    constexpr int COUNT = 32;
    std::string dir = test_temp_dir();
    set_env("REF", (dir + "/all.ref").c_str());
    // One compile first, so that the settings file exists before the crowd reads it.
    write_file(dir + "/first.bvd", "@subject S\n@node Main\n");
    ASSERT_EQ(wait_exit(start_vtc(dir, "first", {"-q", "+zz", "-o", "~", "first.bvd"})), 0)
        << read_file(dir + "/first.stderr");

    std::vector<pid_t> children;
    for (int i = 0; i < COUNT; ++i) {
        std::string name = "s" + std::to_string(i);
        write_file(dir + "/" + name + ".bvd",
                   "@subject S\n@node Main\n@node Page" + std::to_string(i) + "\ntext\n");
    }
    // All sources are already written, and no child is waited for until every one has started, so
    // that the merges overlap as much as possible.
    for (int i = 0; i < COUNT; ++i) {
        std::string name = "s" + std::to_string(i);
        children.push_back(start_vtc(dir, name, {"-q", "+zz", "-o", "~", name + ".bvd"}));
    }
    for (int i = 0; i < COUNT; ++i) {
        std::string name = "s" + std::to_string(i);
        EXPECT_EQ(wait_exit(children[i]), 0) << name << ": " << read_file(dir + "/" + name + ".stderr");
    }

    OpenedRef ref(dir + "/all.ref");
    ASSERT_NE(ref.file, nullptr);
    std::vector<std::string> names = ref.module_names();
    // The merge order depends on which child gets there first, so both lists are sorted before
    // they are compared. Text order puts s10 before s2, which is why the expected list needs
    // sorting as well. Equal lists mean 33 modules, none lost to another compile's merge and none
    // entered twice.
    std::sort(names.begin(), names.end());
    std::vector<std::string> expected{"first.qdx"};
    for (int i = 0; i < COUNT; ++i)
        expected.push_back("s" + std::to_string(i) + ".qdx");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(names, expected);
    // No lock and no new file is left behind.
    for (const std::string &file : folder_entries(dir)) {
        EXPECT_NE(file, "lumora.lck");
        // rfind with position 0 matches only at the start of the name, so this refuses names
        // beginning with "qd(".
        EXPECT_NE(file.rfind("qd(", 0), 0u) << file;
    }
    set_env("REF", nullptr);
}
