// vtc --dump: the entries field by field, the pages sequence by sequence, the names asked for.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "compiler/options.h"
#include "converters/dump.h"
#include "document/qdx_document.h"
#include "document/qdx_format.h"
#include "support/converter_test.h"
#include "support/qdx_builder.h"
#include "support/test_support.h"

namespace {

// The explicit length keeps NUL bytes that a plain conversion from a literal would stop at:
// bytes("Hello\0", 6) holds the five letters and the NUL that ends the line in a page. n must not
// go beyond the literal and its own terminating NUL.
std::string bytes(const char *text, size_t n) { return std::string(text, n); }

// Runs the dump writer over a document built in memory and leaves its output in out, its
// complaints in messages and the state of the requested names in left, which the tests then
// compare.
class Dump : public ConverterTest {
  protected:
    // The name matters to the tests: a decoding failure is reported with the path of the file, so
    // it turns up again in an expected message.
    Dump() { file_name = "dump.qdx"; }
    int dump(const std::string &file, std::vector<std::string> wanted = {})
    {
        // An empty list of names means the whole document. The result is 1 on success and 0 when a
        // name was not found or a picture header could not be used.
        return run_writer(dump_index, file, std::move(wanted));
    }
    // The dump of a document of one entry of kind with the stored name, on a stream of its own.
    std::string dump_one(int kind, const std::string &stored, std::vector<std::string> wanted)
    {
        QdxBuilder builder;
        builder.add_entry(kind, stored);
        Capture each;
        // A stream for each call keeps loops over many cases from finding the text of an earlier
        // case in a later one.
        opts.output_stream = each.stream;
        // EXPECT rather than ASSERT: an ASSERT returns without a value, which a function returning
        // a string can't do, and it would also skip putting the stream back.
        EXPECT_EQ(dump(builder.build(), std::move(wanted)), 1);
        // The shared stream has to be put back before each goes out of scope, or opts would keep
        // pointing at the stream of a destroyed Capture.
        opts.output_stream = out.stream;
        return each.text();
    }
};

const char INFO[] = "OS: Unix\nCharset: UTF-8\nLine width: 75\nBrevand flags: $0000\n"
                    "Compiler Version: 6\n";

}  // namespace

