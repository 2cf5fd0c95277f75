// The @uses import: the pages and labels of other hypertexts and reference indexes as names
// that link outside.
#include "compiler/uses.h"

#include <cstdlib>
#include <string>

#include <glib.h>
#include <fcntl.h>

#include "compiler/diagnostics.h"
#include "compiler/keywords.h"
#include "compiler/sources.h"
#include "compiler/symbols.h"
#include "document/qdx_format.h"
#include "document/ref_file.h"
#include "foundation/catalog.h"
#include "foundation/charset.h"
#include "foundation/config.h"
#include "foundation/files.h"
#include "foundation/paths.h"

namespace {

// Makes the page and label names of other hypertexts and reference indexes available as link
// targets. Each entry of the uses list is located, opened and tried first as a reference index,
// then as a hypertext, and its names go one by one through import_name. That step ties together an
// imported symbol, a pending external entry and a keyword for automatic references. A file that
// can't be found, opened or recognised gives a warning and the next one is tried.
bool file_exists(const std::string &path)
{
    FileStat status;
    return file_stat(path.c_str(), &status) == 0;
}

// The file of a @uses name: as given, beside the output, then along the search path.
std::string locate_uses_file(CompileVars *ctx, const char *name)
{
    if (file_exists(name))
        return name;
    // An absolute name has just one possible place, so neither the output folder nor the search
    // path is tried.
    if (path_is_absolute(name))
        return "";
    char *dir = path_dirname(ctx->output_name.c_str());
    // An output name without a folder part falls back to the current directory.
    char *candidate = path_join(dir && *dir ? dir : ".", name, nullptr);
    free(dir);
    if (!candidate)
        comp_out_of_memory();
    std::string result = candidate;
    free(candidate);
    if (file_exists(result))
        return result;
    if (!config.pathlist)
        return "";
    std::string list = config.pathlist;
    size_t start = 0;
    // The bound includes list.size() so that start may stand just past a final ";", where the
    // element is empty and skipped. For "a;b" the elements start at 0 and 2, and start then
    // becomes 4, which ends the loop.
    while (start <= list.size()) {
        size_t end = list.find(';', start);
        if (end == std::string::npos)
            end = list.size();
        std::string element = list.substr(start, end - start);
        if (!element.empty()) {
            char *folder = path_expand_vars(element.c_str());
            // An element that can't be expanded or joined is passed over, and the search goes on
            // with the next.
            char *joined = folder ? path_join(folder, name, nullptr) : nullptr;
            free(folder);
            if (joined) {
                std::string path = joined;
                free(joined);
                if (file_exists(path))
                    return path;
            }
        }
        start = end + 1;
    }
    return "";
}

// One imported name with its pending external entry; false when the labels are used up.
bool import_name(CompileVars *ctx, const SourcePos *where, const std::string &module,
                 const std::string &name, uint16_t line)
{
    // Returning false ends the import of the current file, while comp_import_uses still goes on to
    // the next one.
    if (ctx->tables.symbols.size() >= COMP_MAX_LABELS) {
        error_at(ctx, where, msg_translate("lumora", "too many labels (max. %lu)"),
                 static_cast<unsigned long>(COMP_MAX_LABELS));
        return false;
    }
    SymbolEntry *symbol = comp_symbol_new_at(ctx, name.c_str(), SYM_IMPORTED,
                                             static_cast<uint16_t>(ctx->pass.p1_node_counter), line);
    symbol->flag_a = 1;
    // Replaces the current position set at creation, so that the symbol points at its @uses
    // command.
    symbol->pos = *where;
    // Module "m" and page "Intro" give the target "m/Intro".
    std::string target = module + "/" + name;
    PendingEntry *entry = comp_index_entry_new(ctx, QDX_ENTRY_EXTERNAL, target.c_str());
    // At the node limit the symbol stays in the table with its external field at COMP_NO_ITEM, and
    // it is not added to the keywords.
    if (!entry)
        return false;
    entry->pos = *where;
    entry->symbol = symbol->number;
    // The counter has already moved past the new entry: if it was 0 before the call it is 1 now,
    // and the entry is number 0.
    symbol->external = ctx->pass.p1_external_node_counter - 1;
    // The text and the symbol passed here belong to the symbol table, so they outlast the caller's
    // temporary name.
    if (!keywords_add(ctx->keywords, symbol->name.data(), symbol->name.size(), symbol))
        comp_out_of_memory();
    ++ctx->pass.imported_entries;
    return true;
}

// Lowers letters beyond ASCII too. GLib allocates the result, so it is copied and released with
// g_free, not free.
std::string lower_case(const char *text)
{
    gchar *lower = g_utf8_strdown(text, -1);
    if (!lower)
        comp_out_of_memory();
    std::string result = lower;
    g_free(lower);
    return result;
}

void import_hypertext(CompileVars *ctx, const SourcePos *where, const std::string &path,
                      QdxDocument *doc)
{
    // Only a warning: the pages are imported all the same.
    if (doc->compiler_version > 6)
        warn_at(ctx, where, msg_translate("lumora", "%s created by compiler version %u"),
                path.c_str(), static_cast<unsigned>(doc->compiler_version));
    std::string module = lower_case(path_basename(path.c_str()));
    for (unsigned i = 0; i < doc->count; ++i) {
        const IndexEntry *entry = doc->entries[i];
        // Slots without an entry and entries that are not pages give no name.
        if (!entry || !qdx_kind_is_page(entry->kind))
            continue;
        char *name = charset_to_utf8(doc->charset, entry->name, -1);
        if (!name)
            comp_out_of_memory();
        // An empty name counts as success, so it is skipped without ending the loop; only a failed
        // import_name does that. Pages carry no line, hence COMP_NONE.
        bool ok = *name == '\0' || import_name(ctx, where, module, name, COMP_NONE);
        free(name);
        if (!ok)
            return;
    }
}

// Pages, aliases and labels of every module of a reference index.
void import_reference(CompileVars *ctx, const SourcePos *where, RefFile *file)
{
    for (const RefModule *module = file->modules; module; module = module->next) {
        std::string name_of_module =
            lower_case(path_basename(module->filename_utf8 ? module->filename_utf8 : ""));
        for (int64_t i = 0; i < module->count; ++i) {
            const RefEntry *entry = &module->entries[i];
            if (entry->type != REF_NODE && entry->type != REF_ALIAS && entry->type != REF_LABEL)
                continue;
            char *converted = nullptr;
            // When the text has to be converted, the new buffer comes back in converted and is
            // freed below. import_name gets its own string copy, so the order is sound; without a
            // conversion the free acts on null.
            const char *name = ref_entry_utf8(file, module, entry, &converted);
            if (!name)
                comp_out_of_memory();
            // A label keeps its line (stored as the line less one) when it names one.
            uint16_t line = COMP_NONE;
            if (entry->type == REF_LABEL && entry->value >= 1 && entry->value <= COMP_MAX_LINE)
                line = static_cast<uint16_t>(entry->value + 1);
            bool ok = *name == '\0' || import_name(ctx, where, name_of_module, name, line);
            free(converted);
            if (!ok)
                return;
        }
    }
}

void import_uses_file(CompileVars *ctx, const UsesEntry *uses)
{
    // Messages and imported names refer to the place of the @uses command, not to the place being
    // read now.
    SourcePos where{static_cast<uint32_t>(uses->word1), static_cast<unsigned long>(uses->word2)};
    std::string path = locate_uses_file(ctx, uses->name);
    if (path.empty()) {
        warn_at(ctx, &where, msg_translate("lumora", "can't open %s. Command ignored"),
                uses->name);
        return;
    }
    int fd = file_open(path.c_str(), O_RDONLY, 0);
    if (fd < 0) {
        warn_at(ctx, &where, msg_translate("lumora", "can't open %s. Command ignored"),
                path.c_str());
        return;
    }
    FileStat status;
    // If the status can't be read, only the registration is left out; the import still runs.
    if (file_fstat(fd, &status) == 0)
        comp_source_file_register(ctx, path.c_str(), file_kind_from_ext(path.c_str()), &status,
                                  nullptr);
    // Both readers get the same descriptor. It stays owned by this function, which closes it on
    // each way out after the open, once the reader's object has been released.
    if (RefFile *reference = ref_open(path.c_str(), fd, 0)) {
        import_reference(ctx, &where, reference);
        ref_free(reference);
        file_close(fd);
        return;
    }
    int open_status = 0;
    QdxDocument *doc = qdx_open(path.c_str(), fd, &open_status);
    if (doc) {
        import_hypertext(ctx, &where, path, doc);
        qdx_release(doc);
    } else {
        warn_at(ctx, &where,
                msg_translate("lumora", "%s is no hypertext- or reference-file. Command ignored"),
                path.c_str());
    }
    file_close(fd);
}

}  // namespace

void comp_import_uses(CompileVars *ctx)
{
    keywords_free(ctx->keywords);
    ctx->keywords = keywords_new();
    if (!ctx->keywords)
        comp_out_of_memory();
    for (const UsesEntry *uses = ctx->opts->uses; uses; uses = uses->next)
        import_uses_file(ctx, uses);
    // Runs once, after the last name of the last file has been added, and also when the uses list
    // is empty.
    if (!keywords_prepare(ctx->keywords))
        comp_out_of_memory();
}
