// vtc -v: pages as plain text, overstrike only for terminals and pipes, the names asked for.
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "compiler/options.h"
#include "converters/text.h"
#include "document/qdx_document.h"
#include "document/qdx_format.h"
#include "foundation/charset.h"
#include "support/converter_test.h"
#include "support/qdx_builder.h"
#include "support/test_support.h"

namespace {

// The length is explicit because page data ends each line with a NUL byte: "one\0two\0" with 8
// keeps both line ends, while a string built from the pointer alone would stop after "one".
std::string bytes(const char *text, size_t n) { return std::string(text, n); }

// Builds an escape of ESC, '0', a length byte, the target page's index, a space, the text and a
// NUL. The length byte is 7 plus the text, so "Other" gives 12; it has to fit one byte, which
// limits the text to 248 bytes.
std::string xref(unsigned target, const std::string &text)
{
    return std::string("\x1b") + '0' + static_cast<char>(7 + text.size()) + qb_word(target) + ' ' +
           text + '\0';
}

// The number tells trees apart. Entries in a row with the same number form one tree and give one
// blank line in the output, while numbers 1 and 2 side by side give two.
std::string tree(unsigned line, unsigned number, unsigned object, unsigned target)
{
    return std::string("\x1b") + '1' + qb_word(line) + qb_word(number) + qb_word(object) +
           qb_word(target);
}

// One byte, offset by 100, carries the complete attribute set, so attributes(0) returns to plain
// text whatever was set before.
std::string attributes(int bits) { return std::string("\x1b") + static_cast<char>(100 + bits); }

// Reads what a pipe's write end was given once it is closed.
struct Pipe {
    FILE *write_end = nullptr;
    int read_fd = -1;
    // When pipe() fails both members keep their defaults, so the destructor has nothing to close
    // and a test can detect the failure by the null write_end.
    Pipe()
    {
        int fds[2];
        if (pipe(fds) == 0) {
            read_fd = fds[0];
            write_end = fdopen(fds[1], "w");
        }
    }
    // Closes whatever is still open when a test leaves early; after finish() only the read end
    // remains.
    ~Pipe()
    {
        if (write_end)
            fclose(write_end);
        if (read_fd >= 0)
            close(read_fd);
    }
    // May be called once, since it uses up write_end. Nothing is read until all output is written,
    // so the output must fit into the pipe's own buffer or the writer would block.
    std::string finish()
    {
        // Closing flushes the buffered text and lets read() report the end; with the write end
        // open the loop below would wait forever.
        fclose(write_end);
        // Keeps the destructor from closing the same stream again.
        write_end = nullptr;
        std::string all;
        char buffer[4096];
        ssize_t n;
        while ((n = read(read_fd, buffer, sizeof buffer)) > 0)
            all.append(buffer, static_cast<size_t>(n));
        return all;
    }
};

class TextWriter : public ConverterTest {
  protected:
    TextWriter()
    {
        file_name = "text.qdx";
    }
    // The character set is chosen after the base class has run, so its setup cannot replace the
    // choice.
    void SetUp() override
    {
        ConverterTest::SetUp();
        opts.charset = CHARSET_UTF8;
    }
    // crlf_output is a global that outlives the fixture, so it is cleared for the tests that
    // follow.
    void TearDown() override
    {
        ConverterTest::TearDown();
        crlf_output = 0;
    }
    // An empty list of names selects all pages. The result is the writer's own: 1 for success, 0
    // when a name was not found.
    int write(const QdxBuilder &builder, std::vector<std::string> wanted = {})
    {
        return run_writer(write_ascii, builder.build(), std::move(wanted));
    }
};

}  // namespace