// The only test that compares a complete dump, so any change to the layout, the order of the
// fields or the blank lines shows up here. Five entries are added and six are expected: the last
// is the EOF entry, which also counts in the table size.
TEST_F(Dump, EveryEntryIsShownFieldByField)
{
    QdxBuilder builder;
    builder.add_page("Main", bytes("Hello\0", 6));
    // Next and up are set by hand because the expected text prints both: next appears as 1 and toc
    // as the Up field.
    builder.entries.back().next = 1;
    builder.entries.back().toc = 0;
    builder.add_entry(QDX_ENTRY_EXTERNAL, "other.qdx/Main");
    // At one bit a pixel, 16 pixels take 2 bytes, so two rows need the 4 bytes given. With the 8
    // bytes of header the entry has 12 bytes of data, and the offset moves from 162 to 174 behind
    // it.
    builder.add_image("pic.img", qb_image_data(16, 2, 1, 1, 0, bytes("\xff\x00\x00\xff", 4)));
    // An empty name adds nothing to the 14 fixed bytes of an entry, whereas "Main" adds 6: four
    // letters, NUL and pad.
    builder.add_entry(QDX_ENTRY_QUIT, "");
    // A kind without a name of its own must still get all its common fields, with the bare number
    // in the type line.
    builder.add_entry(9, "odd");
    // Index 20 + 30 + 22 + 14 + 18 + 14 bytes: the data starts at 12 + 118 + 26 = 156.
    EXPECT_EQ(dump(builder.build()), 1);
    // Entries without data share the offset of whatever follows: the external node and the picture
    // both show 162, which is 156 plus the 6 bytes of the page.
    EXPECT_EQ(out.text(), std::string(INFO) +
                              "Index nodes: 6\n"
                              "Index table size: 118\n"
                              "\n\n"
                              "Index entry 0:\n"
                              "  Name: Main\n"
                              "  Entry length: 20\n"
                              "  Offset: 156 $9c\n"
                              "  Compressed: 6 $6\n"
                              "  Uncompressed: 6 $6\n"
                              "  Next: 1 $0001\n"
                              "  Previous: 0 $0000\n"
                              "  Up: 0 $0000\n"
                              "  Type: internal node\n"
                              "Text: <Hello>\n"
                              "<EOL>\n"
                              "\n\n"
                              "Index entry 1:\n"
                              "  Name: other.qdx/Main\n"
                              "  Entry length: 30\n"
                              "  Offset: 162 $a2\n"
                              "  Compressed: 0 $0\n"
                              "  Uncompressed: 0 $0\n"
                              "  Next: 0 $0000\n"
                              "  Previous: 0 $0000\n"
                              "  Up: 0 $0000\n"
                              "  Type: external node\n"
                              "\n\n"
                              "Index entry 2:\n"
                              "  Name: pic.img\n"
                              "  Entry length: 22\n"
                              "  Offset: 162 $a2\n"
                              "  Compressed: 12 $c\n"
                              "  Uncompressed: 12 $c\n"
                              "  Next: 0 $0000\n"
                              "  Previous: 0 $0000\n"
                              "  Up: 4 $0004\n"
                              "  Type: image\n"
                              "  Width: 16\n"
                              "  Height: 2\n"
                              "  Planes: 1\n"
                              "  Plane Mask: $01\n"
                              "  Plane On-Off: $00\n"
                              "  Filler: $00\n"
                              "\n\n"
                              "Index entry 3:\n"
                              "  Name: \n"
                              "  Entry length: 14\n"
                              "  Offset: 174 $ae\n"
                              "  Compressed: 0 $0\n"
                              "  Uncompressed: 0 $0\n"
                              "  Next: 0 $0000\n"
                              "  Previous: 0 $0000\n"
                              "  Up: 0 $0000\n"
                              "  Type: quit\n"
                              "\n\n"
                              "Index entry 4:\n"
                              "  Name: odd\n"
                              "  Entry length: 18\n"
                              "  Offset: 174 $ae\n"
                              "  Compressed: 0 $0\n"
                              "  Uncompressed: 0 $0\n"
                              "  Next: 0 $0000\n"
                              "  Previous: 0 $0000\n"
                              "  Up: 0 $0000\n"
                              "  Type: unknown type 9\n"
                              "\n\n"
                              "Index entry 5:\n"
                              "  Name: \n"
                              "  Entry length: 14\n"
                              "  Offset: 174 $ae\n"
                              "  Compressed: 0 $0\n"
                              "  Uncompressed: 0 $0\n"
                              "  Next: 0 $0000\n"
                              "  Previous: 0 $0000\n"
                              "  Up: 0 $0000\n"
                              "  Type: EOF\n"
                              "\n\n");
    EXPECT_EQ(messages.text(), "");
}

TEST_F(Dump, EachKindHasItsTypeLine)
{
    struct Case {
        int kind;
        const char *line;
    };
    // None of these kinds has anything to print after its type line here, since the entries carry
    // no data. The value 200 also shows that the kind is read as an unsigned byte; as a signed one
    // it would come out as -56.
    const std::vector<Case> cases = {
        {QDX_ENTRY_POPUP, "  Type: pop-up node\n"},   {QDX_ENTRY_SYSTEM, "  Type: system node\n"},
        {QDX_ENTRY_REXX_SCRIPT, "  Type: REXX script\n"}, {QDX_ENTRY_REXX_COMMAND, "  Type: REXX command\n"},
        {QDX_ENTRY_CLOSE, "  Type: close\n"},          {200, "  Type: unknown type 200\n"},
    };
    for (const Case &c : cases) {
        // Asking for "X" leaves the EOF entry out of the dump, so the text holds one entry only.
        std::string text = dump_one(c.kind, "X", {"X"});
        // The line before and the blank lines after are part of the search, which pins the place
        // of the type line and proves that nothing follows it.
        EXPECT_NE(text.find(std::string("  Up: 0 $0000\n") + c.line + "\n\n"), std::string::npos)
            << c.kind << ": " << text;
    }
}

TEST_F(Dump, TheNameFieldShowsWhatLiesBeyondTheNameAndItsPad)
{
    struct Case {
        std::string stored;  // the name as the builder stores it: NUL and pad follow
        const char *line;
    };
    // In the third case the builder adds a NUL to the five stored bytes, giving six. The name ends
    // at the first NUL, after "Ab"; its even length calls for a pad, which takes $01, and $02 and
    // the final NUL are left over. "Abc" is odd and has no pad, so $7f is already beyond the name.
    const std::vector<Case> cases = {
        {"Pop", "  Name: Pop\n"},                         // odd: name and NUL only
        {"Main", "  Name: Main\n"},                       // even: name, NUL and pad
        {bytes("Ab\0\x01\x02", 5), "  Name: Ab ($02 $00)\n"},  // $01 is the pad byte
        {bytes("Abc\0\x7f", 5), "  Name: Abc ($7f $00)\n"},
    };
    for (const Case &c : cases) {
        std::string text = dump_one(QDX_ENTRY_EXTERNAL, c.stored, {});
        // No names were asked for, so the EOF entry is dumped as well; the heading of entry 0 ties
        // the match to the entry under test.
        EXPECT_NE(text.find(std::string("Index entry 0:\n") + c.line), std::string::npos) << text;
    }
}

