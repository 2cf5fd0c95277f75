// Assembles compiled hypertexts byte by byte for tests and seed corpora.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct QdxDocument;

// Pieces of node data.
std::string qb_word(unsigned value);  // base-255 word
std::string qb_title(const std::string &title);
std::string qb_link(unsigned target, const std::string &text);
// A link to a line of the target (line word as stored), optionally one opening a new window.
std::string qb_line_link(unsigned target, unsigned line, const std::string &text, bool alink = false);
std::string qb_alink(unsigned target, const std::string &text);
// An object-tree entry: line word, tree number, object number, target.
std::string qb_tree(unsigned line, unsigned number, unsigned object, unsigned target);
std::string qb_attributes(int bits);
std::string qb_xref(unsigned target, const std::string &text);
std::string qb_image(unsigned entry, unsigned x, unsigned line, bool limage);
std::string qb_line(unsigned x, unsigned line, int width, unsigned height, unsigned attribute);
std::string qb_box(unsigned x, unsigned line, unsigned width, unsigned height, unsigned pattern,
                   bool rounded = false);
std::string qb_dithermask(uint16_t mask);
// An image entry's data: the 8-byte header, then the given planes.
std::string qb_image_data(int width, int height, int planes, int plane_mask, int onoff_mask,
                          const std::string &pixels);

struct QdxBuilderEntry {
    int kind = 0;
    std::string name;
    std::string data;        // uncompressed data
    uint16_t next = 0, prev = 0, toc = 0;
    bool compress = false;   // store LH5-compressed (when that makes it shorter)
    // Overrides applied after layout, for damaged files.
    bool set_offset = false;
    uint32_t offset = 0;
    bool set_size_diff = false;
    uint16_t size_diff = 0;
};

struct QdxBuilder {
    uint8_t version = 6;
    uint8_t os = 5;
    uint16_t flags = 0;
    bool write_flags = true;
    uint16_t width = 75;
    bool write_width = true;
    std::string charset = "UTF-8";  // empty: no charset block
    std::vector<std::pair<int, std::string>> ext;  // further blocks, data as given
    std::vector<QdxBuilderEntry> entries;          // the end-of-file entry is appended by build()

    unsigned add_page(const std::string &name, const std::string &data, bool popup = false);
    unsigned add_image(const std::string &name, const std::string &data, int format = 4);
    unsigned add_entry(int kind, const std::string &name);
    void add_string(int type, const std::string &text);  // stored with its NUL

    std::string build() const;
    // Offset of entry i's head in the built file.
    size_t head_offset(size_t i) const;
};

// A document opened from bytes written to path; the descriptor is closed with the object.
struct OpenedQdx {
    QdxDocument *doc = nullptr;
    int fd = -1;
    int status = 0;
    std::string path;
    OpenedQdx() = default;
    OpenedQdx(const std::string &path, const std::string &bytes);
    OpenedQdx(const OpenedQdx &) = delete;
    OpenedQdx &operator=(const OpenedQdx &) = delete;
    ~OpenedQdx();
};
