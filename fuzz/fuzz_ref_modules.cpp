// Fuzz target of the module operations on an index whose bytes are hostile: listing it, merging
// it into a good index and a good one into it, deleting from it and extracting from it. An
// operation that succeeds leaves indexes that read again; one that fails leaves the index as it
// was; neither leaves a lock or a temporary file behind.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "document/ref_file.h"
#include "document/ref_modules.h"
#include "fuzz/input_file.h"
#include "fuzz/ref_exercise.h"
#include "fuzz/work_folder.h"

const char *const program_name = "fuzz_ref_modules";

namespace {

std::string entry(int type, const std::string &text)
{
    return std::string(1, static_cast<char>(type)) + static_cast<char>(text.size() + 3) + text + '\0';
}

std::string be32(size_t n)
{
    std::string bytes(4, '\0');
    for (int i = 0; i < 4; i++)
        bytes[static_cast<size_t>(i)] = static_cast<char>(n >> (24 - 8 * i));
    return bytes;
}

std::string module(const std::vector<std::string> &entries)
{
    std::string bytes;
    for (const std::string &e : entries)
        bytes += e;
    return be32(bytes.size()) + be32(entries.size()) + bytes;
}

// Two hypertexts, "a" and "tour": names the seeds use too, so merges replace and deletions hit.
const std::string good_index =
    "HREF" +
    module({entry(REF_CHARSET, "UTF-8"), entry(REF_OS, "5"), entry(REF_MODULE, "a"), entry(REF_NODE, "Main")}) +
    module({entry(REF_MODULE, "tour.qdx"), entry(REF_NODE, "Start"), entry(REF_TITLE, "The start")}) +
    std::string(8, '\0');

[[noreturn]] void fail(const char *what, const std::string &path)
{
    fprintf(stderr, "%s: %s\n", path.c_str(), what);
    abort();
}

bool reads_as_index(const std::string &path)
{
    int fd = open(path.c_str(), O_RDONLY);
    if (fd < 0)
        return false;
    int opened = ref_exercise_file(path.c_str(), fd, fuzz_sink());
    close(fd);
    return opened == 1;
}

// After an operation on path that started from before: a success leaves an index that reads (or,
// where allowed, none), a failure the old bytes.
void check_result(int ok, const std::string &path, const std::string &before, bool may_vanish)
{
    bool exists = false;
    std::string now = fuzz_read_file(path, &exists);
    if (!ok && (!exists || now != before))
        fail("a failed operation changed the index", path);
    if (ok && exists && now != before && !reads_as_index(path))
        fail("a successful operation left an index that does not read", path);
    if (ok && !exists && !may_vanish)
        fail("a successful operation removed the index", path);
}

// Only the files named may be in folder: no lock, no temporary file.
void check_folder(const std::string &folder, const std::vector<std::string> &allowed)
{
    std::error_code ignored;
    for (const auto &file : std::filesystem::directory_iterator(folder, ignored)) {
        std::string name = file.path().filename().string();
        bool known = false;
        for (const std::string &a : allowed)
            known = known || name == a;
        if (!known)
            fail("left behind", file.path().string());
    }
}

// The keys of the first modules of the index, as deletions and extractions name them.
std::vector<std::string> module_keys(const std::string &path)
{
    std::vector<std::string> keys;
    int fd = open(path.c_str(), O_RDONLY);
    if (fd < 0)
        return keys;
    RefFile *file = ref_open(path.c_str(), fd, 0);
    close(fd);
    for (const RefModule *m = file ? file->modules : nullptr; m && keys.size() < 2; m = m->next) {
        char *key = ref_module_key(m);
        keys.emplace_back(key ? key : "");
        free(key);
    }
    ref_free(file);
    return keys;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const std::string folder = fuzz_work_folder("fuzz_ref_modules");
    const std::string idx = folder + "/idx", out = folder + "/out";
    const std::string hostile = idx + "/all.ref", good = idx + "/good.ref";
    const std::string bytes(reinterpret_cast<const char *>(data), size);
    std::filesystem::create_directory(idx);
    std::filesystem::create_directory(out);
    auto reset = [&] {
        if (!fuzz_write_file(hostile, bytes.data(), bytes.size()) ||
            !fuzz_write_file(good, good_index.data(), good_index.size()))
            abort();
    };
    const std::vector<std::string> both = {"all.ref", "good.ref"};
    FILE *sink = fuzz_sink();

    reset();
    ref_list_contents(hostile.c_str(), sink, 1, 2);
    check_result(0, hostile, bytes, false);

    // The hostile index merged into a good one, and a good one into it.
    int ok = ref_add_modules(good.c_str(), hostile.c_str(), 0, sink, 2);
    check_result(ok, good, good_index, false);
    check_result(0, hostile, bytes, false);
    check_folder(idx, both);
    reset();
    ok = ref_add_modules(hostile.c_str(), good.c_str(), 0, sink, 2);
    check_result(ok, hostile, bytes, false);
    check_folder(idx, both);

    // Deleting its first module and names that may or may not be there.
    reset();
    std::vector<std::string> keys = module_keys(hostile);
    std::vector<const char *> names = {"tour", "nothing"};
    for (const std::string &key : keys)
        names.push_back(key.c_str());
    ok = ref_delete_modules(hostile.c_str(), static_cast<int>(names.size()), names.data(), sink, 2);
    check_result(ok, hostile, bytes, true);
    check_folder(idx, both);

    // Extracting every module, then the first by name, into a folder of its own.
    reset();
    if (chdir(out.c_str()) != 0)
        abort();
    ref_extract_modules(hostile.c_str(), 0, nullptr, sink, 2);
    if (!keys.empty())
        ref_extract_modules(hostile.c_str(), 1, names.data() + 2, sink, 2);
    if (chdir(folder.c_str()) != 0)
        abort();
    check_result(0, hostile, bytes, false);
    check_folder(idx, both);
    check_folder(folder, {"idx", "out"});
    std::error_code ignored;
    for (const auto &file : std::filesystem::directory_iterator(out, ignored)) {
        std::string name = file.path().filename().string();
        if (name.size() < 4 || name.compare(name.size() - 4, 4, ".ref") != 0 || !reads_as_index(file.path()))
            fail("extracted into a file that is no index", file.path().string());
    }
    fuzz_empty_folder(folder);
    return 0;
}
