/*
 * Splits a page's bytes into text runs, line ends and escape sequences and hands each to a
 * writer's callbacks, in data order. A writer first collects the leading cross references and
 * graphics with page_scan_leading, then runs page_walk over the same data, where those objects
 * turn up again as element escapes. Both step over sequences with qdx_esc_skip, so they agree on
 * where one ends. State between callbacks lives in the writer's ctx.
 */
#include "converters/page_walk.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "converters/conv_text.h"
#include "converters/image_export.h"
#include "document/qdx_format.h"

namespace {

// The first NUL or ESC in [p, end), or end. Eight bytes are tested at once: text runs are long
// and hold neither byte, and every writer and the search tool walk all of them.
const char *next_special(const char *p, const char *end)
{
    constexpr uint64_t ones = 0x0101010101010101ull;
    constexpr uint64_t highs = 0x8080808080808080ull;
    constexpr uint64_t escapes = ones * QDX_ESC;
    while (end - p >= 8) {
        uint64_t word;
        // Copied because p may have any alignment. The XOR below turns ESC bytes into zeros, so
        // one zero-byte test serves for both searched values.
        memcpy(&word, p, sizeof word);
        const uint64_t with_esc = word ^ escapes;
        // Non-zero exactly when some byte of word is 0, or of with_esc (a byte that was ESC).
        if (((word - ones) & ~word & highs) | ((with_esc - ones) & ~with_esc & highs))
            break;
        p += 8;
    }
    while (p < end && *p != 0 && static_cast<unsigned char>(*p) != QDX_ESC)
        ++p;
    return p;
}

}  // namespace

void page_walk(const char *data, const char *end, const PageWalkHandlers *h, void *ctx)
{
    const char *start = data;  // of the pending text
    const char *p = data;
    bool in_run = false;
    while (p < end) {
        const unsigned char byte = static_cast<unsigned char>(*p);
        if (byte != 0 && byte != QDX_ESC) {
            if (!in_run)
                h->run_begins(ctx);
            in_run = true;
            // start stays where it is: the whole run goes to pending when the next NUL, ESC or the
            // end is reached.
            p = next_special(p + 1, end);
            continue;
        }
        in_run = false;
        h->pending(ctx, start, p);
        if (byte == 0) {
            h->line_end(ctx);
            start = ++p;
            continue;
        }
        const char *next = qdx_esc_skip(p, end);
        // An ESC as the last byte has no code byte; 256 lies outside the byte range and so falls
        // through to the last branch.
        const unsigned code = p + 1 < end ? static_cast<unsigned char>(p[1]) : 256u;
        if (code == QDX_ESC) {
            h->literal_esc(ctx);
        } else if (code >= QDX_ESC_LINK && code <= QDX_ESC_ALINK_LINE) {
            h->link(ctx, p, next);
        } else if (code == QDX_ESC_WINDOWTITLE || (code >= QDX_ESC_DATA && code <= QDX_ESC_XREF) ||
                   (code >= QDX_ESC_IMAGE && code <= QDX_ESC_RBOX)) {
            h->element(ctx, code);
        } else if (code == QDX_ESC_OBJTREE) {
            h->tree(ctx, p, next);
        } else if (code >= QDX_ESC_TEXTATTR && code < QDX_ESC_TEXTATTR_LAST) {
            h->attributes(ctx, static_cast<int>(code) - QDX_ESC_TEXTATTR);
        } else if (code == QDX_ESC_TEXTATTR_LAST) {
            h->unknown(ctx, code);
        } else {
            // The escape byte is dropped; the code byte starts the text that follows.
            h->unknown(ctx, code);
            start = p = p + 1;
            continue;
        }
        p = next;
        start = p;
    }
    // Text after the last line end or escape is delivered here; without this call it would be
    // lost.
    h->pending(ctx, start, end);
}

int page_quiet_export_format(const CompilerOptions *opts, int source_format, int fallback)
{
    // The copy is shallow: only its message stream is cleared, and the caller's options keep
    // theirs.
    CompilerOptions quiet = *opts;
    quiet.message_stream = nullptr;
    return choose_export_format(&quiet, source_format, fallback);
}

bool page_scan_leading(QdxDocument *doc, const CompilerOptions *opts, const char *data, const char *end,
                       int fallback, PageXrefHandler xref, void *ctx, GraphicsObject **graphics)
{
    *graphics = nullptr;
    GraphicsObject **tail = graphics;
    uint16_t dither = 0;
    // Stops at the first byte that is not ESC, a NUL included.
    for (const char *p = data; p + 1 < end && static_cast<unsigned char>(*p) == QDX_ESC;) {
        const char *next = qdx_esc_skip(p, end);
        const auto *b = reinterpret_cast<const unsigned char *>(p);
        const unsigned code = b[1];
        if (code == QDX_ESC_DITHERMASK && p + 5 <= next && b[2] == 5) {
            dither = qdx_get_be16(b + 3);
        } else if (code == QDX_ESC_XREF && p + 5 <= next) {
            xref(ctx, qdx_get_word(b + 3), conv_xref_text(doc, p, next));
        } else if (code >= QDX_ESC_IMAGE && code <= QDX_ESC_RBOX) {
            auto *object = static_cast<GraphicsObject *>(calloc(1, sizeof(GraphicsObject)));
            // Objects linked so far stay in *graphics; calloc left the last next pointer null, so
            // the caller can free the list.
            if (!object)
                return false;
            *tail = object;
            tail = &object->next;
            qdx_gfx_parse(doc, p + 1, next, object, opts->message_stream, 0);
            if (code == QDX_ESC_IMAGE) {
                object->source_format = page_quiet_export_format(opts, object->source_format, fallback);
                object->dither_mask = dither;
                // The mask serves one picture only; lines and boxes in between leave it pending.
                dither = 0;
            }
        }
        p = next;
    }
    return true;
}
