// LH5 decoder. The stream comes from files, so every field is checked before it is used: the code
// tables must form complete prefix codes, and a stream that runs out before the n-th output byte
// is refused rather than padded with invented bytes.
#include "document/lh5.h"
#include "document/lh5_method.h"
#include "foundation/owned.h"

#include <bit>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

constexpr unsigned CHAR_TABLE_BITS = 12;
constexpr unsigned SMALL_TABLE_BITS = 8;

// A table entry is either a symbol (low 9 bits) with its code length (bits 9 to 13), or, with bit
// 15 set, the offset of a second-level table indexed by the code bits after the first level.
constexpr uint16_t SUBTABLE_FLAG = 0x8000;
constexpr unsigned LENGTH_SHIFT = 9;
constexpr unsigned SYMBOL_MASK = 0x1FF;

// Room for the first level plus one second-level table per code longer than the first level.
constexpr size_t CHAR_TABLE_SIZE =
    (size_t{1} << CHAR_TABLE_BITS) +
    LH5_CHAR_CODES * (size_t{1} << (LH5_MAX_CODE_BITS - CHAR_TABLE_BITS));
constexpr size_t SMALL_TABLE_SIZE =
    (size_t{1} << SMALL_TABLE_BITS) +
    LH5_LENGTH_CODES * (size_t{1} << (LH5_MAX_CODE_BITS - SMALL_TABLE_BITS));

// Bits are taken most significant first. The buffer holds count valid bits at its top; past the
// end of the source it is filled with zero bytes, counted in padding, so that the caller can tell
// whether any bit it actually consumed lay beyond the end.
struct BitReader {
    const unsigned char *cursor;
    const unsigned char *end;
    uint64_t buffer;
    unsigned count;
    size_t padding;
};

void refill_slow(BitReader &r) {
    while (r.count <= 56) {
        uint64_t byte = 0;
        if (r.cursor < r.end)
            byte = *r.cursor++;
        else
            r.padding++;
        r.buffer |= byte << (56 - r.count);
        r.count += 8;
    }
}

// Afterwards at least 56 bits are valid.
inline void refill(BitReader &r) {
    if (r.end - r.cursor >= 8) {
        uint64_t word;
        memcpy(&word, r.cursor, 8);
        if constexpr (std::endian::native == std::endian::little) word = __builtin_bswap64(word);
        r.buffer |= word >> r.count;
        r.cursor += (63 - r.count) >> 3;
        r.count |= 56;
    } else {
        refill_slow(r);
    }
}

// A read of k bits (0 to 16) after a refill.
inline unsigned peek(const BitReader &r, unsigned k) {
    return k == 0 ? 0 : static_cast<unsigned>(r.buffer >> (64 - k));
}

inline void consume(BitReader &r, unsigned k) {
    r.buffer <<= k;
    r.count -= k;
}

inline unsigned get_bits(BitReader &r, unsigned k) {
    refill(r);
    unsigned v = peek(r, k);
    consume(r, k);
    return v;
}

// Whether a consumed bit lay past the end of the source: the buffer still holds every padding
// byte exactly when the padding bits number no more than the bits not yet consumed.
inline bool overrun(const BitReader &r) { return r.padding * 8 > r.count; }

inline unsigned decode_symbol(BitReader &r, const uint16_t *table, unsigned table_bits) {
    unsigned entry = table[r.buffer >> (64 - table_bits)];
    if (entry & SUBTABLE_FLAG) {
        unsigned low = static_cast<unsigned>(r.buffer >> (64 - LH5_MAX_CODE_BITS)) &
                       ((1u << (LH5_MAX_CODE_BITS - table_bits)) - 1);
        entry = table[(entry & ~SUBTABLE_FLAG) + low];
    }
    consume(r, entry >> LENGTH_SHIFT);
    return entry & SYMBOL_MASK;
}

// Every lookup yields symbol without consuming a bit.
void fill_single(uint16_t *table, unsigned table_bits, unsigned symbol) {
    for (size_t i = 0; i < (size_t{1} << table_bits); i++) table[i] = static_cast<uint16_t>(symbol);
}

// Table building is a large part of decoding a short page, so wide runs go four entries a store.
inline void fill_entries(uint16_t *at, uint32_t span, uint16_t entry) {
    uint32_t i = 0;
    if (span >= 4) {
        uint64_t four = entry * 0x0001000100010001ull;
        for (; i + 4 <= span; i += 4) memcpy(at + i, &four, 8);
    }
    for (; i < span; i++) at[i] = entry;
}

