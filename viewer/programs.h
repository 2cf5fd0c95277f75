// Starting other programs from the viewer: the command of a system link (waited for, the windows
// repainting meanwhile), the host program of a script link, and the watch over the programs that
// run on their own, polled process-wide every 50 ms until each has ended and been reaped.
#pragma once

// Main thread only. The starter and the watch list are process-wide.

struct ViewerWindow;

// How programs are started and polled: the platform's spawn_program and process_poll, or what a
// test puts in their place.
struct ProgramStarter {
    int (*spawn)(int mode, int argc, const char *const *argv);
    int (*poll)(int pid, int *exit_code);
};
// NULL: the platform's again.
void programs_set_starter(const ProgramStarter *starter);
int program_spawn(int mode, int argc, const char *const *argv);

constexpr int PROGRAM_POLL_MS = 50;

// Called with the exit code of a watched program once it has ended and been reaped.
using ProgramEnded = void (*)(int pid, int exit_code);
// Watches pid (started without waiting) until it ends; ended may be NULL. false when it cannot
// be watched (no memory): the program is then waited for at once.
bool program_watch(int pid, ProgramEnded ended);
// The watched programs that have not ended yet; whether pid is one of them.
int programs_running(void);
bool program_watched(int pid);
// Drops the watch without waiting for anyone: for tests whose back end was reset under it.
void programs_forget(void);
// The event handler hands the timer events that come without a window here; false when the
// timer is not the watch's.
bool programs_timer(int timer);

// A system link: the command string split into words as a shell would, without expanding
// anything, asked for, started and waited for. A program that cannot be started is reported.
void run_system_link(ViewerWindow *window, const char *command);
// A script link: the first of the document's host names that TOOLS names a program for starts
// that program with the script (beside the document when a file of that name is there), after
// asking; it runs on its own.
void run_script_link(ViewerWindow *window, const char *script);
