// LZH archive members for the LH5 tests and benchmarks: CRC-16, level-0 writing, level 0-2 reading.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace lzh {

// The archive's checksum of the original data (reflected polynomial 0xA001, start 0), eight
// bytes at a step with one table per byte position.
inline uint16_t crc16(const unsigned char *data, size_t n, uint16_t crc = 0) {
    static const auto tables = [] {
        std::vector<std::vector<uint16_t>> t(8, std::vector<uint16_t>(256));
        for (unsigned i = 0; i < 256; i++) {
            uint16_t c = static_cast<uint16_t>(i);
            for (int k = 0; k < 8; k++)
                c = static_cast<uint16_t>(c & 1 ? (c >> 1) ^ 0xA001 : c >> 1);
            t[0][i] = c;
        }
        for (unsigned k = 1; k < 8; k++)
            for (unsigned i = 0; i < 256; i++)
                t[k][i] = static_cast<uint16_t>((t[k - 1][i] >> 8) ^ t[0][t[k - 1][i] & 0xFF]);
        return t;
    }();
    const uint16_t *t[8];
    for (int k = 0; k < 8; k++) t[k] = tables[k].data();
    while (n >= 8) {
        uint64_t v = 0;
        for (int k = 7; k >= 0; k--) v = (v << 8) | data[k];
        v ^= crc;
        crc =
            static_cast<uint16_t>(t[7][v & 0xFF] ^ t[6][(v >> 8) & 0xFF] ^ t[5][(v >> 16) & 0xFF] ^
                                  t[4][(v >> 24) & 0xFF] ^ t[3][(v >> 32) & 0xFF] ^
                                  t[2][(v >> 40) & 0xFF] ^ t[1][(v >> 48) & 0xFF] ^ t[0][v >> 56]);
        data += 8;
        n -= 8;
    }
    for (size_t i = 0; i < n; i++)
        crc = static_cast<uint16_t>((crc >> 8) ^ t[0][(crc ^ data[i]) & 0xFF]);
    return crc;
}

inline uint16_t crc16(const std::string &data) {
    return crc16(reinterpret_cast<const unsigned char *>(data.data()), data.size());
}

inline void put_le(std::string &out, uint32_t v, int bytes) {
    for (int i = 0; i < bytes; i++) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

inline uint32_t get_le(const std::string &s, size_t at, int bytes) {
    uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; i--) v = (v << 8) | static_cast<unsigned char>(s[at + i]);
    return v;
}

// One level-0 member: method is "-lh5-" or "-lh0-", packed the stored bytes, original the data
// they stand for (its size and CRC go into the header). The name must be shorter than 230 bytes.
inline std::string level0_member(const std::string &method, const std::string &name,
                                 const std::string &packed, const std::string &original) {
    std::string h;
    h += method;
    put_le(h, static_cast<uint32_t>(packed.size()), 4);
    put_le(h, static_cast<uint32_t>(original.size()), 4);
    put_le(h, 0x5A216000u, 4);  // 2025-01-01 12:00:00 as an MS-DOS time stamp
    h.push_back(0x20);          // archive attribute
    h.push_back(0);             // header level
    h.push_back(static_cast<char>(name.size()));
    h += name;
    put_le(h, crc16(original), 2);
    unsigned sum = 0;
    for (unsigned char c : h) sum += c;
    std::string out;
    out.push_back(static_cast<char>(h.size()));
    out.push_back(static_cast<char>(sum & 0xFF));
    return out + h + packed;
}

// The end-of-archive mark that follows the last member.
inline std::string archive_end() { return std::string(1, '\0'); }

struct Member {
    int level;
    std::string method;
    std::string name;  // empty when the name is only in an extended header
    uint32_t original_size;
    uint16_t crc;
    size_t data_offset;
    size_t packed_size;
};

// Walks the members of an archive of header levels 0, 1 and 2. False with a reason when a
// header does not fit the archive.
inline bool parse_archive(const std::string &a, std::vector<Member> *members, std::string *error) {
    size_t at = 0;
    auto fail = [&](const char *why) {
        *error = std::string(why) + " at offset " + std::to_string(at);
        return false;
    };
    while (at < a.size() && a[at] != 0) {
        if (a.size() - at < 22) return fail("short header");
        Member m;
        m.level = static_cast<unsigned char>(a[at + 20]);
        m.method = a.substr(at + 2, 5);
        m.original_size = get_le(a, at + 11, 4);
        size_t packed = get_le(a, at + 7, 4);
        size_t ext_total = 0;
        size_t next = 0;  // size of the first extended header
        size_t data;
        if (m.level == 0 || m.level == 1) {
            size_t header = static_cast<unsigned char>(a[at]) + size_t{2};
            size_t name_length = static_cast<unsigned char>(a[at + 21]);
            if (a.size() - at < header || header < 24 + name_length) return fail("bad header size");
            m.name = a.substr(at + 22, name_length);
            m.crc = static_cast<uint16_t>(get_le(a, at + 22 + name_length, 2));
            data = at + header;
            if (m.level == 1) {
                if (header < 27 + name_length) return fail("bad level-1 header");
                next = get_le(a, at + header - 2, 2);
            }
        } else if (m.level == 2) {
            size_t header = get_le(a, at, 2);
            if (a.size() - at < header || header < 26) return fail("bad level-2 header");
            m.crc = static_cast<uint16_t>(get_le(a, at + 21, 2));
            data = at + header;
            // Level-2 extended headers lie inside the header size; the packed size is the data's.
            next = 0;
        } else {
            return fail("unknown header level");
        }
        // Level-1 extended headers follow the base header and count in its packed size.
        while (next != 0) {
            if (next < 3 || a.size() - data < next) return fail("bad extended header");
            size_t following = get_le(a, data + next - 2, 2);
            data += next;
            ext_total += next;
            next = following;
        }
        if (packed < ext_total) return fail("extended headers exceed the packed size");
        m.packed_size = packed - ext_total;
        m.data_offset = data;
        if (a.size() - data < m.packed_size) return fail("packed data past the end");
        members->push_back(m);
        at = data + m.packed_size;
    }
    return true;
}

}  // namespace lzh