// Builds the lookup table of a canonical code (shorter codes first, equal lengths in symbol
// order). False unless the lengths form a complete prefix code.
bool build_table(const uint8_t *lengths, unsigned symbols, unsigned table_bits, uint16_t *table,
                 size_t capacity) {
    uint32_t count[LH5_MAX_CODE_BITS + 1] = {};
    for (unsigned s = 0; s < symbols; s++) {
        if (lengths[s] > LH5_MAX_CODE_BITS) return false;
        count[lengths[s]]++;
    }
    // Code values are kept left-aligned in 16 bits; a complete code fills exactly 1 << 16, so
    // every table entry gets written and no code overruns its table.
    uint32_t total = 0;
    for (unsigned len = 1; len <= LH5_MAX_CODE_BITS; len++)
        total += count[len] << (LH5_MAX_CODE_BITS - len);
    if (total != (uint32_t{1} << LH5_MAX_CODE_BITS)) return false;

    // Visiting the symbols by (length, symbol) makes the code values increase, so the first long
    // code that falls into a first-level slot is the one that opens its second-level table.
    uint16_t order[LH5_CHAR_CODES];
    uint32_t start[LH5_MAX_CODE_BITS + 2] = {};
    for (unsigned len = 1; len <= LH5_MAX_CODE_BITS; len++)
        start[len + 1] = start[len] + count[len];
    for (unsigned s = 0; s < symbols; s++)
        if (lengths[s] != 0) order[start[lengths[s]]++] = static_cast<uint16_t>(s);
    const uint32_t coded = start[LH5_MAX_CODE_BITS + 1];

    const unsigned sub_bits = LH5_MAX_CODE_BITS - table_bits;
    size_t used = size_t{1} << table_bits;
    uint32_t code = 0;
    for (uint32_t k = 0; k < coded; k++) {
        unsigned s = order[k];
        unsigned len = lengths[s];
        uint16_t entry = static_cast<uint16_t>(s | (len << LENGTH_SHIFT));
        if (len <= table_bits) {
            fill_entries(table + (code >> sub_bits), uint32_t{1} << (table_bits - len), entry);
        } else {
            uint32_t slot = code >> sub_bits;
            if (code == (slot << sub_bits)) {
                if (used + (size_t{1} << sub_bits) > capacity) return false;
                table[slot] = static_cast<uint16_t>(SUBTABLE_FLAG | used);
                used += size_t{1} << sub_bits;
            }
            size_t base = table[slot] & ~SUBTABLE_FLAG;
            uint32_t first = code & ((uint32_t{1} << sub_bits) - 1);
            fill_entries(table + base + first, uint32_t{1} << (LH5_MAX_CODE_BITS - len), entry);
        }
        code += uint32_t{1} << (LH5_MAX_CODE_BITS - len);
    }
    return true;
}

struct DecoderState {
    BitReader bits;
    uint8_t char_lengths[LH5_CHAR_CODES];
    uint8_t small_lengths[LH5_LENGTH_CODES];
    uint16_t char_table[CHAR_TABLE_SIZE];
    uint16_t length_table[SMALL_TABLE_SIZE];
    uint16_t position_table[SMALL_TABLE_SIZE];
};

// The lengths of the code-length code or the position code: a count, then each length in 3 bits
// where 7 grows by one per following 1 bit; special is the index after which a 2-bit count of
// zero lengths follows (none for the position code).
bool read_small_lengths(DecoderState &st, unsigned symbols, unsigned count_bits, int special,
                        uint16_t *table) {
    BitReader &r = st.bits;
    unsigned n = get_bits(r, count_bits);
    if (n == 0) {
        unsigned symbol = get_bits(r, count_bits);
        if (symbol >= symbols) return false;
        fill_single(table, SMALL_TABLE_BITS, symbol);
        return true;
    }
    if (n > symbols) return false;
    uint8_t *lengths = st.small_lengths;
    unsigned i = 0;
    while (i < n) {
        refill(r);
        unsigned len = peek(r, 3);
        consume(r, 3);
        if (len == 7) {
            // At most ten 1 bits are accepted, well inside the 56 bits the refill provided.
            while (peek(r, 1)) {
                consume(r, 1);
                if (++len > LH5_MAX_CODE_BITS) return false;
            }
            consume(r, 1);
        }
        lengths[i++] = static_cast<uint8_t>(len);
        if (static_cast<int>(i) == special) {
            unsigned zeros = get_bits(r, 2);
            if (i + zeros > symbols) return false;
            while (zeros--) lengths[i++] = 0;
        }
    }
    while (i < symbols) lengths[i++] = 0;
    return build_table(lengths, symbols, SMALL_TABLE_BITS, table, SMALL_TABLE_SIZE);
}

