// Tests of the LH5 codec: round trips, streams of other encoders, hostile streams, and the
// archivers' view of the streams we write.
#include <gtest/gtest.h>

#include <glib.h>
#include <spawn.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <queue>
#include <random>
#include <string>
#include <vector>

#include "document/lh5.h"
#include "document/lh5_huffman.h"
#include "lzh_archive.h"
#include "support/test_support.h"

extern char **environ;

namespace {

using Bytes = std::vector<unsigned char>;

std::string to_string(const Bytes &b) { return std::string(b.begin(), b.end()); }

// Deterministic text with the word and line statistics of prose.
std::string prose(size_t n, unsigned seed) {
    static const char *const words[] = {
        "the",      "of",        "and",       "to",       "in",   "is",     "that",
        "for",      "it",        "as",        "with",     "was",  "on",     "be",
        "by",       "this",      "are",       "or",       "from", "at",     "which",
        "page",     "node",      "link",      "index",    "file", "window", "viewer",
        "compiled", "hypertext", "reference", "contents", "next"};
    std::mt19937 rng(seed);
    std::string out;
    size_t column = 0;
    while (out.size() < n) {
        std::string w = words[rng() % (sizeof words / sizeof *words)];
        if (rng() % 12 == 0) w[0] = static_cast<char>(w[0] - 'a' + 'A');
        out += w;
        column += w.size() + 1;
        if (rng() % 20 == 0) out += '.';
        if (column > 68) {
            out += '\n';
            column = 0;
        } else {
            out += ' ';
        }
    }
    out.resize(n);
    return out;
}

std::string random_bytes(size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    std::string out(n, '\0');
    for (char &c : out) c = static_cast<char>(rng() & 0xFF);
    return out;
}

// distance random bytes followed by their first 4000 bytes again.
std::string repeat_after(size_t distance) {
    std::string s = random_bytes(distance, 20);
    return s + s.substr(0, 4000);
}

// About 100 KB of real text: the license texts every Debian system carries.
std::string real_text() {
    std::string out;
    const char *names[] = {"GPL-3", "GPL-2", "LGPL-2.1", "Apache-2.0", "MPL-2.0"};
    for (const char *name : names) {
        std::string path = std::string("/usr/share/common-licenses/") + name;
        if (file_exists(path)) out += read_file(path);
        if (out.size() >= 100000) break;
    }
    return out;
}

Bytes encode(const std::string &data, size_t block_size = 0) {
    Bytes stream;
    EXPECT_EQ(1, lh5_encode_vector(reinterpret_cast<const unsigned char *>(data.data()),
                                   data.size(), block_size, &stream));
    return stream;
}

// 1 with the output, or 0 with errno.
int decode(const Bytes &stream, size_t n, std::string *out, int *error = nullptr) {
    out->assign(n, '\x5A');
    errno = 0;
    int r =
        lh5_decode(reinterpret_cast<unsigned char *>(out->data()), n, stream.data(), stream.size());
    if (error) *error = errno;
    return r;
}

// MSB-first bit writer for hand-made streams.
class Bits {
public:
    Bits &put(unsigned count, uint32_t value) {
        for (unsigned i = count; i-- > 0;) {
            if (used_ % 8 == 0) bytes_.push_back(0);
            if ((value >> i) & 1) bytes_.back() |= static_cast<unsigned char>(0x80 >> (used_ % 8));
            used_++;
        }
        return *this;
    }
    // A length of the code-length or position code: 3 bits, 7 and up as 111, (len - 7) ones, 0.
    Bits &small_length(unsigned len) {
        if (len < 7) return put(3, len);
        put(3, 7);
        for (unsigned i = 7; i < len; i++) put(1, 1);
        return put(1, 0);
    }
    Bytes bytes() const { return bytes_; }

private:
    Bytes bytes_;
    size_t used_ = 0;
};

// Canonical codes for lengths: shorter codes first, equal lengths in symbol order.
std::vector<uint32_t> canonical_codes(const std::vector<unsigned> &lengths) {
    std::vector<uint32_t> codes(lengths.size(), 0);
    uint32_t code = 0;
    for (unsigned len = 1; len <= 16; len++) {
        for (size_t s = 0; s < lengths.size(); s++)
            if (lengths[s] == len) codes[s] = code++;
        code <<= 1;
    }
    return codes;
}

// The header of a block whose three codes are single symbols.
Bits &single_tables(Bits &b, uint32_t codes, unsigned literal, unsigned position = 0) {
    b.put(16, codes);
    b.put(5, 0).put(5, 0);        // code-length code: one symbol, 0
    b.put(9, 0).put(9, literal);  // literal/length code: one symbol
    b.put(4, 0).put(4, position);
    return b;
}

TEST(Lh5RoundTrip, InputsOfEveryKindComeBackExactly) {
    struct Case {
        const char *name;
        std::string data;
        bool shrinks;  // whether the stream is shorter than the data
        size_t block_size;
    };
    std::string real = real_text();
    ASSERT_GT(real.size(), 50000u) << "the license texts are missing";
    const std::vector<Case> cases = {
        {"empty", "", false, 0},
        {"one byte", "x", false, 0},
        {"text of 20000 bytes", prose(20000, 1), true, 0},
        {"random bytes", random_bytes(20000, 2), false, 0},
        {"10000 identical bytes", std::string(10000, 'q'), true, 0},
        {"real text", real, true, 0},
        {"many small blocks", prose(30000, 3), true, 100},
        {"block size below the minimum", prose(3000, 4), true, 1},
        {"block size above the 16-bit code count", std::string(200000, 'z') + prose(70000, 5), true,
         size_t{1} << 20},
        {"all byte values",
         [] {
             std::string s;
             for (int r = 0; r < 40; r++)
                 for (int c = 0; c < 256; c++) s += static_cast<char>((c * 37 + r) & 0xFF);
             return s;
         }(),
         true, 0},
        // Random bytes and then their start again: a match at the largest distance makes the
        // stream shorter; one byte farther the repeat is out of reach and nothing shrinks.
        {"a repeat at the largest distance", repeat_after(8191), true, 0},
        {"a repeat just beyond the dictionary", repeat_after(8192), false, 0},
        // Byte values with 1, 2, 3, 18, 19 and 20 unused values between them, and more beyond
        // the last: the literal/length lengths hold a zero run of every length the code-length
        // code folds its own way.
        {"zero runs of every kind among the code lengths",
         [] {
             const unsigned char used[] = {0, 2, 5, 9, 28, 48, 69};
             std::string s = random_bytes(20000, 6);
             for (char &c : s) c = static_cast<char>(used[static_cast<unsigned char>(c) % 7]);
             return s;
         }(),
         true, 0},
        // Matches that run up to the last byte, where the search must not read past the end.
        {"a short text repeated to the end",
         [] {
             std::string s;
             while (s.size() < 300) s += "abcde";
             return s;
         }(),
         true, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Bytes stream = encode(c.data, c.block_size);
        std::string back;
        ASSERT_EQ(1, decode(stream, c.data.size(), &back));
        EXPECT_TRUE(back == c.data);

        // Within the output limit of the data's own size the stream is kept only when shorter.
        Bytes limited(c.data.size() + 1);
        size_t written = 12345;
        int r =
            lh5_encode_buffer(reinterpret_cast<const unsigned char *>(c.data.data()), c.data.size(),
                              c.block_size, limited.data(), c.data.size(), &written);
        if (c.shrinks) {
            ASSERT_EQ(LH5_ENCODE_PACKED, r);
            ASSERT_EQ(stream.size(), written);
            EXPECT_TRUE(std::equal(stream.begin(), stream.end(), limited.begin()));
        } else {
            EXPECT_EQ(LH5_ENCODE_TOO_LONG, r);
            EXPECT_EQ(0u, written);
        }
    }
}

TEST(Lh5RoundTrip, RepetitiveDataCompressesToAFewDozenBytes) {
    Bytes stream = encode(std::string(10000, 'q'));
    EXPECT_LT(stream.size(), 60u);
}

// A parse that misses matches or misprices them still decodes; only the size shows it. The
// license texts take about 34 % of their size.
TEST(Lh5RoundTrip, RealTextShrinksToAThird) {
    std::string real = real_text();
    ASSERT_GT(real.size(), 50000u) << "the license texts are missing";
    Bytes stream = encode(real);
    EXPECT_LT(stream.size(), real.size() * 35 / 100);
}

TEST(Lh5Encode, WritesTheStreamAtTheStreamPositionOrTheDataUnchanged) {
    std::string dir = test_temp_dir();
    struct Case {
        const char *name;
        std::string data;
        bool packed;
    };
    const std::vector<Case> cases = {
        {"text", prose(20000, 6), true},
        {"random", random_bytes(5000, 7), false},
        {"one byte", "x", false},
        {"empty", "", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = dir + "/out";
        FILE *f = fopen(path.c_str(), "w+b");
        ASSERT_NE(nullptr, f);
        fputs("prefix", f);
        size_t written = 999;
        EXPECT_EQ(1, lh5_encode(f, reinterpret_cast<const unsigned char *>(c.data.data()),
                                c.data.size(), 0, &written));
        fclose(f);
        std::string file = read_file(path);
        ASSERT_EQ("prefix", file.substr(0, 6));
        std::string body = file.substr(6);
        EXPECT_EQ(body.size(), written);
        if (c.packed) {
            EXPECT_EQ(to_string(encode(c.data)), body);
            EXPECT_LT(written, c.data.size());
        } else {
            EXPECT_EQ(c.data, body);
        }
    }
}

TEST(Lh5Encode, AFailedWriteIsReported) {
    std::string dir = test_temp_dir();
    write_file(dir + "/ro", "");
    FILE *f = fopen((dir + "/ro").c_str(), "rb");
    ASSERT_NE(nullptr, f);
    std::string text = prose(5000, 8);
    EXPECT_EQ(0, lh5_encode(f, reinterpret_cast<const unsigned char *>(text.data()), text.size(), 0,
                            nullptr));
    std::string noise = random_bytes(100, 9);
    EXPECT_EQ(0, lh5_encode(f, reinterpret_cast<const unsigned char *>(noise.data()), noise.size(),
                            0, nullptr));
    fclose(f);
}

// The size in bits of the data under an unlimited Huffman code: the sum of the merged weights.
uint64_t huffman_bits(const std::vector<uint32_t> &freq) {
    std::priority_queue<uint64_t, std::vector<uint64_t>, std::greater<uint64_t>> heap;
    for (uint32_t f : freq)
        if (f) heap.push(f);
    uint64_t total = 0;
    while (heap.size() > 1) {
        uint64_t a = heap.top();
        heap.pop();
        uint64_t b = heap.top();
        heap.pop();
        total += a + b;
        heap.push(a + b);
    }
    return total;
}

// Frequencies whose Huffman tree is far deeper than 16 levels must still give a complete code of
// at most 16 bits, with shorter codes for more frequent symbols, and hardly longer data.
TEST(Lh5Huffman, CodeLengthsAreLimitedTo16BitsAndComplete) {
    struct Case {
        const char *name;
        std::vector<uint32_t> freq;
    };
    std::vector<Case> cases;
    {
        std::vector<uint32_t> f;
        uint32_t a = 1, b = 1;
        for (int i = 0; i < 30; i++) {
            f.push_back(a);
            uint32_t next = a + b;
            a = b;
            b = next;
        }
        cases.push_back({"Fibonacci frequencies", f});
    }
    {
        std::vector<uint32_t> f(510, 0);
        for (int i = 0; i < 24; i++) f[i * 21] = 1u << i;
        cases.push_back({"powers of two among unused symbols", f});
    }
    cases.push_back({"equal frequencies", std::vector<uint32_t>(510, 7)});
    cases.push_back({"two symbols", {0, 0, 5, 0, 1}});
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        unsigned n = static_cast<unsigned>(c.freq.size());
        std::vector<uint8_t> lengths(n);
        std::vector<uint16_t> codes(n);
        ASSERT_EQ(-1, lh5_huffman_code(n, c.freq.data(), lengths.data(), codes.data()));
        uint64_t kraft = 0;
        std::vector<unsigned> as_unsigned(n);
        for (unsigned s = 0; s < n; s++) {
            EXPECT_EQ(c.freq[s] == 0, lengths[s] == 0) << s;
            EXPECT_LE(lengths[s], 16u) << s;
            if (lengths[s]) kraft += uint64_t{1} << (16 - lengths[s]);
            as_unsigned[s] = lengths[s];
            for (unsigned t = 0; t < n; t++) {
                if (c.freq[s] && c.freq[t] && c.freq[s] > c.freq[t]) {
                    EXPECT_LE(lengths[s], lengths[t]);
                }
            }
        }
        EXPECT_EQ(uint64_t{1} << 16, kraft);
        uint64_t bits = 0;
        for (unsigned s = 0; s < n; s++) bits += uint64_t{c.freq[s]} * lengths[s];
        EXPECT_LE(bits, huffman_bits(c.freq) + huffman_bits(c.freq) / 1000);
        std::vector<uint32_t> canonical = canonical_codes(as_unsigned);
        for (unsigned s = 0; s < n; s++) {
            if (lengths[s]) {
                EXPECT_EQ(canonical[s], codes[s]) << s;
            }
        }
    }
}

TEST(Lh5Huffman, FewerThanTwoSymbolsGiveASingleCode) {
    std::vector<uint32_t> none(14, 0), one(14, 0);
    one[9] = 40;
    std::vector<uint8_t> lengths(14, 99);
    std::vector<uint16_t> codes(14, 99);
    EXPECT_EQ(0, lh5_huffman_code(14, none.data(), lengths.data(), codes.data()));
    EXPECT_EQ(9, lh5_huffman_code(14, one.data(), lengths.data(), codes.data()));
    for (unsigned s = 0; s < 14; s++) EXPECT_EQ(0, lengths[s]);
}

TEST(Lh5Decode, ASmallerCountGivesThePrefix) {
    std::string text = prose(20000, 10);
    Bytes stream = encode(text);
    for (size_t n : {size_t{1}, size_t{100}, size_t{8192}, size_t{8193}, size_t{19999}}) {
        std::string back;
        ASSERT_EQ(1, decode(stream, n, &back)) << n;
        EXPECT_EQ(text.substr(0, n), back) << n;
    }
}

TEST(Lh5Decode, ZeroCountWritesNothing) {
    unsigned char canary = 0xA5;
    EXPECT_EQ(1, lh5_decode(&canary, 0, nullptr, 0));
    EXPECT_EQ(0xA5, canary);
}

TEST(Lh5Decode, BytesAfterTheStreamAreIgnored) {
    std::string text = prose(3000, 11);
    Bytes stream = encode(text);
    stream.insert(stream.end(), 50, 0xFF);
    std::string back;
    ASSERT_EQ(1, decode(stream, text.size(), &back));
    EXPECT_EQ(text, back);
}

// Every table of an all-zero source is a single code of symbol 0: the literal 0, without bits.
TEST(Lh5Decode, AZeroSourceDecodesToZeros) {
    Bytes zeros(8, 0);
    std::string back;
    ASSERT_EQ(1, decode(zeros, 5000, &back));
    EXPECT_EQ(std::string(5000, '\0'), back);
}

TEST(Lh5Decode, AStreamThatEndsEarlyIsRefused) {
    std::string text = prose(20000, 12);
    Bytes stream = encode(text);
    for (size_t keep : {stream.size() - 1, stream.size() / 2, size_t{10}, size_t{1}, size_t{0}}) {
        Bytes cut(stream.begin(), stream.begin() + static_cast<ptrdiff_t>(keep));
        std::string back;
        int error = 0;
        EXPECT_EQ(0, decode(cut, text.size(), &back, &error)) << keep;
        EXPECT_EQ(EILSEQ, error) << keep;
    }
    // A prefix that holds every bit the first bytes need still decodes them.
    Bytes half(stream.begin(), stream.begin() + static_cast<ptrdiff_t>(stream.size() / 2));
    std::string back;
    ASSERT_EQ(1, decode(half, 2000, &back));
    EXPECT_EQ(text.substr(0, 2000), back);
}

// A block of 65536 codes has the count 0: all but one of the literals 'x' here come from the
// first block, the 'y' from the second.
TEST(Lh5Decode, ACodeCountOfZeroMeans65536) {
    Bits b;
    single_tables(b, 0, 'x');
    single_tables(b, 1, 'y');
    std::string back;
    ASSERT_EQ(1, decode(b.bytes(), 65537, &back));
    EXPECT_EQ(std::string(65536, 'x') + "y", back);
}

// A match that reaches before the first byte copies the zeros the dictionary starts with.
TEST(Lh5Decode, AMatchBeforeTheStartReadsZeros) {
    Bits b;
    b.put(16, 2);
    // Code-length code: symbols 2 and 3 with one bit each.
    b.put(5, 4).small_length(0).small_length(0).small_length(1).put(2, 0).small_length(1);
    // Literal/length lengths: 97 zeros, 'a' = 1, 158 zeros, symbol 256 (length 3) = 1.
    b.put(9, 257).put(1, 0).put(9, 97 - 20).put(1, 1).put(1, 0).put(9, 158 - 20).put(1, 1);
    b.put(4, 0).put(4, 13);      // one position class: 13, with 12 extra bits
    b.put(1, 1).put(12, 0xFFF);  // match of 3 at distance 4096 + 4095 + 1
    b.put(1, 0);                 // 'a'
    std::string back;
    ASSERT_EQ(1, decode(b.bytes(), 4, &back));
    EXPECT_EQ(std::string("\0\0\0a", 4), back);
}

// Codes of up to 16 bits in all three tables, which take their second table level.
TEST(Lh5Decode, LongCodesDecode) {
    // Code-length code: symbol 2 one bit, symbols 3 to 16 two to fifteen bits, 0 and 1 sixteen.
    std::vector<unsigned> t(19, 0);
    for (unsigned s = 2; s <= 16; s++) t[s] = s - 1;
    t[0] = t[1] = 16;
    std::vector<uint32_t> tc = canonical_codes(t);
    // Literals 'a' to 'n' with one to fourteen bits, and the match of 3 bytes with fourteen.
    std::vector<unsigned> c(510, 0);
    for (unsigned k = 0; k < 14; k++) c['a' + k] = k + 1;
    c[256] = 14;
    std::vector<uint32_t> cc = canonical_codes(c);
    // Position classes 0 to 12 with one to thirteen bits, class 13 with thirteen.
    std::vector<unsigned> p(14, 0);
    for (unsigned k = 0; k < 13; k++) p[k] = k + 1;
    p[13] = 13;
    std::vector<uint32_t> pc = canonical_codes(p);

    Bits b;
    b.put(16, 16);
    b.put(5, 17);
    for (unsigned s = 0; s < 17; s++) {
        b.small_length(t[s]);
        if (s == 2) b.put(2, 0);
    }
    // 96 zeros by symbol 2, one by symbol 0 (a 16-bit code), 'a' to 'n', 145 zeros, symbol 256.
    b.put(9, 257);
    b.put(t[2], tc[2]).put(9, 96 - 20);
    b.put(t[0], tc[0]);
    for (unsigned s = 'a'; s <= 'n'; s++) b.put(t[c[s] + 2], tc[c[s] + 2]);
    b.put(t[2], tc[2]).put(9, 145 - 20);
    b.put(t[16], tc[16]);
    b.put(4, 14);
    for (unsigned s = 0; s < 14; s++) b.small_length(p[s]);
    std::string literals = "abcdefghijklmn";
    for (char ch : literals)
        b.put(c[static_cast<unsigned char>(ch)], cc[static_cast<unsigned char>(ch)]);
    // A match of 3 in class 12 (2048 + 11 bits) reaches before the start; one in class 3
    // (4 + 2 bits, here distance 6) copies "lmn".
    b.put(c[256], cc[256]).put(p[12], pc[12]).put(11, 5);
    b.put(c[256], cc[256]).put(p[3], pc[3]).put(2, 1);
    std::string expected = literals + std::string(3, '\0') + "lmn";
    std::string back;
    ASSERT_EQ(1, decode(b.bytes(), expected.size(), &back));
    EXPECT_EQ(expected, back);
}

TEST(Lh5Decode, ImpossibleTablesAreRefused) {
    struct Case {
        const char *name;
        Bytes stream;
    };
    auto header = [](Bits &b) -> Bits & { return b.put(16, 1); };
    std::vector<Case> cases;
    {
        Bits b;
        header(b).put(5, 3).small_length(1).small_length(1).small_length(1).put(2, 0);
        cases.push_back({"oversubscribed code-length code", b.bytes()});
    }
    {
        Bits b;
        // Four codes of one bit: 2 * 65536 in 16-bit units, which wraps to 0 in 16 bits.
        header(b).put(5, 4).small_length(1).small_length(1).small_length(1).put(2, 0).small_length(
            1);
        cases.push_back({"code-length code that overflows 16 bits", b.bytes()});
    }
    {
        Bits b;
        header(b).put(5, 3).small_length(2).small_length(2).small_length(2).put(2, 0);
        cases.push_back({"incomplete code-length code", b.bytes()});
    }
    {
        Bits b;
        header(b).put(5, 2).small_length(17).small_length(1);
        cases.push_back({"code length of 17", b.bytes()});
    }
    {
        Bits b;
        header(b).put(5, 20);
        cases.push_back({"more code-length lengths than symbols", b.bytes()});
    }
    {
        Bits b;
        header(b).put(5, 0).put(5, 19);
        cases.push_back({"single code-length symbol out of range", b.bytes()});
    }
    {
        Bits b;
        header(b).put(5, 0).put(5, 0).put(9, 0).put(9, 510);
        cases.push_back({"single literal/length symbol out of range", b.bytes()});
    }
    {
        Bits b;
        header(b).put(5, 0).put(5, 0).put(9, 0).put(9, 'a').put(4, 0).put(4, 14);
        cases.push_back({"single position symbol out of range", b.bytes()});
    }
    {
        Bits b;
        header(b).put(5, 0).put(5, 0).put(9, 511);
        cases.push_back({"more literal/length lengths than symbols", b.bytes()});
    }
    {
        Bits b;
        // Code-length code of symbols 2 and 3; then 500 zeros and a run of 20 + 511 more.
        header(b).put(5, 4).small_length(0).small_length(0).small_length(1).put(2, 0).small_length(
            1);
        b.put(9, 510).put(1, 0).put(9, 480).put(1, 0).put(9, 511);
        cases.push_back({"zero run past the literal/length alphabet", b.bytes()});
    }
    {
        Bits b;
        // Literal/length code with the single length 1 ('a' by symbol 3): incomplete.
        header(b).put(5, 4).small_length(0).small_length(0).small_length(1).put(2, 0).small_length(
            1);
        b.put(9, 98).put(1, 0).put(9, 97 - 20).put(1, 1);
        cases.push_back({"incomplete literal/length code", b.bytes()});
    }
    {
        Bits b;
        header(b).put(5, 0).put(5, 0).put(9, 0).put(9, 'a').put(4, 15);
        cases.push_back({"more position lengths than symbols", b.bytes()});
    }
    {
        Bits b;
        header(b).put(5, 0).put(5, 0).put(9, 0).put(9, 'a').put(4, 2).small_length(1).small_length(
            2);
        cases.push_back({"incomplete position code", b.bytes()});
    }
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Bytes padded = c.stream;
        padded.resize(padded.size() + 64, 0);  // no case may pass for running out of bits
        std::string back;
        int error = 0;
        EXPECT_EQ(0, decode(padded, 10, &back, &error));
        EXPECT_EQ(EILSEQ, error);
    }
}

// Archives made by another encoder, with the SHA-256 of each original file.
TEST(Lh5Decode, MembersOfArchivesFromAnotherEncoderDecodeExactly) {
    struct Expected {
        const char *archive;
        int level;
        const char *name;
        size_t size;
        const char *sha256;
    };
    const std::vector<Expected> expected = {
        {"level0.lzh", 0, "small.txt", 3000,
         "05f42135aeb09fe4c55c228c5a9377829a88b7e83c439adafb141fad3cd2a937"},
        {"level0.lzh", 0, "records.bin", 5000,
         "8e31fe5f31f6eb932386fbb943b554e8488e4f47f72562751ae2754a06d774f8"},
        {"level1.lzh", 1, "multi.txt", 60000,
         "20bae50971039aaac88cada1b61f5848f4a6d8228e2858039367b26d35a90f51"},
        {"level2.lzh", 2, "", 13256,
         "49d35282f5ecb2852b3c1a8d4afc9b057ffa53746e8e48b84157a071bdf103d3"},
        {"level2.lzh", 2, "", 3000,
         "05f42135aeb09fe4c55c228c5a9377829a88b7e83c439adafb141fad3cd2a937"},
    };
    std::string current;
    std::string archive;
    std::vector<lzh::Member> members;
    size_t next = 0;
    for (const Expected &e : expected) {
        SCOPED_TRACE(std::string(e.archive) + " " + e.name);
        if (current != e.archive) {
            current = e.archive;
            archive =
                read_file(std::string(LUMORA_SOURCE_DIR) + "/tests/document/data/" + e.archive);
            members.clear();
            std::string why;
            ASSERT_TRUE(lzh::parse_archive(archive, &members, &why)) << why;
            next = 0;
        }
        ASSERT_LT(next, members.size());
        const lzh::Member &m = members[next++];
        EXPECT_EQ(e.level, m.level);
        if (*e.name) {
            EXPECT_EQ(e.name, m.name);
        }
        ASSERT_EQ("-lh5-", m.method);
        ASSERT_EQ(e.size, m.original_size);
        Bytes stream(archive.begin() + static_cast<ptrdiff_t>(m.data_offset),
                     archive.begin() + static_cast<ptrdiff_t>(m.data_offset + m.packed_size));
        std::string back;
        ASSERT_EQ(1, decode(stream, m.original_size, &back));
        EXPECT_EQ(m.crc, lzh::crc16(back));
        gchar *sum = g_compute_checksum_for_data(
            G_CHECKSUM_SHA256, reinterpret_cast<const guchar *>(back.data()), back.size());
        EXPECT_STREQ(e.sha256, sum);
        g_free(sum);
    }
}

// Runs a program with its standard output into a file; the exit status, or -1.
int run_to_file(const std::vector<std::string> &args, const std::string &out_path) {
    std::vector<char *> argv;
    for (const std::string &a : args) argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid;
    int r = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (r != 0) return -1;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool on_path(const char *program) {
    const char *path = getenv("PATH");
    if (!path) return false;
    std::string dirs = path;
    size_t start = 0;
    while (start <= dirs.size()) {
        size_t end = dirs.find(':', start);
        if (end == std::string::npos) end = dirs.size();
        std::string candidate = dirs.substr(start, end - start) + "/" + program;
        if (access(candidate.c_str(), X_OK) == 0) return true;
        start = end + 1;
    }
    return false;
}

// Our streams as -lh5- members of a level-0 archive, extracted by two independent archivers.
TEST(Lh5Interop, ArchiversExtractOurStreamsExactly) {
    const char *extractors[][4] = {{"lhasa", "-pq", nullptr, nullptr},
                                   {"bsdtar", "-xOf", nullptr, nullptr}};
    std::vector<const char *const *> usable;
    for (const auto &e : extractors) {
        if (on_path(e[0]))
            usable.push_back(e);
        else
            printf("note: %s is not installed; its check is skipped (Debian: %s)\n", e[0],
                   strcmp(e[0], "lhasa") == 0 ? "lhasa" : "libarchive-tools");
    }
    if (usable.empty()) GTEST_SKIP() << "neither lhasa nor bsdtar is installed";

    std::string real = real_text();
    struct Case {
        const char *name;
        std::string data;
        size_t block_size;
    };
    const std::vector<Case> cases = {
        {"empty", "", 0},
        {"one byte", "x", 0},
        {"two literals of one code length", "ab", 0},
        {"text of 20000 bytes", prose(20000, 13), 0},
        {"random bytes", random_bytes(20000, 14), 0},
        {"10000 identical bytes", std::string(10000, 'q'), 0},
        {"real text", real, 0},
        {"many small blocks", prose(30000, 15), 100},
    };
    std::string dir = test_temp_dir();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The whole stream even where the encoder would store the data: the archivers must read
        // what we write in every case.
        std::string archive = lzh::level0_member("-lh5-", "member.txt",
                                                 to_string(encode(c.data, c.block_size)), c.data) +
                              lzh::archive_end();
        std::string path = dir + "/test.lzh";
        write_file(path, archive);
        for (const char *const *e : usable) {
            SCOPED_TRACE(e[0]);
            std::string out = dir + "/out";
            ASSERT_EQ(0, run_to_file({e[0], e[1], path}, out));
            EXPECT_TRUE(read_file(out) == c.data);
        }
    }
}

}  // namespace
