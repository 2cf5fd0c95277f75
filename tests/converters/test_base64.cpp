// The Base64 codec of the data URLs, and its agreement with coreutils' base64.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "converters/base64.h"
#include "support/external_tool.h"
#include "support/test_support.h"

namespace {

// Hands the codec back through base64_free, so a test that leaves early on a failed ASSERT still
// releases it.
struct CodecFree {
    void operator()(Base64Codec *c) const { base64_free(c); }
};
using Codec = std::unique_ptr<Base64Codec, CodecFree>;

Codec make_codec()
{
    Codec c(base64_new());
    // EXPECT and not ASSERT, because a fatal assertion returns without a value and cannot be used
    // in a function that returns one.
    EXPECT_NE(c, nullptr);
    return c;
}

// Gives the text as a copy that outlives the next call on the codec. The marker for a refusal has
// parentheses, which are not in the Base64 alphabet, so it cannot be mistaken for a result.
std::string encode(Base64Codec *c, const std::string &bytes)
{
    if (!base64_encode(c, reinterpret_cast<const unsigned char *>(bytes.data()), bytes.size()))
        return "(refused)";
    // Both lengths agree only if the terminating zero stands right behind the text.
    EXPECT_EQ(strlen(base64_text(c)), base64_text_length(c));
    return std::string(base64_text(c), base64_text_length(c));
}

std::string decode(Base64Codec *c, const std::string &text)
{
    if (!base64_decode(c, text.data(), text.size())) {
        // Checked on every refusal, so each refused row of the tables also proves that no data is
        // left.
        EXPECT_EQ(base64_data_length(c), 0u);
        return "(refused)";
    }
    return std::string(reinterpret_cast<const char *>(base64_data(c)), base64_data_length(c));
}

// Bytes that no text rule could make: every value, in a scrambled order, of any length.
std::string binary(size_t length)
{
    std::string s;
    unsigned x = 12345;
    for (size_t i = 0; i < length; ++i) {
        // The seed is fixed and unsigned arithmetic wraps, so each run gets the same bytes, and a
        // shorter string is the start of a longer one. The byte is taken from bit 16 up because
        // the low bits of such a generator repeat after a short period.
        x = x * 1103515245u + 12345u;
        s.push_back(static_cast<char>(x >> 16));
    }
    return s;
}

}  // namespace

TEST(Base64, Encode)
{
    // Two bytes give 16 bits, cut into sixes and filled up with zeros: "ab" is 24, 22 and 8, so
    // "YWI" and one '='. Inputs with zero bytes need an explicit length, as a plain literal would
    // end at the first zero.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"", "(refused)"},
        {"a", "YQ=="},
        {"ab", "YWI="},
        {"abc", "YWJj"},
        {"abcd", "YWJjZA=="},
        {std::string("\0\0\0", 3), "AAAA"},
        {"\xff\xfe\xfd", "//79"},
        {"\xfb\xef", "++8="},
        {std::string("\0", 1), "AA=="},
        {"Many hands make light work.", "TWFueSBoYW5kcyBtYWtlIGxpZ2h0IHdvcmsu"},
    };
    Codec c = make_codec();
    for (const auto &[bytes, text] : cases) {
        EXPECT_EQ(encode(c.get(), bytes), text) << bytes;
        if (text != "(refused)") {
            // A successful encode also keeps its input as the codec's data.
            EXPECT_EQ(base64_data_length(c.get()), bytes.size());
            EXPECT_EQ(memcmp(base64_data(c.get()), bytes.data(), bytes.size()), 0);
        }
    }
}

TEST(Base64, FailedEncodeLeavesNoText)
{
    Codec c = make_codec();
    // A success comes first, so that the refused calls have old text and data to clear.
    EXPECT_EQ(encode(c.get(), "abc"), "YWJj");
    EXPECT_EQ(base64_encode(c.get(), nullptr, 3), 0);
    EXPECT_EQ(base64_text_length(c.get()), 0u);
    EXPECT_STREQ(base64_text(c.get()), "");
    EXPECT_EQ(base64_data_length(c.get()), 0u);
    const unsigned char one = 1;
    // A length of zero is refused even with a valid pointer.
    EXPECT_EQ(base64_encode(c.get(), &one, 0), 0);
    EXPECT_EQ(base64_text_length(c.get()), 0u);
    EXPECT_EQ(base64_encode(nullptr, &one, 1), 0);
}

