// LH5 encoder. The input is cut into literals and matches (8 KiB dictionary) by a cheapest-path
// search over estimated bit prices, segment by segment, and each block of codes is sent with its
// own static Huffman codes. The whole input is in memory, so the match finder indexes it directly
// instead of sliding a window.
#include "document/lh5.h"
#include "document/lh5_method.h"
#include "document/lh5_huffman.h"
#include "foundation/owned.h"

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

namespace {

constexpr unsigned MIN_MATCH = 3;
constexpr unsigned MAX_MATCH = 256;
constexpr size_t DICTIONARY_SIZE = 8192;
// The position field holds distance - 1 in 13 bits; the largest distance is kept one short of
// the dictionary so that no decoder has to read a byte in the same ring slot it writes.
constexpr size_t MAX_DISTANCE = DICTIONARY_SIZE - 1;

// A block is sent when, at the start of a group of eight codes, the buffer is within this many
// bytes of its end: a group takes at most 1 + 8 * 3 = 25 bytes.
constexpr size_t BLOCK_RESERVE = 24;
constexpr size_t MIN_BLOCK_SIZE = 32;
// The code count of a block is sent in 16 bits; a buffer this size holds fewer codes than that.
constexpr size_t MAX_BLOCK_SIZE = 65535;
// When memory is short the block buffer shrinks, but never below ten times this.
constexpr size_t MIN_BLOCK_TENTH = 456;

constexpr unsigned MAX_HASH_BITS = 14;
constexpr unsigned MIN_HASH_BITS = 10;

// The stream goes into a caller buffer of limit bytes. Once a byte does not fit, the stream is
// useless and overflow stops the encoder at its next check.
struct BitWriter {
    unsigned char *data;
    size_t limit;
    size_t written;
    bool overflow;
    uint64_t buffer;  // the low count bits are pending, most significant first
    unsigned count;
};

void put_bytes_slow(BitWriter &w, const unsigned char *bytes, size_t k) {
    size_t fit = w.limit - w.written < k ? w.limit - w.written : k;
    memcpy(w.data + w.written, bytes, fit);
    w.written += fit;
    if (fit < k) w.overflow = true;
}

// value holds at most k bits, k at most 32.
inline void put_bits(BitWriter &w, unsigned k, uint32_t value) {
    w.buffer = (w.buffer << k) | value;
    w.count += k;
    if (w.count >= 32) {
        w.count -= 32;
        uint32_t word = static_cast<uint32_t>(w.buffer >> w.count);
        unsigned char bytes[4] = {
            static_cast<unsigned char>(word >> 24), static_cast<unsigned char>(word >> 16),
            static_cast<unsigned char>(word >> 8), static_cast<unsigned char>(word)};
        if (w.limit - w.written >= 4) {
            memcpy(w.data + w.written, bytes, 4);
            w.written += 4;
        } else {
            put_bytes_slow(w, bytes, 4);
        }
    }
}

// The stream ends with up to 7 zero bits that complete its last byte.
void flush_bits(BitWriter &w) {
    put_bits(w, 7, 0);
    while (w.count >= 8) {
        w.count -= 8;
        unsigned char byte = static_cast<unsigned char>(w.buffer >> w.count);
        put_bytes_slow(w, &byte, 1);
    }
    w.count = 0;
}

// Bit length of a position value: 0 for 0, else one more than the index of its highest set bit.
inline unsigned position_class(unsigned p) {
    return 31 - static_cast<unsigned>(__builtin_clz(2 * p + 1));
}

// The parse works on segments of the input. A quick greedy parse of a segment gives its prices;
// then one pass over its positions finds the candidate matches of each and relaxes the cheapest
// ways to reach the positions after it.
constexpr size_t SEGMENT = 7680;
// Candidates come from NEAR_DEPTH links of the chain of 4-byte contexts, then FAR_DEPTH links of
// the chain of 8-byte contexts beyond them: past the first few, nearly every position with the
// same four bytes has a shorter match than one already found.
constexpr unsigned NEAR_DEPTH = 3;
constexpr unsigned FAR_DEPTH = 6;
constexpr unsigned MAX_CANDIDATES = NEAR_DEPTH + FAR_DEPTH;
constexpr unsigned NICE_MATCH = 128;  // taken at once, without searching the positions it covers
constexpr unsigned COVER_MATCH = 12;  // the positions it covers are searched only near its end
constexpr unsigned COVER_TAIL = 2;
// Every match length up to this is priced; beyond it only the longest of each candidate.
constexpr unsigned LENGTH_TRIED = 8;
constexpr unsigned PRICE_SCALE = 16;  // prices in sixteenths of a bit

// A candidate as the parse reads it: the length in the low 9 bits, the position class of its
// distance above them, and the distance in the high 16 bits, where the parse's nodes keep it.
constexpr uint32_t CANDIDATE_LENGTH = 0x1FF;
constexpr uint32_t CANDIDATE_CLASS = 0x1E00;
constexpr unsigned CLASS_SHIFT = 9;
inline uint32_t pack_candidate(unsigned length, unsigned distance) {
    return length | position_class(distance - 1) << CLASS_SHIFT | distance << 16;
}

// The chains are indexed by position mod their size, at most CHAIN_SIZE: a segment is linked
// before it is searched, and its positions must not take the slots of those within the
// dictionary before it.
constexpr size_t CHAIN_SIZE = 16384;
static_assert(SEGMENT + MAX_MATCH + MAX_DISTANCE <= CHAIN_SIZE);

struct EncoderState {
    const unsigned char *source;
    size_t n;
    BitWriter bits;

