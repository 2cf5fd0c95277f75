// The per-program hooks of the test binaries, and the environment every test starts from.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <unistd.h>

#include "foundation/errors.h"
#include "foundation/startup.h"
#include "test_support.h"

// Supplies the program name and main function the binary runs under, and one temporary root that
// everything else hangs from. base_dir() creates that root on first use, the global environment
// puts a private home in it before the first test, and the whole tree is deleted after the last.
// test_temp_dir() hands out numbered folders beneath the root, one alive at a time, so a test must
// not keep a path across two calls.
const char *const program_name = "vtc";

std::vector<std::string> &program_main_arguments()
{
    static std::vector<std::string> arguments;
    return arguments;
}

int program_main(int argc, char **argv)
{
    // The strings are copied, so they outlive argv. The result shows whether arguments came
    // through: 0 for the program name alone, 1 for a name and one option.
    program_main_arguments().assign(argv, argv + argc);
    return argc == 1 ? 0 : 1;
}

namespace {

std::string base_dir()
{
    static std::string dir = [] {
        const char *root = getenv("LUMORA_TEST_TMP");
        std::string base = (root && *root) ? root : "/tmp";
        std::filesystem::create_directories(base);
        // mkdtemp() overwrites the six X's in place, so it needs this writable string and not a
        // literal.
        std::string pattern = base + "/run-XXXXXX";
        char *made = mkdtemp(pattern.data());
        if (!made) {
            perror("mkdtemp");
            abort();
        }
        return std::string(made);
    }();
    return dir;
}

// No test may read or write the user's own settings: every test binary starts in a private
// home with a fixed language and no global reference index.
class IsolatedEnvironment : public testing::Environment {
  public:
    void SetUp() override
    {
        std::string home = base_dir() + "/home";
        std::filesystem::create_directories(home);
        setenv("HOME", home.c_str(), 1);
        setenv("XDG_CONFIG_HOME", (home + "/.config").c_str(), 1);
        setenv("LANG", "C", 1);
        setenv("LC_ALL", "C", 1);
        unsetenv("LANGUAGE");
        unsetenv("LC_MESSAGES");
        unsetenv("REF");
        unsetenv("POSIXLY_CORRECT");
    }
    void TearDown() override
    {
        std::error_code ignored;
        std::filesystem::remove_all(base_dir(), ignored);
    }
};

// Registered during static initialization, so it is in place before main runs the tests;
// googletest owns and deletes the object.
[[maybe_unused]] testing::Environment *const isolated_environment =
    testing::AddGlobalTestEnvironment(new IsolatedEnvironment);

}  // namespace

std::string test_temp_dir()
{
    static int serial = 0;
    static std::string previous;
    std::error_code ignored;
    if (!previous.empty())
        std::filesystem::remove_all(previous, ignored);
    previous = base_dir() + "/t" + std::to_string(++serial);
    std::filesystem::remove_all(previous, ignored);
    std::filesystem::create_directories(previous);
    return previous;
}

std::string system_error_text(int errno_value)
{
    // The buffer belongs to the caller, so its text is copied before it is freed.
    char *text = errno_text(errno_value);
    std::string copy = text ? text : "";
    free(text);
    return copy;
}

void write_file(const std::string &path, const std::string &bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string read_file(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream all;
    all << in.rdbuf();
    return all.str();
}

bool file_exists(const std::string &path) { return std::filesystem::exists(path); }

void set_env(const char *name, const char *value)
{
    if (value)
        setenv(name, value, 1);
    else
        unsetenv(name);
}
