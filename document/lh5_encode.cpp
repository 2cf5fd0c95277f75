// LH5 encoder. The input is cut into literals and matches (8 KiB dictionary) by a cheapest-path
// search over estimated bit prices, segment by segment, and each block of codes is sent with its
// own static Huffman codes. The whole input is in memory, so the match finder indexes it directly
// instead of sliding a window.
#include "document/lh5.h"
#include "document/lh5_huffman.h"

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

namespace {

constexpr unsigned CHAR_CODES = 510;
constexpr unsigned POSITION_CODES = 14;
constexpr unsigned LENGTH_CODES = 19;
constexpr unsigned CHAR_COUNT_BITS = 9;
constexpr unsigned POSITION_COUNT_BITS = 4;
constexpr unsigned LENGTH_COUNT_BITS = 5;
constexpr unsigned MAX_CODE_BITS = 16;
constexpr unsigned MIN_MATCH = 3;
constexpr unsigned MAX_MATCH = 256;
constexpr unsigned MATCH_BASE = 253;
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

// The bytes go into a caller buffer of limit bytes. Once a byte does not fit, the stream is
// useless and overflow stops the encoder at its next check.
struct ByteSink {
    unsigned char *data;
    size_t limit;
    size_t written;
    bool overflow;
};

struct BitWriter {
    ByteSink sink;
    uint64_t buffer;  // the low count bits are pending, most significant first
    unsigned count;
};

void sink_bytes(ByteSink &s, const unsigned char *bytes, size_t k) {
    if (s.limit - s.written >= k) {
        memcpy(s.data + s.written, bytes, k);
        s.written += k;
        return;
    }
    size_t fit = s.limit - s.written;
    memcpy(s.data + s.written, bytes, fit);
    s.written = s.limit;
    s.overflow = true;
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
        sink_bytes(w.sink, bytes, 4);
    }
}

// The stream ends with up to 7 zero bits that complete its last byte.
void flush_bits(BitWriter &w) {
    put_bits(w, 7, 0);
    while (w.count >= 8) {
        w.count -= 8;
        unsigned char byte = static_cast<unsigned char>(w.buffer >> w.count);
        sink_bytes(w.sink, &byte, 1);
    }
    w.count = 0;
}

// Bit length of a position value: 0 for 0, else one more than the index of its highest set bit.
inline unsigned position_class(unsigned p) { return p == 0 ? 0 : 32 - __builtin_clz(p); }

// The parse works on segments of the input: for every position the match finder stores its
// candidates, then a cheapest-path search over bit prices picks the codes.
constexpr size_t SEGMENT = 4096;
constexpr unsigned SEARCH_DEPTH = 10;  // chain links followed per position
constexpr unsigned MAX_CANDIDATES = SEARCH_DEPTH;
constexpr size_t POOL_SIZE = SEGMENT * 4;  // a segment ends early when its candidates fill this
constexpr size_t SPAN = SEGMENT + MAX_MATCH + 1;
constexpr unsigned NICE_MATCH = 128;  // taken at once, without searching the positions it covers
constexpr unsigned COVER_MATCH = 16;  // the positions it covers are searched only near its end
constexpr unsigned COVER_TAIL = 2;
// Every match length up to this is priced; beyond it only the longest of each candidate.
constexpr unsigned LENGTH_TRIED = 8;
constexpr unsigned PRICE_SCALE = 16;  // prices in sixteenths of a bit
constexpr unsigned PARSE_ROUNDS = 1;  // more rounds, each priced by the one before, gain little

struct Candidate {
    uint16_t length;
    uint16_t distance;
};

struct ParseBuffers {
    uint32_t first[SPAN + 1];  // the candidates of segment position i: pool[first[i], first[i + 1])
    Candidate pool[POOL_SIZE];
    uint32_t cost[SPAN + 1];        // cheapest price found to reach each position
    uint32_t step[SPAN + 1];        // the code that reaches it: distance << 16 | length (1 literal)
    uint16_t code_start[SPAN + 1];  // on the chosen path, the length of the code at i
    uint16_t code_distance[SPAN + 1];
};

struct EncoderState {
    const unsigned char *source;
    size_t n;
    BitWriter bits;

    unsigned char *block;  // a flag byte per 8 codes, then 1 byte per literal, 3 per match
    size_t block_size;
    size_t block_pos;
    size_t flag_pos;
    unsigned flag_mask;
    uint32_t block_codes;

