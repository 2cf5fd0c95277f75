// Escaping document text for markup: entities, identifiers, URL parts, comments and script
// arguments, each of which a hostile name must not break out of.
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "converters/escape_markup.h"
#include "foundation/owned.h"

namespace {

// Takes over the heap string and frees it after copying, so it can wrap a call directly in an
// expectation. A null result becomes visible text instead of a crash in the string constructor.
std::string take(char *text)
{
    std::string result = text ? text : "(null)";
    free(text);
    return result;
}

TEST(EscapeMarkup, EntitiesUrlsAndIdentifiers)
{
    // Literals such as "\xC3\x9C" "ber" are split because b and e are hex digits and would be
    // drawn into the escape. With ESCAPE_URL a backslash first becomes a slash and is then
    // encoded, hence %2F. Control pictures are U+2400 plus the code, except 0x7f, which is U+2421.
    // Malformed UTF-8 is replaced byte by byte, so the encoded surrogate ED A0 80 gives three
    // replacement characters, and only ESCAPE_KEEP8BIT lets such bytes through.
    const struct {
        const char *text;
        unsigned flags;
        const char *expected;
    } cases[] = {
        {"a<b & x", 0, "a&lt;b &amp; x"},
        {"\"q\" 'a'", 0, "&quot;q&quot; &apos;a&apos;"},
        {"a b", ESCAPE_NBSP, "a&nbsp;b"},
        {"\"", ESCAPE_JSQUOTE, "\\&quot;"},
        {"\x01\x1b", 0, "&soh;&esc;"},
        {"\x01\x1b\x7f", ESCAPE_CTRLREF, "&#x2401;&#x241b;&#x2421;"},
        {"\x7f", 0, "\x7f"},
        {"a\\b", 0, "a\\b"},
        {"a\\b", ESCAPE_SLASH, "a/b"},
        {"\xC3\x9C" "ber Kapitel 1", ESCAPE_URL, "%C3%9Cber%20Kapitel%201"},
        {"\xC3\x9C" "ber", ESCAPE_URL | ESCAPE_KEEP8BIT, "\xC3\x9C" "ber"},
        {"a\\b-._~", ESCAPE_URL, "a%2Fb-._~"},
        {"\xD7\x90", ESCAPE_NUMREF, "<span dir=\"ltr\">&#x5d0;</span>"},
        {"\xD7\x90", ESCAPE_NUMREF | ESCAPE_NORTL, "&#x5d0;"},
        {"\xC3\x9C", ESCAPE_NUMREF, "&#xdc;"},
        {"\xF0\x9F\x98\x80", ESCAPE_NUMREF, "&#x1f600;"},
        // A byte that starts no character is one replacement character, never a raw byte or
        // a reference to a noncharacter.
        {"\xFF" "a", ESCAPE_NUMREF, "&#xfffd;a"},
        {"\xC3" "a", ESCAPE_NUMREF, "&#xfffd;a"},
        {"\xEF\xBF\xBF", ESCAPE_NUMREF, "&#xfffd;&#xfffd;&#xfffd;"},
        {"\xFF" "a", 0, "\xEF\xBF\xBD" "a"},
        {"\xED\xA0\x80", 0, "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"\xC3\x9C", 0, "\xC3\x9C"},
        {"\xFF\xC3", ESCAPE_KEEP8BIT, "\xFF\xC3"},
        {"2nd part", ESCAPE_IDENT, "_2nd_part"},
        {"_x y", ESCAPE_IDENT | ESCAPE_NBSP, "_x&nbsp;y"},
        {"", ESCAPE_IDENT, ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(take(escape_markup(c.text, c.flags)), c.expected) << c.text << " " << c.flags;
    // Null passes through as null, which is checked without take() because that would turn it into
    // text.
    EXPECT_EQ(escape_markup(nullptr, 0), nullptr);
}

TEST(EscapeMarkup, CommentTextNeverHoldsTwoHyphens)
{
    // Only a hyphen that would directly follow a raw one is replaced. In "---" the second becomes
    // a reference, so the third follows a semicolon and can stay.
    const struct {
        const char *text;
        const char *expected;
    } cases[] = {
        {"a-b", "a-b"},
        {"a--b", "a-&#45;b"},
        {"-->", "-&#45;>"},
        {"---", "-&#45;-"},
        {"<!-- x -->", "<!-&#45; x -&#45;>"},
        {"", ""},
    };
    for (const auto &c : cases) {
        const std::string out = take(escape_comment_text(c.text));
        EXPECT_EQ(out, c.expected) << c.text;
        // Checks the rule itself apart from the expected text, so a wrong entry in the table can't
        // hide a double hyphen.
        EXPECT_EQ(out.find("--"), std::string::npos) << c.text;
    }
    EXPECT_EQ(escape_comment_text(nullptr), nullptr);
}

TEST(EscapeMarkup, UrlPathsAreRelativeAndHaveNoScheme)
{
    // Backslashes turn into slashes before the leading ones are dropped, so "\\\\host" loses its
    // root just as "//host" would. Inner slashes stay, but a colon is encoded, which leaves no
    // scheme to recognise. A percent sign is encoded too: %22 becomes %2522 and decodes to the
    // original text, not to a quote.
    const struct {
        const char *text;
        const char *expected;
    } cases[] = {
        {"docs/readme.txt", "docs/readme.txt"},
        {"dir\\file name.txt", "dir/file%20name.txt"},
        {"javascript:alert(1)", "javascript%3Aalert%281%29"},
        {"/etc/passwd", "etc/passwd"},
        {"\\\\host\\share", "host/share"},
        {"//evil.example/x", "evil.example/x"},
        {"a#b?c%22", "a%23b%3Fc%2522"},
        {"\xC3\x9C" "ber", "%C3%9Cber"},
        {"", ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(take(escape_url_path(c.text)), c.expected) << c.text;
}

TEST(EscapeMarkup, ScriptArgumentsCannotEndTheirString)
{
    const struct {
        const char *text;
        const char *expected;
    } cases[] = {
        {"ls -l", "ls%20-l"},
        {"a\"b", "a%5Cx22b"},
        {"a\\", "a%5Cx5c"},
        {"%22);alert(1);//", "%5Cx2522%29%3Balert%281%29%3B%2F%2F"},
        {"it's", "it%5Cx27s"},
        {"<b>&", "%5Cx3cb%5Cx3e%5Cx26"},
        {"\x0a", "%5Cx0a"},
        {"\xC3\x9C", "%5Cu00dc"},
        {"\xF0\x9F\x98\x80", "%5Cud83d%5Cude00"},
        {"\xFF", "%5Cufffd"},
    };
    for (const auto &c : cases) {
        const std::string out = take(escape_script_url_argument(c.text));
        EXPECT_EQ(out, c.expected) << c.text;
        // Only unreserved characters and percent signs: nothing the attribute, the URL or the
        // string could read as its own end.
        EXPECT_EQ(out.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"
                                        "0123456789-._~%"),
                  std::string::npos);
    }
}

TEST(EntitySubset, LinesAsPublishedWithTheirCommentsInOneColumn)
{
    OwnedStrBuf buffer(strbuf_new(64));
    append_entity_subset(buffer.get());
    const std::string subset(buffer->data, buffer->length);
    ASSERT_EQ(subset.compare(0, 3, " [\n"), 0);
    const std::string tail = "<!ENTITY nbsp \"&#32;\">\n]";
    // Stops here if the text is too short, since the subtraction below would wrap around and make
    // substr throw.
    ASSERT_GE(subset.size(), tail.size());
    EXPECT_EQ(subset.substr(subset.size() - tail.size()), tail);

    std::vector<std::string> lines;
    // Cuts off the opening bracket line and the tail, so that each remaining line is a declaration
    // with a comment.
    std::istringstream stream(subset.substr(3, subset.size() - 3 - tail.size()));
    for (std::string line; std::getline(stream, line);)
        lines.push_back(line);
    // The Atari glyphs (uparrow to increment), then the control pictures (nul to del).
    ASSERT_EQ(lines.size(), 29u + 33u);
    // Control pictures sit at 29 plus their code: esc, 0x1b or 27, is at 56. The 33 of them are
    // the codes 0 to 31 and 0x7f. The glyphs leave gaps, so their index can't be worked out from
    // the code that way.
    const struct {
        size_t at;
        const char *line;
    } cases[] = {
        {0, "<!ENTITY uparrow \"&#8679;\">          <!-- 0x01 U+21E7 -->"},
        {8, "<!ENTITY watch \"&#8986;\">            <!-- 0x09 U+231A -->"},
        {10, "<!ENTITY eightnote \"&#9834;\">        <!-- 0x0b U+266a -->"},
        {23, "<!ENTITY capitalschwa \"&#399;\">      <!-- 0x1a U+018f -->"},
        {28, "<!ENTITY increment \"&#8710;\">        <!-- 0x7f U+2206 -->"},
        {29, "<!ENTITY nul \"&#9216;\">              <!-- 0x00 U+2400 -->"},
        {37, "<!ENTITY bs  \"&#9224;\">              <!-- 0x08 U+2408 -->"},
        {56, "<!ENTITY esc \"&#9243;\">              <!-- 0x1b U+241b -->"},
        {61, "<!ENTITY del \"&#9249;\">              <!-- 0x7f U+2421 -->"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(lines[c.at], c.line) << c.at;
    for (const std::string &line : lines) {
        // Name padded to three, the decimal reference of the commented code point, the comment
        // in column 37.
        char name[32] = "";
        unsigned long decimal = 0;
        unsigned atari = 0;
        char code_point[8] = "";
        ASSERT_EQ(sscanf(line.c_str(), "<!ENTITY %31s \"&#%lu;\">", name, &decimal), 2) << line;
        // "<!ENTITY " takes 9 characters, a padded name at least 3 and the blank after it 1, so
        // the quote can't come before 13.
        EXPECT_GE(line.find('"'), 13u) << line;
        // An ASSERT because the scan below starts at this column and must not begin past the end
        // of a shorter line.
        ASSERT_EQ(line.find("<!--"), 37u) << line;
        // From the end of the declaration to the comment there may be nothing but blanks.
        EXPECT_EQ(line.find_first_not_of(' ', line.find('>') + 1), 37u) << line;
        ASSERT_EQ(sscanf(line.c_str() + 37, "<!-- 0x%2x U+%4[0-9A-Fa-f] -->", &atari, code_point), 2) << line;
        // Ties the two notations together: U+21E7 must be 8679. The scan accepts both cases of hex
        // digits, as the lines use both.
        EXPECT_EQ(strtoul(code_point, nullptr, 16), decimal) << line;
        EXPECT_EQ(line.substr(line.size() - 4), " -->") << line;
    }
}

}  // namespace
