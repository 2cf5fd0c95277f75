// Runs an outside program (a reference tool of an interoperability check) from a test.
#pragma once

#include <string>
#include <vector>

// Whether program is found along PATH; a check that needs it is skipped when not.
bool external_tool_installed(const char *program);

// Runs args (found along PATH, no shell) with its standard output into out_path and its errors
// discarded: the exit status, or -1 when it could not run or did not exit.
int external_tool_run(const std::vector<std::string> &args, const std::string &out_path);