    uint32_t char_freq[CHAR_CODES];
    uint32_t position_freq[POSITION_CODES];
    uint32_t length_freq[LENGTH_CODES];
    uint8_t char_lengths[CHAR_CODES];
    uint16_t char_codes[CHAR_CODES];
    uint8_t length_lengths[LENGTH_CODES];
    uint16_t length_codes[LENGTH_CODES];
    uint8_t position_lengths[POSITION_CODES];
    uint16_t position_codes[POSITION_CODES];

    unsigned hash_bits;
    int32_t *head;  // 1 << hash_bits entries: latest position of each hash
    // By position mod 8192: the link to the previous position with the same hash. Distances
    // rather than positions keep the array small enough for the L1 cache.
    uint16_t chain[DICTIONARY_SIZE];
    ParseBuffers *parse;
};

// The code-length code's frequencies over the literal/length lengths, with zero runs folded.
void count_length_freq(EncoderState &st) {
    memset(st.length_freq, 0, sizeof st.length_freq);
    unsigned n = CHAR_CODES;
    while (n > 0 && st.char_lengths[n - 1] == 0) n--;
    unsigned i = 0;
    while (i < n) {
        unsigned k = st.char_lengths[i++];
        if (k == 0) {
            unsigned run = 1;
            while (i < n && st.char_lengths[i] == 0) {
                i++;
                run++;
            }
            if (run <= 2)
                st.length_freq[0] += run;
            else if (run <= 18)
                st.length_freq[1]++;
            else if (run == 19) {
                st.length_freq[0]++;
                st.length_freq[1]++;
            } else
                st.length_freq[2]++;
        } else {
            st.length_freq[k + 2]++;
        }
    }
}

// Lengths of the code-length or position code; special is the index after which a 2-bit count
// of following zero lengths goes (-1 for none).
void write_small_lengths(EncoderState &st, const uint8_t *lengths, unsigned symbols,
                         unsigned count_bits, int special) {
    BitWriter &w = st.bits;
    unsigned n = symbols;
    while (n > 0 && lengths[n - 1] == 0) n--;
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
    const uint8_t *tl = st.length_lengths;
    const uint16_t *tc = st.length_codes;
    unsigned n = CHAR_CODES;
    while (n > 0 && st.char_lengths[n - 1] == 0) n--;
    put_bits(w, CHAR_COUNT_BITS, n);
    unsigned i = 0;
    while (i < n) {
        unsigned k = st.char_lengths[i++];
        if (k == 0) {
            unsigned run = 1;
            while (i < n && st.char_lengths[i] == 0) {
                i++;
                run++;
            }
            if (run <= 2) {
                for (unsigned j = 0; j < run; j++) put_bits(w, tl[0], tc[0]);
            } else if (run <= 18) {
                put_bits(w, tl[1], tc[1]);
                put_bits(w, 4, run - 3);
            } else if (run == 19) {
                put_bits(w, tl[0], tc[0]);
                put_bits(w, tl[1], tc[1]);
                put_bits(w, 4, 15);
            } else {
                put_bits(w, tl[2], tc[2]);
                put_bits(w, 9, run - 20);
            }
        } else {
            put_bits(w, tl[k + 2], tc[k + 2]);
        }
    }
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
    int single = lh5_huffman_code(CHAR_CODES, st.char_freq, st.char_lengths, st.char_codes);
    if (single < 0) {
        count_length_freq(st);
        int t = lh5_huffman_code(LENGTH_CODES, st.length_freq, st.length_lengths, st.length_codes);
        // A lone symbol stands for one nonzero length (at least 3), so 2 is free to pair with it.
        if (t >= 0) two_symbol_length_code(st, 2, static_cast<unsigned>(t));
        write_small_lengths(st, st.length_lengths, LENGTH_CODES, LENGTH_COUNT_BITS, 3);
        write_char_lengths(st);
    } else {
        two_symbol_length_code(st, 2, 3);
        write_small_lengths(st, st.length_lengths, LENGTH_CODES, LENGTH_COUNT_BITS, 3);
        put_bits(w, CHAR_COUNT_BITS, 0);
        put_bits(w, CHAR_COUNT_BITS, static_cast<unsigned>(single));
    }
    int p =
        lh5_huffman_code(POSITION_CODES, st.position_freq, st.position_lengths, st.position_codes);
    if (p < 0) {
        write_small_lengths(st, st.position_lengths, POSITION_CODES, POSITION_COUNT_BITS, -1);
    } else {
        put_bits(w, POSITION_COUNT_BITS, 0);
        put_bits(w, POSITION_COUNT_BITS, static_cast<unsigned>(p));
    }

    const unsigned char *b = st.block;
    size_t at = 0;
    unsigned flags = 0;
    for (uint32_t i = 0; i < st.block_codes; i++) {
        if ((i & 7) == 0)
            flags = b[at++];
        else
            flags <<= 1;
        if (flags & 0x80) {
            unsigned c = b[at++] + 256u;
            unsigned pos = (unsigned{b[at]} << 8) | b[at + 1];
            at += 2;
            unsigned pc = position_class(pos);
            put_bits(w, st.char_lengths[c], st.char_codes[c]);
            put_bits(w, st.position_lengths[pc], st.position_codes[pc]);
            if (pc > 1) put_bits(w, pc - 1, pos & ((1u << (pc - 1)) - 1));
        } else {
            unsigned c = b[at++];
            put_bits(w, st.char_lengths[c], st.char_codes[c]);
        }
    }
    memset(st.char_freq, 0, sizeof st.char_freq);
    memset(st.position_freq, 0, sizeof st.position_freq);
    st.block_codes = 0;
}

