// The reference index of a compiled hypertext (+z) and its merge into the global one (+zz).
#include "compiler/ref_output.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "compiler/diagnostics.h"
#include "compiler/encode.h"
#include "document/qdx_format.h"
#include "document/ref_file.h"
#include "document/ref_modules.h"
#include "foundation/catalog.h"
#include "foundation/charset.h"
#include "foundation/config.h"
#include "foundation/paths.h"
#include "foundation/safe_write.h"

namespace {

void put_be32(std::string *out, uint32_t value)
{
    // The bytes go through a local array because qdx_put_be32 writes into raw memory, and the
    // explicit size keeps zero bytes in the string.
    unsigned char bytes[4];
    qdx_put_be32(bytes, value);
    out->append(reinterpret_cast<const char *>(bytes), sizeof bytes);
}

// The entries of one module, counted as they are appended.
struct ModuleWriter {
    explicit ModuleWriter(CompileVars *c) : ctx(c) {}

    CompileVars *ctx;
    std::string entries;
    uint32_t count = 0;

    // One entry with the text in the document's character set, cut so that its length byte
    // holds it: at most COMP_NAME_MAX bytes, never inside a character.
    void add(int type, const char *text, uint16_t line = COMP_NONE)
    {
        // A null text is stored as an empty string, so an entry can consist of its framing alone.
        const std::string stored = comp_document_text(ctx, text ? text : "", COMP_NAME_MAX);
        // Zero has to be excluded along with COMP_NONE, because the line is stored less one and 0
        // would wrap to 65535.
        const bool has_line = line != COMP_NONE && line != 0;
        entries.push_back(static_cast<char>(type));
        entries.push_back(static_cast<char>(stored.size() + (has_line ? 5 : 3)));
        entries += stored;
        entries.push_back('\0');
        if (has_line) {
            unsigned char bytes[2];
            qdx_put_be16(bytes, static_cast<uint16_t>(line - 1));
            entries.append(reinterpret_cast<const char *>(bytes), sizeof bytes);
        }
        ++count;
    }
};

}  // namespace

// Writing and merging both derive the path here, so they agree as long as output_name stays the
// same between them.
std::string comp_reference_path(const CompileVars *ctx)
{
    char *path = path_replace_ext(ctx->output_name.c_str(), nullptr, ".ref");
    if (!path)
        comp_out_of_memory();
    std::string result = path;
    free(path);
    return result;
}

// Collects the entries in a ModuleWriter first and puts the file header in front afterwards, since
// the header needs their size and count. It adds to ctx->stats, which resolve_pass1 resets, so it
// belongs after that call, and a second call would count every reference twice.
std::string comp_reference_bytes(CompileVars *ctx)
{
    QdxDocument *doc = ctx->qdx;
    ModuleWriter module(ctx);
    module.add(REF_CHARSET, charset_name(doc->charset));
    module.add(REF_OS, ref_os_digit(doc->os));
    char *base = qdx_basename(ctx->output_name.c_str());
    if (!base)
        comp_out_of_memory();
    module.add(REF_MODULE, base);
    free(base);
    if (doc->database)
        module.add(REF_DATABASE, doc->database);
    if (doc->language)
        module.add(REF_LANGUAGE, doc->language);

    // A scrambled document keeps its node names in the index but leaves the titles out.
    const bool titles = !(doc->flags & QDX_FLAG_SCRAMBLED);
    for (const auto &symbol : ctx->tables.symbols) {
        // Only symbols with flag_r set are exported, in the order of the symbol table.
        if (!symbol->flag_r)
            continue;
        switch (symbol->type) {
        case SYM_ALIAS:
            module.add(REF_ALIAS, symbol->name.c_str());
            ++ctx->stats.refs_generated;
            break;
        case SYM_NODE: {
            module.add(REF_NODE, symbol->name.c_str());
            ++ctx->stats.refs_generated;
            // A node number outside the table gives no node, which costs only the title; the name
            // has already been added.
            const NodeEntry *node = symbol->node < ctx->tables.nodes.size() ? ctx->tables.nodes[symbol->node].get() : nullptr;
            if (titles && node && !node->title.empty()) {
                // A title carries no name of its own, so it must directly follow the entry of its
                // node.
                module.add(REF_TITLE, node->title.c_str());
                ++ctx->stats.refs_generated;
            }
            break;
        }
        case SYM_LABEL:
            module.add(REF_LABEL, symbol->name.c_str(), symbol->line);
            ++ctx->stats.refs_generated;
            break;
        default:
            break;
        }
    }

    std::string file(REF_MAGIC, REF_MAGIC_SIZE);
    // The size counts the entries only, without magic, header numbers or end mark: entries of 8
    // and 6 bytes give size 14 and count 2.
    put_be32(&file, static_cast<uint32_t>(module.entries.size()));
    put_be32(&file, module.count);
    file += module.entries;
    file.append(REF_END_SIZE, '\0');
    return file;
}

SafeWrite *comp_write_reference_file(CompileVars *ctx)
{
    const std::string path = comp_reference_path(ctx);
    if (ctx->opts->verbosity > 0)
        comp_progress_text(ctx, msg_translate("lumora", "Writing reference-file"));
    SafeWrite *write = safe_write_begin(path.c_str());
    if (!write) {
        error_at(ctx, nullptr, "%s: %s", path.c_str(), comp_errno_text(errno).c_str());
        return nullptr;
    }
    const std::string bytes = comp_reference_bytes(ctx);
    FILE *stream = safe_write_stream(write);
    // Syncing is tried only after a complete write, and failure of either step discards the new
    // file.
    if (fwrite(bytes.data(), 1, bytes.size(), stream) != bytes.size() || !safe_write_sync(write)) {
        safe_write_abort(write);
        write = nullptr;
        error_at(ctx, nullptr, "%s", msg_translate("lumora", "error writing references file"));
    }
    SourcePos main = comp_main_file_pos(ctx);
    // This is reached after a failed write as well, so the report on lossy conversion is not
    // skipped.
    comp_report_lossy(ctx, &main, 0);
    return write;
}

int comp_merge_reference_file(CompileVars *ctx)
{
    if (ctx->opts->verbosity > 0)
        comp_progress_text(ctx, msg_translate("lumora", "Updating default-reference-file"));
    // config.ref is the REF of the environment when one is set, else the configured index.
    char *global = config.ref && *config.ref ? path_expand_vars(config.ref) : nullptr;
    // An unset setting and one that expands to nothing end in the same error; free accepts the
    // null pointer.
    if (!global || !*global) {
        error_at(ctx, nullptr, "%s: %s", "REF", comp_errno_text(ENOENT).c_str());
        free(global);
        return 0;
    }
    // This is the final path, so the file from comp_write_reference_file must be committed before
    // the merge; otherwise an older index, or none, would be found here.
    const std::string source = comp_reference_path(ctx);
    // Buffered standard output is pushed out before ref_add_modules gets the message stream, so
    // earlier progress text does not appear late.
    fflush(stdout);
    int result = ref_add_modules(global, source.c_str(), 0, ctx->message_stream, 0);
    free(global);
    return result ? 1 : 0;
}
