// Running the built vtc as a child, the way a user starts it from a shell.
#pragma once

#include <string>
#include <vector>

struct VtcRun {
    int status = -1;  // the exit code; -1 when the child did not exit normally
    std::string out;
    std::string err;
};

// Runs program in folder with the given arguments; the child inherits the test's private HOME
// and settings folder. Its output streams are collected through files in folder. A NULL input
// lets the child read /dev/null; any other is written to a file in folder first.
VtcRun run_program(const std::string &program, const std::string &folder,
                   const std::vector<std::string> &args, const std::string *input);

#ifdef LUMORA_BINARY_DIR
// The vtc of this build (every test program is told the build folder), run as run_program does.
inline VtcRun run_vtc(const std::string &folder, const std::vector<std::string> &args,
                      const std::string *input = nullptr)
{
    return run_program(std::string(LUMORA_BINARY_DIR) + "/converters/vtc/vtc", folder, args, input);
}
#endif

// The settings file in the test's private settings folder, as the programs find it.
std::string settings_path();
void write_settings(const std::string &text);
