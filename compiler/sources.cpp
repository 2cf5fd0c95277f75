// The registry of every file a compile reads, the include command and include-path resolution.
#include "compiler/sources.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "compiler/commands.h"
#include "compiler/diagnostics.h"
#include "compiler/header_defines.h"
#include "compiler/reader.h"
#include "foundation/catalog.h"
#include "foundation/files.h"
#include "foundation/paths.h"
#include "foundation/strings.h"

namespace {

std::string identity_key(const FileStat *status)
{
    return std::to_string(status->device) + ":" + std::to_string(status->inode);
}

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

SourceFileEntry *comp_source_file_register(CompileVars *ctx, const char *path, int kind,
                                           const FileStat *status, int *is_new)
{
    while ((path[0] == '.' && (path[1] == '/' || path[1] == '\\')))
        path += 2;
    if (is_new)
        *is_new = 0;
    if (status) {
        auto found = ctx->file_by_identity.find(identity_key(status));
        if (found != ctx->file_by_identity.end())
            return found->second;
    }
    auto by_name = ctx->file_by_name.find(path);
    if (by_name != ctx->file_by_name.end()) {
        SourceFileEntry *entry = by_name->second;
        // A name first registered before its file existed gets its identity now.
        if (status && !entry->has_identity) {
            entry->has_identity = 1;
            entry->device = status->device;
            entry->inode = status->inode;
            ctx->file_by_identity.emplace(identity_key(status), entry);
        }
        return entry;
    }
    auto *entry = new SourceFileEntry{};
    entry->id = static_cast<uint32_t>(ctx->files.size() + 1);
    entry->kind = kind;
    if (!ctx->include_stack.empty()) {
        entry->parent_id = ctx->include_stack.back().file_id;
        entry->parent_line = ctx->include_stack.back().line;
    }
    entry->name = path;
    entry->image_entry = COMP_NO_ITEM;
    if (status) {
        entry->has_identity = 1;
        entry->device = status->device;
        entry->inode = status->inode;
        ctx->file_by_identity.emplace(identity_key(status), entry);
    }
    ctx->files.push_back(entry);
    ctx->file_by_name.emplace(entry->name, entry);
    if (is_new)
        *is_new = 1;
    return entry;
}

SourceFileEntry *comp_source_file_find(const CompileVars *ctx, uint32_t id)
{
    if (id == 0 || id > ctx->files.size())
        return nullptr;
    return ctx->files[id - 1];
}

const char *comp_source_file_name(const CompileVars *ctx, uint32_t id)
{
    const SourceFileEntry *entry = comp_source_file_find(ctx, id);
    return entry ? entry->name.c_str() : msg_translate("lumora", "<no filename>");
}

int comp_source_file_is_input(const CompileVars *ctx, const FileStat *status)
{
    return ctx->file_by_identity.count(identity_key(status)) != 0;
}

char *comp_resolve_include(CompileVars *ctx, const char *path)
{
    if (exists(path) || path_is_absolute(path))
        return string_dup(path);
    std::string sub = directory_or_dot(path);
    const char *last = path_basename(path);
    std::string places[2];
    if (!ctx->include_stack.empty())
        places[0] = directory_or_dot(comp_source_file_name(ctx, ctx->include_stack.back().file_id));
    else
        places[0] = ".";
    places[1] = ctx->has_main_file ? directory_or_dot(comp_source_file_name(ctx, ctx->main_file_id))
                                   : ".";
    for (const std::string &place : places) {
        char *candidate = path_join(place.c_str(), sub.c_str(), last, nullptr);
        if (!candidate)
            comp_out_of_memory();
        if (exists(candidate))
            return candidate;
        free(candidate);
    }
    char *copy = string_dup(path);
    if (!copy)
        comp_out_of_memory();
    return copy;
}

int cmd_include(CompileVars *ctx, int argc, char **argv)
{
    if (argc < 2) {
        comp_report_missing_argument(ctx);
        return 0;
    }
    if (argc > 2)
        comp_report_extra_arguments(ctx);
    if (!*argv[1]) {
        comp_report_empty(ctx, N_("filename"), 1);
        return 0;
    }
    char *path = comp_resolve_include(ctx, argv[1]);
    int result = file_kind_from_ext(path) == FILEKIND_HEADER ? comp_read_header(ctx, path)
                                                             : compile_pass(ctx, path);
    free(path);
    return result;
}
