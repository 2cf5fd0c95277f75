// Benchmark driver for the LH5 codec over LZH archives: pack files, extract members, list sizes.
//
//   lh5_tool pack ARCHIVE FILE...   each file as one level-0 member, -lh0- when it does not shrink
//   lh5_tool cat ARCHIVE...         every member decoded (CRC checked) to standard output
//   lh5_tool sizes ARCHIVE          members, original and packed bytes in total
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bench/read_file.h"
#include "document/lh5.h"
#include "tests/document/lzh_archive.h"

namespace {

// Builds and reads LZH archives wholly in memory, with one function for each subcommand chosen in
// main. Packing runs each file through the encoder and appends a member to one string that is
// written at the end. Reading goes the other way: parse_archive lists the members with their
// offsets into the archive string, so that string must stay unchanged while they are used. Each
// function returns the exit status, 0 or 1, and main adds 2 for a wrong command line.
std::string base_name(const std::string &path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

int pack(int argc, char **argv) {
    std::string archive;
    std::vector<unsigned char> packed;
    for (int i = 3; i < argc; i++) {
        std::string data;
        if (!bench_read_file(argv[i], &data)) {
            fprintf(stderr, "lh5_tool: cannot read %s\n", argv[i]);
            return 1;
        }
        // The output buffer is exactly as large as the input, so the encoder has no room for a
        // result longer than the file.
        packed.resize(data.size());
        size_t written = 0;
        int r = lh5_encode_buffer(reinterpret_cast<const unsigned char *>(data.data()), data.size(),
                                  0, packed.data(), packed.size(), &written);
        if (r == LH5_ENCODE_NO_MEMORY) {
            fprintf(stderr, "lh5_tool: out of memory\n");
            return 1;
        }
        std::string name = base_name(argv[i]);
        // Whatever is neither packed nor out of memory is stored as it is. The original data goes
        // along in both cases, as the member describes the unpacked file.
        if (r == LH5_ENCODE_PACKED)
            archive += lzh::level0_member(
                "-lh5-", name, std::string(reinterpret_cast<char *>(packed.data()), written), data);
        else
            archive += lzh::level0_member("-lh0-", name, data, data);
    }
    archive += lzh::archive_end();
    // The archive is opened only after every input was read and packed, so an unreadable input
    // leaves an existing file of that name untouched.
    FILE *f = fopen(argv[2], "wb");
    // fclose comes last and is tested because buffered bytes may reach the disk only there.
    if (!f || fwrite(archive.data(), 1, archive.size(), f) != archive.size() || fclose(f) != 0) {
        fprintf(stderr, "lh5_tool: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}

int cat(int argc, char **argv) {
    std::string out;
    for (int i = 2; i < argc; i++) {
        std::string archive;
        std::vector<lzh::Member> members;
        std::string why;
        if (!bench_read_file(argv[i], &archive) || !lzh::parse_archive(archive, &members, &why)) {
            // When the read fails, parse_archive is not called and why stays empty, which selects
            // the general message.
            fprintf(stderr, "lh5_tool: %s: %s\n", argv[i],
                    why.empty() ? "cannot read" : why.c_str());
            return 1;
        }
        for (const lzh::Member &m : members) {
            const unsigned char *src =
                reinterpret_cast<const unsigned char *>(archive.data()) + m.data_offset;
            // The buffer is reused between members, so dst has to be taken after the resize, which
            // may move it.
            out.resize(m.original_size);
            unsigned char *dst = reinterpret_cast<unsigned char *>(out.data());
            if (m.method == "-lh5-") {
                if (!lh5_decode(dst, out.size(), src, m.packed_size)) {
                    fprintf(stderr, "lh5_tool: %s: bad data\n", m.name.c_str());
                    return 1;
                }
            } else if (m.method == "-lh0-" && m.packed_size == m.original_size) {
                memcpy(dst, src, out.size());
            } else {
                fprintf(stderr, "lh5_tool: %s: method %s not handled\n", m.name.c_str(),
                        m.method.c_str());
                return 1;
            }
            // The check comes before the write, so nothing of a damaged member is output, though
            // the members before it already are.
            if (lzh::crc16(dst, out.size()) != m.crc) {
                fprintf(stderr, "lh5_tool: %s: CRC error\n", m.name.c_str());
                return 1;
            }
            if (fwrite(dst, 1, out.size(), stdout) != out.size()) return 1;
        }
    }
    // A full disk or closed pipe may show only when the buffer is flushed.
    return fflush(stdout) == 0 ? 0 : 1;
}

int sizes(char *path) {
    std::string archive;
    std::vector<lzh::Member> members;
    std::string why;
    if (!bench_read_file(path, &archive) || !lzh::parse_archive(archive, &members, &why)) {
        fprintf(stderr, "lh5_tool: %s: %s\n", path, why.empty() ? "cannot read" : why.c_str());
        return 1;
    }
    unsigned long long original = 0, packed = 0;
    for (const lzh::Member &m : members) {
        original += m.original_size;
        packed += m.packed_size;
    }
    printf("%zu %llu %llu\n", members.size(), original, packed);
    return 0;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc >= 3 && strcmp(argv[1], "pack") == 0) return pack(argc, argv);
    if (argc >= 3 && strcmp(argv[1], "cat") == 0) return cat(argc, argv);
    if (argc == 3 && strcmp(argv[1], "sizes") == 0) return sizes(argv[2]);
    fprintf(stderr, "usage: lh5_tool pack ARCHIVE FILE... | cat ARCHIVE... | sizes ARCHIVE\n");
    return 2;
}
