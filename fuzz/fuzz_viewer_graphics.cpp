// Fuzz target: any graphics objects and pictures drawn into a small canvas, through the page's
// drawing of a line's graphics and through the drawing layer itself.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/input_file.h"
#include "fuzz/viewer_graphics_exercise.h"
#include "fuzz/work_folder.h"

const char *const program_name = "fuzz_viewer_graphics";

// fontconfig keeps what it reads for the whole process and drops some of its own pointers on the
// way: the leak checker leaves those blocks alone, and only those.
extern "C" const char *__lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

// The page builder of the tests writes its files through this; here nothing else does.
void write_file(const std::string &path, const std::string &bytes)
{
    fuzz_write_file(path, reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size());
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const std::string folder = [] {
        config.link_effect = 9;
        viewer_colors_init(1L << 24);
        return std::string(fuzz_work_folder("fuzz_viewer_graphics"));
    }();
    fuzz_empty_folder(folder);
    viewer_exercise_graphics(data, size, folder);
    return 0;
}
