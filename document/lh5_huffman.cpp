// Huffman codes for the LH5 encoder: code lengths limited to 16 bits, canonical codes.
#include "document/lh5_huffman.h"

#include <algorithm>
#include <cstring>

int lh5_huffman_code(unsigned symbols, const uint32_t *freq, uint8_t *lengths, uint16_t *codes) {
    // Leaves sorted by frequency, equal frequencies in symbol order; internal nodes are created
    // in nondecreasing weight order, so two queues (leaves, internal nodes) give the two lightest
    // nodes at each step. Sorting keys of frequency and symbol keeps the order total.
    uint64_t keys[LH5_HUFFMAN_MAX_SYMBOLS];
    unsigned leaf_count = 0;
    for (unsigned s = 0; s < symbols; s++) {
        lengths[s] = 0;
        codes[s] = 0;
        if (freq[s]) keys[leaf_count++] = (uint64_t{freq[s]} << 16) | s;
    }
    if (leaf_count < 2) return leaf_count == 0 ? 0 : static_cast<int>(keys[0] & 0xFFFF);
    std::sort(keys, keys + leaf_count);
    uint16_t leaves[LH5_HUFFMAN_MAX_SYMBOLS];
    for (unsigned i = 0; i < leaf_count; i++) leaves[i] = static_cast<uint16_t>(keys[i] & 0xFFFF);
    // Nodes 0..leaf_count-1 are the sorted leaves, the rest internal; parent links give depths.
    uint64_t weight[2 * LH5_HUFFMAN_MAX_SYMBOLS];
    uint16_t parent[2 * LH5_HUFFMAN_MAX_SYMBOLS];
    for (unsigned i = 0; i < leaf_count; i++) weight[i] = keys[i] >> 16;
    unsigned next_leaf = 0, next_node = leaf_count, nodes = leaf_count;
    auto take = [&]() -> unsigned {
        if (next_leaf < leaf_count &&
            (next_node >= nodes || weight[next_leaf] <= weight[next_node]))
            return next_leaf++;
        return next_node++;
    };
    while (nodes < 2 * leaf_count - 1) {
        unsigned a = take();
        unsigned b = take();
        weight[nodes] = weight[a] + weight[b];
        parent[a] = parent[b] = static_cast<uint16_t>(nodes);
        nodes++;
    }
    const unsigned root = nodes - 1;
    uint8_t depth[2 * LH5_HUFFMAN_MAX_SYMBOLS];
    depth[root] = 0;
    unsigned count[LH5_HUFFMAN_MAX_BITS + 1] = {};
    bool too_deep = false;
    for (unsigned i = root; i-- > 0;) {
        unsigned d = depth[parent[i]] + 1u;
        depth[i] = static_cast<uint8_t>(d > 255 ? 255 : d);
        if (i < leaf_count) {
            if (d > LH5_HUFFMAN_MAX_BITS) {
                too_deep = true;
                d = LH5_HUFFMAN_MAX_BITS;
            }
            count[d]++;
        }
    }
    if (too_deep) {
        // Clamping the deep leaves to 16 bits oversubscribes the code; each round moves one
        // 16-bit code under a shorter leaf, which lengthens that leaf by one, until the code is
        // complete again.
        uint64_t kraft = 0;
        for (unsigned len = 1; len <= LH5_HUFFMAN_MAX_BITS; len++)
            kraft += uint64_t{count[len]} << (LH5_HUFFMAN_MAX_BITS - len);
        while (kraft > (uint64_t{1} << LH5_HUFFMAN_MAX_BITS) && count[LH5_HUFFMAN_MAX_BITS] > 0) {
            count[LH5_HUFFMAN_MAX_BITS]--;
            for (unsigned len = LH5_HUFFMAN_MAX_BITS - 1; len > 0; len--) {
                if (count[len]) {
                    count[len]--;
                    count[len + 1] += 2;
                    break;
                }
            }
            kraft--;
        }
    }
    uint64_t kraft = 0;
    for (unsigned len = 1; len <= LH5_HUFFMAN_MAX_BITS; len++)
        kraft += uint64_t{count[len]} << (LH5_HUFFMAN_MAX_BITS - len);
    if (kraft != (uint64_t{1} << LH5_HUFFMAN_MAX_BITS)) {
        // Not reached for real frequencies; a complete code of near-equal lengths keeps the
        // stream valid all the same.
        unsigned bits = 1;
        while ((1u << bits) < leaf_count) bits++;
        memset(count, 0, sizeof count);
        count[bits - 1] = (1u << bits) - leaf_count;
        count[bits] = 2 * leaf_count - (1u << bits);
    }
    // The lightest leaves come first, so they take the longest lengths.
    unsigned at = 0;
    for (unsigned len = LH5_HUFFMAN_MAX_BITS; len > 0; len--)
        for (unsigned k = 0; k < count[len]; k++) lengths[leaves[at++]] = static_cast<uint8_t>(len);

    uint32_t start[LH5_HUFFMAN_MAX_BITS + 2];
    start[1] = 0;
    for (unsigned len = 1; len <= LH5_HUFFMAN_MAX_BITS; len++)
        start[len + 1] = (start[len] + count[len]) << 1;
    for (unsigned s = 0; s < symbols; s++)
        if (lengths[s]) codes[s] = static_cast<uint16_t>(start[lengths[s]]++);
    return -1;
}
