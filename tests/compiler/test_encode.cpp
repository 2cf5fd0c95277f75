// The node buffer: what pass 1 counts and pass 2 keeps, text in the document character set,
// and the writes it refuses.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bare_context.h"
#include "compiler/encode.h"
#include "document/qdx_format.h"
#include "foundation/charset.h"

namespace {

// Bytes, words and text are written into the NodeBuffer of a BareContext, and the tests compare
// the resulting bytes, lengths, lossy mark and recorded faults. The buffer has to be opened first,
// with 0 to count only or 1 to keep the bytes, and with the character set that text is converted
// to. After a close, writes are refused until the next open.
std::string kept(const NodeBuffer &buffer)
{
    // The node's data ends at length, which is why the size of bytes is not used here.
    return std::string(buffer.bytes.begin(), buffer.bytes.begin() + static_cast<long>(buffer.length));
}

struct TextCase {
    int charset;
    std::string text;
    // A negative limit, here and in max_bytes, means no limit.
    ptrdiff_t max_chars;
    // Counted after encoding: with a limit of 2, "a" followed by ESC stops after "a", because the
    // doubled ESC would bring the total to 3.
    ptrdiff_t max_bytes;
    std::string bytes;  // what the node holds afterwards
    // Source characters, not output bytes: "a", ESC, "b" counts 3 although 4 bytes are written.
    size_t chars;       // the characters taken
};

}  // namespace

TEST(NodeBuffer, TextIsWrittenInTheDocumentCharacterSetWithEscDoubled)
{
    const std::string esc(1, static_cast<char>(QDX_ESC));
    const std::vector<TextCase> cases = {
        {CHARSET_UTF8, "plain", -1, -1, "plain", 5},
        {CHARSET_UTF8, "a" + esc + "b", -1, -1, "a" + esc + esc + "b", 3},
        {CHARSET_UTF8, "\xc3\xa4x", -1, -1, "\xc3\xa4x", 2},
        // A cut never splits a character nor an escape pair.
        {CHARSET_UTF8, "a\xc3\xa4", -1, 2, "a", 1},
        {CHARSET_UTF8, "a" + esc, -1, 2, "a", 1},
        {CHARSET_LATIN1, "\xc3\xa4x", -1, -1, "\xe4x", 2},
        {CHARSET_LATIN1, esc + "z", -1, -1, esc + esc + "z", 2},
        {CHARSET_LATIN1, "abcdef", 2, -1, "ab", 2},
        {CHARSET_LATIN1, "a" + esc + "b", -1, 2, "a", 1},
    };
    for (const TextCase &c : cases) {
        BareContext bare;
        NodeBuffer *buffer = &bare.ctx->buffer;
        node_buffer_open(buffer, 1, c.charset);
        size_t bytes = 0;
        size_t chars = node_put_text(buffer, c.text.c_str(), -1, c.max_chars, c.max_bytes, &bytes);
        EXPECT_EQ(kept(*buffer), c.bytes) << c.text;
        EXPECT_EQ(chars, c.chars) << c.text;
        EXPECT_EQ(bytes, c.bytes.size()) << c.text;
        // The length a link's length byte is computed with is what the write takes.
        if (c.max_chars < 0) {
            // encoded_length takes no character limit, so rows that set one cannot be compared
            // with it.
            EXPECT_EQ(encoded_length(c.charset, c.text.c_str(), -1, c.max_bytes), c.bytes.size())
                << c.text;
        }
        EXPECT_TRUE(bare.faults.empty());
    }
}

TEST(NodeBuffer, PassOneCountsWhatPassTwoWillKeep)
{
    BareContext bare;
    NodeBuffer *buffer = &bare.ctx->buffer;
    node_buffer_open(buffer, 0, CHARSET_UTF8);
    node_put_text(buffer, "twelve bytes", -1, -1);
    node_put_word(buffer, 7);
    node_buffer_count(buffer, 6);
    EXPECT_TRUE(buffer->bytes.empty());
    // 12 bytes of text, 2 for the word and 6 merely announced by node_buffer_count make 20.
    EXPECT_EQ(buffer->length, 20u);
    node_buffer_close(buffer);
    // Opening again restarts length at 0 but leaves max_length alone.
    node_buffer_open(buffer, 0, CHARSET_UTF8);
    node_put_byte(buffer, 'x');
    // The longest node decides the buffer pass 2 starts with.
    EXPECT_EQ(buffer->length, 1u);
    EXPECT_EQ(buffer->max_length, 20u);
}

TEST(NodeBuffer, WritesOutsideANodeAreRefusedAsFaults)
{
    BareContext bare;
    NodeBuffer *buffer = &bare.ctx->buffer;
    node_buffer_open(buffer, 1, CHARSET_UTF8);
    node_put_byte(buffer, 'a');
    node_buffer_close(buffer);
    EXPECT_EQ(node_put_byte(buffer, 'b'), 0u);
    node_put_text(buffer, "text", -1, -1);
    // The same refusal with a byte limit set. Each of the three calls records one fault, however
    // many characters it was given.
    node_put_text(buffer, "text", -1, 1);
    EXPECT_EQ(buffer->length, 0u);
    ASSERT_EQ(bare.faults.size(), 3u);
    EXPECT_EQ(bare.faults[0], "node data outside a node");
}

TEST(NodeBuffer, AWordTooLargeForTheFileIsAFaultAndWrittenAsTheLargest)
{
    BareContext bare;
    NodeBuffer *buffer = &bare.ctx->buffer;
    node_buffer_open(buffer, 1, CHARSET_UTF8);
    // The fault does not drop the write: two bytes still go in, so the node keeps its expected
    // length.
    node_put_word(buffer, QDX_WORD_MAX + 1);
    unsigned char largest[2];
    // The expected bytes come from qdx_put_word, so the test does not depend on the byte order.
    qdx_put_word(largest, QDX_WORD_MAX);
    EXPECT_EQ(kept(*buffer), std::string(reinterpret_cast<char *>(largest), 2));
    ASSERT_EQ(bare.faults.size(), 1u);
    EXPECT_EQ(bare.faults[0], "number too large for the file format");
}

TEST(NodeBuffer, ACharacterWithoutEqualIsNotedAsLossy)
{
    BareContext bare;
    NodeBuffer *buffer = &bare.ctx->buffer;
    node_buffer_open(buffer, 1, CHARSET_LATIN1);
    // U+00E4 has a Latin-1 byte, so the mark stays 0; the Chinese character written next has none
    // and sets it.
    node_put_text(buffer, "\xc3\xa4", -1, -1);
    EXPECT_EQ(buffer->lossy, 0);
    node_put_text(buffer, "\xe4\xb8\xad", -1, -1);
    EXPECT_EQ(buffer->lossy, 1);
}

TEST(TextEncoding, StoredLengthCountsBytesForUtf8AndCharactersOtherwise)
{
    // The first character takes two bytes in UTF-8 and "x" one, giving 3; Latin-1 stores one byte
    // for each, giving 2.
    EXPECT_EQ(stored_length(CHARSET_UTF8, "\xc3\xa4x"), 3u);
    EXPECT_EQ(stored_length(CHARSET_LATIN1, "\xc3\xa4x"), 2u);
    // A null text has length 0.
    EXPECT_EQ(stored_length(CHARSET_ATARIST, nullptr), 0u);
}
