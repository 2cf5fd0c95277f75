// Node commands, the node buffer and its primitives, flushing nodes, and the table writers.
#include "compiler/encode.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include <glib.h>
#include <fcntl.h>
#include <unistd.h>

#include "compiler/commands.h"
#include "compiler/diagnostics.h"
#include "compiler/keywords.h"
#include "compiler/pack_queue.h"
#include "compiler/reader.h"
#include "compiler/sources.h"
#include "compiler/symbols.h"
#include "document/lh5.h"
#include "document/qdx_format.h"
#include "document/qdx_node.h"
#include "document/ref_file.h"
#include "document/qdx_write.h"
#include "foundation/catalog.h"
#include "foundation/charset.h"
#include "foundation/config.h"
#include "foundation/files.h"
#include "foundation/paths.h"
#include "foundation/strings.h"
#include "foundation/utf8.h"

namespace {

// One character of text in the document character set; the bytes it takes (0 when dropped).
size_t encode_char(CompileVars *ctx, const char **position, const char *end, char out[8],
                   int *lossy)
{
    const char *p = *position;
    // A character never reaches past the bytes given: an incomplete one counts byte by byte.
    char one[8] = {0};
    size_t available = static_cast<size_t>(end - p);
    const char *source = p;
    if (available < 4) {
        memcpy(one, p, available);
        source = one;
    }
    char converted[8] = {0};
    const char *after = utf8_char_to_charset(ctx->qdx->charset, source, converted, lossy);
    size_t consumed = static_cast<size_t>(after - source);
    if (consumed == 0 || consumed > available)
        consumed = 1;
    *position = p + consumed;
    size_t n = strlen(converted);
    if (n == 1 && static_cast<unsigned char>(converted[0]) == QDX_ESC) {
        out[0] = out[1] = static_cast<char>(QDX_ESC);
        return 2;
    }
    memcpy(out, converted, n);
    return n;
}

const char *node_name(const CompileVars *ctx, const NodeEntry *node)
{
    return ctx->symbols[node->symbol]->name.c_str();
}

void put_prologue(CompileVars *ctx, const NodeEntry *node)
{
    if (!node->title.empty()) {
        node_put_byte(ctx, QDX_ESC);
        node_put_byte(ctx, QDX_ESC_WINDOWTITLE);
        node_put_text(ctx, node->title.c_str(), -1, -1);
        node_put_byte(ctx, '\0');
    }
    for (const XrefItem &xref : node->xrefs) {
        if (xref.target_number == COMP_NONE)
            continue;
        const std::string &text = xref.text.empty() ? xref.target : xref.text;
        // The sequence's length byte counts the text: it is cut where names are cut.
        size_t bytes = encoded_length(ctx, text.c_str(), -1, COMP_NAME_MAX);
        node_put_byte(ctx, QDX_ESC);
        node_put_byte(ctx, QDX_ESC_XREF);
        node_put_byte(ctx, static_cast<unsigned char>(bytes + 7));
        node_put_word(ctx, xref.target_number);
        node_put_byte(ctx, ' ');
        node_put_text(ctx, text.c_str(), -1, -1, static_cast<ptrdiff_t>(bytes));
        node_put_byte(ctx, '\0');
    }
    for (const TreeObjectRef &tree : node->trees) {
        if (tree.node == COMP_NONE)
            continue;
        node_put_byte(ctx, QDX_ESC);
        node_put_byte(ctx, QDX_ESC_OBJTREE);
        node_put_word(ctx, tree.line > COMP_MAX_LINE ? 0 : tree.line);
        node_put_word(ctx, tree.tree);
        node_put_word(ctx, tree.object);
        node_put_word(ctx, tree.node);
    }
}

// ---- @uses -------------------------------------------------------------------------------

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
    if (path_is_absolute(name))
        return "";
    char *dir = path_dirname(ctx->output_name.c_str());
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
    while (start <= list.size()) {
        size_t end = list.find(';', start);
        if (end == std::string::npos)
            end = list.size();
        std::string element = list.substr(start, end - start);
        if (!element.empty()) {
            char *folder = path_expand_vars(element.c_str());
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
    if (ctx->symbols.size() >= COMP_MAX_LABELS) {
        error_at(ctx, where, msg_translate("lumora", "too many labels (max. %lu)"),
                 static_cast<unsigned long>(COMP_MAX_LABELS));
        return false;
    }
    SymbolEntry *symbol = comp_symbol_new_at(ctx, name.c_str(), SYM_IMPORTED,
                                             static_cast<uint16_t>(ctx->p1_node_counter), line);
    symbol->flag_a = 1;
    symbol->pos = *where;
    std::string target = module + "/" + name;
    PendingEntry *entry = comp_index_entry_new(ctx, QDX_ENTRY_EXTERNAL, target.c_str());
    if (!entry)
        return false;
    entry->pos = *where;
    entry->symbol = symbol->number;
    symbol->external = ctx->p1_external_node_counter - 1;
    if (!keywords_add(ctx->keywords, symbol->name.data(), symbol->name.size(), symbol))
        comp_out_of_memory();
    ++ctx->imported_entries;
    return true;
}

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
    if (doc->compiler_version > 6)
        warn_at(ctx, where, msg_translate("lumora", "%s created by compiler version %u"),
                path.c_str(), static_cast<unsigned>(doc->compiler_version));
    std::string module = lower_case(path_basename(path.c_str()));
    for (unsigned i = 0; i < doc->count; ++i) {
        const IndexEntry *entry = doc->entries[i];
        if (!entry || !qdx_kind_is_page(entry->kind))
            continue;
        char *name = charset_to_utf8(doc->charset, entry->name, -1);
        if (!name)
            comp_out_of_memory();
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
    if (file_fstat(fd, &status) == 0)
        comp_source_file_register(ctx, path.c_str(), file_kind_from_ext(path.c_str()), &status,
                                  nullptr);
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

void import_uses(CompileVars *ctx)
{
    keywords_free(ctx->keywords);
    ctx->keywords = keywords_new();
    if (!ctx->keywords)
        comp_out_of_memory();
    for (const UsesEntry *uses = ctx->opts->uses; uses; uses = uses->next)
        import_uses_file(ctx, uses);
    if (!keywords_prepare(ctx->keywords))
        comp_out_of_memory();
}

}  // namespace

int cmd_node(CompileVars *ctx, int argc, char **argv, int popup)
{
    if (ctx->in_node)
        comp_end_node(ctx, 0);
    const char *name = "__undefined__";
    if (argc < 2)
        comp_report_missing_argument(ctx);
    else
        name = argv[1];
    if (argc > 3)
        comp_report_extra_arguments(ctx);
    if (argc >= 2)
        comp_check_name(ctx, N_("nodename"), name, 1);
    if (ctx->in_header && ctx->opts->uses) {
        if (ctx->pass == 1)
            import_uses(ctx);
        else
            ctx->p2_external_node_counter += ctx->imported_entries;
    }
    ctx->in_header = 0;
    if (ctx->opts->verbosity >= 3 - ctx->pass)
        comp_progress_update(ctx, name);

    if (ctx->pass == 1) {
        if (const SymbolEntry *existing = comp_find_node_or_alias(ctx, name)) {
            const char *format = existing->type == SYM_ALIAS
                                     ? msg_translate("lumora", "redefined alias %s at %s:%lu")
                                     : msg_translate("lumora", "redefined nodename %s at %s:%lu");
            comp_error(ctx, format, name, comp_source_file_name(ctx, existing->pos.file),
                       existing->pos.line);
        }
        NodeEntry *node = comp_node_record_new(ctx, name);
        if (!node)
            return 0;
        if (argc > 2 && *argv[2]) {
            comp_check_name(ctx, N_("window title"), argv[2], 0);
            node->title = argv[2];
        }
        if (popup) {
            if (strcmp(name, "Main") == 0 || strcmp(name, "Index") == 0 || strcmp(name, "Help") == 0)
                comp_warn(ctx, msg_translate("lumora", "'%s' should not be a popup node"), name);
            else if (ctx->p1_node_counter == 0)
                comp_warn(ctx, "%s", msg_translate("lumora", "First node should not be a popup node"));
        }
        node->popup = popup;
        SymbolEntry *symbol = ctx->symbols[node->symbol];
        symbol->flag_a = 1;
        symbol->flag_r = 1;
        symbol->flag_i = ctx->index_counter >= 1 && name[0] != '%';
        if (ctx->opts->caseinsensitive_first) {
            uint32_t first;
            const char *rest = utf8_get_char(name, &first);
            if (first != UTF8_INVALID && g_unichar_isupper(first)) {
                char lower[8];
                utf8_encode_char(lower, g_unichar_tolower(first));
                std::string alias = std::string(lower) + rest;
                if (!comp_find_node_or_alias(ctx, alias.c_str())) {
                    SymbolEntry *made = comp_alias_new(ctx, alias.c_str());
                    made->flag_i = ctx->opts->alias_in_index || ctx->index_counter != 0;
                }
            }
        }
        ctx->node_tab_size = ctx->default_tab_size;
        ctx->in_node = popup ? 2 : 1;
        ctx->node_length = 0;
        if (!node->title.empty()) {
            ctx->node_length += 3 + encoded_length(ctx, node->title.c_str(), -1, -1);
            if (ctx->node_length > ctx->node_max_length)
                ctx->node_max_length = ctx->node_length;
        }
        return 0;
    }

    // Pass 2 meets the nodes of pass 1 in the same order.
    if (ctx->p2_node_counter >= ctx->nodes.size() ||
        ctx->nodes[ctx->p2_node_counter]->popup != popup ||
        strcmp(node_name(ctx, ctx->nodes[ctx->p2_node_counter]), name) != 0) {
        comp_internal_error(ctx, msg_translate("lumora", "pass 2 does not match pass 1"));
        return 0;
    }
    const NodeEntry *node = ctx->nodes[ctx->p2_node_counter];
    ctx->node_tab_size = ctx->default_tab_size;
    ctx->in_node = popup ? 2 : 1;
    ctx->node_length = 0;
    put_prologue(ctx, node);
    return 0;
}

size_t node_put_byte(CompileVars *ctx, unsigned char byte)
{
    if (!ctx->in_node) {
        comp_internal_error(ctx, msg_translate("lumora", "node data outside a node"));
        return ctx->node_length;
    }
    if (ctx->pass == 2) {
        if (ctx->node_length >= ctx->node_buffer.size())
            ctx->node_buffer.resize(ctx->node_buffer.size() + COMP_NODE_BUFFER_STEP);
        ctx->node_buffer[ctx->node_length] = byte;
    }
    ++ctx->node_length;
    if (ctx->node_length > ctx->node_max_length)
        ctx->node_max_length = ctx->node_length;
    return ctx->node_length;
}

namespace {

// Text of a UTF-8 document goes in as it is, every ESC doubled: what encode_char does
// character by character, in runs.
void put_utf8_span(CompileVars *ctx, const char *text, size_t length)
{
    if (!ctx->in_node) {
        comp_internal_error(ctx, msg_translate("lumora", "node data outside a node"));
        return;
    }
    size_t escapes = 0;
    for (const char *p = text, *end = text + length;
         (p = static_cast<const char *>(memchr(p, QDX_ESC, static_cast<size_t>(end - p))));
         ++p)
        ++escapes;
    const size_t added = length + escapes;
    if (ctx->pass == 2) {
        size_t needed = ctx->node_length + added;
        if (needed > ctx->node_buffer.size())
            ctx->node_buffer.resize((needed / COMP_NODE_BUFFER_STEP + 1) * COMP_NODE_BUFFER_STEP);
        unsigned char *out = ctx->node_buffer.data() + ctx->node_length;
        const char *p = text;
        const char *end = text + length;
        while (p < end) {
            const char *esc = static_cast<const char *>(memchr(p, QDX_ESC, static_cast<size_t>(end - p)));
            const char *stop = esc ? esc + 1 : end;
            memcpy(out, p, static_cast<size_t>(stop - p));
            out += stop - p;
            if (esc)
                *out++ = QDX_ESC;
            p = stop;
        }
    }
    ctx->node_length += added;
    if (ctx->node_length > ctx->node_max_length)
        ctx->node_max_length = ctx->node_length;
}

// How many bytes of a UTF-8 text (never a split character) fit in max_bytes once every ESC is
// doubled; *out receives the bytes they take.
size_t utf8_fitting(const char *text, size_t length, size_t max_bytes, size_t *out)
{
    size_t escapes = 0;
    for (const char *p = text, *end = text + length;
         (p = static_cast<const char *>(memchr(p, QDX_ESC, static_cast<size_t>(end - p))));
         ++p)
        ++escapes;
    if (length + escapes <= max_bytes) {
        *out = length + escapes;
        return length;
    }
    size_t taken = 0;
    size_t bytes = 0;
    while (taken < length) {
        uint32_t ignored;
        size_t step = static_cast<size_t>(
            utf8_get_char_bounded(text + taken, length - taken, &ignored) - (text + taken));
        if (step == 0)
            step = 1;
        size_t cost = text[taken] == QDX_ESC ? 2 : step;
        if (bytes + cost > max_bytes)
            break;
        bytes += cost;
        taken += step;
    }
    *out = bytes;
    return taken;
}

size_t character_count(const char *text, size_t length)
{
    for (size_t i = 0; i < length; ++i)
        if (static_cast<unsigned char>(text[i]) >= 0x80)
            return utf8_strlen(text, static_cast<ptrdiff_t>(length));
    return length;
}

}  // namespace

void node_put_word(CompileVars *ctx, unsigned value)
{
    if (value > QDX_WORD_MAX) {
        comp_internal_error(ctx, msg_translate("lumora", "number too large for the file format"));
        value = QDX_WORD_MAX;
    }
    unsigned char bytes[2];
    qdx_put_word(bytes, value);
    node_put_byte(ctx, bytes[0]);
    node_put_byte(ctx, bytes[1]);
}

size_t node_put_text(CompileVars *ctx, const char *text, ptrdiff_t length, ptrdiff_t max_chars,
                     ptrdiff_t max_bytes, size_t *bytes_out)
{
    const char *p = text;
    const char *end = text + (length < 0 ? strlen(text) : static_cast<size_t>(length));
    if (ctx->qdx->charset == CHARSET_UTF8 && max_chars < 0) {
        size_t length_in = static_cast<size_t>(end - text);
        if (max_bytes >= 0) {
            size_t ignored;
            length_in = utf8_fitting(text, length_in, static_cast<size_t>(max_bytes), &ignored);
        }
        size_t before = ctx->node_length;
        put_utf8_span(ctx, text, length_in);
        if (bytes_out)
            *bytes_out = ctx->node_length - before;
        return character_count(text, length_in);
    }
    size_t chars = 0;
    size_t bytes = 0;
    while (p < end && (max_chars < 0 || chars < static_cast<size_t>(max_chars))) {
        const char *before = p;
        char out[8];
        int lossy = 0;
        size_t n = encode_char(ctx, &p, end, out, &lossy);
        if (max_bytes >= 0 && bytes + n > static_cast<size_t>(max_bytes)) {
            p = before;
            break;
        }
        if (lossy)
            ctx->lossy = 1;
        for (size_t i = 0; i < n; ++i)
            node_put_byte(ctx, static_cast<unsigned char>(out[i]));
        bytes += n;
        ++chars;
    }
    if (bytes_out)
        *bytes_out = bytes;
    return chars;
}

size_t encoded_length(CompileVars *ctx, const char *text, ptrdiff_t length, ptrdiff_t max_bytes)
{
    const char *p = text;
    const char *end = text + (length < 0 ? strlen(text) : static_cast<size_t>(length));
    if (ctx->qdx->charset == CHARSET_UTF8) {
        size_t bytes;
        utf8_fitting(text, static_cast<size_t>(end - text),
                     max_bytes < 0 ? SIZE_MAX : static_cast<size_t>(max_bytes), &bytes);
        return bytes;
    }
    size_t bytes = 0;
    while (p < end) {
        char out[8];
        int lossy = 0;
        size_t n = encode_char(ctx, &p, end, out, &lossy);
        if (max_bytes >= 0 && bytes + n > static_cast<size_t>(max_bytes))
            break;
        bytes += n;
    }
    return bytes;
}

size_t stored_length(const QdxDocument *doc, const char *text)
{
    if (!text)
        return 0;
    if (doc->charset == CHARSET_UTF8)
        return strlen(text);
    return utf8_strlen(text, -1);
}

namespace {

// Bytes of pages in flight: enough for a few runs per worker, so that none waits for the next
// page, and few enough that memory stays flat however large the source.
constexpr size_t PACK_BACKLOG = 2 * 1024 * 1024;

// Writes an entry's data once it is packed and records where it lies: its offset and that of
// the entry after it, its size difference, and what compression saved.
int write_entry_data(CompileVars *ctx, const PackJob *job)
{
    QdxDocument *doc = ctx->qdx;
    FILE *out = ctx->outfile;
    const unsigned index = job->index;
    const uint64_t previous = ctx->output_offset;
    const uint64_t unpacked = job->data.size();
    uint64_t stored = unpacked;
    uint64_t next_offset = previous;
    int result = 1;
    if (out && !ferror(out)) {
        off_t position = ftello(out);
        if (position < 0 || static_cast<uint64_t>(position) != previous) {
            comp_internal_error(ctx, msg_translate("lumora", "output position out of step"));
            return 0;
        }
        if (job->pack && job->result == LH5_ENCODE_NO_MEMORY)
            comp_out_of_memory();
        const unsigned char *bytes = job->data.data();
        size_t length = job->data.size();
        // A page keeps its size difference in 16 bits: one that shrinks by more is stored as
        // it is (scrambled when it must be).
        if (job->pack && job->result == LH5_ENCODE_PACKED &&
            !(qdx_kind_is_page(doc->entries[index]->kind) && unpacked - job->packed_length > 0xFFFF)) {
            bytes = job->packed.data();
            length = job->packed_length;
        }
        if (length > 0 && fwrite(bytes, 1, length, out) != length) {
            comp_report_write_error(ctx);
            off_t now = ftello(out);
            stored = now >= 0 && static_cast<uint64_t>(now) >= previous
                         ? static_cast<uint64_t>(now) - previous
                         : 0;
            result = 0;
        } else {
            stored = length;
        }
        next_offset = previous + stored;
        off_t now = ftello(out);
        if (result && (now < 0 || static_cast<uint64_t>(now) != next_offset)) {
            comp_internal_error(ctx, msg_translate("lumora", "output position out of step"));
            result = 0;
        }
    }
    // Offsets are 32 bits wide in the file.
    if (next_offset > 0xFFFFFFFFu) {
        error_at(ctx, nullptr, "%s", msg_translate("lumora", "output file too large"));
        next_offset = previous;
        result = 0;
    }
    qdx_entry_set_offsets(doc, index, static_cast<uint32_t>(previous),
                          static_cast<uint32_t>(next_offset));
    if (!qdx_entry_set_size(doc, index, unpacked))
        error_at(ctx, job->positioned ? &job->pos : nullptr, "%s",
                 msg_translate("lumora", "Node too big for compression (size diff > 64KB)!"));
    if (stored < unpacked)
        ctx->stat_bytes_saved += unpacked - stored;
    ctx->output_offset = next_offset;
    return result;
}

// Writes the entries that are packed, in order, waiting while more than keep bytes are in
// flight; with drain, waits for all of them.
int write_packed(CompileVars *ctx, size_t keep, bool drain)
{
    int result = 1;
    PackQueue *queue = ctx->pack_queue;
    while (queue) {
        PackJob *job = pack_queue_take(queue, drain || pack_queue_pending(queue) > keep);
        if (!job)
            break;
        if (!write_entry_data(ctx, job))
            result = 0;
        delete job;
    }
    return result;
}

}  // namespace

int flush_node(CompileVars *ctx, unsigned index)
{
    QdxDocument *doc = ctx->qdx;
    if (!doc->entries || index >= doc->count) {
        comp_internal_error(ctx, msg_translate("lumora", "pass 2 does not match pass 1"));
        return 0;
    }
    auto *job = new PackJob{};
    job->index = index;
    // Messages about the page name the line where it ended, as they would when written at once.
    job->positioned = !ctx->include_stack.empty();
    if (job->positioned)
        job->pos = comp_current_pos(ctx);
    job->data.assign(ctx->node_buffer.data(), ctx->node_buffer.data() + ctx->node_length);
    if (doc->flags & QDX_FLAG_SCRAMBLED)
        qdx_scramble(job->data.data(), job->data.size());
    job->pack = ctx->opts->compression && !job->data.empty() && ctx->outfile && !ferror(ctx->outfile);
    if (!ctx->pack_queue)
        ctx->pack_queue = pack_queue_new(pack_queue_default_workers());
    pack_queue_submit(ctx->pack_queue, job);
    return write_packed(ctx, PACK_BACKLOG, false);
}

int comp_flush_pending(CompileVars *ctx)
{
    return write_packed(ctx, 0, true);
}

int write_index_table(CompileVars *ctx, QdxDocument *doc, FILE *stream, int final)
{
    std::string table;
    table.reserve(static_cast<size_t>(doc->index_size > 0 ? doc->index_size : 0));
    for (unsigned i = 0; i < doc->count; ++i) {
        IndexEntry *entry = doc->entries[i];
        unsigned char head[QDX_ENTRY_HEAD_SIZE];
        uint16_t words[3] = {entry->next, entry->prev, entry->toc};
        if (final && !qdx_kind_is_page(entry->kind)) {
            if (entry->kind == QDX_ENTRY_IMAGE) {
                entry->prev = 0;
                words[1] = 0;
            } else if (entry->kind == QDX_ENTRY_EXTERNAL || entry->kind == QDX_ENTRY_EOF ||
                       (entry->kind >= QDX_ENTRY_SYSTEM && entry->kind <= QDX_ENTRY_CLOSE)) {
                entry->next = entry->prev = entry->toc = 0;
                words[0] = words[1] = words[2] = 0;
            } else {
                comp_internal_error(ctx, msg_translate("lumora", "unknown index entry kind"));
                return 0;
            }
        }
        head[0] = entry->length;
        head[1] = entry->kind;
        qdx_put_be32(head + 2, entry->offset);
        qdx_put_be16(head + 6, entry->size_diff);
        qdx_put_be16(head + 8, words[0]);
        qdx_put_be16(head + 10, words[1]);
        qdx_put_be16(head + 12, words[2]);
        table.append(reinterpret_cast<const char *>(head), sizeof head);
        size_t name_bytes = entry->length >= QDX_ENTRY_HEAD_SIZE ? entry->length - QDX_ENTRY_HEAD_SIZE : 0;
        table.append(entry->name, name_bytes);
    }
    return fwrite(table.data(), 1, table.size(), stream) == table.size();
}

int write_ext_header(FILE *stream, unsigned type, size_t length, const void *data)
{
    size_t rounded = length + (length & 1);
    if (rounded > 0xFFFF)
        return 0;
    unsigned char head[QDX_EXT_HEAD_SIZE];
    qdx_put_be16(head, static_cast<uint16_t>(type));
    qdx_put_be16(head + 2, static_cast<uint16_t>(rounded));
    if (fwrite(head, 1, sizeof head, stream) != sizeof head)
        return 0;
    if (length && fwrite(data, 1, length, stream) != length)
        return 0;
    if ((length & 1) && fputc(0, stream) == EOF)
        return 0;
    return 1;
}

char *comp_to_document_charset(CompileVars *ctx, const char *text)
{
    int lossy = 0;
    char *converted = utf8_to_charset(ctx->qdx->charset, text, -1, &lossy);
    if (!converted)
        comp_out_of_memory();
    if (lossy)
        ctx->lossy = 1;
    return converted;
}

std::string comp_document_text(CompileVars *ctx, const char *text, size_t max_bytes)
{
    char *converted = comp_to_document_charset(ctx, text);
    size_t length = strlen(converted);
    if (length > max_bytes) {
        length = max_bytes;
        if (ctx->qdx->charset == CHARSET_UTF8)
            while (length > 0 && (static_cast<unsigned char>(converted[length]) & 0xC0) == 0x80)
                --length;
    }
    std::string result(converted, length);
    free(converted);
    return result;
}

int write_ext_string(CompileVars *ctx, QdxDocument *doc, FILE *stream, unsigned type,
                     const char *text)
{
    if (!text)
        return 1;
    (void)doc;
    // A block holds at most 65534 bytes with the NUL; a longer text keeps its start.
    const std::string stored = comp_document_text(ctx, text, 0xFFFE - 1);
    return write_ext_header(stream, type, stored.size() + 1, stored.c_str());
}
