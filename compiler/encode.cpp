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

// One character of text in the character set; the bytes it takes (0 when dropped).
size_t encode_char(int charset, const char **position, const char *end, char out[8], int *lossy)
{
    const char *p = *position;
    // A character never reaches past the bytes given: an incomplete one counts byte by byte.
    char one[8] = {0};
    size_t available = static_cast<size_t>(end - p);
    const char *source = p;
    // Four bytes is the longest UTF-8 character. With fewer left, the rest is copied into a
    // zero-filled array, so the converter meets zeros and does not read past the end.
    if (available < 4) {
        memcpy(one, p, available);
        source = one;
    }
    char converted[8] = {0};
    const char *after = utf8_char_to_charset(charset, source, converted, lossy);
    size_t consumed = static_cast<size_t>(after - source);
    // A step of at least one byte keeps the callers' loops moving, and a step beyond the available
    // bytes would put the position past end. The step is taken as a difference because source may
    // point into the local copy.
    if (consumed == 0 || consumed > available)
        consumed = 1;
    *position = p + consumed;
    size_t n = strlen(converted);
    // ESC introduces a command in the node data, so a literal one is stored twice: one byte of
    // input gives two of output.
    if (n == 1 && static_cast<unsigned char>(converted[0]) == QDX_ESC) {
        out[0] = out[1] = static_cast<char>(QDX_ESC);
        return 2;
    }
    memcpy(out, converted, n);
    return n;
}

size_t count_escapes(const char *text, size_t length)
{
    size_t escapes = 0;
    for (const char *p = text, *end = text + length;
         (p = static_cast<const char *>(memchr(p, QDX_ESC, static_cast<size_t>(end - p))));
         ++p)
        ++escapes;
    return escapes;
}

// A write the buffer refuses: nothing is appended, and the owner hears of it.
// what is the untranslated text: a lookup for every byte written would cost more than the
// writing, so it is translated only when there is a fault to report.
bool refused(NodeBuffer *buffer, const char *what)
{
    // The hook is optional, but the write is refused with or without it.
    if (buffer->open)
        return false;
    if (buffer->fault)
        buffer->fault(buffer->fault_owner, msg_translate("lumora", what));
    return true;
}

// Text of a UTF-8 document goes in as it is, every ESC doubled: what encode_char does
// character by character, in runs.
void put_utf8_span(NodeBuffer *buffer, const char *text, size_t length)
{
    if (refused(buffer, N_("node data outside a node")))
        return;
    // The size is worked out before looking at keep, so pass 1 counts exactly the bytes that pass
    // 2 writes.
    const size_t added = length + count_escapes(text, length);
    if (buffer->keep) {
        size_t needed = buffer->length + added;
        // Rounds up to a multiple of the step that lies above needed: with a step of 1000, both
        // 2000 and 2500 would give 3000.
        if (needed > buffer->bytes.size())
            buffer->bytes.resize((needed / COMP_NODE_BUFFER_STEP + 1) * COMP_NODE_BUFFER_STEP);
        unsigned char *out = buffer->bytes.data() + buffer->length;
        const char *p = text;
        const char *end = text + length;
        while (p < end) {
            // Each round copies up to and including the next ESC and then adds the second one. For
            // "a", ESC, "b" the rounds write 3 bytes and 1 byte, which is the 3 + 1 counted in
            // added.
            const char *esc = static_cast<const char *>(memchr(p, QDX_ESC, static_cast<size_t>(end - p)));
            const char *stop = esc ? esc + 1 : end;
            memcpy(out, p, static_cast<size_t>(stop - p));
            out += stop - p;
            if (esc)
                *out++ = QDX_ESC;
            p = stop;
        }
    }
    node_buffer_count(buffer, added);
}

// How many bytes of a UTF-8 text (never a split character) fit in max_bytes once every ESC is
// doubled; *out receives the bytes they take.
size_t utf8_fitting(const char *text, size_t length, size_t max_bytes, size_t *out)
{
    size_t escapes = count_escapes(text, length);
    // When everything fits there is no need to walk through the characters; a limit of SIZE_MAX
    // ends here too.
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
        // With "a", ESC and a two-byte character under a limit of 4, the costs are 1, 2 and 2. The
        // third would make 5, so the result is 2 bytes of text taken and 3 bytes of output.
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
    // In pure ASCII, bytes and characters are the same number; the first byte from 0x80 up hands
    // the whole text to the real count.
    for (size_t i = 0; i < length; ++i)
        if (static_cast<unsigned char>(text[i]) >= 0x80)
            return utf8_strlen(text, static_cast<ptrdiff_t>(length));
    return length;
}

}  // namespace

void node_buffer_open(NodeBuffer *buffer, int keep, int charset)
{
    buffer->open = 1;
    buffer->keep = keep;
    buffer->charset = charset;
    // Only the length goes back to zero. The vector keeps its size, so later nodes reuse the
    // memory.
    buffer->length = 0;
}

void node_buffer_close(NodeBuffer *buffer)
{
    buffer->open = 0;
    buffer->length = 0;
}

// max_length is the longest length reached over all nodes, as neither opening nor closing resets
// it.
void node_buffer_count(NodeBuffer *buffer, size_t bytes)
{
    buffer->length += bytes;
    if (buffer->length > buffer->max_length)
        buffer->max_length = buffer->length;
}

