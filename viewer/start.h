// The viewer's start-up: its options, the colours, the first window, the main loop and the
// clean-up at the end.
#pragma once

// Main thread only. The start-up state is process-wide, set once by the option scanner.

struct ViewerStartup {
    bool help_requested;
    bool version_requested;
    const char *geometry;  // borrowed from the argument vector; NULL when not given
    bool new_window;
};

extern ViewerStartup viewer_startup;

// Scans the options into viewer_startup and moves *argc/*argv past them; false on an unknown
// option (the scanner has said so).
bool viewer_parse_options(int *argc, char ***argv);

// The program's main: 0, or 1 when an option was bad or nothing could be opened.
int viewer_main(int argc, char **argv);

// viewer_main in its parts, so that a test can look at the windows before the loop runs.
// viewer_begin answers VIEWER_RUN_LOOP when the main loop is to run, else the exit code;
// viewer_end follows it in either case.
constexpr int VIEWER_RUN_LOOP = -1;
int viewer_begin(int argc, char **argv);
void viewer_end(void);
