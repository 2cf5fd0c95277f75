// The node buffer and its writes, and text in the document character set.
#include "compiler/encode.h"

#include <cstdlib>
#include <cstring>

#include "compiler/diagnostics.h"
#include "document/qdx_format.h"
#include "foundation/catalog.h"
#include "foundation/charset.h"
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

}  // namespace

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

