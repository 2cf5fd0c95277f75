// The fonts of the tests and benchmarks that draw text: the project's fontconfig file, which offers
// the DejaVu families alone and binds the configured faces to them.
#pragma once

#include <cstdlib>
#include <string>

// Must run before the process's first pango or fontconfig call: fontconfig reads its
// configuration once.
inline void pin_test_fonts(const char *source_dir)
{
    const std::string file = std::string(source_dir) + "/tests/data/fonts/fonts.conf";
    setenv("FONTCONFIG_FILE", file.c_str(), 1);
    unsetenv("FONTCONFIG_PATH");
}
