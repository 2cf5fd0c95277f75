// Writing the compiled file: node data packed beside the compile and written in order, the
// index table and the header blocks.
#include "compiler/output.h"

#include <string>

#include "compiler/diagnostics.h"
#include "compiler/encode.h"
#include "compiler/pack_queue.h"
#include "document/lh5.h"
#include "document/qdx_format.h"
#include "document/qdx_node.h"
#include "document/qdx_write.h"
#include "foundation/catalog.h"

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
        ctx->stats.bytes_saved += unpacked - stored;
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
    job->positioned = !ctx->pass.include_stack.empty();
    if (job->positioned)
        job->pos = comp_current_pos(ctx);
    job->data.assign(ctx->buffer.bytes.data(), ctx->buffer.bytes.data() + ctx->buffer.length);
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