// Adds one code to the block buffer: a literal (c below 256) or a match length symbol with the
// position value (distance - 1). False once the stream has outgrown its limit.
inline bool output_code(EncoderState &st, unsigned c, unsigned position) {
    if ((st.flag_mask >>= 1) == 0) {
        st.flag_mask = 0x80;
        if (st.block_pos >= st.block_size - BLOCK_RESERVE) {
            send_block(st);
            if (st.bits.sink.overflow) return false;
            st.block_pos = 0;
        }
        st.flag_pos = st.block_pos++;
        st.block[st.flag_pos] = 0;
    }
    st.block[st.block_pos++] = static_cast<unsigned char>(c);
    st.char_freq[c]++;
    st.block_codes++;
    if (c >= 256) {
        st.block[st.flag_pos] |= static_cast<unsigned char>(st.flag_mask);
        st.block[st.block_pos++] = static_cast<unsigned char>(position >> 8);
        st.block[st.block_pos++] = static_cast<unsigned char>(position);
        st.position_freq[position_class(position)]++;
    }
    return true;
}

// Matches are found through chains of the positions with the same 4-byte hash. Three-byte matches
// are not looked for: at the distances where they occur they seldom cost less than three literals.
inline uint32_t hash4(const EncoderState &st, const unsigned char *p) {
    uint32_t v;
    memcpy(&v, p, 4);
    return (v * 2654435761u) >> (32 - st.hash_bits);
}

// A chain link: the distance back to the previous position with the same hash; NO_LINK (beyond
// the dictionary) when there is none, so the walk needs one test to stop.
constexpr uint16_t NO_LINK = 0xFFFF;
constexpr size_t HASHED_BYTES = 4;

// Records pos in the chains; positions too close to the end to start a match are left out.
inline void insert(EncoderState &st, size_t pos) {
    if (st.n - pos < HASHED_BYTES) return;
    uint32_t h = hash4(st, st.source + pos);
    int32_t previous = st.head[h];
    size_t back = previous >= 0 ? pos - static_cast<size_t>(previous) : NO_LINK;
    st.chain[pos & (DICTIONARY_SIZE - 1)] =
        static_cast<uint16_t>(back <= MAX_DISTANCE ? back : NO_LINK);
    st.head[h] = static_cast<int32_t>(pos);
}

inline unsigned common_length(const unsigned char *a, const unsigned char *b, unsigned limit) {
    unsigned k = 0;
    while (k + 8 <= limit) {
        uint64_t x, y;
        memcpy(&x, a + k, 8);
        memcpy(&y, b + k, 8);
        if (x != y) {
            uint64_t diff = x ^ y;
            // The first differing byte in memory order is the lowest one on a little-endian host.
            unsigned bit = std::endian::native == std::endian::little ? __builtin_ctzll(diff)
                                                                      : __builtin_clzll(diff);
            return k + (bit >> 3);
        }
        k += 8;
    }
    while (k < limit && a[k] == b[k]) k++;
    return k;
}