// Covers duplicates on both sides: two entries are called "Other", and the list asks for that name
// twice.
TEST_F(Dump, NamesSelectTheFirstEntryThatBearsThem)
{
    QdxBuilder builder;
    builder.add_page("Main", bytes("A\0", 2));
    builder.add_image("Other", qb_image_data(16, 2, 1, 1, 0, std::string(4, '\0')));
    builder.add_page("Other", bytes("B\0", 2));
    // One missing name is enough for a result of 0, though the others are found and dumped.
    EXPECT_EQ(dump(builder.build(), {"Other", "Nope", "Other"}), 0);
    std::string text = out.text();
    EXPECT_NE(text.find("Index entry 1:\n  Name: Other\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("Index entry 0:"), std::string::npos) << text;
    // The page at index 2 bears the same name but comes later, so the search must have stopped at
    // the picture.
    EXPECT_EQ(text.find("Index entry 2:"), std::string::npos) << text;
    EXPECT_EQ(messages.text(), "'Nope' not found.\n");
    // The list is marked in place: both requests for "Other" are crossed off by the one entry, and
    // the name that matched nothing stays readable.
    EXPECT_EQ(left, (std::vector<std::string>{"(found)", "Nope", "(found)"}));

    // Every name found: the result is 1.
    EXPECT_EQ(dump(builder.build(), {"Main"}), 1);
}

TEST_F(Dump, AnUnreadablePictureHeaderFailsTheDumpButNotTheRest)
{
    QdxBuilder builder;
    // Data beyond the end of the file (none to read), too short for a header, refused.
    builder.add_image("gone.img", "");
    // Without this flag the builder would work out the offset itself, and the entry would point
    // inside the file.
    builder.entries.back().set_offset = true;
    builder.entries.back().offset = 5000;
    // Three bytes end in the middle of the 8-byte header, so no field may be printed from them.
    builder.add_image("tiny.img", bytes("\x00\x10\x00", 3));
    // Three planes of two rows of 2 bytes make the 12 bytes of data. The header is complete, but
    // three planes give 2 to the power of 3, or 8 colours, the last number in the message expected
    // below.
    builder.add_image("odd.img", qb_image_data(16, 2, 3, 7, 0, std::string(12, '\0')));
    EXPECT_EQ(dump(builder.build()), 0);
    std::string text = out.text();
    // Without a header the type line ends the entry.
    EXPECT_NE(text.find("  Type: image\n\n\nIndex entry 1:"), std::string::npos) << text;
    EXPECT_NE(text.find("  Type: image\n\n\nIndex entry 2:"), std::string::npos) << text;
    // A refused header still shows its fields; the reason goes to the messages.
    EXPECT_NE(text.find("  Type: image\n  Width: 16\n  Height: 2\n  Planes: 3\n"
                        "  Plane Mask: $07\n  Plane On-Off: $00\n  Filler: $00\n\n\n"),
              std::string::npos)
        << text;
    // Only the refused format is worth a message; the two missing headers leave no trace but the
    // result and the shorter entries.
    EXPECT_EQ(messages.text(), "unsupported picture format 16x2x8 in node 2\n");
}

TEST_F(Dump, APageThatCannotBeDecodedIsReportedAndTheDumpGoesOn)
{
    QdxBuilder builder;
    builder.add_page("Broken", "not lh5 data");
    // A size difference other than zero marks the page as compressed, so its plain bytes go to the
    // decoder, which can't make sense of them.
    builder.entries.back().set_size_diff = true;
    builder.entries.back().size_diff = 100;
    builder.add_page("Fine", bytes("ok\0", 3));
    // Unlike a bad picture header, a page that fails to decode leaves the result at 1.
    EXPECT_EQ(dump(builder.build()), 1);
    std::string text = out.text();
    // The failed page keeps its fields but gets no text lines, and the next entry follows after
    // the usual blank lines.
    EXPECT_NE(text.find("  Type: internal node\n\n\nIndex entry 1:"), std::string::npos) << text;
    EXPECT_NE(text.find("Text: <ok>\n<EOL>\n"), std::string::npos) << text;
    EXPECT_EQ(messages.text(), dir + "/dump.qdx: Node 0: failed to decode\n");
}

TEST_F(Dump, ACompressedPageIsDumpedFromItsDecodedText)
{
    QdxBuilder builder;
    std::string line(400, 'a');
    // Adding the character '\0' appends a real NUL, so the decoded size is 401, or $191, and not
    // 400.
    builder.add_page("Main", line + '\0');
    builder.entries.back().compress = true;
    EXPECT_EQ(dump(builder.build()), 1);
    std::string text = out.text();
    EXPECT_NE(text.find("  Uncompressed: 401 $191\n"), std::string::npos) << text;
    // Guards the test itself: had the builder stored the page as it is, both sizes would be 401
    // and no decoding would take place.
    EXPECT_EQ(text.find("  Compressed: 401 "), std::string::npos) << text;
    EXPECT_NE(text.find("Text: <" + line + ">\n<EOL>\n"), std::string::npos);
}

namespace {

// The escape dump of page 0 of a document whose page 1 is "Other" and entry 2 a picture.
std::string escapes(const std::string &data, int version = 6)
{
    // The order in which entries are added fixes the numbers used in the cases: 1 is a valid link
    // target, 2 a picture, and 7 lies past the end of the index.
    QdxBuilder builder;
    builder.version = static_cast<uint8_t>(version);
    builder.add_page("Main", data);
    builder.add_page("Other", bytes("x\0", 2));
    builder.add_image("pic.img", qb_image_data(16, 2, 1, 1, 0, std::string(4, '\0')));
    OpenedQdx opened(test_temp_dir() + "/escapes.qdx", builder.build());
    EXPECT_NE(opened.doc, nullptr);
    // A failed expectation doesn't leave the function, so this return keeps a null document from
    // being dumped; its text matches no expected output.
    if (!opened.doc)
        return "(not opened)";
    Capture out;
    Capture messages;
    EXPECT_EQ(dump_node_escapes(opened.doc, out.stream, messages.stream, 0), 1);
    // Holds for damaged data too: notes such as "(truncated data)" belong to the dump and not to
    // the messages.
    EXPECT_EQ(messages.text(), "");
    return out.text();
}

// Joining the code at run time avoids a trap in literals: in "\x1b1" the last digit would become
// part of the hex escape.
std::string esc(char code) { return std::string("\x1b") + code; }

}  // namespace

// Link text is preceded by a byte of 32 plus its length, so "\x22" announces "ab" and "\x20" no
// text, in which case the target's name stands in. A line number precedes the page number in the
// data but is printed last. The length of a data block or xref counts from the escape byte:
// escape, code, length and "z" make 4. A length too small for that is called truncated, and
// reading resumes behind the fixed part.
TEST(DumpEscapes, EverySequenceHasItsLine)
{
    struct Case {
        const char *what;
        std::string data;
        std::string expected;
        int version = 6;
    };
    // Line and box attributes are stored plus one. Attribute 9 prints as 0x0a and splits into 9 %
    // 8 = 1 for begend and 9 / 8 + 1 = 2 for style; 255 wraps to a stored 0, which reads as -1 and
    // gives 7 and 1. Tree and object numbers print as signed 16-bit values, so 40000 becomes 40000
    // - 65536 = -25536. Text attributes are the code less $64, up to $a3; $a4 is reported and
    // skipped, while an unknown '<' is reported and then shown again as text.
    const std::vector<Case> cases = {
        {"text runs", bytes("Hello\0World", 11), "Text: <Hello>\n<EOL>\nText: <World>\n"},
        {"empty lines", bytes("\0\0", 2), "<EOL>\n<EOL>\n"},
        {"literal escape", esc('\x1b') + "x", "<ESC>\nText: <x>\n"},
        {"title", qb_title("T\xc3\xaftle") + "A", "Title: T\xc3\xaftle\nText: <A>\n"},
        {"link", qb_link(1, "see"), "Link: \"see\" 1 \"Other\"\n"},
        {"link without text", qb_link(1, ""), "Link: \"Other\" 1 \"Other\"\n"},
        {"link to no entry", qb_link(7, ""),
         "Link: \"<invalid destination page 7>\" 7 \"<invalid destination page 7>\"\n"},
        {"link with line", esc('%') + qb_word(4) + qb_word(1) + "\x21" + "t",
         "Link: \"t\" 1 \"Other\" 4\n"},
        {"alink", esc('&') + qb_word(1) + "\x22" + "ab", "ALink: \"ab\" 1 \"Other\"\n"},
        {"alink with line", esc('\'') + qb_word(300) + qb_word(1) + "\x20",
         "ALink: \"Other\" 1 \"Other\" 300\n"},
        {"dither mask", qb_dithermask(0x12ab), "Dithermask: 12ab\n"},
        {"data block", esc('(') + "\x04" + "z" + "A", "Data: type 40, len 4\nText: <A>\n"},
        {"short data block", esc(')') + "\x01" + "AB",
         "Data: type 41, len 1 (truncated data)\nText: <AB>\n"},
        {"dither mask of another length", esc('/') + "\x04" + "z",
         "Data: type 47, len 4\n"},
        {"xref", esc('0') + "\x0a" + qb_word(1) + " See" + bytes("\0", 1) + "A",
         "XRef \" See\" \"Other\"\nText: <A>\n"},
        {"short xref", esc('0') + "\x05" + qb_word(1) + "A",
         "XRef \"\" \"Other\" (truncated data)\nText: <A>\n"},
        {"object tree", esc('1') + qb_word(2) + qb_word(3) + qb_word(5) + qb_word(1),
         "Tree: tree=3, obj=5, line=2: \"Other\"\n"},
        {"object tree with large words", esc('1') + qb_word(2) + qb_word(65024) + qb_word(40000) + qb_word(1),
         "Tree: tree=-512, obj=-25536, line=2: \"Other\"\n"},
        {"limage", qb_image(2, 4, 3, true), "limage: x=4, y=3, w=1, h=0, num=2\n"},
        {"image", qb_image(2, 0, 3, false), "image: x=0, y=3, w=0, h=0, num=2\n"},
        {"limage of an old compiler", qb_image(2, 4, 3, true), "image: x=4, y=3, w=1, h=0, num=2\n", 2},
        {"line", qb_line(2, 3, -5, 4, 9), "Line: x=2, y=3, w=-5, h=4, attr=0x0a, begend=1, style=2\n"},
        {"line of attribute 0", qb_line(0, 0, 0, 0, 255),
         "Line: x=0, y=0, w=0, h=0, attr=0x00, begend=7, style=1\n"},
        {"line of style 7", qb_line(1, 1, 1, 1, 48),
         "Line: x=1, y=1, w=1, h=1, attr=0x31, begend=0, style=7\n"},
        {"box", qb_box(1, 2, 3, 4, 5), "Box: x=1, y=2, w=3, h=4, attr=6\n"},
        {"rounded box", qb_box(1, 2, 3, 4, 5, true), "RBox: x=1, y=2, w=3, h=4, attr=6\n"},
        {"attributes", esc('\x69') + "b" + esc('\xa3'), "Textattr: $5\nText: <b>\nTextattr: $3f\n"},
        {"code 164", esc('\xa4') + "A", "<unknown hex esc $a4>\nText: <A>\n"},
        {"unknown code", esc('<') + "AB", "<unknown hex esc $3c>\nText: <<AB>\n"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(escapes(c.data, c.version), c.expected) << c.what;
}

TEST(DumpEscapes, SequencesCutOffByTheEndOfThePageStayInside)
{
    struct Case {
        const char *what;
        std::string data;
        std::string expected;
    };
    // Whatever is cut off, the text ends with the page, even where a length byte promises more:
    // "\x26" announces six characters and two are there. An escape as the last byte is followed by
    // a code read as 0. In the tree case -256 and 65280 are the same 16 bits, printed signed for
    // the tree and unsigned for the page.
    const std::vector<Case> cases = {
        {"escape as the last byte", "A\x1b", "Text: <A>\n<unknown hex esc $00>\n"},
        {"title without its NUL", esc('#') + "Tit", "Title: Tit\n"},
        {"link text cut off", esc('$') + qb_word(1) + "\x26" + "ab", "Link: \"ab\" 1 \"Other\"\n"},
        {"link without its length byte", esc('$') + qb_word(1), "Link: \"Other\" 1 \"Other\"\n"},
        // The missing words read as zero bytes.
        {"object tree cut off", esc('1') + qb_word(2),
         "Tree: tree=-256, obj=-256, line=2: \"<invalid destination page 65280>\"\n"},
        {"xref longer than the page", esc('0') + "\xff" + qb_word(1) + " See",
         "XRef \" See\" \"Other\"\n"},
        {"data block longer than the page", esc('(') + "\xff" + "abc", "Data: type 40, len 255\n"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(escapes(c.data), c.expected) << c.what;
}