// The literal/length code lengths, each sent with the code-length code, with runs of zeros.
bool read_char_lengths(DecoderState &st) {
    BitReader &r = st.bits;
    unsigned n = get_bits(r, LH5_CHAR_COUNT_BITS);
    if (n == 0) {
        unsigned symbol = get_bits(r, LH5_CHAR_COUNT_BITS);
        if (symbol >= LH5_CHAR_CODES) return false;
        fill_single(st.char_table, CHAR_TABLE_BITS, symbol);
        return true;
    }
    if (n > LH5_CHAR_CODES) return false;
    uint8_t *lengths = st.char_lengths;
    unsigned i = 0;
    while (i < n) {
        refill(r);
        unsigned c = decode_symbol(r, st.length_table, SMALL_TABLE_BITS);
        if (c <= 2) {
            unsigned zeros = c == 0 ? 1 : c == 1 ? get_bits(r, 4) + 3 : get_bits(r, 9) + 20;
            if (i + zeros > LH5_CHAR_CODES) return false;
            while (zeros--) lengths[i++] = 0;
        } else {
            // Symbols stop at 18, so a length never exceeds 16.
            lengths[i++] = static_cast<uint8_t>(c - 2);
        }
    }
    while (i < LH5_CHAR_CODES) lengths[i++] = 0;
    return build_table(lengths, LH5_CHAR_CODES, CHAR_TABLE_BITS, st.char_table, CHAR_TABLE_SIZE);
}

bool read_block_header(DecoderState &st) {
    return read_small_lengths(st, LH5_LENGTH_CODES, LH5_LENGTH_COUNT_BITS, LH5_LENGTH_ZEROS_AFTER,
                              st.length_table) &&
           read_char_lengths(st) &&
           read_small_lengths(st, LH5_POSITION_CODES, LH5_POSITION_COUNT_BITS, -1,
                              st.position_table);
}

// A match that reaches before the first output byte reads the zeros the dictionary starts with.
void copy_from_start(unsigned char *out, size_t done, size_t distance, size_t length) {
    for (size_t k = 0; k < length; k++) {
        size_t back = done + k;
        out[k] = back >= distance
                     ? out[static_cast<ptrdiff_t>(k) - static_cast<ptrdiff_t>(distance)]
                     : 0;
    }
}

int decode(DecoderState &st, unsigned char *destination, size_t n) {
    // The hot loop works on a copy of the bit reader whose address never escapes, so that the
    // compiler keeps it in registers although the output bytes could alias any memory.
    BitReader r = st.bits;
    size_t done = 0;
    uint32_t block_left = 0;
    while (done < n) {
        if (block_left == 0) {
            st.bits = r;
            if (overrun(st.bits)) return 0;
            block_left = get_bits(st.bits, 16);
            if (block_left == 0) block_left = 65536;
            if (!read_block_header(st)) return 0;
            r = st.bits;
        }
        block_left--;
        // The bits of one literal or one match (16 + 16 + 12) all fit in one refill.
        if (r.end - r.cursor >= 8) {
            refill(r);
        } else {
            st.bits = r;
            refill_slow(st.bits);
            r = st.bits;
        }
        if (r.padding > 8) return 0;
        unsigned c = decode_symbol(r, st.char_table, CHAR_TABLE_BITS);
        if (c < 256) {
            destination[done++] = static_cast<unsigned char>(c);
            continue;
        }
        size_t length = c - LH5_MATCH_BASE;
        unsigned p = decode_symbol(r, st.position_table, SMALL_TABLE_BITS);
        size_t distance = p;
        if (p > 1) {
            distance = (size_t{1} << (p - 1)) + peek(r, p - 1);
            consume(r, p - 1);
        }
        distance += 1;
        size_t room = n - done;
        if (length > room) length = room;
        unsigned char *out = destination + done;
        if (distance > done) {
            copy_from_start(out, done, distance, length);
        } else if (distance >= 8 && room >= length + 8) {
            // Eight bytes at a time may run past the match; the room check keeps that inside
            // the destination, and later output overwrites it.
            const unsigned char *from = out - distance;
            for (size_t k = 0; k < length; k += 8) memcpy(out + k, from + k, 8);
        } else if (distance == 1) {
            memset(out, out[-1], length);
        } else {
            const unsigned char *from = out - distance;
            for (size_t k = 0; k < length; k++) out[k] = from[k];
        }
        done += length;
    }
    return overrun(r) ? 0 : 1;
}

}  // namespace

int lh5_decode(unsigned char *destination, size_t n, const unsigned char *source,
               size_t source_length) {
    if (n == 0) return 1;
    OwnedMemory<DecoderState> st(static_cast<DecoderState *>(malloc(sizeof(DecoderState))));
    if (!st) return 0;
    st->bits.cursor = source;
    st->bits.end = source + source_length;
    st->bits.buffer = 0;
    st->bits.count = 0;
    st->bits.padding = 0;
    if (!decode(*st, destination, n)) {
        errno = EILSEQ;
        return 0;
    }
    return 1;
}
