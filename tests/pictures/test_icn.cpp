// GEM icon sources: the tokenizer, reading, writing, and what a C compiler makes of our output.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "pictures/icn.h"
#include "pictures/picture_test_files.h"

namespace {

using Words = std::vector<unsigned>;

std::string fixture(const char *name) { return picture_fixture(std::string("icn/") + name); }

// The pointer aims into the string's own storage, so it holds only while that string lives and
// stays unchanged. A temporary, as in bytes("123"), lasts until the end of the call it is passed
// to.
const unsigned char *bytes(const std::string &text)
{
    return reinterpret_cast<const unsigned char *>(text.data());
}

bool detect(PictureInfo *pic, const std::string &text)
{
    // Only a result of exactly 1 counts as recognised; any other value turns into false.
    return detect_picture(pic_icn_detect, pic, text) == 1;
}

// The words a decode stores (with or without the mask plane), or empty when it fails.
Words decode(const std::string &text, int with_mask, PictureInfo *pic)
{
    if (!detect(pic, text))
        return {};
    // The mask is one more plane: height rows of line_bytes each. At 32 x 32 pixels a row is 4
    // bytes, so one plane takes 128 bytes and a mask adds another 128.
    const size_t size = pic->plane_size + (with_mask ? size_t(pic->height) * pic->line_bytes : 0);
    // With this filling, a byte the decoder leaves alone shows up as 0xEE in the words, so an
    // expected 0 proves that the decoder stored it.
    Bytes out(size, 0xEE);
    if (!pic_icn_decode(out.data(), out.size(), bytes(text), static_cast<int64_t>(text.size()), pic, with_mask))
        return {};
    Words words;
    // Words are put together high byte first, whatever the byte order of the host: the bytes 0x01,
    // 0x02 give 0x0102.
    for (size_t i = 0; i + 1 < out.size(); i += 2)
        words.push_back(out[i] << 8 | out[i + 1]);
    return words;
}

// A source of the given header lines, declarator and count words 0x0100, 0x0101, ...
std::string source(const std::string &head, const std::string &declarator, unsigned count)
{
    std::string s = head + "WORD image[" + declarator + "] = {\n";
    char word[16];
    for (unsigned i = 0; i < count; ++i) {
        // The last number is followed by a newline instead of a comma, so a count of 2 gives
        // "0x0100, 0x0101" and no trailing comma. Distinct, rising values let a test tell from one
        // word which position of the source it came from.
        snprintf(word, sizeof word, "0x%04x%s", 0x100 + i, i + 1 < count ? ", " : "\n");
        s += word;
    }
    return s + "};\n";
}

PictureInfo record(int planes, int width, int height) { return sized_record(planes, width, height); }

// Returns an empty string when the writer refuses. The caller owns the text and has to release it
// with free; copying by the reported length, not up to a NUL, lets a wrong length show in the
// comparisons.
std::string write(const PictureInfo &pic, const Bytes &planes, int with_mask)
{
    size_t length = 0;
    char *text = pic_icn_write(planes.data(), planes.size(), &pic, with_mask, &length);
    if (!text)
        return {};
    std::string s(text, length);
    free(text);
    return s;
}

// Gives bytes that step by 37 modulo 256, starting 0x0B, 0x30, 0x55, 0x7A. As 37 is odd, 256 bytes
// pass before the sequence repeats, so a shifted or swapped word is noticed. The literal words in
// WritesTheDocumentedText depend on this formula.
Bytes pattern(size_t size)
{
    Bytes b(size);
    for (size_t i = 0; i < size; ++i)
        b[i] = static_cast<unsigned char>(i * 37 + 11);
    return b;
}

}  // namespace

