// @include: other sources and C headers read in the current pass, found beside their includer.
#include "compiler/includes.h"

#include <cstdlib>
#include <string>

#include "compiler/args.h"
#include "compiler/diagnostics.h"
#include "compiler/header_defines.h"
#include "compiler/reader.h"
#include "compiler/sources.h"
#include "foundation/catalog.h"
#include "foundation/files.h"
#include "foundation/paths.h"
#include "foundation/strings.h"

namespace {

// Finds the file that an @include names, looking beside the including file and then beside the
// main file, and reads it in the current pass as a C header or as another source, depending on its
// extension.
bool exists(const char *path)
{
    FileStat status;
    return file_stat(path, &status) == 0;
}

// Directory part of a file's name, "." when it has none.
std::string directory_or_dot(const char *name)
{
    char *dir = path_dirname(name);
    std::string result = dir && *dir ? dir : ".";
    free(dir);
    return result;
}

}  // namespace

char *comp_resolve_include(CompileVars *ctx, const char *path)
{
    // An absolute path is returned even when nothing is there, as it cannot be looked for below
    // another directory.
    if (exists(path) || path_is_absolute(path))
        return string_dup(path);
    // The name keeps its own directories below each place: "art/logo.h" named in a file of "docs"
    // is looked for in "docs/art".
    std::string sub = directory_or_dot(path);
    const char *last = path_basename(path);
    std::string places[2];
    if (!ctx->pass.include_stack.empty())
        places[0] = directory_or_dot(comp_source_file_name(&ctx->tables, ctx->pass.include_stack.back().file_id));
    else
        places[0] = ".";
    places[1] = ctx->pass.has_main_file ? directory_or_dot(comp_source_file_name(&ctx->tables, ctx->pass.main_file_id))
                                   : ".";
    for (const std::string &place : places) {
        char *candidate = path_join(place.c_str(), sub.c_str(), last, nullptr);
        if (!candidate)
            comp_out_of_memory();
        if (exists(candidate))
            return candidate;
        free(candidate);
    }
    // Nothing was found, so the name comes back as written, and comp_read_header can report it in
    // that form when the open fails.
    char *copy = string_dup(path);
    if (!copy)
        comp_out_of_memory();
    return copy;
}

int cmd_include(CompileVars *ctx, int argc, char **argv)
{
    if (!comp_check_argument_count(ctx, argc, 1, 1))
        return 0;
    if (!*argv[1]) {
        comp_report_empty(ctx, N_("filename"), 1);
        return 0;
    }
    char *path = comp_resolve_include(ctx, argv[1]);
    // The path is a new string owned here, so it is freed only after the reading is done.
    int result = file_kind_from_ext(path) == FILEKIND_HEADER ? comp_read_header(ctx, path)
                                                             : compile_pass(ctx, path);
    free(path);
    return result;
}
