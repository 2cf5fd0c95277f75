// The lock file (lumora.lck) that serialises the rewrites of the reference indexes in one folder.
#pragma once

// The wait limit and the stale age (ref_lock_set_wait_limit and ref_lock_set_stale_age, for
// tests) and the serial of the private lock names are process-wide: not for the compiler's
// worker threads.

struct RefLock;

constexpr const char REF_LOCK_NAME[] = "lumora.lck";
constexpr int REF_LOCK_WAIT_MS = 30000;
constexpr int REF_LOCK_POLL_MS = 100;
// A lock file without a process id that nobody flocks is taken over once it is this old.
constexpr int REF_LOCK_STALE_AGE_MS = 5000;

// The folder an index lies in: "/" for an index directly below the root, "." for a bare name.
// New string; NULL when memory runs out.
char *ref_index_folder(const char *index_path);
// The lock file of the folder of index_path. New string.
char *ref_lock_path(const char *index_path);

// Takes the lock of the folder of index_path: waits while a live process holds it (polling every
// REF_LOCK_POLL_MS), takes over a lock whose process is gone (or, without a process id, one that
// nobody flocks and that is older than the stale age), and gives up after the wait limit.
// Every failure is reported on the error stream; the result is then NULL. Once the lock is
// taken, the temporary indexes ("qd(<pid>).ref") that dead processes left in the folder are
// removed.
RefLock *ref_lock_acquire(const char *index_path);
// The same for the lock of a folder given itself.
RefLock *ref_lock_acquire_folder(const char *folder);
// Removes the lock file when it is still this lock's own file, and frees the record. NULL accepted.
void ref_lock_release(RefLock *lock);

// The longest wait for a lock held by a live process; 0 or less restores REF_LOCK_WAIT_MS. Lets
// tests see the time-out without waiting half a minute.
void ref_lock_set_wait_limit(int milliseconds);
// The age from which a lock file without a process id counts as stale; 0 or less restores
// REF_LOCK_STALE_AGE_MS.
void ref_lock_set_stale_age(int milliseconds);
