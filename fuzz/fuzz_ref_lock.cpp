// Fuzz target of what the lock reads: any bytes as an existing lumora.lck, and any names as the
// files beside it. Input: a flags byte (1: the lock file is an hour old, 2: a live holder keeps
// its flock), the lock file's bytes up to the first 0xFF byte, then file names, one a line.
// Checked against the rules on their own: a lock is taken only when nobody holds its flock and
// it names a process that is gone (or this one), or names none and is old; a taken lock holds
// this process's id and goes with its release; only the temporary indexes of processes that are
// gone are removed, and only when the lock was taken.
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "document/ref_lock.h"
#include "fuzz/input_file.h"
#include "fuzz/work_folder.h"

const char *const program_name = "fuzz_ref_lock";

namespace {

bool is_gone(long pid) { return kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH; }

// The process id a lock file's bytes name: decimal digits, then at most a line end, in no more
// than 31 bytes; 0 for none.
long named_pid(const std::string &bytes)
{
    if (bytes.size() > 31)
        return 0;
    size_t digits = 0;
    long pid = 0;
    while (digits < bytes.size() && bytes[digits] >= '0' && bytes[digits] <= '9') {
        pid = pid * 10 + (bytes[digits] - '0');
        if (pid > INT32_MAX)
            return 0;
        digits++;
    }
    std::string rest = bytes.substr(digits);
    return digits > 0 && (rest.empty() || rest == "\n") ? pid : 0;
}

// A whole decimal number without leading zero within 32 bits; 0 for anything else.
long long name_number(const std::string &digits)
{
    if (digits.empty() || digits[0] == '0' || digits.size() > 10 ||
        digits.find_first_not_of("0123456789") != std::string::npos)
        return 0;
    long long value = std::stoll(digits);
    return value <= INT32_MAX ? value : 0;
}

// The process id of a temporary index's name, "qd(<pid>).ref" or "qd(<pid>.<n>).ref" with no
// leading zeros; 0 for none.
long temporary_pid(const std::string &name)
{
    if (name.size() < 9 || name.compare(0, 3, "qd(") != 0 || name.compare(name.size() - 5, 5, ").ref") != 0)
        return 0;
    std::string inside = name.substr(3, name.size() - 8);
    size_t dot = inside.find('.');
    if (dot != std::string::npos && name_number(inside.substr(dot + 1)) == 0)
        return 0;
    return static_cast<long>(name_number(inside.substr(0, dot)));
}

bool usable_name(const std::string &name)
{
    return !name.empty() && name.size() < 200 && name != "." && name != ".." &&
           name.find('/') == std::string::npos && name.find('\0') == std::string::npos &&
           name.compare(0, 10, "lumora.lck") != 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const std::string folder = [] {
        ref_lock_set_wait_limit(1);
        ref_lock_set_stale_age(1000);
        return std::string(fuzz_work_folder("fuzz_ref_lock"));
    }();
    if (size == 0)
        return 0;
    const bool old = data[0] & 1, held = data[0] & 2;
    std::string rest(reinterpret_cast<const char *>(data + 1), size - 1);
    size_t end = rest.find('\xff');
    std::string content = rest.substr(0, end);
    std::vector<std::string> names;
    for (size_t at = end; at != std::string::npos && at < rest.size() && names.size() < 16;) {
        size_t next = rest.find('\n', at + 1);
        std::string name = rest.substr(at + 1, next == std::string::npos ? std::string::npos : next - at - 1);
        if (usable_name(name))
            names.push_back(name);
        at = next;
    }

    const std::string lock = folder + "/lumora.lck";
    for (const std::string &name : names)
        if (!fuzz_write_file(folder + "/" + name, "x", 1))
            return 0;
    if (!fuzz_write_file(lock, content.data(), content.size()))
        abort();
    if (old) {
        struct timespec times[2] = {{0, UTIME_OMIT}, {time(nullptr) - 3600, 0}};
        utimensat(AT_FDCWD, lock.c_str(), times, 0);
    }
    // A second open file of the lock is a holder of its own: its flock keeps this process out.
    int holder = -1;
    if (held) {
        holder = open(lock.c_str(), O_RDONLY | O_CLOEXEC);
        if (holder < 0 || flock(holder, LOCK_EX) != 0)
            abort();
    }

    long pid = named_pid(content);
    bool stale = !held && (pid > 0 ? pid == static_cast<long>(getpid()) || is_gone(pid) : old);
    RefLock *taken = ref_lock_acquire_folder(folder.c_str());
    if (taken && !stale) {
        fprintf(stderr, "took over a lock that was not stale\n");
        abort();
    }
    if (!taken && stale) {
        fprintf(stderr, "did not take over a stale lock\n");
        abort();
    }
    if (taken) {
        std::string now = fuzz_read_file(lock);
        if (now != std::to_string(static_cast<long>(getpid())) + "\n")
            abort();
    } else if (fuzz_read_file(lock) != content) {
        abort();  // somebody else's lock stays as it was
    }
    for (const std::string &name : names) {
        bool exists = false;
        fuzz_read_file(folder + "/" + name, &exists);
        long owner = temporary_pid(name);
        bool removable = taken && owner > 0 && is_gone(owner);
        if (exists == removable) {
            fprintf(stderr, "%s: %s\n", name.c_str(), exists ? "left behind" : "removed");
            abort();
        }
    }
    ref_lock_release(taken);
    if (taken && access(lock.c_str(), F_OK) == 0)
        abort();
    if (holder >= 0)
        close(holder);
    fuzz_empty_folder(folder);
    return 0;
}