// The result is the length after the append, so the new byte sits at the result minus one; a
// refused write returns the length unchanged.
size_t node_put_byte(NodeBuffer *buffer, unsigned char byte)
{
    if (refused(buffer, N_("node data outside a node")))
        return buffer->length;
    if (buffer->keep) {
        if (buffer->length >= buffer->bytes.size())
            buffer->bytes.resize(buffer->bytes.size() + COMP_NODE_BUFFER_STEP);
        buffer->bytes[buffer->length] = byte;
    }
    node_buffer_count(buffer, 1);
    return buffer->length;
}

void node_put_word(NodeBuffer *buffer, unsigned value)
{
    if (value > QDX_WORD_MAX) {
        if (buffer->fault)
            buffer->fault(buffer->fault_owner,
                          msg_translate("lumora", "number too large for the file format"));
        // The capped value is still written, so a word takes two bytes in either case and later
        // offsets do not shift.
        value = QDX_WORD_MAX;
    }
    unsigned char bytes[2];
    qdx_put_word(bytes, value);
    node_put_byte(buffer, bytes[0]);
    node_put_byte(buffer, bytes[1]);
}

size_t node_put_text(NodeBuffer *buffer, const char *text, ptrdiff_t length, ptrdiff_t max_chars,
                     ptrdiff_t max_bytes, size_t *bytes_out)
{
    const char *p = text;
    const char *end = text + (length < 0 ? strlen(text) : static_cast<size_t>(length));
    // Without a character limit, UTF-8 text needs no conversion and is copied in runs; otherwise
    // the loop below goes character by character.
    if (buffer->charset == CHARSET_UTF8 && max_chars < 0) {
        size_t length_in = static_cast<size_t>(end - text);
        if (max_bytes >= 0) {
            size_t ignored;
            length_in = utf8_fitting(text, length_in, static_cast<size_t>(max_bytes), &ignored);
        }
        // The bytes appended are measured from the buffer, so a refused write reports 0.
        size_t before = buffer->length;
        put_utf8_span(buffer, text, length_in);
        if (bytes_out)
            *bytes_out = buffer->length - before;
        return character_count(text, length_in);
    }
    size_t chars = 0;
    size_t bytes = 0;
    while (p < end && (max_chars < 0 || chars < static_cast<size_t>(max_chars))) {
        const char *before = p;
        char out[8];
        int lossy = 0;
        size_t n = encode_char(buffer->charset, &p, end, out, &lossy);
        // The limit is tested before anything is written, so a character goes in whole or not at
        // all. One that does not fit leaves the lossy flag alone, as it is not part of the output.
        if (max_bytes >= 0 && bytes + n > static_cast<size_t>(max_bytes)) {
            p = before;
            break;
        }
        if (lossy)
            buffer->lossy = 1;
        for (size_t i = 0; i < n; ++i)
            node_put_byte(buffer, static_cast<unsigned char>(out[i]));
        bytes += n;
        // A character that the conversion dropped adds no bytes but still counts towards
        // max_chars.
        ++chars;
    }
    if (bytes_out)
        *bytes_out = bytes;
    return chars;
}

// Cuts where node_put_text would cut for the same max_bytes and no character limit. The lossy
// result is discarded, so measuring a text raises no warning.
size_t encoded_length(int charset, const char *text, ptrdiff_t length, ptrdiff_t max_bytes)
{
    const char *p = text;
    const char *end = text + (length < 0 ? strlen(text) : static_cast<size_t>(length));
    if (charset == CHARSET_UTF8) {
        size_t bytes;
        utf8_fitting(text, static_cast<size_t>(end - text),
                     max_bytes < 0 ? SIZE_MAX : static_cast<size_t>(max_bytes), &bytes);
        return bytes;
    }
    size_t bytes = 0;
    while (p < end) {
        char out[8];
        int lossy = 0;
        size_t n = encode_char(charset, &p, end, out, &lossy);
        if (max_bytes >= 0 && bytes + n > static_cast<size_t>(max_bytes))
            break;
        bytes += n;
    }
    return bytes;
}

// ESC counts once here, unlike in encoded_length. An "é" counts 2 in a UTF-8 document and 1 in the
// others; a null text counts 0.
size_t stored_length(int charset, const char *text)
{
    if (!text)
        return 0;
    if (charset == CHARSET_UTF8)
        return strlen(text);
    return utf8_strlen(text, -1);
}

char *comp_to_document_charset(CompileVars *ctx, const char *text)
{
    int lossy = 0;
    char *converted = utf8_to_charset(ctx->qdx->charset, text, -1, &lossy);
    if (!converted)
        comp_out_of_memory();
    // The flag is only ever raised here, so an earlier loss in the pass is not forgotten when a
    // later text converts cleanly.
    if (lossy)
        ctx->pass.lossy = 1;
    return converted;
}

std::string comp_document_text(CompileVars *ctx, const char *text, size_t max_bytes)
{
    char *converted = comp_to_document_charset(ctx, text);
    size_t length = strlen(converted);
    if (length > max_bytes) {
        length = max_bytes;
        // Continuation bytes have the form 10xxxxxx, so the cut moves back to the start of a
        // character. "aé" is 61 C3 A9: with a limit of 2 the byte at the cut is A9, the length
        // drops to 1, and "a" remains.
        if (ctx->qdx->charset == CHARSET_UTF8)
            while (length > 0 && (static_cast<unsigned char>(converted[length]) & 0xC0) == 0x80)
                --length;
    }
    std::string result(converted, length);
    free(converted);
    return result;
}