    // The codes of the block being collected: a literal's byte, or a match's length symbol |
    // position class << 9 | position value (distance - 1) << 16. A block ends where the method's
    // block buffer of block_size bytes (a flag byte per 8 codes, then 1 byte per literal and 3
    // per match) would be full; block_bytes counts that buffer's bytes.
    uint32_t *codes;
    size_t block_size;
    size_t block_bytes;
    uint32_t block_codes;

    uint32_t char_freq[LH5_CHAR_CODES];
    uint32_t position_freq[LH5_POSITION_CODES];
    uint32_t length_freq[LH5_LENGTH_CODES];
    uint8_t char_lengths[LH5_CHAR_CODES];
    uint16_t char_codes[LH5_CHAR_CODES];
    uint8_t length_lengths[LH5_LENGTH_CODES];
    uint16_t length_codes[LH5_LENGTH_CODES];
    uint8_t position_lengths[LH5_POSITION_CODES];
    uint16_t position_codes[LH5_POSITION_CODES];

    unsigned hash_bits;
    // The latest position of each hash of 4-byte contexts (head4) and of 8-byte contexts
    // (head8); 0x80808080 before the first, which lies beyond the dictionary of every position.
    uint32_t *head4;
    uint32_t *head8;
    // By position mod chain_mask + 1: the distance back to the previous position of the same
    // hash; anything beyond MAX_DISTANCE when there is none within the dictionary.
    uint16_t *chain4;
    uint16_t *chain8;
    size_t chain_mask;
    size_t linked;  // the positions before this one are in the chains

