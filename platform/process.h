// Starting programs by argument vector, waiting for them and polling them.
#pragma once

// The list of handed-over children (process_detach) is process-wide: main thread only. Every
// other call keeps no state.

// How spawn_program treats the new process.
enum SpawnMode : int {
    SPAWN_WAIT = 0,    // wait for it to end and return its exit code
    SPAWN_NOWAIT = 1,  // return its process id; the caller polls or waits for it
};

// Starts argv[0] (searched along PATH when it holds no '/') with the argc strings of argv as
// its argument vector, exactly as given: no shell, no command string, no quoting. A program
// that cannot be started (not found, not executable, no memory, argc below 1) gives -1 with
// errno set, at once: not an exit code later. SPAWN_WAIT returns the exit code (128 + the
// signal's number for a child that a signal ended); SPAWN_NOWAIT the process id, which the
// caller must hand to process_poll, process_wait or process_detach, so that it is reaped.
int spawn_program(int mode, int argc, const char *const *argv);

// Does not block. 1 when pid has ended: *exit_code is set as spawn_program's and the process
// is reaped (its id is not valid any longer); 0 while it runs; -1 with errno (ECHILD for an id
// that is no child of this process, or one reaped already).
int process_poll(int pid, int *exit_code);

// Blocks until pid ends and reaps it: its exit code, or -1 with errno.
int process_wait(int pid);

// For a child nobody waits for (a script host that runs on its own): it is reaped as soon as
// it has ended, by the next call of process_reap_detached or of spawn_program.
void process_detach(int pid);
// Reaps every handed-over child that has ended; returns how many still run.
int process_reap_detached(void);