// The matches for pos, in out: each longer and farther than the one before, and the nearest of
// its length among those searched, never running past the end of the input. pos is inserted
// afterwards.
unsigned find_candidates(EncoderState &st, size_t pos, Candidate *out) {
    size_t left = st.n - pos;
    if (left < HASHED_BYTES) return 0;
    const unsigned limit = left < MAX_MATCH ? static_cast<unsigned>(left) : MAX_MATCH;
    const unsigned char *here = st.source + pos;
    const uint32_t h = hash4(st, here);
    const int32_t head = st.head[h];
    st.head[h] = static_cast<int32_t>(pos);
    size_t distance = head >= 0 ? pos - static_cast<size_t>(head) : NO_LINK;
    if (distance > MAX_DISTANCE) distance = NO_LINK;
    // The walk below never reads the link of pos itself, so it can be set first.
    uint16_t *chain = st.chain;
    chain[pos & (DICTIONARY_SIZE - 1)] = static_cast<uint16_t>(distance);
    unsigned found = 0;
    unsigned best_len = HASHED_BYTES - 1;
    for (unsigned steps = SEARCH_DEPTH; distance <= MAX_DISTANCE && steps > 0; steps--) {
        const unsigned char *there = here - distance;
        if (there[best_len] == here[best_len]) {
            unsigned len = common_length(here, there, limit);
            if (len > best_len) {
                best_len = len;
                // A full list keeps its last slot for the longest match: a longer match at its
                // distance also serves every shorter length.
                if (found == MAX_CANDIDATES) found--;
                out[found++] =
                    Candidate{static_cast<uint16_t>(len), static_cast<uint16_t>(distance)};
                if (len >= limit || len >= NICE_MATCH) break;
            }
        }
        distance += chain[(pos - distance) & (DICTIONARY_SIZE - 1)];
    }
    return found;
}

// Collects the candidates of the segment from start on and returns its end. A match of
// NICE_MATCH bytes or more ends the segment after it, and its inner positions are only inserted.
// Inside a match of COVER_MATCH bytes or more the positions up to its last COVER_TAIL are not
// searched either: each gets the rest of that match as its one candidate.
size_t gather_segment(EncoderState &st, size_t start) {
    ParseBuffers &pb = *st.parse;
    size_t i = start;
    uint32_t used = 0;
    size_t covered_until = 0;
    Candidate carried{0, 0};
    while (i < st.n && i - start < SEGMENT && used + MAX_CANDIDATES <= POOL_SIZE) {
        pb.first[i - start] = used;
        if (i < covered_until) {
            insert(st, i);
            carried.length--;
            if (carried.length >= HASHED_BYTES) pb.pool[used++] = carried;
            i++;
            continue;
        }
        unsigned got = find_candidates(st, i, pb.pool + used);
        used += got;
        if (got && pb.pool[used - 1].length >= NICE_MATCH) {
            size_t end = i + pb.pool[used - 1].length;
            for (size_t q = i + 1; q < end; q++) {
                pb.first[q - start] = used;
                insert(st, q);
            }
            i = end;
            break;
        }
        if (got && pb.pool[used - 1].length >= COVER_MATCH) {
            carried = pb.pool[used - 1];
            covered_until = i + carried.length - COVER_TAIL;
        }
        i++;
    }
    pb.first[i - start] = used;
    return i;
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
    if (unseen > MAX_CODE_BITS * PRICE_SCALE) unseen = MAX_CODE_BITS * PRICE_SCALE;
    for (unsigned s = 0; s < symbols; s++) {
        uint32_t bits = freq[s] ? log_total - log2_sixteenths(freq[s]) : unseen;
        price[s] = bits < PRICE_SCALE / 2 ? PRICE_SCALE / 2 : bits;
    }
}

inline uint32_t distance_price(const uint32_t *position_price, unsigned distance) {
    unsigned pc = position_class(distance - 1);
    return position_price[pc] + (pc > 1 ? (pc - 1) * PRICE_SCALE : 0);
}