    // span + 1 entries: the cheapest way found to reach each position of a segment, price << 32
    // | the code that reaches it (a candidate, or 1 for a literal), so that one unsigned
    // comparison picks the cheaper way.
    uint64_t *node;
    uint32_t *path;  // span entries: the chosen codes of a segment, last first
};

// The number of lengths sent: those up to the last nonzero one.
unsigned sent_lengths(const uint8_t *lengths, unsigned symbols) {
    unsigned n = symbols;
    while (n > 0 && lengths[n - 1] == 0) n--;
    return n;
}

// The first n literal/length lengths as code-length symbols, runs of zeros folded: emit gets
// each symbol with the count and value of the extra bits that follow it.
template <typename Emit>
void fold_char_lengths(const uint8_t *lengths, unsigned n, Emit emit) {
    unsigned i = 0;
    while (i < n) {
        unsigned k = lengths[i++];
        if (k == 0) {
            unsigned run = 1;
            while (i < n && lengths[i] == 0) {
                i++;
                run++;
            }
            if (run <= 2) {
                for (unsigned j = 0; j < run; j++) emit(0, 0, 0);
            } else if (run <= 18) {
                emit(1, 4, run - 3);
            } else if (run == 19) {
                emit(0, 0, 0);
                emit(1, 4, 15);
            } else {
                emit(2, 9, run - 20);
            }
        } else {
            emit(k + 2, 0, 0);
        }
    }
}

// The code-length code's frequencies over the literal/length lengths.
void count_length_freq(EncoderState &st) {
    memset(st.length_freq, 0, sizeof st.length_freq);
    fold_char_lengths(st.char_lengths, sent_lengths(st.char_lengths, LH5_CHAR_CODES),
                      [&](unsigned symbol, unsigned, unsigned) { st.length_freq[symbol]++; });
}

// Lengths of the code-length or position code; special is the index after which a 2-bit count
// of following zero lengths goes (-1 for none).
void write_small_lengths(EncoderState &st, const uint8_t *lengths, unsigned symbols,
                         unsigned count_bits, int special) {
    BitWriter &w = st.bits;
    unsigned n = sent_lengths(lengths, symbols);
    put_bits(w, count_bits, n);
    unsigned i = 0;
    while (i < n) {
        unsigned k = lengths[i++];
        if (k <= 6)
            put_bits(w, 3, k);
        else
            put_bits(w, k - 3, (1u << (k - 3)) - 2);
        if (static_cast<int>(i) == special) {
            unsigned zeros = 0;
            while (zeros < 3 && i < n && lengths[i] == 0) {
                i++;
                zeros++;
            }
            put_bits(w, 2, zeros);
        }
    }
}

void write_char_lengths(EncoderState &st) {
    BitWriter &w = st.bits;
    const unsigned n = sent_lengths(st.char_lengths, LH5_CHAR_CODES);
    put_bits(w, LH5_CHAR_COUNT_BITS, n);
    fold_char_lengths(st.char_lengths, n, [&](unsigned symbol, unsigned bits, unsigned value) {
        put_bits(w, st.length_lengths[symbol], st.length_codes[symbol]);
        if (bits) put_bits(w, bits, value);
    });
}

// A code-length code of the two symbols a < b with one bit each.
void two_symbol_length_code(EncoderState &st, unsigned a, unsigned b) {
    memset(st.length_lengths, 0, sizeof st.length_lengths);
    memset(st.length_codes, 0, sizeof st.length_codes);
    st.length_lengths[a] = st.length_lengths[b] = 1;
    st.length_codes[b] = 1;
}

void send_block(EncoderState &st) {
    BitWriter &w = st.bits;
    put_bits(w, 16, st.block_codes);
    // The method also allows a code-length code of a single symbol (a count of 0 and the symbol),
    // but some readers refuse one; a two-symbol code of three or more lengths suits them all.
    int single = lh5_huffman_code(LH5_CHAR_CODES, st.char_freq, st.char_lengths, st.char_codes);
    if (single < 0) {
        count_length_freq(st);
        int t =
            lh5_huffman_code(LH5_LENGTH_CODES, st.length_freq, st.length_lengths, st.length_codes);
        // A lone symbol stands for one nonzero length (at least 3), so 2 is free to pair with it.
        if (t >= 0) two_symbol_length_code(st, 2, static_cast<unsigned>(t));
        write_small_lengths(st, st.length_lengths, LH5_LENGTH_CODES, LH5_LENGTH_COUNT_BITS,
                            LH5_LENGTH_ZEROS_AFTER);
        write_char_lengths(st);
    } else {
        two_symbol_length_code(st, 2, 3);
        write_small_lengths(st, st.length_lengths, LH5_LENGTH_CODES, LH5_LENGTH_COUNT_BITS,
                            LH5_LENGTH_ZEROS_AFTER);
        put_bits(w, LH5_CHAR_COUNT_BITS, 0);
        put_bits(w, LH5_CHAR_COUNT_BITS, static_cast<unsigned>(single));
    }
    int p = lh5_huffman_code(LH5_POSITION_CODES, st.position_freq, st.position_lengths,
                             st.position_codes);
    if (p < 0) {
        write_small_lengths(st, st.position_lengths, LH5_POSITION_CODES, LH5_POSITION_COUNT_BITS,
                            -1);
    } else {
        put_bits(w, LH5_POSITION_COUNT_BITS, 0);
        put_bits(w, LH5_POSITION_COUNT_BITS, static_cast<unsigned>(p));
    }

    for (uint32_t i = 0; i < st.block_codes; i++) {
        const uint32_t x = st.codes[i];
        const unsigned c = x & CANDIDATE_LENGTH;
        put_bits(w, st.char_lengths[c], st.char_codes[c]);
        if (c >= 256) {
            const unsigned pc = (x & CANDIDATE_CLASS) >> CLASS_SHIFT;
            // The position code and its extra bits take at most 16 + 12 bits.
            const unsigned extra = pc > 1 ? pc - 1 : 0;
            put_bits(w, st.position_lengths[pc] + extra,
                     (uint32_t{st.position_codes[pc]} << extra) | ((x >> 16) & ((1u << extra) - 1)));
        }
    }
    memset(st.char_freq, 0, sizeof st.char_freq);
    memset(st.position_freq, 0, sizeof st.position_freq);
    st.block_codes = 0;
    st.block_bytes = 0;
}

// Adds one code to the block (see EncoderState::codes). False once the stream has outgrown its
// limit.
inline bool output_code(EncoderState &st, uint32_t code) {
    if ((st.block_codes & 7) == 0) {
        // A group of eight codes starts with its flag byte; before it, a block whose buffer is
        // within BLOCK_RESERVE bytes of its end is sent.
        if (st.block_bytes >= st.block_size - BLOCK_RESERVE) {
            send_block(st);
            if (st.bits.overflow) return false;
        }
        st.block_bytes++;
    }
    st.codes[st.block_codes++] = code;
    const unsigned c = code & CANDIDATE_LENGTH;
    st.char_freq[c]++;
    if (c >= 256) {
        st.block_bytes += 3;
        st.position_freq[(code & CANDIDATE_CLASS) >> CLASS_SHIFT]++;
    } else {
        st.block_bytes++;
    }
    return true;
}

// Matches are found through chains of the positions with the same hash of their next 4 bytes,
// and farther back through chains of 8-byte contexts, which skip the many short matches there.
// Three-byte matches are not looked for: at the distances where they occur they seldom cost less
// than three literals.
constexpr size_t HASHED_BYTES = 4;
constexpr size_t LONG_HASHED_BYTES = 8;
constexpr uint16_t NO_LINK = 0xFFFF;
// Positions this far from the end have room for a match of MAX_MATCH bytes and an 8-byte read
// in it: their search needs no bounds.
constexpr size_t TAIL = MAX_MATCH + 8;

// Links the positions [from, to) into both chains, but those from both on (fewer than eight
// bytes before the end) into the 4-byte chain only. A table of 1 << BITS heads gives shifts that
// the compiler can fold.
template <unsigned BITS>
__attribute__((noinline)) void link_range(const unsigned char *source, uint32_t *head4,
                                          uint32_t *head8, uint16_t *chain4, uint16_t *chain8,
                                          uint32_t mask, uint32_t from, uint32_t both,
                                          uint32_t to) {
    uint32_t i = from;
    for (; i < both; i++) {
        uint64_t v;
        memcpy(&v, source + i, 8);
        const uint32_t h4 = (static_cast<uint32_t>(v) * 2654435761u) >> (32 - BITS);
        const uint32_t h8 = static_cast<uint32_t>((v * 0x9E3779B97F4A7C15ull) >> (64 - BITS));
        const uint32_t back4 = i - head4[h4];
        const uint32_t back8 = i - head8[h8];
        head4[h4] = i;
        head8[h8] = i;
        // Any link beyond MAX_DISTANCE ends a walk; clamping it keeps it in 16 bits.
        chain4[i & mask] = static_cast<uint16_t>(back4 < NO_LINK ? back4 : NO_LINK);
        chain8[i & mask] = static_cast<uint16_t>(back8 < NO_LINK ? back8 : NO_LINK);
    }
    for (; i < to; i++) {
        uint32_t v;
        memcpy(&v, source + i, 4);
        const uint32_t h4 = (v * 2654435761u) >> (32 - BITS);
        const uint32_t back4 = i - head4[h4];
        head4[h4] = i;
        chain4[i & mask] = static_cast<uint16_t>(back4 < NO_LINK ? back4 : NO_LINK);
    }
}

// Links the positions from st.linked up to to.
void link_positions(EncoderState &st, size_t to) {
    const size_t n = st.n;
    const size_t long_end = n >= LONG_HASHED_BYTES ? n - LONG_HASHED_BYTES + 1 : 0;
    const size_t from = st.linked;
    const size_t both = to < long_end ? to : long_end > from ? long_end : from;
    auto run = [&](auto link) {
        link(st.source, st.head4, st.head8, st.chain4, st.chain8,
             static_cast<uint32_t>(st.chain_mask), static_cast<uint32_t>(from),
             static_cast<uint32_t>(both), static_cast<uint32_t>(to));
    };
    switch (st.hash_bits) {
    case 10: run(link_range<10>); break;
    case 11: run(link_range<11>); break;
    case 12: run(link_range<12>); break;
    case 13: run(link_range<13>); break;
    default: run(link_range<14>); break;
    }
    st.linked = to;
}

// The length of the common prefix of a and b, at most limit; with unbounded, limit is MAX_MATCH
// and eight bytes may be read at any offset below it.
template <bool unbounded>
inline unsigned prefix_length(const unsigned char *a, const unsigned char *b, unsigned limit) {
    unsigned k = 0;
    while (unbounded || k + 8 <= limit) {
        uint64_t x, y;
        memcpy(&x, a + k, 8);
        memcpy(&y, b + k, 8);
        if (x != y) {
            uint64_t diff = x ^ y;
            // The first differing byte in memory order is the lowest one on a little-endian host.
            unsigned bit = std::endian::native == std::endian::little ? __builtin_ctzll(diff)
                                                                      : __builtin_clzll(diff);
            k += bit >> 3;
            return unbounded && k > limit ? limit : k;
        }
        k += 8;
        if (unbounded && k >= limit) return limit;
    }
    while (k < limit && a[k] == b[k]) k++;
    return k;
}

// The candidates of pos in out, nearest first, each longer than the one before (and so the
// nearest of its length among those looked at), none longer than limit: NEAR_DEPTH links of its
// 4-byte chain from near on, then FAR_DEPTH links of its 8-byte chain, from far on but beyond
// where the first walk stopped. Returns their count. The walks go by position: every position
// they reach is linked, and a link beyond the dictionary takes them below lowest.
template <bool unbounded>
inline unsigned search(const EncoderState &st, size_t pos, size_t near, size_t far,
                       unsigned limit, uint32_t *out) {
    const unsigned char *source = st.source;
    const unsigned char *here = source + pos;
    const ptrdiff_t mask = static_cast<ptrdiff_t>(st.chain_mask);
    const ptrdiff_t at = static_cast<ptrdiff_t>(pos);
    const ptrdiff_t lowest = at - static_cast<ptrdiff_t>(MAX_DISTANCE);
    unsigned found = 0;
    unsigned best = HASHED_BYTES - 1;
    unsigned char next = here[best];  // a longer match has this byte at offset best
    // Looks at the match with p; true when it is long enough to end the search.
    auto look = [&](ptrdiff_t p) {
        if (source[p + best] != next) return false;
        const unsigned len = prefix_length<unbounded>(here, source + p, limit);
        if (len <= best) return false;
        out[found++] = pack_candidate(len, static_cast<unsigned>(at - p));
        if (len >= limit || len >= NICE_MATCH) return true;
        best = len;
        next = here[best];
        return false;
    };
    ptrdiff_t p = at - static_cast<ptrdiff_t>(near);
    for (unsigned steps = NEAR_DEPTH; p >= lowest && steps > 0; steps--) {
        if (look(p)) return found;
        p -= st.chain4[p & mask];
    }
    if (p < lowest) return found;
    ptrdiff_t q = at - static_cast<ptrdiff_t>(far);
    while (q > p) q -= st.chain8[q & mask];
    for (unsigned steps = FAR_DEPTH; q >= lowest && steps > 0; steps--) {
        if (look(q)) return found;
        q -= st.chain8[q & mask];
    }
    return found;
}

// The frequencies of a greedy parse of [start, end) that takes the match with the previous
// position of the same 4-byte hash wherever there is one: cheap, and nearly as good for first
// prices as a parse of all candidates.
void estimate_frequencies(const EncoderState &st, size_t start, size_t end, uint32_t *char_freq,
                          uint32_t *position_freq) {
    const unsigned char *source = st.source;
    const size_t n = st.n;
    const size_t searchable = n >= HASHED_BYTES ? n - HASHED_BYTES + 1 : 0;
    const size_t unbounded_end = n > TAIL ? n - TAIL : 0;
    size_t at = start;
    while (at < end) {
        // The last positions are not linked: their slots are never read.
        const size_t d = at < searchable ? st.chain4[at & st.chain_mask] : NO_LINK;
        unsigned len = 0;
        if (d <= MAX_DISTANCE) {
            uint32_t x, y;
            memcpy(&x, source + at, 4);
            memcpy(&y, source + at - d, 4);
            if (x == y) {
                if (at < unbounded_end) {
                    len = prefix_length<true>(source + at, source + at - d, MAX_MATCH);
                } else {
                    const size_t left = n - at;
                    len = prefix_length<false>(
                        source + at, source + at - d,
                        left < MAX_MATCH ? static_cast<unsigned>(left) : MAX_MATCH);
                }
            }
        }
        if (len) {
            char_freq[len + LH5_MATCH_BASE]++;
            position_freq[position_class(static_cast<unsigned>(d) - 1)]++;
            at += len;
        } else {
            char_freq[source[at]]++;
            at++;
        }
    }
}

// 16 * log2(x) for x >= 1, to a sixteenth: the exponent from the leading bit and the fraction
// from a table of the next eight bits (a libm call per symbol and segment would cost more than
// the parse it prices).
inline uint32_t log2_sixteenths(uint64_t x) {
    static const auto fraction = [] {
        std::array<uint8_t, 256> t{};
        for (unsigned m = 0; m < 256; m++)
            t[m] = static_cast<uint8_t>(std::lround(PRICE_SCALE * std::log2(1.0 + m / 256.0)));
        return t;
    }();
    unsigned e = 63 - static_cast<unsigned>(__builtin_clzll(x));
    unsigned m = static_cast<unsigned>(e >= 8 ? (x >> (e - 8)) & 0xFF : (x << (8 - e)) & 0xFF);
    return e * PRICE_SCALE + fraction[m];
}

// Prices in sixteenths of a bit from the frequencies of a parse: the ideal code length of each
// symbol, with unseen symbols taken as a little rarer than the rarest possible.
void set_prices(const uint32_t *freq, unsigned symbols, uint32_t *price) {
    uint64_t total = 0;
    for (unsigned s = 0; s < symbols; s++) total += freq[s];
    const uint32_t log_total = total ? log2_sixteenths(total) : 0;
    uint32_t unseen = total ? log_total + 2 * PRICE_SCALE : 8 * PRICE_SCALE;
    if (unseen > LH5_MAX_CODE_BITS * PRICE_SCALE) unseen = LH5_MAX_CODE_BITS * PRICE_SCALE;
    for (unsigned s = 0; s < symbols; s++) {
        if (freq[s] == 0) {
            price[s] = unseen;
            continue;
        }
        uint32_t bits = log_total - log2_sixteenths(freq[s]);
        price[s] = bits < PRICE_SCALE / 2 ? PRICE_SCALE / 2 : bits;
    }
}

// Finds the candidates of the segment from start on and, position by position, the cheapest
// way to reach every position under the prices; returns the segment's end and leaves its codes
// in path (last first), their count in *codes. A segment grows to take a match of NICE_MATCH
// bytes or more at its end whole, and the positions inside such a match are not searched.
// Inside a match of COVER_MATCH bytes or more the positions up to its last COVER_TAIL are not
// searched either: each gets the rest of that match, tried at its full length only.
__attribute__((noinline)) size_t parse_segment(EncoderState &st, size_t start,
                                               const uint32_t *char_price,
                                               const uint32_t *position_price, size_t *codes) {
    const unsigned char *source = st.source;
    const size_t n = st.n;
    const size_t searchable = n >= HASHED_BYTES ? n - HASHED_BYTES + 1 : 0;
    const size_t long_searchable = n >= LONG_HASHED_BYTES ? n - LONG_HASHED_BYTES + 1 : 0;
    const size_t unbounded_end = n > TAIL ? n - TAIL : 0;
    size_t end = n - start > SEGMENT ? start + SEGMENT : n;

    // Prices shifted into place, with the code in the low bits.
    uint64_t literal_node[256];
    for (unsigned c = 0; c < 256; c++) literal_node[c] = (uint64_t{char_price[c]} << 32) | 1;
    uint64_t length_node[MAX_MATCH + 1];
    for (unsigned l = MIN_MATCH; l <= MAX_MATCH; l++)
        length_node[l] = (uint64_t{char_price[l + LH5_MATCH_BASE]} << 32) | l;
    // Distance prices by position class, with the class's extra bits.
    uint64_t class_node[16] = {};
    for (unsigned pc = 0; pc < LH5_POSITION_CODES; pc++)
        class_node[pc] = uint64_t{position_price[pc] + (pc > 1 ? (pc - 1) * PRICE_SCALE : 0)}
                         << 32;
    constexpr uint64_t PRICE_MASK = ~uint64_t{0xFFFFFFFF};
    constexpr uint64_t MATCH_MASK = 0xFFFF0000u | CANDIDATE_CLASS;

    uint64_t *const node = st.node - start;  // by position
    node[start] = 0;
    memset(node + start + 1, 0xFF, (end - start) * sizeof(uint64_t));
    // Every position is reachable by literals, so node[i] is final when i is reached; reached
    // keeps it in a register. Matches from i land at i + MIN_MATCH or later.
    uint64_t reached = 0;
    auto literal = [&](size_t i) -> uint64_t {
        const uint64_t here = reached & PRICE_MASK;
        const uint64_t t = here + literal_node[source[i]];
        const uint64_t next = node[i + 1];
        reached = t < next ? t : next;
        node[i + 1] = reached;
        return here;
    };
    uint32_t cand[MAX_CANDIDATES];
    size_t i = start;
    while (i < end) {
        unsigned found = 0;
        if (i < unbounded_end) {
            found = search<true>(st, i, st.chain4[i & st.chain_mask],
                                 st.chain8[i & st.chain_mask], MAX_MATCH, cand);
        } else if (i < searchable) {
            const size_t far = i < long_searchable ? st.chain8[i & st.chain_mask] : NO_LINK;
            const size_t left = n - i;
            const unsigned limit = left < MAX_MATCH ? static_cast<unsigned>(left) : MAX_MATCH;
            found = search<false>(st, i, st.chain4[i & st.chain_mask], far, limit, cand);
        }
        const uint64_t here = literal(i);
        if (found == 0) {
            i++;
            continue;
        }
        const uint32_t top = cand[found - 1];
        const unsigned top_length = top & CANDIDATE_LENGTH;
        if (top_length >= NICE_MATCH && i + top_length > end) {
            memset(node + end + 1, 0xFF, (i + top_length - end) * sizeof(uint64_t));
            end = i + top_length;
        }
        const size_t left = end - i;
        const unsigned room = left < MAX_MATCH ? static_cast<unsigned>(left) : MAX_MATCH;
        uint64_t *to = node + i;
        unsigned shorter = HASHED_BYTES - 1;
        for (unsigned k = 0; k < found; k++) {
            const uint32_t c = cand[k];
            unsigned longest = c & CANDIDATE_LENGTH;
            if (longest > room) longest = room;
            if (longest <= shorter) break;
            const uint64_t base =
                here + class_node[(c & CANDIDATE_CLASS) >> CLASS_SHIFT] + (c & MATCH_MASK);
            // Lengths up to LENGTH_TRIED are all tried with the nearest candidate that has
            // them; beyond it only the longest of each, where nearly all the gain of a long
            // match lies.
            const unsigned last = longest < LENGTH_TRIED ? longest : LENGTH_TRIED;
            for (unsigned l = shorter + 1; l <= last; l++) {
                const uint64_t v = base + length_node[l];
                to[l] = v < to[l] ? v : to[l];
            }
            if (longest > last) {
                const uint64_t v = base + length_node[longest];
                to[longest] = v < to[longest] ? v : to[longest];
            }
            shorter = longest;
        }
        i++;
        if (top_length >= NICE_MATCH) {
            const size_t stop = i - 1 + top_length;
            for (; i < stop; i++) literal(i);
        } else if (top_length >= COVER_MATCH) {
            // The rest of the match from each position ends where the match does, or, cut to
            // the segment, where the segment does.
            const size_t match_end = i - 1 + (top_length < room ? top_length : room);
            const size_t cover_end = i - 1 + top_length - COVER_TAIL;
            const size_t stop = cover_end < end ? cover_end : end;
            const uint64_t base =
                class_node[(top & CANDIDATE_CLASS) >> CLASS_SHIFT] + (top & MATCH_MASK);
            uint64_t *target = node + match_end;
            for (; i < stop; i++) {
                const uint64_t from = literal(i);
                if (match_end - i >= MIN_MATCH) {
                    const uint64_t v = from + base + length_node[match_end - i];
                    *target = v < *target ? v : *target;
                }
            }
        }
    }
    // Walk back from the end.
    size_t count = 0;
    size_t at = end;
    while (at > start) {
        const uint32_t step = static_cast<uint32_t>(node[at]);
        st.path[count++] = step;
        at -= step & CANDIDATE_LENGTH;
    }
    *codes = count;
    return end;
}

// Parses segment by segment, each with the prices of a quick parse of its own, and sends the
// codes.
bool compress(EncoderState &st) {
    uint32_t char_freq[LH5_CHAR_CODES], position_freq[LH5_POSITION_CODES];
    uint32_t char_price[LH5_CHAR_CODES], position_price[LH5_POSITION_CODES];
    const size_t n = st.n;
    const size_t searchable = n >= HASHED_BYTES ? n - HASHED_BYTES + 1 : 0;
    size_t start = 0;
    while (start < n) {
        const size_t end = n - start > SEGMENT ? start + SEGMENT : n;
        // A match of NICE_MATCH bytes or more can take the segment MAX_MATCH - 1 positions
        // further; the last positions cannot start a match and are not linked.
        const size_t link_end = end + MAX_MATCH - 1 < searchable ? end + MAX_MATCH - 1 : searchable;
        if (link_end > st.linked) link_positions(st, link_end);
        memset(char_freq, 0, sizeof char_freq);
        memset(position_freq, 0, sizeof position_freq);
        estimate_frequencies(st, start, end, char_freq, position_freq);
        set_prices(char_freq, LH5_CHAR_CODES, char_price);
        set_prices(position_freq, LH5_POSITION_CODES, position_price);
        size_t codes = 0;
        const size_t stop = parse_segment(st, start, char_price, position_price, &codes);
        const unsigned char *src = st.source + start;
        size_t at = 0;
        while (codes > 0) {
            const uint32_t step = st.path[--codes];
            const unsigned l = step & CANDIDATE_LENGTH;
            // A match keeps its position class; its distance becomes the position value.
            const bool ok =
                l == 1 ? output_code(st, src[at])
                       : output_code(st, (l + LH5_MATCH_BASE) | (step & CANDIDATE_CLASS) |
                                             (((step >> 16) - 1) << 16));
            if (!ok) return false;
            at += l;
        }
        start = stop;
    }
    if (st.block_codes) send_block(st);
    if (st.bits.overflow) return false;
    flush_bits(st.bits);
    return !st.bits.overflow;
}

// The encoder's allocations: the state, the hash tables, the block's codes and the parse
// buffers.
struct Encoder {
    OwnedMemory<EncoderState> state;
    OwnedMemory<unsigned char[]> tables;
    OwnedMemory<uint32_t[]> codes;
    OwnedMemory<unsigned char[]> parse;
};

// Allocates the state and its buffers, sized for n input bytes; the block buffer shrinks when
// memory is short. False without memory.
bool encoder_new(Encoder &e, const unsigned char *source, size_t n, size_t block_size) {
    e.state.reset(static_cast<EncoderState *>(malloc(sizeof(EncoderState))));
    if (!e.state) return false;
    if (block_size == 0) block_size = LH5_DEFAULT_BLOCK_SIZE;
    if (block_size < MIN_BLOCK_SIZE) block_size = MIN_BLOCK_SIZE;
    if (block_size > MAX_BLOCK_SIZE) block_size = MAX_BLOCK_SIZE;
    // A block holds fewer codes than its buffer has bytes, and no more than the input has bytes.
    for (;;) {
        const size_t capacity = block_size < n ? block_size : n;
        e.codes.reset(static_cast<uint32_t *>(malloc(capacity * sizeof(uint32_t))));
        if (e.codes) break;
        block_size = block_size / 10 * 9;
        if (block_size / 10 < MIN_BLOCK_TENTH) return false;
    }
    // Small inputs get small tables, which are cheaper to clear than to fill; an input shorter
    // than CHAIN_SIZE needs no more links than it has positions.
    unsigned bits = MIN_HASH_BITS;
    while (bits < MAX_HASH_BITS && (size_t{1} << bits) < n) bits++;
    const size_t heads = size_t{1} << bits;
    size_t links = 1024;
    while (links < CHAIN_SIZE && links < n) links *= 2;
    e.tables.reset(static_cast<unsigned char *>(
        malloc(2 * heads * sizeof(uint32_t) + 2 * links * sizeof(uint16_t))));
    if (!e.tables) return false;
    // 0x80808080 lies more than 2^31 - 2^24 before every position.
    memset(e.tables.get(), 0x80, 2 * heads * sizeof(uint32_t));
    // A segment holds SEGMENT positions, and more when a long match at its end runs past it.
    const size_t span = (n < SEGMENT ? n : SEGMENT) + MAX_MATCH;
    e.parse.reset(static_cast<unsigned char *>(
        malloc((span + 1) * sizeof(uint64_t) + span * sizeof(uint32_t))));
    if (!e.parse) return false;

    EncoderState &st = *e.state;
    st.source = source;
    st.n = n;
    st.bits = BitWriter{nullptr, 0, 0, false, 0, 0};
    st.codes = e.codes.get();
    st.block_size = block_size;
    st.block_bytes = 0;
    st.block_codes = 0;
    memset(st.char_freq, 0, sizeof st.char_freq);
    memset(st.position_freq, 0, sizeof st.position_freq);
    st.hash_bits = bits;
    st.head4 = reinterpret_cast<uint32_t *>(e.tables.get());
    st.head8 = st.head4 + heads;
    st.chain4 = reinterpret_cast<uint16_t *>(st.head8 + heads);
    st.chain8 = st.chain4 + links;
    st.chain_mask = links - 1;
    st.linked = 0;
    st.node = reinterpret_cast<uint64_t *>(e.parse.get());
    st.path = reinterpret_cast<uint32_t *>(e.parse.get() + (span + 1) * sizeof(uint64_t));
    return true;
}

}  // namespace

