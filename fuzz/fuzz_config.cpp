// Fuzz target of the settings load: any bytes as the user's lumora.ini, loaded with every key,
// its paths expanded, saved, and loaded and saved again. Saving what was loaded from a saved
// file must give the same file: every value reads back as it was written.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <sys/stat.h>

#include "foundation/config.h"
#include "fuzz/input_file.h"
#include "fuzz/work_folder.h"

const char *const program_name = "fuzz_config";

namespace {

// The settings folder, below a home of the run's own: the user's settings are never touched.
std::string settings_folder()
{
    static std::string folder = [] {
        std::string home = fuzz_work_folder("fuzz_config");
        std::string config_home = home + "/config";
        setenv("HOME", home.c_str(), 1);
        setenv("XDG_CONFIG_HOME", config_home.c_str(), 1);
        unsetenv("REF");
        mkdir(config_home.c_str(), 0700);
        mkdir((config_home + "/Lumora").c_str(), 0700);
        return config_home + "/Lumora";
    }();
    return folder;
}

void expand_and_contract(const char *path)
{
    char *expanded = path_expand_vars(path);
    for (int with_qdxfold = 0; with_qdxfold <= 1; with_qdxfold++)
        free(path_contract_vars(expanded ? expanded : "", with_qdxfold));
    free(expanded);
}

// The file a save of the loaded settings writes; *saved is false when the save failed.
std::string load_and_save(const std::string &path, bool *saved)
{
    config_load(0);
    config_mark_changed();
    *saved = config_save(0);
    bool exists = false;
    std::string bytes = fuzz_read_file(path, &exists);
    *saved = *saved && exists;
    config_free();
    return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::string folder = settings_folder();
    std::string path = folder + "/lumora.ini";
    if (!fuzz_write_file(path, data, size))
        return 0;

    config_load(1);
    for (const char *value : {config.ref, config.qdxfold, config.pathlist, config.default_file,
                              config.catalog, config.markfile, config.morvik_pathlist, config.vtc_path})
        expand_and_contract(value);
    config_free();

    bool first_saved = false, second_saved = false;
    std::string first = load_and_save(path, &first_saved);
    std::string second = load_and_save(path, &second_saved);
    if (first_saved && second_saved && first != second) {
        fprintf(stderr, "saving the settings read from a saved file changed it\n--- first\n%s\n--- second\n%s\n",
                first.c_str(), second.c_str());
        abort();
    }
    fuzz_empty_folder(folder);
    return 0;
}
