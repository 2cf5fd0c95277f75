// Helpers shared by the tests: a private temporary folder per test and small file utilities.
#pragma once

#include <string>
#include <vector>

// The vector that the test binary's program_main received last (program_init tests).
std::vector<std::string> &program_main_arguments();

// A fresh, empty folder for the running test (removed with everything in it at the next call).
std::string test_temp_dir();

// The system's text for errno_value, as the programs print it after a failed call.
std::string system_error_text(int errno_value);

// Whole-file helpers for fixtures.
void write_file(const std::string &path, const std::string &bytes);
std::string read_file(const std::string &path);
bool file_exists(const std::string &path);

// Sets or removes one environment variable for the rest of the test binary.
void set_env(const char *name, const char *value);
