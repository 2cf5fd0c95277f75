// Fuzz target of the C-header import: any bytes as the header that a source includes with
// "@include fuzz.h" and whose defines name the objects of its resource trees. A header holds no
// hypertext: whatever it contains, the source compiles, and its output reads back.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <fcntl.h>
#include <unistd.h>

#include "fuzz/compile_run.h"
#include "fuzz/input_file.h"
#include "fuzz/qdx_exercise.h"
#include "fuzz/work_folder.h"

const char *const program_name = "fuzz_header_defines";

namespace {

// The fixed header comes after the fuzzed one: a name defined in both is redefined, with a
// warning when the values differ.
const char source_text[] =
    "@database \"Header defines\"\n"
    "@include fuzz.h\n"
    "@include fixed.h\n"
    "@node Main\n"
    "@tree TREE1\n"
    "OBJ1 Other\n"
    "OBJ2 Other lab\n"
    "5 Other 3\n"
    "@endtree\n"
    "@tree DIALOG\n"
    "BUTTON Main\n"
    "@endtree\n"
    "Main page\n"
    "@endnode\n"
    "@node Other\n"
    "1\n"
    "@label lab\n"
    "2\n"
    "@endnode\n";

const char fixed_header[] = "#define TREE1 3\n#define OBJ1 1\n";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static FILE *messages = fopen("/dev/null", "w");
    static const std::string folder = fuzz_work_folder("fuzz_header_defines");
    const std::string source = folder + "/main.bvd";
    const std::string output = folder + "/main.qdx";
    if (!fuzz_write_file(source, source_text, sizeof source_text - 1) ||
        !fuzz_write_file(folder + "/fixed.h", fixed_header, sizeof fixed_header - 1) ||
        !fuzz_write_file(folder + "/fuzz.h", data, size))
        return 0;

    int ok = fuzz_compile_quietly(source, output, messages);

    int fd = open(output.c_str(), O_RDONLY);
    if (!ok || fd < 0) {
        fprintf(stderr, "a source failed to compile because of the header it includes\n");
        abort();
    }
    if (qdx_exercise_file(output.c_str(), fd, messages) != QDX_OPEN_OK)
        abort();
    close(fd);
    fuzz_empty_folder(folder);
    return 0;
}
