// probel's header rewrite: what changes and what stays byte for byte, the file's mode and times,
// damaged files, and failures and kills midway that must leave the old file or the new one.
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "document/qdx_format.h"
#include "probel/probel_fixture.h"
#include "support/write_failures.h"

namespace {

uint32_t be32_at(const std::string &bytes, size_t at)
{
    return static_cast<uint32_t>(static_cast<unsigned char>(bytes[at])) << 24 |
           static_cast<uint32_t>(static_cast<unsigned char>(bytes[at + 1])) << 16 |
           static_cast<uint32_t>(static_cast<unsigned char>(bytes[at + 2])) << 8 |
           static_cast<uint32_t>(static_cast<unsigned char>(bytes[at + 3]));
}

// The index table with every offset field blanked, and the offsets themselves.
struct Index {
    std::string without_offsets;
    std::vector<uint32_t> offsets;
};

Index index_of(const std::string &bytes)
{
    Index index;
    const size_t count = static_cast<unsigned char>(bytes[8]) << 8 | static_cast<unsigned char>(bytes[9]);
    size_t at = 12;
    for (size_t i = 0; i < count; ++i) {
        const size_t length = static_cast<unsigned char>(bytes[at]);
        std::string entry = bytes.substr(at, length);
        index.offsets.push_back(be32_at(bytes, at + 2));
        entry.replace(2, 4, 4, '\0');
        index.without_offsets += entry;
        at += length;
    }
    return index;
}

std::string data_of(const std::string &bytes)
{
    return bytes.substr(index_of(bytes).offsets.front());
}

std::string view_text(const std::string &folder, const std::string &path)
{
    VtcRun view = run_vtc(folder, {"-v", path});
    EXPECT_EQ(view.status, 0) << view.err;
    return view.out;
}

TEST(ProbelRewrite, TheFilesOwnLanguageLeavesItByteIdentical)
{
    const std::string dir = test_temp_dir();
    const std::string path = compiled_tour(dir, "tour", "en");
    const std::string before = read_file(path);
    ProbelResult run = run_probel({"--fix-lang", "en", path});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    EXPECT_TRUE(read_file(path) == before);
}

TEST(ProbelRewrite, AnotherLanguageChangesOnlyItsHeaderAndTheOffsets)
{
    const std::string dir = test_temp_dir();
    const std::string path = compiled_tour(dir, "tour", "en");
    const std::string before = read_file(path);
    const std::string text_before = view_text(dir, path);
    for (const char *language : {"de", "kaszubski", ""}) {
        ASSERT_EQ(run_probel({"--fix-lang", language, path}).status, 0);
        const std::string after = read_file(path);
        EXPECT_EQ(after.substr(0, 12), before.substr(0, 12));
        EXPECT_TRUE(index_of(after).without_offsets == index_of(before).without_offsets);
        EXPECT_TRUE(data_of(after) == data_of(before));
        // Every offset moves by what the language block grew or shrank.
        const std::vector<uint32_t> old_offsets = index_of(before).offsets, new_offsets = index_of(after).offsets;
        for (size_t i = 0; i < old_offsets.size(); ++i)
            EXPECT_EQ(int64_t{new_offsets[i]} - old_offsets[i],
                      static_cast<int64_t>(after.size()) - static_cast<int64_t>(before.size()));
        std::vector<std::string> old_blocks = ext_blocks(before), new_blocks = ext_blocks(after);
        ASSERT_EQ(old_blocks.size(), new_blocks.size());
        for (size_t i = 0; i < old_blocks.size(); ++i) {
            if (old_blocks[i][1] == QDX_EXT_LANGUAGE)
                EXPECT_EQ(new_blocks[i].substr(4, strlen(language) + 1), std::string(language) + '\0');
            else
                EXPECT_TRUE(new_blocks[i] == old_blocks[i]) << i;
        }
        EXPECT_EQ(view_text(dir, path), text_before);
        ProbelResult report = run_probel({"--language", path});
        EXPECT_EQ(report.out, *language ? std::string(language) + "\n" : "en (guessed)\n");
    }
}

// Blocks the rewrite has no business with stay as they were: the version with its "$VER: "
// (which the reader drops), a type no reader knows, an odd length, several host names.
TEST(ProbelRewrite, OtherHeadersStayByteForByte)
{
    const std::string dir = test_temp_dir();
    QdxBuilder builder;
    builder.add_string(QDX_EXT_VERSION, "$VER: demo 1.0 (1.1.2020)");
    builder.ext.emplace_back(20, "odd");
    builder.add_string(QDX_EXT_HOSTNAME, "ed");
    builder.add_string(QDX_EXT_HOSTNAME, "vi");
    builder.ext.emplace_back(40, std::string("\0\x01\x02\x03", 4));
    builder.add_page("Main", qb_title("Start") + "Hallo" + std::string(1, '\0'));
    builder.add_page("Two", qb_title("Zwei") + "Welt" + std::string(1, '\0'));
    const std::string path = dir + "/h.qdx";
    const std::string before = builder.build();
    write_file(path, before);
    ASSERT_EQ(run_probel({"--fix-lang", "de", "--fix-tree", path}).status, 0);
    const std::string after = read_file(path);
    std::vector<std::string> old_blocks = ext_blocks(before), new_blocks = ext_blocks(after);
    // The new tree header goes where the compiler writes it, before flags and width; the
    // language after them, before the end.
    ASSERT_EQ(new_blocks.size(), old_blocks.size() + 2);
    size_t k = 0;
    for (const std::string &block : new_blocks) {
        if (block[1] == QDX_EXT_TREEHEADER) {
            EXPECT_EQ(block, std::string("\0\x09\0\x06\0\0\0\x0b\0\x03", 10));
            EXPECT_EQ(old_blocks[k][1], QDX_EXT_FLAGS);
            continue;
        }
        if (block[1] == QDX_EXT_LANGUAGE) {
            EXPECT_EQ(block, std::string("\0\x1f\0\x04" "de\0\0", 8));
            EXPECT_EQ(old_blocks[k][1], QDX_EXT_END);
            continue;
        }
        EXPECT_TRUE(block == old_blocks[k]) << k;
        ++k;
    }
    EXPECT_TRUE(data_of(after) == data_of(before));
}

// Readers take the last of several language blocks; that one is replaced, the others stay.
TEST(ProbelRewrite, TheLastOfSeveralLanguageBlocksIsTheOneReplaced)
{
    const std::string dir = test_temp_dir();
    QdxBuilder builder;
    builder.add_string(QDX_EXT_LANGUAGE, "fr");
    builder.add_string(QDX_EXT_AUTHOR, "Ann");
    builder.add_string(QDX_EXT_LANGUAGE, "it");
    builder.add_page("Main", "Hallo" + std::string(1, '\0'));
    const std::string path = dir + "/two.qdx";
    const std::string before = builder.build();
    write_file(path, before);
    ASSERT_EQ(run_probel({"--fix-lang", "de", path}).status, 0);
    std::vector<std::string> old_blocks = ext_blocks(before), new_blocks = ext_blocks(read_file(path));
    ASSERT_EQ(new_blocks.size(), old_blocks.size());
    for (size_t i = 0; i < old_blocks.size(); ++i) {
        if (old_blocks[i] == std::string("\0\x1f\0\x04" "it\0\0", 8))
            EXPECT_EQ(new_blocks[i], std::string("\0\x1f\0\x04" "de\0\0", 8));
        else
            EXPECT_TRUE(new_blocks[i] == old_blocks[i]) << i;
    }
    EXPECT_EQ(run_probel({"--language", path}).out, "de\n");
}

TEST(ProbelRewrite, KeepsTheModeAndWithPreserveTheTimes)
{
    const std::string dir = test_temp_dir();
    const std::string path = compiled_tour(dir, "tour", "en");
    ASSERT_EQ(chmod(path.c_str(), 0640), 0);
    struct timespec times[2] = {{1000000000, 123456789}, {1100000000, 987654321}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    ASSERT_EQ(run_probel({"-p", "--fix-lang", "fr", path}).status, 0);
    struct stat after;
    ASSERT_EQ(stat(path.c_str(), &after), 0);
    EXPECT_EQ(after.st_mode & 07777, 0640u);
    EXPECT_EQ(after.st_atim.tv_sec, times[0].tv_sec);
    EXPECT_EQ(after.st_atim.tv_nsec, times[0].tv_nsec);
    EXPECT_EQ(after.st_mtim.tv_sec, times[1].tv_sec);
    EXPECT_EQ(after.st_mtim.tv_nsec, times[1].tv_nsec);

    ASSERT_EQ(run_probel({"--fix-lang", "it", path}).status, 0);
    ASSERT_EQ(stat(path.c_str(), &after), 0);
    EXPECT_EQ(after.st_mode & 07777, 0640u);
    EXPECT_GT(after.st_mtim.tv_sec, times[1].tv_sec);
}

// A file whose parts are not where its header says cannot be copied faithfully: it is left
// alone and the run fails.
TEST(ProbelRewrite, RefusesFilesItCouldNotCopyFaithfully)
{
    const std::string dir = test_temp_dir();
    auto offset_beyond = [] {
        QdxBuilder builder;
        builder.add_page("Main", "x" + std::string(1, '\0'));
        builder.entries[0].set_offset = true;
        builder.entries[0].offset = 0x7FFFFFF0;
        return builder.build();
    };
    auto offset_into_header = [] {
        QdxBuilder builder;
        builder.add_page("Main", "x" + std::string(1, '\0'));
        builder.entries[0].set_offset = true;
        builder.entries[0].offset = 12;
        return builder.build();
    };
    auto no_end_block = [] {
        QdxBuilder builder;
        builder.write_flags = builder.write_width = false;
        std::string bytes = builder.build();
        return bytes.substr(0, bytes.size() - 4);  // no entries but the end: the end block goes
    };
    for (const std::string &bytes : {offset_beyond(), offset_into_header(), no_end_block()}) {
        const std::string path = dir + "/d.qdx";
        write_file(path, bytes);
        ProbelResult run = run_probel({"--fix-lang", "de", path});
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err, path + ": damaged header, not rewritten\n");
        EXPECT_TRUE(read_file(path) == bytes);
        EXPECT_EQ(folder_entries(dir), std::vector<std::string>{"d.qdx"});
    }
}

// probel's main in a child whose files may not grow beyond limit bytes; its standard error
// comes back through a pipe, which the limit does not touch.
ProbelResult run_limited(rlim_t limit, std::vector<std::string> args)
{
    int err_pipe[2];
    EXPECT_EQ(pipe(err_pipe), 0);
    fflush(nullptr);
    pid_t child = fork();
    if (child == 0) {
        close(err_pipe[0]);
        int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        dup2(err_pipe[1], 2);
        FileSizeLimit small(limit);
        args.insert(args.begin(), "probel");
        std::vector<char *> argv;
        for (std::string &arg : args)
            argv.push_back(arg.data());
        argv.push_back(nullptr);
        _exit(probel_main(static_cast<int>(args.size()), argv.data()));
    }
    close(err_pipe[1]);
    ProbelResult result;
    char buffer[4096];
    ssize_t got;
    while ((got = read(err_pipe[0], buffer, sizeof buffer)) > 0)
        result.err.append(buffer, static_cast<size_t>(got));
    close(err_pipe[0]);
    int status = 0;
    waitpid(child, &status, 0);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

// Writes that fail at any point (in the buffered header, amid the copied data, at the last
// flush) leave the old file and no temporary file behind.
TEST(ProbelRewrite, FailedWritesLeaveTheOldFile)
{
    const std::string dir = test_temp_dir();
    QdxBuilder builder;
    for (int i = 0; i < 30; ++i)
        builder.add_page("p" + std::to_string(i), std::string(10000, static_cast<char>('a' + i % 26)) + '\0');
    write_file(dir + "/big.qdx", builder.build());
    for (const std::string &path : {compiled_tour(dir, "tour", "en"), dir + "/big.qdx"}) {
        const std::string before = read_file(path);
        const std::vector<std::string> names = folder_entries(dir);
        for (rlim_t limit : {rlim_t{0}, rlim_t{20}, rlim_t{5000}, rlim_t{before.size() / 2}, rlim_t{before.size() - 1}}) {
            if (limit >= before.size())
                continue;
            ProbelResult run = run_limited(limit, {"--fix-lang", "de", path});
            EXPECT_EQ(run.status, 1) << path << " " << limit;
            EXPECT_EQ(run.err, path + ": " + system_error_text(EFBIG) + "\n");
            EXPECT_TRUE(read_file(path) == before);
            EXPECT_EQ(folder_entries(dir), names);
        }
    }
}

// A rewrite killed at any moment leaves the old contents or the new ones under the name.
TEST(ProbelRewrite, AKillAtAnyMomentLeavesTheOldFileOrTheNew)
{
    const std::string dir = test_temp_dir();
    QdxBuilder builder;
    builder.add_string(QDX_EXT_LANGUAGE, "en");
    std::mt19937 random(20240601);
    for (int i = 0; i < 40; ++i) {
        std::string text;
        for (int k = 0; k < 100000; ++k)
            text += static_cast<char>('a' + random() % 26);
        builder.add_page("p" + std::to_string(i), text + std::string(1, '\0'));
    }
    const std::string old_bytes = builder.build();
    const std::string path = dir + "/big.qdx";
    write_file(path, old_bytes);
    ASSERT_EQ(run_probel({"--fix-lang", "de", path}).status, 0);
    const std::string new_bytes = read_file(path);
    ASSERT_NE(new_bytes, old_bytes);

    // How long one rewrite takes here, so that the kills fall before, during and after it.
    auto rewrite_in_child = [&](const char *language) {
        pid_t child = fork();
        if (child == 0) {
            int null = open("/dev/null", O_WRONLY);
            dup2(null, 1);
            dup2(null, 2);
            char program[] = "probel", option[] = "--fix-lang";
            std::string file = path, code = language;
            char *argv[] = {program, option, code.data(), file.data(), nullptr};
            _exit(probel_main(4, argv));
        }
        return child;
    };
    write_file(path, old_bytes);
    auto started = std::chrono::steady_clock::now();
    pid_t timed = rewrite_in_child("de");
    int status = 0;
    waitpid(timed, &status, 0);
    const auto took = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - started);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    int old_seen = 0, new_seen = 0;
    for (int attempt = 0; attempt < 60; ++attempt) {
        write_file(path, old_bytes);
        std::uniform_int_distribution<long> delay(0, took.count() * 3 / 2);
        pid_t child = rewrite_in_child("de");
        usleep(static_cast<useconds_t>(delay(random)));
        kill(child, SIGKILL);
        waitpid(child, &status, 0);
        const std::string now = read_file(path);
        ASSERT_TRUE(now == old_bytes || now == new_bytes) << "attempt " << attempt << ", " << now.size() << " bytes";
        (now == old_bytes ? old_seen : new_seen)++;
        // A killed rewrite may leave its temporary file; it must never be taken for the file.
        for (const std::string &name : folder_entries(dir))
            if (name != "big.qdx")
                std::filesystem::remove(dir + "/" + name);
    }
    // Both outcomes must have happened, or the kills missed the rewrite altogether.
    EXPECT_GT(old_seen, 0);
    EXPECT_GT(new_seen, 0);
}

}  // namespace