TEST_F(TextWriter, PagesBecomeTitleCrossReferencesAndText)
{
    struct Case {
        const char *name;
        std::string data;
        std::string expected;  // after the title line "Main\n"
    };
    // Page 1 is "Other", so a link or xref to 1 without text shows that name. Literals are split
    // after \x1b where a "b" follows, because the compiler would read it as another hex digit of
    // the escape.
    const std::vector<Case> cases = {
        {"plain lines", bytes("one\0two\0", 8), "one\ntwo\n"},
        {"a title escape gives the first line", qb_title("The Main Page") + bytes("x\0", 2), "x\n"},
        {"a first line that starts with a link", qb_link(1, "Go") + bytes(" on\0", 4), "Go on\n"},
        {"a link without text shows its target", bytes("see ", 4) + qb_link(1, "") + bytes("\0", 1),
         "see Other\n"},
        {"a link to no page", qb_link(900, "") + bytes("\0", 1), "<invalid destination page 900>\n"},
        {"attributes leave no trace in a file",
         attributes(QDX_ATTR_BOLD) + "b" + attributes(0) + bytes("n\0", 2), "bn\n"},
        {"text that ends with attributes set gets a line end",
         bytes("x\0", 2) + attributes(QDX_ATTR_ITALIC), "x\n\n"},
        {"an xref is a See also line, with its text",
         xref(1, "the other page") + bytes("x\0", 2), "See also: the other page\nx\n"},
        {"an xref whose text is its target's name", xref(1, "Other") + bytes("x\0", 2),
         "See also: Other\nx\n"},
        {"an xref without text", xref(1, "") + bytes("x\0", 2), "See also: Other\nx\n"},
        {"two trees in a row, then text",
         tree(0, 1, 0, 1) + tree(0, 2, 0, 1) + bytes("x\0", 2), "\n\nx\n"},
        {"one tree's entries stay together", tree(0, 1, 0, 1) + tree(0, 1, 1, 1) + bytes("x\0", 2),
         "\nx\n"},
        {"a page that ends inside a tree", bytes("x\0", 2) + tree(1, 1, 0, 1), "x\n\n"},
        {"a literal escape", bytes("a\x1b\x1b" "b\0", 5), "a\x1b" "b\n"},
        {"graphics end the line that holds text",
         bytes("ab", 2) + qb_line(1, 0, 4, 1, 1) + bytes("c\0", 2), "ab\nc\n"},
        {"an unknown code is text", bytes("a\x1b" "Zb\0", 5), "aZb\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QdxBuilder builder;
        builder.add_page("Main", c.data);
        builder.add_page("Other", bytes("o\0", 2));
        // A new capture for each case keeps the expected text free of earlier output.
        Capture fresh;
        opts.output_stream = fresh.stream;
        ASSERT_EQ(write(builder, {"Main"}), 1);
        // A page whose data starts with the title escape is headed by that title instead of its
        // entry name.
        const std::string title =
            c.data.rfind("\x1b#", 0) == 0 ? "The Main Page\n" : "Main\n";
        // The three line ends are the page separator. It appears although only "Main" was asked
        // for, because "Other" still follows in the document: "plain lines" gives
        // "Main\none\ntwo\n\n\n\n".
        EXPECT_EQ(fresh.text(), title + c.expected + "\n\n\n");
        // The capture ends with this iteration, so opts must stop pointing at its stream.
        opts.output_stream = out.stream;
    }
    // Even the link to page 900 is reported only in the page text, not as a message.
    EXPECT_EQ(messages.text(), "");
}

TEST_F(TextWriter, TerminalsAndPipesGetOverstrike)
{
    QdxBuilder builder;
    builder.add_page("Main", attributes(QDX_ATTR_BOLD | QDX_ATTR_UNDERLINED) + "x" + attributes(0) +
                                 " " + qb_link(0, "Go") + bytes("\0", 1));
    Pipe pipe;
    ASSERT_NE(pipe.write_end, nullptr);
    opts.output_stream = pipe.write_end;
    ASSERT_EQ(write(builder), 1);
    // A bold underlined x: underscore, backspace, x, backspace, x; links are bold.
    EXPECT_EQ(pipe.finish(), "Main\n_\bx\bx G\bGo\bo\n");
    // finish() has closed the stream that opts still refers to.
    opts.output_stream = out.stream;

    // The brackets belong to the link and are therefore struck twice like its letters.
    opts.bracket_links = 1;
    Pipe again;
    opts.output_stream = again.write_end;
    ASSERT_EQ(write(builder), 1);
    EXPECT_EQ(again.finish(), "Main\n_\bx\bx [\b[G\bGo\bo]\b]\n");
    opts.output_stream = out.stream;
}

TEST_F(TextWriter, NamesSelectPagesAndMissingOnesAreReportedLast)
{
    QdxBuilder builder;
    builder.add_page("A", bytes("a\0", 2));
    builder.add_page("B", bytes("b\0", 2));
    builder.add_entry(QDX_ENTRY_EXTERNAL, "other.qdx/Main");
    builder.add_page("C", bytes("c\0", 2));
    // The missing name makes the result 0, yet B is still written, and only once though named
    // twice. The external entry counts as found but adds no text.
    EXPECT_EQ(write(builder, {"B", "nowhere", "B", "other.qdx/Main"}), 0);
    EXPECT_EQ(out.text(), "B\nb\n\n\n\n");
    EXPECT_EQ(messages.text(), "'nowhere' not found.\n");
}

TEST_F(TextWriter, EveryPageButTheLastGetsASeparatorAndTheIndexPageFollowsTheOption)
{
    QdxBuilder builder;
    builder.add_page("A", bytes("a\0", 2));
    builder.add_page("Index", bytes("i\0", 2));
    builder.add_page("Note", bytes("n\0", 2), true);
    // This entry follows the last page but is no page itself, so "Note" still gets no separator.
    builder.add_entry(QDX_ENTRY_QUIT, "");
    EXPECT_EQ(write(builder), 1);
    EXPECT_EQ(out.text(), "A\na\n\n\n\nIndex\ni\n\n\n\nNote\nn\n");

    Capture without;
    opts.output_stream = without.stream;
    // Leaving out "Index" takes its separator along: a single one remains between A and Note.
    opts.index = 0;
    EXPECT_EQ(write(builder), 1);
    EXPECT_EQ(without.text(), "A\na\n\n\n\nNote\nn\n");
    opts.output_stream = out.stream;
}

TEST_F(TextWriter, APageThatDoesNotLoadIsReportedAndLeftOut)
{
    QdxBuilder builder;
    builder.add_page("A", bytes("a\0", 2));
    builder.add_page("Broken", bytes("b\0", 2));
    builder.entries.back().set_size_diff = true;
    builder.entries.back().size_diff = 0x7000;  // claims far more bytes than it holds
    builder.add_page("C", bytes("c\0", 2));
    // A page that fails to load does not make the run fail. It leaves neither title nor separator
    // behind, so A and C are one separator apart.
    EXPECT_EQ(write(builder), 1);
    EXPECT_EQ(out.text(), "A\na\n\n\n\nC\nc\n");
    EXPECT_EQ(messages.text(), dir + "/text.qdx: Node 1: failed to decode\n");
}

TEST_F(TextWriter, TextGoesOutInTheOutputCharacterSetWithoutCarriageReturns)
{
    QdxBuilder builder;
    builder.add_page("Caf\xc3\xa9", attributes(QDX_ATTR_BOLD) + "\xc3\xa9" + bytes("\0", 1));
    opts.charset = CHARSET_LATIN1;
    crlf_output = 1;  // left over from another writer: this one never writes carriage returns
    EXPECT_EQ(write(builder), 1);
    EXPECT_EQ(out.text(), "Caf\xe9\n\xe9\n\n");  // bold still on: one more line end
    EXPECT_EQ(crlf_output, 0);

    StrBuf *buffer = strbuf_new(16);
    // Overstrike works on whole characters: the two UTF-8 bytes of é get one underscore and one
    // backspace per strike, and each strike comes out as the single byte E9.
    ascii_write_text(CHARSET_LATIN1, buffer, "\xc3\xa9", QDX_ATTR_BOLD | QDX_ATTR_UNDERLINED);
    EXPECT_EQ(std::string(buffer->data, buffer->length), "_\b\xe9\b\xe9");
    strbuf_free(buffer, 1);
}

TEST(TextOutput, LineEndsBecomeCarriageReturnLineFeedWhileTheSwitchIsSet)
{
    StrBuf *buffer = strbuf_new(16);
    strbuf_append(buffer, "a\nb\n");
    // The NUL shows how the two modes differ: the plain one writes the buffer's full length, 10
    // bytes, while the converting one stops here and leaves "after" out.
    strbuf_append_char(buffer, '\0');
    strbuf_append(buffer, "after");
    Capture plain, crlf;
    crlf_output = 0;
    EXPECT_EQ(write_output_text(buffer, plain.stream), 1);
    EXPECT_EQ(plain.text(), std::string("a\nb\n\0after", 10));
    crlf_output = 1;
    EXPECT_EQ(write_output_text(buffer, crlf.stream), 1);
    EXPECT_EQ(crlf.text(), "a\r\nb\r\n");
    // No fixture resets the global for this test, so it does so itself.
    crlf_output = 0;
    strbuf_free(buffer, 1);
}
