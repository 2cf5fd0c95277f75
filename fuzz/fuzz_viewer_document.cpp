// Fuzz target: any bytes opened as a viewer document, as a compiled hypertext (also through a
// reference index beside it) and as a text file, with every page laid out, drawn, hit-tested
// and read.
#include <cstddef>
#include <cstdint>
#include <string>

#include "foundation/config.h"
#include "fuzz/input_file.h"
#include "fuzz/viewer_exercise.h"
#include "fuzz/work_folder.h"

const char *const program_name = "fuzz_viewer_document";

// fontconfig keeps what it reads for the whole process and drops some of its own pointers on the
// way: the leak checker leaves those blocks alone, and only those.
extern "C" const char *__lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const std::string folder = [] {
        // The settings the layout reads, at their defaults.
        config.tabsize = 4;
        config.ascii_break = 127;
        config.bin_columns = 76;
        config.link_effect = 9;
        viewer_colors_init(1L << 24);
        return std::string(fuzz_work_folder("fuzz_viewer_document"));
    }();
    fuzz_empty_folder(folder);
    const std::string qdx = folder + "/input.qdx";
    const std::string ref = folder + "/input.ref";
    const std::string text = folder + "/input.txt";
    if (!fuzz_write_file(qdx, data, size) || !fuzz_write_file(text, data, size))
        return 0;
    viewer_exercise_file(text.c_str());
    if (!viewer_exercise_pictures_small(qdx.c_str()))
        return 0;
    viewer_exercise_file(qdx.c_str());
    // The same bytes as the index of the hypertext beside it.
    if (fuzz_write_file(ref, data, size))
        viewer_exercise_file(ref.c_str());
    return 0;
}