int lh5_encode_buffer(const unsigned char *source, size_t n, size_t block_size,
                      unsigned char *destination, size_t limit, size_t *written) {
    if (written) *written = 0;
    // Positions are kept in 32 bits.
    if (n > static_cast<size_t>(INT32_MAX)) return LH5_ENCODE_TOO_LONG;
    if (n == 0) return limit > 0 ? LH5_ENCODE_PACKED : LH5_ENCODE_TOO_LONG;
    Encoder e;
    if (!encoder_new(e, source, n, block_size)) return LH5_ENCODE_NO_MEMORY;
    EncoderState &st = *e.state;
    st.bits.data = destination;
    st.bits.limit = limit;
    bool fits = compress(st);
    // A stream of exactly limit bytes fills the buffer without overflowing, but is not shorter.
    if (!fits || st.bits.written >= limit) return LH5_ENCODE_TOO_LONG;
    if (written) *written = st.bits.written;
    return LH5_ENCODE_PACKED;
}

int lh5_encode_vector(const unsigned char *source, size_t n, size_t block_size,
                      std::vector<unsigned char> *stream) {
    // The first size holds the stream of any real data; the loop grows it for the rest.
    if (n > static_cast<size_t>(INT32_MAX)) return 0;
    size_t limit = n + n / 2 + 1024;
    for (;;) {
        try {
            stream->resize(limit);
        } catch (const std::bad_alloc &) {
            return 0;
        }
        size_t written = 0;
        int r = lh5_encode_buffer(source, n, block_size, stream->data(), limit, &written);
        if (r == LH5_ENCODE_PACKED) {
            stream->resize(written);
            return 1;
        }
        if (r == LH5_ENCODE_NO_MEMORY) return 0;
        limit *= 2;
    }
}

int lh5_encode(FILE *stream, const unsigned char *source, size_t n, size_t block_size,
               size_t *written) {
    if (written) *written = 0;
    if (n == 0) return 1;
    OwnedMemory<unsigned char[]> packed(static_cast<unsigned char *>(malloc(n)));
    if (!packed) return 0;
    size_t length = 0;
    int r = lh5_encode_buffer(source, n, block_size, packed.get(), n, &length);
    if (r == LH5_ENCODE_NO_MEMORY) return 0;
    // The stream is built in memory first, so a stream that would not be shorter is never
    // written and the stream needs no repositioning.
    const unsigned char *bytes = r == LH5_ENCODE_PACKED ? packed.get() : source;
    size_t count = r == LH5_ENCODE_PACKED ? length : n;
    if (fwrite(bytes, 1, count, stream) != count) return 0;
    if (written) *written = count;
    return 1;
}