// The frequencies of the one-step lazy parse over the gathered candidates, as first prices.
void lazy_frequencies(const EncoderState &st, size_t start, size_t end, uint32_t *char_freq,
                      uint32_t *position_freq) {
    const ParseBuffers &pb = *st.parse;
    auto longest = [&](size_t i) -> Candidate {
        uint32_t a = pb.first[i - start], b = pb.first[i - start + 1];
        if (a == b) return Candidate{0, 0};
        Candidate c = pb.pool[b - 1];
        if (c.length > end - i) c.length = static_cast<uint16_t>(end - i);
        return c;
    };
    size_t i = start;
    Candidate pending = longest(i);
    while (i < end) {
        Candidate next = i + 1 < end ? longest(i + 1) : Candidate{0, 0};
        if (pending.length < MIN_MATCH || next.length > pending.length) {
            char_freq[st.source[i]]++;
            i++;
            pending = next;
        } else {
            char_freq[pending.length + MATCH_BASE]++;
            position_freq[position_class(pending.distance - 1u)]++;
            i += pending.length;
            pending = i < end ? longest(i) : Candidate{0, 0};
        }
    }
}

// The cheapest sequence of codes over the segment under the prices, left in code_start and
// code_distance; returns its frequencies.
void cheapest_parse(EncoderState &st, size_t start, size_t end, const uint32_t *char_price,
                    const uint32_t *position_price, uint32_t *char_freq, uint32_t *position_freq) {
    ParseBuffers &pb = *st.parse;
    const size_t len = end - start;
    const unsigned char *src = st.source + start;
    pb.cost[0] = 0;
    for (size_t i = 1; i <= len; i++) {
        pb.cost[i] = UINT32_MAX;
        pb.step[i] = 1;
    }
    for (size_t i = 0; i < len; i++) {
        // Every position is reachable by literals, so cost[i] is final here.
        uint32_t c = pb.cost[i];
        uint32_t t = c + char_price[src[i]];
        if (t < pb.cost[i + 1]) {
            pb.cost[i + 1] = t;
            pb.step[i + 1] = 1;
        }
        // Matches are found from four bytes on; cutting one down to three bytes seldom pays.
        unsigned shorter = HASHED_BYTES - 1;
        const size_t room = len - i;
        for (uint32_t k = pb.first[i]; k < pb.first[i + 1]; k++) {
            unsigned longest = pb.pool[k].length;
            if (longest > room) longest = static_cast<unsigned>(room);
            if (longest <= shorter) break;
            unsigned distance = pb.pool[k].distance;
            uint32_t base = c + distance_price(position_price, distance);
            // Lengths up to LENGTH_TRIED are all tried; beyond it only the longest, which is
            // where nearly all the gain of a long match lies.
            unsigned last = longest < LENGTH_TRIED ? longest : LENGTH_TRIED;
            uint32_t *cost = pb.cost + i;
            uint32_t *step = pb.step + i;
            const uint32_t *length_price = char_price + MATCH_BASE;
            const uint32_t tag = distance << 16;
            for (unsigned l = shorter + 1; l <= last; l++) {
                // Unconditional stores let the compiler select without a branch.
                uint32_t u = base + length_price[l];
                uint32_t old = cost[l];
                bool better = u < old;
                cost[l] = better ? u : old;
                step[l] = better ? (tag | l) : step[l];
            }
            if (longest > last) {
                uint32_t u = base + length_price[longest];
                if (u < cost[longest]) {
                    cost[longest] = u;
                    step[longest] = tag | longest;
                }
            }
            shorter = longest;
            if (longest == room) break;
        }
    }
    // Walk back from the end, marking the positions where a code starts.
    memset(char_freq, 0, CHAR_CODES * sizeof(uint32_t));
    memset(position_freq, 0, POSITION_CODES * sizeof(uint32_t));
    size_t at = len;
    while (at > 0) {
        uint32_t step = pb.step[at];
        unsigned l = step & 0xFFFF;
        pb.code_start[at - l] = static_cast<uint16_t>(l);
        if (l == 1) {
            char_freq[src[at - 1]]++;
        } else {
            char_freq[l + MATCH_BASE]++;
            position_freq[position_class((step >> 16) - 1u)]++;
            pb.code_distance[at - l] = static_cast<uint16_t>(step >> 16);
        }
        at -= l;
    }
}

