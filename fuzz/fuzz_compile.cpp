// Fuzz target of the compiler: any bytes compiled as a hypertext source; whatever compiles must
// read back through the document reader.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <unistd.h>

#include "foundation/config.h"
#include "foundation/messages.h"
#include "foundation/startup.h"
#include "fuzz/compile_run.h"
#include "fuzz/qdx_exercise.h"

const char *const program_name = "fuzz_compile";

// The compiler's messages are of no interest here, only that nothing goes wrong on the way.
void drop_message(FILE *stream, int how, const char *text) {}
[[maybe_unused]] const MessageHook console_hook = message_set_hook(drop_message);

int program_main(int argc, char **argv) { return 0; }

namespace {

// One private folder for the whole run; every input replaces the files in it. A plain array, so
// that it outlives the exit handler that removes the folder.
char folder[64];

void remove_work_folder()
{
    for (const char *name :
         {"/input.bvd", "/input.guide", "/output.qdx", "/output.ref", "/global.ref"})
        unlink((std::string(folder) + name).c_str());
    rmdir(folder);
}

std::string work_folder()
{
    if (!folder[0]) {
        strcpy(folder, "/tmp/fuzz_compile.XXXXXX");
        if (!mkdtemp(folder))
            abort();
        atexit(remove_work_folder);
    }
    return folder;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static FILE *messages = fopen("/dev/null", "w");
    // An input that starts with this comment line is read as an AmigaGuide source.
    static const char guide_mark[] = "##guide\n";
    bool guide = size >= sizeof guide_mark - 1 && memcmp(data, guide_mark, sizeof guide_mark - 1) == 0;
    const std::string source = work_folder() + (guide ? "/input.guide" : "/input.bvd");
    const std::string output = work_folder() + "/output.qdx";
    unlink(output.c_str());
    FILE *in = fopen(source.c_str(), "wb");
    if (!in)
        return 0;
    fwrite(data, 1, size, in);
    fclose(in);

    // "@options +zz" merges the reference index into a global one of the run's own.
    static char *global_index = config.ref = strdup((work_folder() + "/global.ref").c_str());
    (void)global_index;
    int ok = fuzz_compile_quietly(source, output, messages);

    int fd = open(output.c_str(), O_RDONLY);
    if (ok && fd < 0)
        abort();  // a compile that reports success has written its file
    if (fd >= 0) {
        if (!ok)
            abort();  // a failed compile writes nothing
        if (qdx_exercise_file(output.c_str(), fd, messages) != QDX_OPEN_OK)
            abort();
        close(fd);
    }
    return 0;
}