// A second, shorter encode reuses the larger buffers and leaves nothing of the first behind them.
TEST(Base64, ShorterEncodeKeepsAndClearsBuffers)
{
    Codec c = make_codec();
    const std::string long_input = binary(300);
    EXPECT_EQ(encode(c.get(), long_input).size(), 400u);
    // Capacities and buffer address are read from the struct itself: the short encode must neither
    // shrink nor replace the buffers.
    const size_t data_capacity = c->data_capacity, text_capacity = c->text_capacity;
    const unsigned char *text_buffer = reinterpret_cast<unsigned char *>(c->text);
    EXPECT_EQ(encode(c.get(), "abc"), "YWJj");
    EXPECT_EQ(c->data_capacity, data_capacity);
    EXPECT_EQ(c->text_capacity, text_capacity);
    EXPECT_EQ(reinterpret_cast<unsigned char *>(c->text), text_buffer);
    // The whole tail has to be zero, not just the byte behind the new text.
    for (size_t i = 4; i < c->text_capacity; ++i)
        ASSERT_EQ(c->text[i], '\0') << i;
    for (size_t i = 3; i < c->data_capacity; ++i)
        ASSERT_EQ(c->data[i], 0) << i;
}

TEST(Base64, DecodeTable)
{
    Codec c = make_codec();
    // The table is indexed by byte value, and the top bit is ignored: 'A' + 128 counts as 'A', and
    // 128 is as invalid as 0. The URL-safe characters '-' and '_' are not accepted.
    const std::vector<std::pair<int, int>> cases = {
        {'A', 0},   {'Z', 25},  {'a', 26},  {'z', 51},  {'0', 52},  {'9', 61},
        {'+', 62},  {'/', 63},  {'A' + 128, 0}, {'/' + 128, 63}, {'=', BASE64_PAD},
        {'=' + 128, BASE64_PAD}, {'-', BASE64_INVALID}, {'_', BASE64_INVALID},
        {0, BASE64_INVALID}, {' ', BASE64_INVALID}, {255, BASE64_INVALID}, {128, BASE64_INVALID},
    };
    for (auto [character, value] : cases)
        EXPECT_EQ(c->decode_table[character], value) << character;
}

TEST(Base64, Decode)
{
    // Blanks and the control characters from \a to \r are stepped over, while \x0e, the next one
    // up, is refused. Padding may be left out altogether but not in part: "YQ" decodes, "YQ=" does
    // not. A last group of one character holds only 6 bits, less than a byte, so "Y" and "YWJjZ"
    // fail. Nothing may follow the padding, not even another complete group.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"YWJj", "abc"},
        {"YW\n Jj", "abc"},
        {"\tY\rW\vJ\fj\a\b", "abc"},
        {"YWI=", "ab"},
        {"YQ==", "a"},
        {"YWJjZA==", "abcd"},
        {"YQ", "a"},    // a last group without its padding
        {"YWI", "ab"},
        {"\xd9WJj", "abc"},  // 'Y' with its top bit set
        {"//79", "\xff\xfe\xfd"},
        {"", "(refused)"},
        {" \n\t", "(refused)"},
        {"Y", "(refused)"},
        {"YWJjZ", "(refused)"},
        {"YW*j", "(refused)"},
        {"YW-j", "(refused)"},
        {std::string("YW\0j", 4), "(refused)"},
        {"YWJj\x0e", "(refused)"},
        {"Y===", "(refused)"},
        {"====", "(refused)"},
        {"YQ=", "(refused)"},
        {"YQ=A", "(refused)"},
        {"=QWJ", "(refused)"},
        {"YQ==YQ==", "(refused)"},
        {"YWI=YWJj", "(refused)"},
    };
    // One codec serves all rows, so no result may depend on what the row before left in it.
    Codec c = make_codec();
    for (const auto &[text, bytes] : cases)
        EXPECT_EQ(decode(c.get(), text), bytes) << text;
}

TEST(Base64, FailedDecodeLeavesNoData)
{
    Codec c = make_codec();
    EXPECT_EQ(decode(c.get(), "YWJj"), "abc");
    EXPECT_EQ(decode(c.get(), "YW*j"), "(refused)");
    EXPECT_EQ(base64_decode(c.get(), nullptr, 4), 0);
    EXPECT_EQ(base64_data_length(c.get()), 0u);
}

