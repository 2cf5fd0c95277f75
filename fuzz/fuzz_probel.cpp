// Fuzz target of probel on a hostile compiled hypertext: the report with the tree-header check
// and the language guess, then the rewrite, which reads the header blocks and the index table
// itself. A rewrite that succeeds leaves a file that opens again with the new language; one that
// fails leaves the file as it was.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <unistd.h>

#include "document/qdx_document.h"
#include "fuzz/input_file.h"
#include "fuzz/work_folder.h"
#include "tools/probel/langid.h"
#include "tools/probel/report.h"
#include "tools/probel/rewrite.h"

const char *const program_name = "fuzz_probel";

namespace {

std::string read_all(const std::string &path)
{
    std::string bytes;
    FILE *in = fopen(path.c_str(), "rb");
    if (!in)
        abort();
    char buffer[65536];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, in)) > 0)
        bytes.append(buffer, n);
    fclose(in);
    return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // The report goes to standard output; here nobody reads it.
    static FILE *quiet = freopen("/dev/null", "w", stdout);
    static LanguageModel *model = lang_model_new();
    (void)quiet;
    static const std::string folder = fuzz_work_folder("fuzz_probel");
    fuzz_empty_folder(folder);
    const std::string path = folder + "/fuzz.qdx";
    if (!fuzz_write_file(path, data, size))
        return 0;

    int fd = open(path.c_str(), O_RDONLY);
    if (fd < 0)
        return 0;
    int status = 0;
    QdxDocument *doc = qdx_open(path.c_str(), fd, &status);
    if (doc) {
        ReportSettings settings{1, 2, 0, 1};
        report_document(doc, model, "", &settings);
        qdx_release(doc);
    }
    close(fd);

    fd = open(path.c_str(), O_RDONLY);
    if (fd < 0)
        return 0;
    doc = qdx_open(path.c_str(), fd, &status);
    if (!doc) {
        close(fd);
        return 0;
    }
    const std::string before(reinterpret_cast<const char *>(data), size);
    RewriteRequest request{1, "xx", 0, {}};
    const int rewritten = rewrite_document(doc, path.c_str(), &request);
    qdx_release(doc);
    close(fd);
    if (!rewritten) {
        if (read_all(path) != before)
            abort();  // a failed rewrite touched the file
        return 0;
    }
    fd = open(path.c_str(), O_RDONLY);
    if (fd < 0)
        abort();
    doc = qdx_open(path.c_str(), fd, &status);
    if (!doc || !doc->language || strcmp(doc->language, "xx") != 0)
        abort();  // the new file does not read back with its new language
    qdx_release(doc);
    close(fd);
    return 0;
}