// Parses segment by segment: first prices from a lazy parse, then rounds of cheapest parses,
// each priced by the frequencies of the one before; the last one's codes are sent.
bool compress(EncoderState &st) {
    ParseBuffers &pb = *st.parse;
    uint32_t char_freq[CHAR_CODES], position_freq[POSITION_CODES];
    uint32_t char_price[CHAR_CODES], position_price[POSITION_CODES];
    size_t start = 0;
    while (start < st.n) {
        size_t end = gather_segment(st, start);
        memset(char_freq, 0, sizeof char_freq);
        memset(position_freq, 0, sizeof position_freq);
        lazy_frequencies(st, start, end, char_freq, position_freq);
        for (unsigned round = 0; round < PARSE_ROUNDS; round++) {
            set_prices(char_freq, CHAR_CODES, char_price);
            set_prices(position_freq, POSITION_CODES, position_price);
            cheapest_parse(st, start, end, char_price, position_price, char_freq, position_freq);
        }
        const size_t len = end - start;
        for (size_t i = 0; i < len;) {
            unsigned l = pb.code_start[i];
            bool ok = l == 1 ? output_code(st, st.source[start + i], 0)
                             : output_code(st, l + MATCH_BASE, pb.code_distance[i] - 1u);
            if (!ok) return false;
            i += l;
        }
        start = end;
    }
    if (st.block_codes) send_block(st);
    if (st.bits.sink.overflow) return false;
    flush_bits(st.bits);
    return !st.bits.sink.overflow;
}

struct FreeDeleter {
    void operator()(void *p) const { free(p); }
};

// Allocates the state and its buffers; the block buffer shrinks when memory is short.
std::unique_ptr<EncoderState, FreeDeleter> encoder_new(
    const unsigned char *source, size_t n, size_t block_size,
    std::unique_ptr<int32_t[], FreeDeleter> &head,
    std::unique_ptr<unsigned char[], FreeDeleter> &block,
    std::unique_ptr<ParseBuffers, FreeDeleter> &parse) {
    std::unique_ptr<EncoderState, FreeDeleter> st(
        static_cast<EncoderState *>(calloc(1, sizeof(EncoderState))));
    if (!st) return st;
    if (block_size == 0) block_size = LH5_DEFAULT_BLOCK_SIZE;
    if (block_size < MIN_BLOCK_SIZE) block_size = MIN_BLOCK_SIZE;
    if (block_size > MAX_BLOCK_SIZE) block_size = MAX_BLOCK_SIZE;
    for (;;) {
        block.reset(static_cast<unsigned char *>(malloc(block_size)));
        if (block) break;
        block_size = block_size / 10 * 9;
        if (block_size / 10 < MIN_BLOCK_TENTH) {
            st.reset();
            return st;
        }
    }
    // Small inputs get a small hash table, which is cheaper to clear than to fill.
    unsigned bits = MIN_HASH_BITS;
    while (bits < MAX_HASH_BITS && (size_t{1} << bits) < n) bits++;
    head.reset(static_cast<int32_t *>(malloc(sizeof(int32_t) << bits)));
    if (!head) {
        st.reset();
        return st;
    }
    memset(head.get(), 0xFF, sizeof(int32_t) << bits);
    parse.reset(static_cast<ParseBuffers *>(malloc(sizeof(ParseBuffers))));
    if (!parse) {
        st.reset();
        return st;
    }
    st->parse = parse.get();
    st->source = source;
    st->n = n;
    st->block = block.get();
    st->block_size = block_size;
    st->hash_bits = bits;
    st->head = head.get();
    return st;
}

}  // namespace

int lh5_encode_buffer(const unsigned char *source, size_t n, size_t block_size,
                      unsigned char *destination, size_t limit, size_t *written) {
    if (written) *written = 0;
    // Positions are kept in 32 bits.
    if (n > static_cast<size_t>(INT32_MAX)) return LH5_ENCODE_TOO_LONG;
    if (n == 0) return limit > 0 ? LH5_ENCODE_PACKED : LH5_ENCODE_TOO_LONG;
    std::unique_ptr<int32_t[], FreeDeleter> head;
    std::unique_ptr<unsigned char[], FreeDeleter> block;
    std::unique_ptr<ParseBuffers, FreeDeleter> parse;
    auto st = encoder_new(source, n, block_size, head, block, parse);
    if (!st) return LH5_ENCODE_NO_MEMORY;
    st->bits.sink = ByteSink{destination, limit, 0, false};
    bool fits = compress(*st);
    // A stream of exactly limit bytes fills the sink without overflowing, but is not shorter.
    if (!fits || st->bits.sink.written >= limit) return LH5_ENCODE_TOO_LONG;
    if (written) *written = st->bits.sink.written;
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
    std::unique_ptr<unsigned char[], FreeDeleter> packed(static_cast<unsigned char *>(malloc(n)));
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