// A codec's own text decodes into its data, and its own data encode again: neither is cleared
// before it has been read (found by the fuzz target: the text lost its first character).
TEST(Base64, WorksOnItsOwnBuffers)
{
    Codec c = make_codec();
    EXPECT_EQ(encode(c.get(), "a"), "YQ==");
    ASSERT_EQ(base64_decode(c.get(), base64_text(c.get()), base64_text_length(c.get())), 1);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(base64_data(c.get())),
                          base64_data_length(c.get())),
              "a");
    // Decoding leaves the text it read in place.
    EXPECT_STREQ(base64_text(c.get()), "YQ==");

    EXPECT_EQ(encode(c.get(), "abcd"), "YWJjZA==");
    // The input starts one byte into the data buffer that it is then stored in, so source and
    // target overlap; "bcd" must arrive whole.
    ASSERT_EQ(base64_encode(c.get(), base64_data(c.get()) + 1, 3), 1);
    EXPECT_STREQ(base64_text(c.get()), "YmNk");

    EXPECT_EQ(encode(c.get(), "xyz"), "eHl6");
    // Here the input is the text buffer that the result overwrites: four characters in, eight out.
    ASSERT_EQ(base64_encode(c.get(), reinterpret_cast<const unsigned char *>(base64_text(c.get())),
                            base64_text_length(c.get())),
              1);
    EXPECT_STREQ(base64_text(c.get()), "ZUhsNg==");
}

TEST(Base64, NullCodec)
{
    base64_free(nullptr);
    EXPECT_EQ(base64_text(nullptr), nullptr);
    EXPECT_EQ(base64_text_length(nullptr), 0u);
    EXPECT_EQ(base64_data(nullptr), nullptr);
    EXPECT_EQ(base64_data_length(nullptr), 0u);
    EXPECT_EQ(base64_decode(nullptr, "YWJj", 4), 0);
}

TEST(Base64, RoundTripEveryLength)
{
    Codec c = make_codec();
    // Starts at 1 because empty input is refused. The integer division rounds up to whole groups:
    // 1 to 3 bytes give 4 characters, 4 bytes give 8.
    for (size_t n = 1; n < 200; ++n) {
        const std::string bytes = binary(n);
        const std::string text = encode(c.get(), bytes);
        ASSERT_EQ(text.size(), (n + 2) / 3 * 4) << n;
        ASSERT_EQ(decode(c.get(), text), bytes) << n;
    }
}

// coreutils' base64 encodes as we do (-w0: one line), and each side decodes the other's text,
// its default output wrapped at 76 columns included.
TEST(Base64, AgreesWithCoreutils)
{
    if (!external_tool_installed("base64"))
        GTEST_SKIP() << "base64 is not installed (Debian: coreutils)";
    // The lengths 57 and 58 lie on either side of a line break: 57 bytes make exactly 76
    // characters, 58 make 80 and need a second line.
    const std::vector<std::string> inputs = {
        "", "a", "ab", "abc", std::string("\0", 1), "\xff\xfe", binary(256), binary(57),
        binary(58), binary(10000), std::string(5000, 'x'),
    };
    const std::string dir = test_temp_dir();
    const std::string in = dir + "/in", out = dir + "/out", back = dir + "/back";
    Codec c = make_codec();
    for (const std::string &bytes : inputs) {
        SCOPED_TRACE("input of " + std::to_string(bytes.size()) + " bytes");
        write_file(in, bytes);
        ASSERT_EQ(external_tool_run({"base64", "-w0", in}, out), 0);
        const std::string theirs = read_file(out);
        // For empty input the tool writes nothing while the codec refuses, so the two are matched
        // by hand here.
        const std::string ours = bytes.empty() ? "" : encode(c.get(), bytes);
        EXPECT_EQ(ours, theirs);
        if (bytes.empty()) {
            EXPECT_EQ(encode(c.get(), bytes), "(refused)");
            continue;
        }

        ASSERT_EQ(external_tool_run({"base64", in}, out), 0);
        const std::string wrapped = read_file(out);
        // 57 bytes give 76 characters and a newline, 77 in all; one byte more gives 80 characters
        // and two newlines.
        EXPECT_EQ(wrapped.size() > 77, bytes.size() > 57);
        EXPECT_EQ(decode(c.get(), wrapped), bytes);

        // This replaces the raw input with our text, so both runs that encode the file have to
        // come before it.
        write_file(in, ours);
        ASSERT_EQ(external_tool_run({"base64", "-d", in}, back), 0);
        EXPECT_EQ(read_file(back), bytes);
    }
}
