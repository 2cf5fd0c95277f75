// The token scanner of C headers: the tokens, the line count and the escapes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "compiler/header_defines.h"

namespace {

// The tokens of a text written readably: N<number>, I<identifier>, S<string>, C<code>, P<char>;
// the scan ends at the end token.
std::string tokens_of(const std::string &text)
{
    HeaderReader reader;
    header_reader_init(&reader, text.data(), text.size());
    HeaderToken token;
    std::string out;
    for (int guard = 0; guard < 1000; ++guard) {
        int kind = scan_header_token(&reader, &token);
        if (kind == HEADER_TOKEN_END)
            break;
        if (!out.empty())
            out += " ";
        switch (kind) {
        case HEADER_TOKEN_NUMBER:
            out += "N" + std::to_string(token.number);
            break;
        case HEADER_TOKEN_IDENT:
            out += "I" + token.text;
            break;
        case HEADER_TOKEN_STRING:
            out += "S" + token.text;
            break;
        case HEADER_TOKEN_CHAR:
            out += "C" + std::to_string(token.character);
            break;
        case HEADER_TOKEN_PUNCT:
            out += "P" + std::string(1, static_cast<char>(token.character));
            break;
        default:
            out += "?";
        }
    }
    return out;
}

}  // namespace

TEST(HeaderDefines, Tokens)
{
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"#define TREE1 3", "P# Idefine ITREE1 N3"},
        // Numbers: decimal, hexadecimal in either case, octal; a digit outside the base starts
        // the next token.
        {"10 0x1F 0X1f 017 08 0", "N10 N31 N31 N15 N0 N8 N0"},
        {"0x", "N0"},
        {"4294967297", "N1"},  // 32 bits: the value wraps
        {"12abc", "N12 Iabc"},
        {"_a1 b_2", "I_a1 Ib_2"},
        // Comments vanish; "//" is two punctuation tokens.
        {"a /* x\n y */ b // c", "Ia Ib P/ P/ Ic"},
        {"a /* never ends", "Ia"},
        {"a /** x **/ b", "Ia Ib"},
        // Strings and character constants with escapes.
        {"\"a\\tb\\\"c\"", "Sa\tb\"c"},
        {"\"runs to the end", "Sruns to the end"},
        {"'x' '\\n' '\\'' 'ab' z", "C120 C10 C39 C97 Iz"},
        {"!#$%&()*+,-./:;<=>?@[\\]{|}~", "P! P# P$ P% P& P( P) P* P+ P, P- P. P/ P: P; P< P= P> P? P@ "
                                         "P[ P\\ P] P{ P| P} P~"},
        // A character that starts no token ends the scan.
        {"a ` b", "Ia"},
        {"a ^ b", "Ia"},
        {"a \xc3\xa9 b", "Ia"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(tokens_of(c.first), c.second) << c.first;
}

TEST(HeaderDefines, LongNamesAndStringsKeepTheirFirst128Characters)
{
    std::string name(200, 'n');
    std::string text(200, 's');
    EXPECT_EQ(tokens_of(name + " x"), "I" + std::string(128, 'n') + " Ix");
    EXPECT_EQ(tokens_of("\"" + text + "\" x"), "S" + std::string(128, 's') + " Ix");
}

TEST(HeaderDefines, EscapesStandForTheirCharacters)
{
    const std::vector<std::pair<int, int>> cases = {
        {'"', '"'}, {'\'', '\''}, {'\\', '\\'}, {'a', 7},  {'e', 27}, {'f', 12},
        {'n', 10},  {'r', 13},    {'t', 9},     {'v', 11}, {'b', 'b'}, {'0', '0'},
    };
    for (const auto &c : cases)
        EXPECT_EQ(comp_header_escape(c.first), c.second) << static_cast<char>(c.first);
}

TEST(HeaderDefines, LineEndsAreCountedOnceAndTakenBack)
{
    const std::string text = "a\r\nb\rc\nd";
    HeaderReader reader;
    header_reader_init(&reader, text.data(), text.size());
    std::string bytes;
    std::vector<unsigned long> lines;
    for (int c; (c = comp_lexer_getc(&reader)) >= 0;) {
        bytes.push_back(static_cast<char>(c));
        lines.push_back(reader.line);
    }
    EXPECT_EQ(bytes, "a\nb\nc\nd");
    EXPECT_EQ(lines, (std::vector<unsigned long>{1, 2, 2, 3, 3, 4, 4}));
    EXPECT_EQ(comp_lexer_getc(&reader), -1);

    // Stepping back over a line end takes its count back; reading it again counts it again.
    header_reader_init(&reader, text.data(), text.size());
    comp_lexer_getc(&reader);
    comp_lexer_getc(&reader);  // CR LF
    EXPECT_EQ(reader.line, 2u);
    comp_lexer_ungetc(&reader);
    EXPECT_EQ(reader.line, 1u);
    EXPECT_EQ(comp_lexer_getc(&reader), '\n');
    EXPECT_EQ(reader.line, 2u);
    EXPECT_EQ(comp_lexer_getc(&reader), 'b');

    // Nothing before the start.
    header_reader_init(&reader, text.data(), text.size());
    comp_lexer_ungetc(&reader);
    EXPECT_EQ(reader.position, 0u);
    EXPECT_EQ(reader.line, 1u);
}

TEST(HeaderDefines, TokensKnowTheirLine)
{
    const std::string text = "one\n/* two\nthree */ four\r\nfive";
    HeaderReader reader;
    header_reader_init(&reader, text.data(), text.size());
    HeaderToken token;
    std::vector<std::pair<std::string, unsigned long>> seen;
    while (scan_header_token(&reader, &token) != HEADER_TOKEN_END)
        seen.emplace_back(token.text, reader.line);
    EXPECT_EQ(seen, (std::vector<std::pair<std::string, unsigned long>>{
                        {"one", 1}, {"four", 3}, {"five", 4}}));
}
