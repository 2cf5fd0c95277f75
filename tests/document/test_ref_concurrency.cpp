// The reference-index lock between processes: waiting, stale locks, and merges that run at once
// or are killed half-way.
//
// The test binary is its own helper: started as "--ref-merge-child TARGET SOURCE" it merges
// SOURCE into TARGET with ref_add_modules (as the compiler's +zz does) and exits 0 on success;
// started as "--hold-flock FILE" it holds an flock of FILE until it is killed.
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include "document/ref_file.h"
#include "document/ref_lock.h"
#include "document/ref_modules.h"
#include "ref_fixture.h"
#include "support/message_capture.h"
#include "support/test_support.h"

extern char **environ;

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using Names = std::vector<std::string>;

namespace {

constexpr int START_FD = 3;  // a child started with "wait" reads here up to EOF before it merges

int merge_child(const char *target, const char *source, bool wait_for_start)
{
    if (wait_for_start) {
        char byte;
        for (;;) {
            ssize_t n = read(START_FD, &byte, 1);
            if (n == 0 || (n < 0 && errno != EINTR))
                break;
        }
        close(START_FD);
    }
    int ok = ref_add_modules(target, source, 0, stderr, 0);
    return ok ? 0 : 1;
}

// Holds an flock of path, as a lock's owner does, and says so with a byte on START_FD.
int hold_flock(const char *path)
{
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0 || flock(fd, LOCK_EX) != 0)
        return 1;
    if (write(START_FD, "x", 1) != 1)
        return 1;
    close(START_FD);
    for (;;)
        pause();
}