TEST(Icn, TokenizerCases)
{
    struct Case {
        const char *what;
        std::string text;
        IcnTokenKind kind;
        uint32_t value;
        std::string identifier;
        int64_t end;  // read position after the token
    };
    const std::vector<Case> cases = {
        {"decimal", "  1234 ", ICN_TOKEN_NUMBER, 1234, "", 6},
        {"hexadecimal", "0xBeEf,", ICN_TOKEN_NUMBER, 0xBEEF, "", 6},
        {"octal", "0177", ICN_TOKEN_NUMBER, 0177, "", 4},
        {"zero", "0", ICN_TOKEN_NUMBER, 0, "", 1},
        {"32 bits of a longer number", "0x123456789", ICN_TOKEN_NUMBER, 0x23456789, "", 11},
        {"identifier", "ICON_W2 x", ICN_TOKEN_IDENTIFIER, 0, "ICON_W2", 7},
        {"identifier of 200 characters", std::string(200, 'a') + " ", ICN_TOKEN_IDENTIFIER, 0,
         std::string(128, 'a'), 200},
        {"character", "'A'", ICN_TOKEN_CHARACTER, 'A', "", 3},
        {"escaped quote", "'\\''", ICN_TOKEN_CHARACTER, '\'', "", 4},
        {"escape e", "'\\e'", ICN_TOKEN_CHARACTER, 27, "", 4},
        {"escape v", "'\\v'", ICN_TOKEN_CHARACTER, 11, "", 4},
        {"other escapes stand for themselves", "'\\q'", ICN_TOKEN_CHARACTER, 'q', "", 4},
        {"string", "\"a\\\"b\" x", ICN_TOKEN_STRING, 0, "", 6},
        {"a string left open", "\"abc", ICN_TOKEN_STOP, 0, "", 0},
        {"comment, then punctuator", "/* x * / */ {", ICN_TOKEN_PUNCTUATOR, '{', "", 13},
        {"CR LF line ends", "\r\n\r\n#", ICN_TOKEN_PUNCTUATOR, '#', "", 5},
        {"slash", "/ 2", ICN_TOKEN_PUNCTUATOR, '/', "", 1},
        {"backslash", "\\", ICN_TOKEN_PUNCTUATOR, '\\', "", 1},
        {"a comment left open", "/* no end", ICN_TOKEN_STOP, 0, "", 9},
        {"caret stops", "^", ICN_TOKEN_STOP, 0, "", 0},
        {"a NUL stops", std::string("\0", 1), ICN_TOKEN_STOP, 0, "", 0},
        {"a high byte stops", "\xC3\xA4", ICN_TOKEN_STOP, 0, "", 0},
        {"the end", "   ", ICN_TOKEN_STOP, 0, "", 3},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        PictureInfo pic;
        pic_init(&pic);
        // The tokenizer keeps its read position in data_offset and takes the end of the text from
        // file_length, so these two fields are all that a case sets after pic_init.
        pic.data_offset = 0;
        pic.file_length = static_cast<int64_t>(c.text.size());
        IcnToken token;
        pic_icn_next_token(&pic, bytes(c.text), &token);
        EXPECT_EQ(token.kind, c.kind);
        // Identifiers and strings carry no number, so their value is left unchecked and the 0 in
        // their rows is only a filler.
        if (c.kind != ICN_TOKEN_IDENTIFIER && c.kind != ICN_TOKEN_STRING) {
            EXPECT_EQ(token.value, c.value);
        }
        // This holds for all kinds: text must be an empty string unless the token is an
        // identifier, even for a quoted string.
        EXPECT_EQ(std::string(token.text), c.identifier);
        EXPECT_EQ(pic.data_offset, c.end);
    }
    // A position outside the text reads nothing.
    PictureInfo pic;
    pic_init(&pic);
    pic.file_length = 3;
    // The position is already 4 past the end, so a test for equality with the length would miss it
    // and read on.
    pic.data_offset = 7;
    IcnToken token;
    pic_icn_next_token(&pic, bytes("123"), &token);
    EXPECT_EQ(token.kind, ICN_TOKEN_STOP);
}

