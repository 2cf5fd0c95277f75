/*
 * Exercises the string helpers, the growing buffer StrBuf and the linked list, largely through
 * tables of inputs and expected results. Strings and vectors that the helpers return belong to the
 * caller, so split and take copy them into standard types and free them at once. StrBuf calls
 * change the buffer in place and keep a NUL behind the text. List calls that return the head need
 * their result stored, because prepending or removing can change which cell comes first.
 */
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "foundation/strings.h"

namespace {

// Copies the parts up to the closing null entry, then frees the vector, so results compare by
// value. A null vector must not get here, as v[0] is read unchecked; the refused inputs are
// therefore tested on string_split directly.
std::vector<std::string> split(const char *s, const char *sep, int max)
{
    StrVec v = string_split(s, sep, max);
    std::vector<std::string> parts;
    for (size_t i = 0; v[i]; ++i)
        parts.emplace_back(v[i]);
    strv_free(v);
    return parts;
}

// Takes ownership of s and frees it. Null becomes a marker text, because building a std::string
// from a null pointer is undefined; a failed call then shows up as an ordinary mismatch.
std::string take(char *s)
{
    std::string result = s ? s : "<null>";
    free(s);
    return result;
}

}  // namespace

TEST(Strings, SplitCases)
{
    struct Case {
        const char *text, *sep;
        int max;
        std::vector<std::string> parts;
    };
    // max limits the number of parts, and 0 means no limit: with 2 the text is cut once and the
    // last part keeps its separators. Matching runs from the left, so three colons split by a
    // double colon leave one at the start of the next part.
    const std::vector<Case> cases = {
        {"a,b,,c", ",", 0, {"a", "b", "", "c"}},
        {"a,b,,c", ",", 2, {"a", "b,,c"}},
        {"a,b,,c", ",", 1, {"a,b,,c"}},
        {"", ",", 0, {}},
        {"abc", ",", 0, {"abc"}},
        {",a,", ",", 0, {"", "a", ""}},
        {"a::b:::c", "::", 0, {"a", "b", ":c"}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(split(c.text, c.sep, c.max), c.parts) << c.text << " max " << c.max;
    EXPECT_EQ(string_split("a", "", 0), nullptr);
    EXPECT_EQ(string_split(nullptr, ",", 0), nullptr);
}

TEST(Strings, JoinIsTheInverseOfSplit)
{
    StrVec v = string_split("x;;y;z", ";", 0);
    EXPECT_EQ(take(strv_join(";", v)), "x;;y;z");
    // A null separator joins the parts with nothing between them. The empty part still counts,
    // hence the length of 4.
    EXPECT_EQ(take(strv_join(nullptr, v)), "xyz");
    EXPECT_EQ(strv_length(v), 4u);
    strv_free(v);
    const char *empty[] = {nullptr};
    EXPECT_EQ(take(strv_join(",", empty)), "");
    EXPECT_EQ(strv_join(",", nullptr), nullptr);
}

TEST(Strings, Trim)
{
    struct Case {
        const char *in, *right, *left, *both;
    };
    // Trimming on the left takes spaces and tabs but stops at a newline, while the right side also
    // takes line ends. The right trim alone keeps the first character even when it is blank, so
    // three spaces leave one; string_trim leaves none.
    const std::vector<Case> cases = {
        {"   ", " ", "", ""},
        {"x \r\n", "x", "x \r\n", "x"},
        {"\nx", "\nx", "\nx", "\nx"},
        {" \tx y\t ", " \tx y", "x y\t ", "x y"},
        {"", "", "", ""},
    };
    for (const Case &c : cases) {
        // Each call gets its own writable copy, so one trim cannot alter the input of the next.
        std::string r = c.in, l = c.in, b = c.in;
        EXPECT_STREQ(string_trim_right(r.data()), c.right) << '"' << c.in << '"';
        EXPECT_STREQ(string_trim_left(l.data()), c.left) << '"' << c.in << '"';
        EXPECT_STREQ(string_trim(b.data()), c.both) << '"' << c.in << '"';
    }
    EXPECT_EQ(string_trim(nullptr), nullptr);
}

TEST(Strings, AsciiCaseInsensitiveComparison)
{
    EXPECT_EQ(ascii_strcasecmp("ABC", "abc"), 0);
    EXPECT_NE(ascii_strcasecmp("\xC3\x84", "\xC3\xA4"), 0);  // only ASCII letters fold
    EXPECT_LT(ascii_strcasecmp("a", "ab"), 0);
    EXPECT_GT(ascii_strcasecmp("b", "A"), 0);
    EXPECT_GT(ascii_strcasecmp("\xE4", "a"), 0);  // high bytes compare unsigned
    // The first six characters agree apart from case; the seventh is w against t.
    EXPECT_EQ(ascii_strncasecmp("HELLO world", "hello there", 6), 0);
    EXPECT_NE(ascii_strncasecmp("HELLO world", "hello there", 7), 0);
    EXPECT_EQ(ascii_strncasecmp("x", "y", 0), 0);
}

TEST(Strings, CopiesAndConcatenation)
{
    EXPECT_EQ(string_dup(nullptr), nullptr);
    EXPECT_EQ(take(string_ndup("abcdef", 3)), "abc");
    EXPECT_EQ(take(string_ndup("abc", -1)), "abc");
    char *withnul = string_ndup("a\0bc", 4);  // copies exactly n bytes, past the NUL
    // Five bytes are compared: the four copied ones and the terminator added after them.
    EXPECT_EQ(memcmp(withnul, "a\0bc", 5), 0);
    free(withnul);
    // A null pointer ends the argument list. When it comes first the list is empty, and the result
    // is null, not an empty string.
    EXPECT_EQ(take(string_concat("a", "bc", "", "d", nullptr)), "abcd");
    EXPECT_EQ(string_concat(nullptr, "x", nullptr), nullptr);
    char buffer[8];
    char *end = string_copy_end(buffer, "abc");
    EXPECT_EQ(end, buffer + 3);
    EXPECT_EQ(*end, '\0');
}

TEST(Strings, PrintfAroundTheFirstBufferSize)
{
    // 1023 characters and their NUL exactly fill 1024 bytes, 1024 characters are the first to need
    // more, and 5000 need more than double.
    for (size_t n : {0u, 1u, 1023u, 1024u, 1025u, 5000u}) {
        std::string expected(n, 'x');
        char *text = string_printf("%s", expected.c_str());
        ASSERT_NE(text, nullptr);
        EXPECT_EQ(strlen(text), n);
        EXPECT_EQ(expected, text);
        free(text);
    }
    EXPECT_EQ(take(string_printf("%d-%s", 42, "z")), "42-z");
}

TEST(Strings, HexDigitsAndUrlDecoding)
{
    EXPECT_EQ(hex_digit_value('0'), 0);
    EXPECT_EQ(hex_digit_value('f'), 15);
    EXPECT_EQ(hex_digit_value('A'), 10);
    EXPECT_EQ(hex_digit_value('g'), -1);

    struct Case {
        const char *in, *reject, *out;
    };
    // A null out means the input is refused: an escape cut short, a bad digit, %00, which would
    // end the C string early, or an escape that decodes to a character listed in reject.
    const std::vector<Case> cases = {
        {"a%41+b", nullptr, "aA b"},
        {"%7e%7E", nullptr, "~~"},
        {"a%4", nullptr, nullptr},
        {"%G1", nullptr, nullptr},
        {"%00", nullptr, nullptr},
        {"%2F", "/", nullptr},
        {"plain", "/", "plain"},
    };
    for (const Case &c : cases) {
        char *decoded = url_decode(c.in, c.reject);
        if (c.out)
            EXPECT_EQ(take(decoded), c.out) << c.in;
        else
            EXPECT_EQ(decoded, nullptr) << c.in;
    }
    const char *text = "%41%42%43";
    // The range ends after the second escape, so %43 stays out of the result.
    EXPECT_EQ(take(url_decode_range(text, text + 6, nullptr)), "AB");
}

TEST(StrBuf, CapacityIsTheNextPowerOfTwo)
{
    struct Case {
        size_t hint, capacity;
    };
    // The capacity counts the terminator and is at least 4: three characters fit into 4 bytes, but
    // four need 5 and so get 8.
    for (const Case &c : std::vector<Case>{{0, 4}, {2, 4}, {3, 4}, {4, 8}, {7, 8}, {8, 16}}) {
        StrBuf *b = strbuf_new(c.hint);
        EXPECT_EQ(b->capacity, c.capacity) << "hint " << c.hint;
        EXPECT_EQ(b->length, 0u);
        EXPECT_EQ(b->data[0], '\0');
        strbuf_free(b, 1);
    }
    StrBuf *b = strbuf_new(0);
    strbuf_append(b, "12345");
    EXPECT_EQ(b->capacity, 8u);
    EXPECT_STREQ(b->data, "12345");
    strbuf_free(b, 1);
}

TEST(StrBuf, InsertRules)
{
    StrBuf *b = strbuf_new_from("abc");
    strbuf_insert(b, 4, "x", -1);  // past the end: nothing happens
    EXPECT_STREQ(b->data, "abc");
    // Position -1 stands for the end of the buffer, and a count of -1 for the whole string.
    strbuf_insert(b, -1, "de", -1);
    EXPECT_STREQ(b->data, "abcde");
    strbuf_insert(b, 0, "01", 1);
    EXPECT_STREQ(b->data, "0abcde");
    strbuf_insert_char(b, 3, '-');
    EXPECT_STREQ(b->data, "0ab-cde");
    // The null text comes with a count of 3, so the pointer itself has to stop the insertion, not
    // an empty count.
    strbuf_insert(b, 1, nullptr, 3);
    strbuf_insert(b, 1, "zz", 0);
    EXPECT_STREQ(b->data, "0ab-cde");
    EXPECT_EQ(b->length, 7u);
    strbuf_free(b, 1);
    EXPECT_EQ(strbuf_append_char(nullptr, 'x'), nullptr);
}

TEST(StrBuf, AppendsACountedPartOrTheWholeString)
{
    StrBuf *b = strbuf_new(0);
    strbuf_append_len(b, "abcdef", 3);
    strbuf_append_len(b, "xyz", -1);
    strbuf_append_len(b, "ignored", 0);
    EXPECT_STREQ(b->data, "abcxyz");
    EXPECT_EQ(b->length, 6u);
    // Its own text, while the buffer must grow from 8 to 16 bytes under it.
    strbuf_append_len(b, b->data, 4);
    EXPECT_STREQ(b->data, "abcxyzabcx");
    EXPECT_EQ(b->capacity, 16u);
    strbuf_free(b, 1);
    EXPECT_EQ(strbuf_append_len(nullptr, "x", 1), nullptr);
}

TEST(StrBuf, InsertsPartsOfItsOwnText)
{
    struct Case {
        const char *text;
        ptrdiff_t position, offset, n;
        const char *expected;
    };
    const std::vector<Case> cases = {
        {"abcdef", 1, 0, 3, "aabcbcdef"},   // source straddles the insertion point
        {"abcdef", 0, 2, 2, "cdabcdef"},    // source entirely behind the insertion point
        {"abcdef", 6, 0, 6, "abcdefabcdef"},  // append a copy of itself (forces a regrow)
        {"abcdef", 4, 1, 2, "abcdbcef"},    // source entirely in front
        {"abcdef", 3, 3, 3, "abcdefdef"},   // source starts at the insertion point
    };
    for (const Case &c : cases) {
        StrBuf *b = strbuf_new_from(c.text);
        // The source lies in the buffer being changed, so growth can move it and opening the gap
        // can shift it. In the first row, inserting abc at 1 pushes bcdef three places on: a is
        // then in front of the gap and bc behind it, and both pieces must be copied.
        strbuf_insert(b, c.position, b->data + c.offset, c.n);
        EXPECT_STREQ(b->data, c.expected) << c.text << " @" << c.position << " from " << c.offset;
        EXPECT_EQ(b->length, strlen(c.expected));
        strbuf_free(b, 1);
    }
}

TEST(StrBuf, PrintfTruncateSetLengthAndDetach)
{
    StrBuf *b = strbuf_new(0);
    strbuf_printf(b, "%s=%d", "n", 5);
    strbuf_printf(b, "%s", "");
    EXPECT_STREQ(b->data, "n=5");
    strbuf_truncate(b, 10);
    EXPECT_EQ(b->length, 3u);
    strbuf_truncate(b, 1);
    EXPECT_STREQ(b->data, "n");
    strbuf_set_length(b, 100);
    // Only the old first character and the new terminator are checked below; the bytes between
    // them are left open.
    EXPECT_EQ(b->length, 100u);
    EXPECT_GT(b->capacity, 100u);
    EXPECT_EQ(b->data[100], '\0');
    EXPECT_EQ(b->data[0], 'n');
    strbuf_truncate(b, 2);
    // With 0 the text outlives the StrBuf and passes to the caller, who must free it.
    char *text = strbuf_free(b, 0);
    EXPECT_EQ(text[2], '\0');
    free(text);
    EXPECT_EQ(strbuf_free(nullptr, 0), nullptr);
    StrBuf *empty = strbuf_new_from(nullptr);
    EXPECT_EQ(empty->capacity, 4u);
    strbuf_free(empty, 1);
}

TEST(Lists, OrderRemovalAndUnlinking)
{
    // The values are locals, so the list may release only its cells, as list_free_cells does;
    // list_free would pass each value to a destructor.
    int a = 1, b = 2, c = 3;
    ListCell *list = list_append(nullptr, &b);
    list = list_append(list, &c);
    list = list_prepend(list, &a);
    ASSERT_EQ(list->value, &a);
    EXPECT_EQ(list->next->value, &b);
    EXPECT_EQ(list->next->next->value, &c);

    ListCell *second = list->next;
    list = list_remove_value(list, &a);  // removing the head makes the second the head
    EXPECT_EQ(list, second);
    list = list_remove_value(list, &a);  // no match: unchanged
    EXPECT_EQ(list, second);

    ListCell *stranger = list_prepend(nullptr, &a);
    EXPECT_EQ(list_unlink(list, stranger), list);
    list = list_delete_cell(list, stranger);  // freed although not in the list
    EXPECT_EQ(list, second);

    ListCell *last = list->next;
    // Unlinking detaches the cell without freeing it, so last can still be read and has to be
    // freed here.
    list = list_unlink(list, last);
    EXPECT_EQ(last->next, nullptr);
    EXPECT_EQ(list->next, nullptr);
    free(last);
    EXPECT_EQ(list_unlink(nullptr, list), nullptr);
    list_free_cells(list);
}

TEST(Lists, AppendingAtTheTailKeepsTheOrderAndFindsAnUnknownTail)
{
    int values[4] = {0, 1, 2, 3};
    ListCell *list = nullptr;
    ListCell *tail = nullptr;
    list_append_tail(&list, &tail, &values[0]);  // empty list
    list_append_tail(&list, &tail, &values[1]);
    EXPECT_EQ(tail->value, &values[1]);
    list = list_append(list, &values[2]);  // built some other way: the tail is looked up again
    // The old tail is the cell of values[1]; appending behind it would overwrite its next pointer
    // and lose values[2].
    tail = nullptr;
    list_append_tail(&list, &tail, &values[3]);
    int expected = 0;
    for (ListCell *cell = list; cell; cell = cell->next)
        EXPECT_EQ(cell->value, &values[expected++]);
    // The loop alone would also pass on a list that is too short, so the number of cells is
    // checked too.
    EXPECT_EQ(expected, 4);
    EXPECT_EQ(tail->value, &values[3]);
    EXPECT_EQ(tail->next, nullptr);
    list_free_cells(list);
}

TEST(Lists, FreeCallsTheValueDestructor)
{
    ListCell *list = nullptr;
    for (int i = 0; i < 3; ++i)
        list = list_prepend(list, string_dup("v"));
    list_free(list, free);  // the sanitizer build reports a leak if a value is missed
}