// Starts a program with the test's environment; start_fd (when >= 0) becomes the child's START_FD.
pid_t spawn(const std::vector<std::string> &args, int start_fd = -1)
{
    std::vector<char *> argv;
    for (const std::string &arg : args)
        argv.push_back(const_cast<char *>(arg.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (start_fd >= 0)
        posix_spawn_file_actions_adddup2(&actions, start_fd, START_FD);
    pid_t pid = -1;
    int error = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return error == 0 ? pid : -1;
}

pid_t spawn_merge(const std::string &target, const std::string &source, int start_fd = -1)
{
    std::vector<std::string> args = {"/proc/self/exe", "--ref-merge-child", target, source};
    if (start_fd >= 0)
        args.push_back("wait");
    return spawn(args, start_fd);
}

int wait_exit(pid_t pid)
{
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// The id of a process that has ended: nobody holds a lock under it.
pid_t dead_pid()
{
    pid_t pid = spawn({"true"});
    wait_exit(pid);
    return pid;
}

std::string one_module(const std::string &name, int pages = 1)
{
    std::vector<std::string> nodes;
    for (int i = 0; i < pages; i++)
        nodes.push_back(name + " page " + std::to_string(i));
    return ref_bytes({compiled_module(name, nodes)});
}

class RefLockTest : public testing::Test {
  protected:
    void SetUp() override
    {
        dir = test_temp_dir();
        target = dir + "/all.ref";
        source = dir + "/m.ref";
        lock = dir + "/lumora.lck";
        write_file(target, one_module("old"));
        write_file(source, one_module("m"));
    }
    void TearDown() override
    {
        ref_lock_set_wait_limit(0);
        ref_lock_set_stale_age(0);
        if (sleeper > 0) {
            kill(sleeper, SIGKILL);
            wait_exit(sleeper);
        }
    }
    // A live process whose id a test can put into a lock file.
    pid_t live_pid()
    {
        sleeper = spawn({"sleep", "30"});
        return sleeper;
    }
    std::string dir, target, source, lock;
    pid_t sleeper = -1;
    MessageCapture messages{stderr};
};

TEST_F(RefLockTest, LockFileHoldsTheOwnersIdAndGoesWithIt)
{
    RefLock *held = ref_lock_acquire(target.c_str());
    ASSERT_TRUE(held);
    EXPECT_EQ(read_file(lock), std::to_string(getpid()) + "\n");
    ref_lock_release(held);
    EXPECT_EQ(folder_entries(dir), (Names{"all.ref", "m.ref"}));
}

TEST_F(RefLockTest, StaleLockOfADeadProcessIsTakenOver)
{
    for (std::string content : {std::to_string(dead_pid()) + "\n", std::to_string(getpid())}) {
        write_file(lock, content);
        auto start = Clock::now();
        EXPECT_EQ(ref_add_modules(target.c_str(), source.c_str(), 0, nullptr, 0), 1);
        EXPECT_LT(Clock::now() - start, std::chrono::seconds(2));
        EXPECT_EQ(module_names_at(target), (Names{"old.qdx", "m.qdx"}));
        EXPECT_FALSE(file_exists(lock));
    }
    EXPECT_EQ(messages.text(), "");
}

TEST_F(RefLockTest, LiveLockMakesEveryRewriteWaitAndGiveUp)
{
    std::string held = std::to_string(live_pid()) + "\n";
    write_file(lock, held);
    ref_lock_set_wait_limit(300);
    std::string out = dir + "/out";
    fs::create_directories(out);
    write_file(out + "/lumora.lck", held);
    std::string before = read_file(target);
    const char *const names[] = {"old"};
    struct Case {
        const char *what;
        std::function<int()> run;
        std::string lock;
    } cases[] = {
        {"add", [&] { return ref_add_modules(target.c_str(), source.c_str(), 0, nullptr, 0); }, lock},
        {"delete", [&] { return ref_delete_modules(target.c_str(), 1, names, nullptr, 0); }, lock},
        {"extract",
         [&] {
             auto old = fs::current_path();
             fs::current_path(out);
             int result = ref_extract_modules(target.c_str(), 0, nullptr, nullptr, 0);
             fs::current_path(old);
             return result;
         },
         "./lumora.lck"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        messages.clear();
        auto start = Clock::now();
        EXPECT_EQ(c.run(), 0);
        EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(300));
        EXPECT_EQ(messages.text(),
                  "vtc: " + c.lock + ": still locked by process " + held.substr(0, held.size() - 1) + " after 1 second\n");
        // Somebody else's lock stays where it is.
        EXPECT_EQ(read_file(c.lock == lock ? lock : out + "/lumora.lck"), held);
    }
    EXPECT_EQ(read_file(target), before);
    EXPECT_EQ(folder_entries(out), Names{"lumora.lck"});
}

// A wait limit between two polls ends the wait at the limit, not at the next poll.
TEST_F(RefLockTest, WaitEndsAtTheLimitNotAtTheNextPoll)
{
    write_file(lock, std::to_string(live_pid()) + "\n");
    ref_lock_set_wait_limit(REF_LOCK_POLL_MS / 4);
    auto shortest = std::chrono::steady_clock::duration::max();
    for (int run = 0; run < 3; run++) {
        auto start = Clock::now();
        EXPECT_EQ(ref_lock_acquire(target.c_str()), nullptr);
        shortest = std::min(shortest, Clock::now() - start);
    }
    EXPECT_GE(shortest, std::chrono::milliseconds(REF_LOCK_POLL_MS / 4));
    EXPECT_LT(shortest, std::chrono::milliseconds(REF_LOCK_POLL_MS * 9 / 10));
}

// A lock without a process id is stale once nobody holds its flock and it has not been written
// for the stale age; a live owner's flock, a young file or a live id keeps it.
TEST_F(RefLockTest, LockWithoutAnIdIsTakenOverWhenUnheldAndOld)
{
    std::string live = std::to_string(live_pid());
    struct Case {
        const char *what;
        std::string content;
        int age_s;         // how long ago the lock file was written
        bool flocked;      // a live process holds its flock
        int stale_age_ms;  // 0: the default
        int wait_ms;
        bool taken;
    } cases[] = {
        {"empty, held by a live process", "", 60, true, 0, 300, false},
        {"empty and old", "", 60, false, 0, 300, true},
        {"foreign contents and old", "locked by somebody\n", 60, false, 0, 300, true},
        {"id run past its digits and old", "12345678901234567890\n", 60, false, 0, 300, true},
        {"empty and just made", "", 0, false, 0, 300, false},
        {"empty, grows old while waited for", "", 0, false, 400, 5000, true},
        {"id of a live process, old", live + "\n", 60, false, 0, 300, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        write_file(target, one_module("old"));
        write_file(lock, c.content);
        fs::last_write_time(lock, fs::file_time_type::clock::now() - std::chrono::seconds(c.age_s));
        pid_t holder = -1;
        if (c.flocked) {
            int held[2];
            ASSERT_EQ(pipe2(held, O_CLOEXEC), 0);
            holder = spawn({"/proc/self/exe", "--hold-flock", lock}, held[1]);
            ASSERT_GT(holder, 0);
            close(held[1]);
            char byte;
            ASSERT_EQ(read(held[0], &byte, 1), 1);
            close(held[0]);
        }
        ref_lock_set_stale_age(c.stale_age_ms);
        ref_lock_set_wait_limit(c.wait_ms);
        messages.clear();
        auto start = Clock::now();
        int result = ref_add_modules(target.c_str(), source.c_str(), 0, nullptr, 0);
        auto waited = Clock::now() - start;
        if (holder > 0) {
            kill(holder, SIGKILL);
            wait_exit(holder);
        }
        if (c.taken) {
            EXPECT_EQ(result, 1);
            EXPECT_EQ(messages.text(), "");
            EXPECT_EQ(module_names_at(target), (Names{"old.qdx", "m.qdx"}));
            EXPECT_FALSE(file_exists(lock));
            EXPECT_LT(waited, std::chrono::seconds(3));
            if (c.stale_age_ms > 0) {
                EXPECT_GE(waited, std::chrono::milliseconds(c.stale_age_ms / 2));
            }
        } else {
            EXPECT_EQ(result, 0);
            std::string by = c.content == live + "\n" ? " by process " + live : "";
            EXPECT_EQ(messages.text(), "vtc: " + lock + ": still locked" + by + " after 1 second\n");
            EXPECT_EQ(read_file(lock), c.content);
            EXPECT_EQ(module_names_at(target), Names{"old.qdx"});
        }
        fs::remove(lock);
    }
}

// A lock without an id that turns stale just as the wait reaches its limit is taken over, not
// removed and then reported as still locked.
TEST_F(RefLockTest, LockTurningStaleAtTheLimitIsTakenOver)
{
    write_file(lock, "");
    ref_lock_set_wait_limit(3 * REF_LOCK_POLL_MS);
    // Young at every poll before the limit, old at the last.
    ref_lock_set_stale_age(3 * REF_LOCK_POLL_MS - REF_LOCK_POLL_MS / 5);
    EXPECT_EQ(ref_add_modules(target.c_str(), source.c_str(), 0, nullptr, 0), 1);
    EXPECT_EQ(messages.text(), "");
    EXPECT_EQ(module_names_at(target), (Names{"old.qdx", "m.qdx"}));
    EXPECT_FALSE(file_exists(lock));
}

// Only a whole file of digits (and a line end) names the lock's process: an id followed by a NUL
// and more bytes, or by more bytes than any id takes, is foreign contents, so a young one stays
// whatever process the digits name.
TEST_F(RefLockTest, LockFileWithMoreThanAnIdNamesNoProcess)
{
    std::string dead = std::to_string(dead_pid());
    ref_lock_set_wait_limit(300);
    for (std::string content : {dead + std::string("\0junk\n", 6), std::string(31 - dead.size(), '0') + dead + "X"}) {
        SCOPED_TRACE(testing::PrintToString(content));
        write_file(lock, content);
        messages.clear();
        EXPECT_EQ(ref_add_modules(target.c_str(), source.c_str(), 0, nullptr, 0), 0);
        EXPECT_EQ(messages.text(), "vtc: " + lock + ": still locked after 1 second\n");
        EXPECT_EQ(read_file(lock), content);
    }
}

// Rewrites killed half-way leave their temporary index; whoever takes the lock next removes
// those of processes that are gone, and nothing else.
TEST_F(RefLockTest, TakingTheLockRemovesTemporaryIndexesOfDeadProcesses)
{
    std::string dead = std::to_string(dead_pid());
    std::string gone = std::to_string(dead_pid());
    std::string folder = "qd(" + std::to_string(dead_pid()) + ").ref";
    std::string live = std::to_string(live_pid());
    const Names removed = {"qd(" + dead + ").ref", "qd(" + gone + ").ref", "qd(2147483647).ref",
                           "qd(" + dead + ".1).ref", "qd(" + gone + ".12).ref"};
    const Names kept = {
        "qd(" + live + ").ref",  "qd(" + std::to_string(getpid()) + ").ref",
        "qd(0" + dead + ").ref", "qd(" + live + ".1).ref",
        "qd(" + dead + ".0).ref", "qd(" + dead + ".).ref", "qd(" + dead + ".1.2).ref",
        "qd(" + dead + ").ref.old", "xqd(" + dead + ").ref",
        "qd(" + dead + ")",      "qd(99999999999).ref",
        "qd().ref",              "QD(" + dead + ").ref",
    };
    // Taking a free lock, and taking over the lock of one of the dead processes.
    for (bool stale_lock : {false, true}) {
        SCOPED_TRACE(stale_lock ? "stale lock" : "free lock");
        for (const std::string &name : removed)
            write_file(dir + "/" + name, "half an index");
        for (const std::string &name : kept)
            write_file(dir + "/" + name, "somebody's");
        fs::create_directories(dir + "/" + folder);
        if (stale_lock)
            write_file(lock, dead + "\n");
        messages.clear();
        EXPECT_EQ(ref_add_modules(target.c_str(), source.c_str(), 0, nullptr, 0), 1);
        EXPECT_EQ(messages.text(), "");
        Names expected = kept;
        expected.insert(expected.end(), {"all.ref", "m.ref", folder});
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(folder_entries(dir), expected);
        for (const std::string &name : kept)
            EXPECT_EQ(read_file(dir + "/" + name), "somebody's") << name;
    }
}

TEST_F(RefLockTest, MergeProceedsOnceTheLockIsGone)
{
    write_file(lock, std::to_string(live_pid()) + "\n");
    std::thread owner([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        fs::remove(lock);
    });
    auto start = Clock::now();
    int result = ref_add_modules(target.c_str(), source.c_str(), 0, nullptr, 0);
    auto waited = Clock::now() - start;
    owner.join();
    EXPECT_EQ(result, 1);
    EXPECT_GE(waited, std::chrono::milliseconds(250));
    EXPECT_EQ(module_names_at(target), (Names{"old.qdx", "m.qdx"}));
}

TEST_F(RefLockTest, ReleaseLeavesALockThatIsNoLongerItsOwn)
{
    RefLock *held = ref_lock_acquire(target.c_str());
    ASSERT_TRUE(held);
    write_file(dir + "/other", "424242\n");
    fs::rename(dir + "/other", lock);
    ref_lock_release(held);
    EXPECT_EQ(read_file(lock), "424242\n");
}

TEST_F(RefLockTest, ThirtyTwoProcessesAddTheirModulesAtOnce)
{
    constexpr int count = 32;
    fs::remove(target);
    Names expected;
    std::vector<std::string> sources;
    for (int i = 0; i < count; i++) {
        char name[8];
        snprintf(name, sizeof name, "m%02d", i);
        sources.push_back(dir + "/" + name + ".ref");
        write_file(sources.back(), one_module(name, 20));
        expected.push_back(std::string(name) + ".qdx");
    }
    // They all find the stale lock of a dead process first; one of them may take it over.
    write_file(lock, std::to_string(dead_pid()) + "\n");
    int start[2];
    ASSERT_EQ(pipe2(start, O_CLOEXEC), 0);
    std::vector<pid_t> children;
    for (const std::string &s : sources) {
        pid_t pid = spawn_merge(target, s, start[0]);
        ASSERT_GT(pid, 0);
        children.push_back(pid);
    }
    close(start[0]);
    close(start[1]);  // every child goes at this moment
    for (pid_t pid : children)
        EXPECT_EQ(wait_exit(pid), 0);

    Names names = module_names_at(target);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, expected);
    for (const std::string &name : folder_entries(dir))
        EXPECT_TRUE(name == "all.ref" || name == "m.ref" || name.substr(0, 1) == "m")
            << name << ": lock or temporary file left behind";
}

TEST_F(RefLockTest, KilledMergesLeaveTheOldOrTheNewIndex)
{
    // A source big enough that a merge takes a while to read, check and write.
    write_file(source, one_module("big", 60000));
    std::string old_bytes = ref_bytes({compiled_module("a", {"A"}), compiled_module("b", {"B"})});
    write_file(target, old_bytes);

    // The merge's own run time, from the start of the process to its end.
    std::vector<double> runs;
    std::string new_bytes;
    for (int i = 0; i < 3; i++) {
        write_file(target, old_bytes);
        auto begun = Clock::now();
        ASSERT_EQ(wait_exit(spawn_merge(target, source)), 0);
        runs.push_back(std::chrono::duration<double, std::micro>(Clock::now() - begun).count());
        new_bytes = read_file(target);
    }
    std::sort(runs.begin(), runs.end());
    ASSERT_EQ(module_names_at(target), (Names{"a.qdx", "b.qdx", "big.qdx"}));

    unsigned seed = static_cast<unsigned>(Clock::now().time_since_epoch().count());
    SCOPED_TRACE("seed " + std::to_string(seed) + ", merge " + std::to_string(runs[1]) + " us");
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> delay(0, runs[1]);
    int old_seen = 0, new_seen = 0;
    for (int attempt = 0; attempt < 60; attempt++) {
        write_file(target, old_bytes);
        pid_t pid = spawn_merge(target, source);
        ASSERT_GT(pid, 0);
        std::this_thread::sleep_for(std::chrono::microseconds(static_cast<int64_t>(delay(random))));
        kill(pid, SIGKILL);
        wait_exit(pid);
        ASSERT_TRUE(file_exists(target)) << "attempt " << attempt;
        std::string now = read_file(target);
        ASSERT_TRUE(now == old_bytes || now == new_bytes) << "attempt " << attempt;
        (now == old_bytes ? old_seen : new_seen)++;
    }
    EXPECT_GT(old_seen, 0) << "no merge was hit before it finished";
    RecordProperty("old", old_seen);
    RecordProperty("new", new_seen);
    // Temporary files left by merges killed while writing the new index.
    int writing = 0;
    for (const std::string &name : folder_entries(dir))
        writing += name.rfind("qd(", 0) == 0;
    RecordProperty("killed_while_writing", writing);

    // Whatever lock the last kill left, the next merge is not held up by it.
    write_file(target, old_bytes);
    auto begun = Clock::now();
    EXPECT_EQ(wait_exit(spawn_merge(target, source)), 0);
    EXPECT_LT(Clock::now() - begun, std::chrono::seconds(5));
    EXPECT_EQ(read_file(target), new_bytes);
    EXPECT_FALSE(file_exists(lock));
    // Nor does it leave the temporary indexes of the killed ones behind.
    for (const std::string &name : folder_entries(dir))
        EXPECT_NE(name.rfind("qd(", 0), 0u) << name;
}

}  // namespace

int main(int argc, char **argv)
{
    if ((argc == 4 || argc == 5) && strcmp(argv[1], "--ref-merge-child") == 0)
        return merge_child(argv[2], argv[3], argc == 5);
    if (argc == 3 && strcmp(argv[1], "--hold-flock") == 0)
        return hold_flock(argv[2]);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