TEST(Icn, DeclarationCases)
{
    // One plane of 32 x 32 pixels is 2 words by 32 rows, 64 words or 0x0040, which is the ICONSIZE
    // the cases add. For icon16 below, a plane is a single word.
    const std::string icon32 = "#define ICON_W 0x0020\n#define ICON_H 0x0020\n";
    const std::string icon16 = "#define ICON_W 16\n#define ICON_H 1\n";
    struct Case {
        const char *what;
        std::string text;
        int planes;  // 0: unreadable
        bool mask;
    };
    // The factor after ICONSIZE decides planes and mask: 2 is one plane and a mask, 3 two and a
    // mask, 4 four, 5 four and a mask, 8 eight. Without a factor the planes follow from the size
    // itself: ICONSIZE 2 at one word per plane means two planes. Factors 0, 1 and 6 and a size of
    // three planes are refused.
    const std::vector<Case> cases = {
        {"icon and mask", source(icon32 + "#define ICONSIZE 0x0040\n", "ICONSIZE*2", 128), 1, true},
        {"four planes", source(icon32 + "#define ICONSIZE 0x0040\n", "ICONSIZE*4", 256), 4, false},
        {"four planes and a mask", source(icon32 + "#define ICONSIZE 0x0040\n", "ICONSIZE*5", 320), 4, true},
        {"eight planes", source(icon16 + "#define ICONSIZE 1\n", "ICONSIZE*8", 8), 8, false},
        {"two planes by their size", source(icon16 + "#define ICONSIZE 2\n", "ICONSIZE", 2), 2, false},
        {"two planes and a mask", source(icon16 + "#define ICONSIZE 1\n", "ICONSIZE*3", 3), 2, true},
        {"no size", source(icon16, "16", 1), 1, false},
        {"SHAP_ names", source("#define SHAP_W 16\n#define SHAP_H 1\n#define DATASIZE 1\n", "DATASIZE", 1), 1, false},
        {"times 0", source(icon16 + "#define ICONSIZE 1\n", "ICONSIZE*0", 1), 0, false},
        {"times 1", source(icon16 + "#define ICONSIZE 1\n", "ICONSIZE*1", 1), 0, false},
        {"times 6", source(icon16 + "#define ICONSIZE 1\n", "ICONSIZE*6", 6), 0, false},
        {"a size of three planes", source(icon16 + "#define ICONSIZE 3\n", "ICONSIZE", 3), 0, false},
        {"a size of 0", source(icon16 + "#define ICONSIZE 0\n", "ICONSIZE", 1), 0, false},
        {"another define", source(icon16 + "#define ICON_D 1\n", "1", 1), 0, false},
        {"an include", source("#include <stdio.h>\n" + icon16, "1", 1), 0, false},
        {"a define without a number", source("#define ICON_W x\n#define ICON_H 1\n", "1", 1), 0, false},
        {"no width", source("#define ICON_H 1\n", "1", 1), 0, false},
        {"a width of 40000", source("#define ICON_W 40000\n#define ICON_H 1\n", "1", 1), 0, false},
        {"a brace before the declarator", "{ " + source(icon16, "1", 1), 0, false},
        {"no equals sign", icon16 + "WORD image[1] { 0x0001 };\n", 0, false},
        {"no brace", icon16 + "WORD image[1] = 0x0001;\n", 0, false},
        {"a declarator left open", icon16 + "WORD image[1", 0, false},
        {"a stray character", icon16 + "WORD image` [1] = { 1 };\n", 0, false},
        {"empty", "", 0, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        PictureInfo pic;
        EXPECT_EQ(detect(&pic, c.text), c.planes != 0);
        if (c.planes == 0)
            continue;
        EXPECT_EQ(pic.format, PIC_FORMAT_ICN);
        EXPECT_EQ(pic.planes, c.planes);
        // Detection walks the text with the same field the tokenizer advances, yet has to leave it
        // at 0, because the decoder is handed the whole text and starts again from its first line.
        EXPECT_EQ(pic.data_offset, 0);
        // The mask shows in a decode with it: its first word is the one after the planes'.
        const Words words = decode(c.text, 1, &pic);
        ASSERT_FALSE(words.empty());
        const size_t plane_words = pic.plane_size / 2;
        // With a mask, the last word is the last number of the mask: four planes of 64 words and a
        // mask end at 0x100 + 256 + 64 - 1 = 0x23F. Without one, the source has run out and the
        // decoder fills the mask plane with zeros.
        EXPECT_EQ(words.back(), c.mask ? 0x100 + plane_words + plane_words / c.planes - 1 : 0u);
    }
}

TEST(Icn, IconAndMaskWithoutTheMask)
{
    const std::string icon32 = "#define ICON_W 0x0020\n#define ICON_H 0x0020\n#define ICONSIZE 0x0040\n";
    PictureInfo pic;
    const Words words = decode(source(icon32, "ICONSIZE*2", 128), 0, &pic);
    // The source holds 128 numbers, but without the mask only the first 64 are stored; the rest
    // are read over and cause no failure.
    ASSERT_EQ(words.size(), 64u);
    EXPECT_EQ(pic.planes, 1);
    for (unsigned i = 0; i < 64; ++i)
        EXPECT_EQ(words[i], 0x100 + i);
}

TEST(Icn, DataEndCases)
{
    // 16 x 2 pixels in one plane need exactly two words, so each row below shows what happens with
    // fewer, as many or more numbers.
    const std::string head = "#define ICON_W 16\n#define ICON_H 2\n";
    struct Case {
        const char *what;
        std::string data;
        Words words;  // empty: unreadable
    };
    // Missing numbers become 0 and surplus ones are dropped, but the closing brace and semicolon
    // are required, and only blanks or comments may follow them. Octal 070000000 is 0xE00000,
    // whose low 16 bits are 0.
    const std::vector<Case> cases = {
        {"the end", "{ 1, 2 };", {1, 2}},
        {"a trailing comma", "{ 1, 2, };\n", {1, 2}},
        {"a further number", "{ 1, 2, 3 };", {1, 2}},
        {"short of numbers", "{ 7 };", {7, 0}},
        {"no numbers", "{ };", {0, 0}},
        {"low 16 bits of each number", "{ 0x12345, 070000000 };", {0x2345, 0}},
        {"no semicolon", "{ 1, 2 }", {}},
        {"no closing brace", "{ 1, 2 ;", {}},
        {"something after the end", "{ 1, 2 }; int x;", {}},
        {"a comment after the end", "{ 1, 2 }; /* done */\n", {1, 2}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        PictureInfo pic;
        // The helper gives the same empty list whether detection or decoding fails, so these rows
        // do not fix which of the two refuses the text.
        EXPECT_EQ(decode(head + "WORD image[] = " + c.data, 0, &pic), c.words);
    }
}

TEST(Icn, ResourceEditorFixtures)
{
    PictureInfo pic;
    const std::string crlf = fixture("icon_and_mask_crlf.icn");
    const Words with_mask = decode(crlf, 1, &pic);
    // Sixteen rows of one word for the icon, then sixteen for the mask, so index 16 is the mask's
    // first row.
    ASSERT_EQ(with_mask.size(), 32u);
    EXPECT_EQ(pic.width, 16);
    EXPECT_EQ(pic.height, 16);
    EXPECT_EQ(pic.planes, 1);
    EXPECT_EQ(with_mask[0], 0x0FF0u);
    EXPECT_EQ(with_mask[15], 0xF00Fu);
    EXPECT_EQ(with_mask[16], 0x7FFEu);
    EXPECT_EQ(with_mask[19], 0xFFFFu);
    EXPECT_EQ(decode(crlf, 0, &pic), Words(with_mask.begin(), with_mask.begin() + 16));

    // The expected words are spelt in mixed bases as well: 017 is 15, 4660 is 0x1234, 0100000 is
    // 0x8000 and 43981 is 0xABCD.
    EXPECT_EQ(decode(fixture("four_planes_mixed_numbers.icn"), 0, &pic),
              (Words{017, 255, 0x8001, 4660, 0, 0xFFFF, 0100000, 43981}));
    EXPECT_EQ(pic.planes, 4);
}

TEST(Icn, DecoderRefusesASmallDestination)
{
    const std::string text = source("#define ICON_W 16\n#define ICON_H 2\n", "2", 2);
    PictureInfo pic;
    ASSERT_TRUE(detect(&pic, text));
    Bytes out(4, 0xEE);
    // The plane takes 4 bytes, so 3 are one short. In the next call 4 would do for the plane, but
    // the mask raises the need to 8.
    EXPECT_EQ(pic_icn_decode(out.data(), 3, bytes(text), static_cast<int64_t>(text.size()), &pic, 0), 0);
    EXPECT_EQ(pic_icn_decode(out.data(), 4, bytes(text), static_cast<int64_t>(text.size()), &pic, 1), 0);
    // A refusal must come before the first store: both calls leave the buffer as it was.
    EXPECT_EQ(out, Bytes(4, 0xEE));
}

TEST(Icn, WritesTheDocumentedText)
{
    EXPECT_EQ(write(record(1, 16, 1), {0xAB, 0xCD}, 0),
              "/* GEM icon definition */\n"
              "#define ICON_W 0x0010\n"
              "#define ICON_H 0x0001\n"
              "#define ICONSIZE 0x0001\n"
              "WORD image[ICONSIZE] = {\n"
              "  0xabcd\n"
              "};\n");
    // Nine words: a full line and the ninth, which has no comma.
    const std::string nine = write(record(1, 16, 9), pattern(18), 0);
    EXPECT_NE(nine.find("WORD image[ICONSIZE] = {\n"
                        "  0x0b30,0x557a,0x9fc4,0xe90e,0x3358,0x7da2,0xc7ec,0x1136,\n"
                        "  0x5b80\n"
                        "};\n"),
              std::string::npos)
        << nine;
    // Planes after planes: a full line is followed by an empty one; then the mask after a comma.
    const std::string masked = write(record(2, 16, 8), pattern(48), 1);
    // ICONSIZE counts the words of one plane, here 8, and the factor 3 stands for two planes and
    // the mask. The 48 bytes of the pattern are those 24 words.
    EXPECT_NE(masked.find("#define ICONSIZE 0x0008\nWORD image[ICONSIZE*3] = {\n"), std::string::npos);
    EXPECT_NE(masked.find(",0x1136,\n\n  0x5b80,"), std::string::npos) << masked;
    // Word 15, 0x6186, ends the second plane. The comma before the mask stands on a line of its
    // own, unlike the one between planes.
    EXPECT_NE(masked.find(",0x6186\n,\n  0xabd0,"), std::string::npos) << masked;
}

TEST(Icn, WriterRefusesWhatItDoesNotCover)
{
    for (int planes : {3, 16, 24}) {
        size_t length = 0;
        // At 16 x 1 pixels a plane is 2 bytes, 48 for 24 planes, so 64 bytes suffice and the depth
        // alone is the reason to refuse.
        const Bytes planes_bytes(64);
        const PictureInfo pic = record(planes, 16, 1);
        EXPECT_EQ(pic_icn_write(planes_bytes.data(), planes_bytes.size(), &pic, 0, &length), nullptr) << planes;
    }
    size_t length = 0;
    // Two rows of one word need 4 bytes; 3 are one short.
    const Bytes one(3);
    const PictureInfo pic = record(1, 16, 2);
    EXPECT_EQ(pic_icn_write(one.data(), one.size(), &pic, 0, &length), nullptr);
}

TEST(Icn, RoundTripsEveryDepthWithAndWithoutMask)
{
    for (int planes : {1, 2, 4, 8})
        for (int with_mask : {0, 1}) {
            SCOPED_TRACE(std::to_string(planes) + " planes, mask " + std::to_string(with_mask));
            // A width of 37 is no multiple of 16, so the last word of a row is only partly used.
            // Its spare bits are compared too and have to survive the trip.
            const PictureInfo pic = record(planes, 37, 5);
            const size_t size = pic.plane_size + (with_mask ? 5 * pic.line_bytes : 0);
            const Bytes original = pattern(size);
            const std::string text = write(pic, original, with_mask);
            PictureInfo back;
            const Words words = decode(text, with_mask, &back);
            // Two planes without a mask are the delicate case: ICONSIZE*2 would be read back as
            // one plane and a mask, so the writer has to express them in another way.
            EXPECT_EQ(back.planes, planes);
            EXPECT_EQ(back.width, 37);
            EXPECT_EQ(back.height, 5);
            // Stops here on a wrong size, since the loop below indexes original by the count of
            // words.
            ASSERT_EQ(words.size() * 2, original.size());
            for (size_t i = 0; i < words.size(); ++i)
                EXPECT_EQ(words[i], unsigned(original[2 * i] << 8 | original[2 * i + 1])) << i;
        }
}

TEST(Icn, ACCompilerReadsOurSourceAsTheSameWords)
{
    if (system("command -v gcc >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "gcc is not installed";
    for (int planes : {1, 2, 4}) {
        SCOPED_TRACE(planes);
        const PictureInfo pic = record(planes, 40, 7);
        const Bytes original = pattern(pic.plane_size + 7 * pic.line_bytes);
        const std::string dir = test_temp_dir();
        write_file(dir + "/icon.h", write(pic, original, 1));
        // The typedef has to precede the include, as the written source uses WORD without defining
        // it. The program prints the high byte of each word first, so its output matches the plane
        // bytes on any host, and sizeof makes a wrong number of words show as a wrong length.
        write_file(dir + "/main.c",
                   "#include <stdio.h>\n"
                   "typedef unsigned short WORD;\n"
                   "#include \"icon.h\"\n"
                   "int main(void) {\n"
                   "  for (unsigned i = 0; i < sizeof image / sizeof image[0]; ++i)\n"
                   "    printf(\"%c%c\", image[i] >> 8, image[i] & 0xFF);\n"
                   "  return 0;\n"
                   "}\n");
        // With -Werror a mere warning in the written source fails the build, and && keeps the
        // program from running after a failed build.
        const std::string build = "gcc -std=c99 -Wall -Werror -o " + dir + "/icon " + dir + "/main.c && " +
                                  dir + "/icon > " + dir + "/words";
        ASSERT_EQ(system(build.c_str()), 0);
        const std::string words = read_file(dir + "/words");
        EXPECT_EQ(Bytes(words.begin(), words.end()), original);
    }
}
