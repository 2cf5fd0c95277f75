// The registry of every file a compile reads, by name and by identity.
#include "compiler/sources.h"

#include <memory>
#include <string>

#include "foundation/catalog.h"
#include "foundation/files.h"

namespace {

std::string identity_key(const FileStat *status)
{
    // The colon keeps pairs apart: device 1 with inode 23 and device 12 with inode 3 would
    // otherwise both give "123".
    return std::to_string(status->device) + ":" + std::to_string(status->inode);
}

}  // namespace

// Looks up by identity, then by name, and creates an entry only when both miss. An entry found
// keeps its first name, kind and parent. The tables own the result, so callers must not free it.
SourceFileEntry *comp_source_file_register(CompileVars *ctx, const char *path, int kind,
                                           const FileStat *status, int *is_new)
{
    // Repeated prefixes go too, so "././a" becomes "a", while "../a" stays as it is.
    while ((path[0] == '.' && (path[1] == '/' || path[1] == '\\')))
        path += 2;
    if (is_new)
        *is_new = 0;
    if (status) {
        auto found = ctx->tables.file_by_identity.find(identity_key(status));
        if (found != ctx->tables.file_by_identity.end())
            return found->second;
    }
    auto by_name = ctx->tables.file_by_name.find(path);
    if (by_name != ctx->tables.file_by_name.end()) {
        SourceFileEntry *entry = by_name->second;
        // A name first registered before its file existed gets its identity now.
        if (status && !entry->has_identity) {
            entry->has_identity = 1;
            entry->device = status->device;
            entry->inode = status->inode;
            ctx->tables.file_by_identity.emplace(identity_key(status), entry);
        }
        return entry;
    }
    auto owned = std::make_unique<SourceFileEntry>();
    SourceFileEntry *entry = owned.get();
    // Ids start at 1, leaving 0 for no file, and the entry with id n sits at files[n - 1]. Entries
    // must therefore never be removed or reordered.
    entry->id = static_cast<uint32_t>(ctx->tables.files.size() + 1);
    entry->kind = kind;
    if (!ctx->pass.include_stack.empty()) {
        // The file on top of the include stack, with its current line, is recorded as the
        // includer.
        entry->parent_id = ctx->pass.include_stack.back().file_id;
        entry->parent_line = ctx->pass.include_stack.back().line;
    }
    entry->name = path;
    entry->image_entry = COMP_NO_ITEM;
    if (status) {
        entry->has_identity = 1;
        entry->device = status->device;
        entry->inode = status->inode;
        ctx->tables.file_by_identity.emplace(identity_key(status), entry);
    }
    // Moving the unique_ptr leaves the entry at its address, so the raw pointers in both maps stay
    // valid while the vector grows.
    ctx->tables.files.push_back(std::move(owned));
    ctx->tables.file_by_name.emplace(entry->name, entry);
    if (is_new)
        *is_new = 1;
    return entry;
}

SourceFileEntry *comp_source_file_find(const SymbolTables *tables, uint32_t id)
{
    if (id == 0 || id > tables->files.size())
        return nullptr;
    return tables->files[id - 1].get();
}

const char *comp_source_file_name(const SymbolTables *tables, uint32_t id)
{
    // The returned text belongs to the entry or the message catalog and is not the caller's to
    // free.
    const SourceFileEntry *entry = comp_source_file_find(tables, id);
    return entry ? entry->name.c_str() : msg_translate("lumora", "<no filename>");
}

int comp_source_file_is_input(const SymbolTables *tables, const FileStat *status)
{
    // Only entries registered with a status can match; those known by name alone are not in this
    // map.
    return tables->file_by_identity.count(identity_key(status)) != 0;
}
