// Link escapes and automatic references written into a node, on a bare context in pass 2.
#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "bare_context.h"
#include "compiler/encode.h"
#include "compiler/links.h"
#include "compiler/resolve.h"
#include "compiler/symbols.h"
#include "document/qdx_format.h"
#include "foundation/charset.h"

namespace {

// Goes through qdx_put_word, so the expected bytes take the format's own byte order rather than
// spelling it out here.
std::string word(unsigned value)
{
    unsigned char bytes[2];
    qdx_put_word(bytes, value);
    return std::string(reinterpret_cast<char *>(bytes), 2);
}

std::string escape(int code) { return std::string{static_cast<char>(QDX_ESC), static_cast<char>(code)}; }

// The length is stored with a bias added, so an empty text is the byte QDX_LINK_TEXT_BIAS itself
// and not zero.
std::string length_byte(size_t text) { return std::string(1, static_cast<char>(QDX_LINK_TEXT_BIAS + text)); }

// The node's content ends at buffer.length. Comparing the whole vector would also take in whatever
// lies behind that point.
std::string kept(const NodeBuffer &buffer)
{
    return std::string(buffer.bytes.begin(), buffer.bytes.begin() + static_cast<long>(buffer.length));
}

// Pages "Main" and "Other" made in pass 1, the context in pass 2 writing page `page`.
void enter_pass2(CompileVars *ctx, unsigned page)
{
    // Each record is made before the counter moves on, so "Main" becomes page 0 and "Other" page
    // 1. A failed ASSERT only leaves this helper; the calling test would run on.
    for (const char *name : {"Main", "Other"}) {
        ASSERT_NE(comp_node_record_new(ctx, name), nullptr);
        ++ctx->pass.p1_node_counter;
    }
    for (const auto &symbol : ctx->tables.symbols)
        symbol->flag_a = 1;
    // Letters and digits join words; every other byte delimits them.
    for (int byte = 0; byte < 256; ++byte)
        ctx->delimiter_before[byte] = ctx->delimiter_after[byte] = !isalnum(byte);
    // Comes after the two records are made, because the keywords to be matched are the names of
    // those pages.
    comp_build_keywords(ctx);
    ctx->switches.autoref_counter = 1;
    ctx->pass.number = 2;
    ctx->pass.p2_node_counter = page;
    ctx->pass.in_node = 1;
    node_buffer_open(&ctx->buffer, 1, CHARSET_UTF8);
}

// One call of emit_link: its inputs, the bytes expected behind the escape code, and the width it
// must return. The width counts shown characters, not stored bytes.
struct LinkCase {
    int code;
    std::string text;
    uint16_t line;
    std::string bytes;  // after the escape code
    size_t width;
};

}  // namespace

// The line word stands in front of the target, and only for the two _LINE codes, where a line of 0
// is still written. In "x\xc3\xa4" the length byte says 3, for the UTF-8 bytes, while the width is
// 2. With an empty text the width is 6, the length of "Target".
TEST(Links, ALinkEscapeHoldsLineTargetAndText)
{
    const std::vector<LinkCase> cases = {
        {QDX_ESC_LINK, "see", 0, word(5) + length_byte(3) + "see", 3},
        {QDX_ESC_ALINK, "", 0, word(5) + length_byte(0), 6},  // shows the target's name
        {QDX_ESC_LINK_LINE, "x\xc3\xa4", 9, word(9) + word(5) + length_byte(3) + "x\xc3\xa4", 2},
        {QDX_ESC_ALINK_LINE, "y", 0, word(0) + word(5) + length_byte(1) + "y", 1},
    };
    for (const LinkCase &c : cases) {
        BareContext bare;
        bare.ctx->pass.number = 2;
        bare.doc->charset = CHARSET_UTF8;
        node_buffer_open(&bare.ctx->buffer, 1, CHARSET_UTF8);
        size_t width = emit_link(bare.ctx, c.code, c.text.c_str(), "Target", 5, c.line);
        EXPECT_EQ(kept(bare.ctx->buffer), escape(c.code) + c.bytes) << c.code;
        EXPECT_EQ(width, c.width) << c.code;
    }
}

TEST(Links, ALongLinkTextIsCutWhereItsLengthByteEnds)
{
    BareContext bare;
    bare.doc->charset = CHARSET_UTF8;
    node_buffer_open(&bare.ctx->buffer, 0, CHARSET_UTF8);
    const std::string text(COMP_LINK_TEXT_MAX + 10, 't');
    emit_link(bare.ctx, QDX_ESC_LINK, text.c_str(), "T", 1, 0);
    // Two bytes of escape, two of target, one of length, then the text. The 233 characters passed
    // in shrink to the 223 named in the warning, which makes 228 bytes in all.
    EXPECT_EQ(bare.ctx->buffer.length, 2 + 2 + 1 + COMP_LINK_TEXT_MAX);
    EXPECT_NE(bare.text().find("text longer than 223 chars, truncated"), std::string::npos)
        << bare.text();
}

// COMP_NONE must be caught before the first byte goes out, since an escape code without its target
// would leave a broken link in the node. The call counts one internal error and returns a width of
// 0.
TEST(Links, ALinkWithoutTargetIsAFaultAndWritesNothing)
{
    BareContext bare;
    node_buffer_open(&bare.ctx->buffer, 1, CHARSET_UTF8);
    EXPECT_EQ(emit_link(bare.ctx, QDX_ESC_LINK, "x", "x", COMP_NONE, 0), 0u);
    EXPECT_EQ(bare.ctx->buffer.length, 0u);
    EXPECT_EQ(bare.ctx->diag.internal_error, 1);
}

TEST(Links, AutomaticReferencesLinkWholeWordsToOtherPages)
{
    struct Case {
        unsigned page;
        std::string text;
        std::string bytes;
        uint64_t autorefs;
    };
    // The text length is 0 because the word found is the page's own name, which the reader can
    // take from the target.
    const std::string to_other = escape(QDX_ESC_LINK) + word(1) + length_byte(0);
    const std::vector<Case> cases = {
        {0, "see Other here", "see " + to_other + " here", 1},
        {0, "Others and (Other)", "Others and (" + to_other + ")", 1},
        {0, "no names", "no names", 0},
        // A page never links to itself.
        {1, "Other", "Other", 0},
    };
    // The width must equal the input length although the bytes differ: "see Other here" still
    // shows 14 characters when "Other" has become an escape. "Others" stays plain because the "s"
    // behind the name is no delimiter, whereas the parentheses around "(Other)" are.
    for (const Case &c : cases) {
        BareContext bare;
        bare.doc->charset = CHARSET_UTF8;
        enter_pass2(bare.ctx, c.page);
        size_t width = emit_autoref_text(bare.ctx, c.text.data(), c.text.size());
        EXPECT_EQ(kept(bare.ctx->buffer), c.bytes) << c.text;
        EXPECT_EQ(width, c.text.size()) << c.text;
        EXPECT_EQ(bare.ctx->stats.autorefs, c.autorefs) << c.text;
    }
}
