// The compiled-hypertext byte layout: constants, kinds, escape codes and the byte helpers.
#pragma once

// Constants and byte helpers without state; safe on the compiler's worker threads.

#include <cstddef>
#include <cstdint>

// File header.
constexpr char QDX_MAGIC[4] = {'H', 'D', 'O', 'C'};
constexpr size_t QDX_HEADER_SIZE = 12;
constexpr size_t QDX_INDEX_OFFSET = QDX_HEADER_SIZE;

// Index entries: a 14-byte head, then the name field (name, NUL, pad NUL to an even length).
constexpr size_t QDX_ENTRY_HEAD_SIZE = 14;
constexpr size_t QDX_NAME_MAX = 239;
constexpr size_t QDX_ENTRY_MAX_LENGTH = 254;
constexpr uint16_t QDX_NOINDEX = 0xFFFF;

enum QdxEntryKind : int {
    QDX_ENTRY_INTERNAL = 0,
    QDX_ENTRY_POPUP = 1,
    QDX_ENTRY_EXTERNAL = 2,
    QDX_ENTRY_IMAGE = 3,
    QDX_ENTRY_SYSTEM = 4,
    QDX_ENTRY_REXX_SCRIPT = 5,
    QDX_ENTRY_REXX_COMMAND = 6,
    QDX_ENTRY_QUIT = 7,
    QDX_ENTRY_CLOSE = 8,
    QDX_ENTRY_EOF = 255,
};

inline bool qdx_kind_is_page(int kind) { return kind == QDX_ENTRY_INTERNAL || kind == QDX_ENTRY_POPUP; }

// Extended header block types.
enum QdxExtType : int {
    QDX_EXT_END = 0,
    QDX_EXT_DATABASE = 1,
    QDX_EXT_DEFAULT = 2,
    QDX_EXT_HOSTNAME = 3,
    QDX_EXT_OPTIONS = 4,
    QDX_EXT_AUTHOR = 5,
    QDX_EXT_VERSION = 6,
    QDX_EXT_HELP = 7,
    QDX_EXT_SUBJECT = 8,
    QDX_EXT_TREEHEADER = 9,
    QDX_EXT_FLAGS = 10,
    QDX_EXT_WIDTH = 11,
    QDX_EXT_CHARSET = 30,
    QDX_EXT_LANGUAGE = 31,
};
constexpr size_t QDX_EXT_HEAD_SIZE = 4;
constexpr uint16_t QDX_DEFAULT_WIDTH = 75;

// Compatibility flags (block 10).
constexpr uint16_t QDX_FLAG_LAST_SEPARATOR = 0x0001;
constexpr uint16_t QDX_FLAG_SCRAMBLED = 0x0002;

// The one byte every page and picture byte is combined with when the document is scrambled.
// Any fixed value works as long as writer and reader agree; this one is not a printable
// character, so scrambled text does not stay readable by accident.
constexpr unsigned char QDX_SCRAMBLE_BYTE = 0xA5;

// Escape codes inside node data (the byte after QDX_ESC).
enum QdxEscCode : int {
    QDX_ESC = 27,
    QDX_ESC_WINDOWTITLE = 35,
    QDX_ESC_LINK = 36,
    QDX_ESC_LINK_LINE = 37,
    QDX_ESC_ALINK = 38,
    QDX_ESC_ALINK_LINE = 39,
    QDX_ESC_DATA = 40,  // 40 to 47
    QDX_ESC_DITHERMASK = 47,
    QDX_ESC_XREF = 48,
    QDX_ESC_OBJTREE = 49,
    QDX_ESC_IMAGE = 50,
    QDX_ESC_LINE = 51,
    QDX_ESC_BOX = 52,
    QDX_ESC_RBOX = 53,
    QDX_ESC_TEXTATTR = 100,  // 100 to 163: attribute bits added to the code
};
constexpr int QDX_ESC_TEXTATTR_LAST = 164;  // readers take 164 as a text attribute too
constexpr int QDX_ESC_DATA_LAST = 47;
constexpr unsigned char QDX_LINK_TEXT_BIAS = 32;  // link length byte = 32 + text length

// Text attribute bits of QDX_ESC_TEXTATTR.
enum QdxTextAttr : int {
    QDX_ATTR_BOLD = 1,
    QDX_ATTR_GHOSTED = 2,
    QDX_ATTR_ITALIC = 4,
    QDX_ATTR_UNDERLINED = 8,
    QDX_ATTR_OUTLINED = 16,
    QDX_ATTR_SHADOWED = 32,
};

// Image data: an 8-byte header before the planes.
constexpr size_t QDX_IMAGE_HEADER_SIZE = 8;

// Base-255 words hold 0 to 65024 in two bytes that are never NUL.
constexpr unsigned QDX_WORD_MAX = 65024;

// Big-endian and base-255 helpers: every byte layout of the format is read and written here.
inline uint16_t qdx_get_be16(const unsigned char *p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }
inline uint32_t qdx_get_be32(const unsigned char *p)
{
    return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
           (static_cast<uint32_t>(p[2]) << 8) | static_cast<uint32_t>(p[3]);
}
inline uint16_t qdx_get_le16(const unsigned char *p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline void qdx_put_be16(unsigned char *p, uint16_t v)
{
    p[0] = static_cast<unsigned char>(v >> 8);
    p[1] = static_cast<unsigned char>(v);
}
inline void qdx_put_be32(unsigned char *p, uint32_t v)
{
    p[0] = static_cast<unsigned char>(v >> 24);
    p[1] = static_cast<unsigned char>(v >> 16);
    p[2] = static_cast<unsigned char>(v >> 8);
    p[3] = static_cast<unsigned char>(v);
}
inline void qdx_put_le16(unsigned char *p, uint16_t v)
{
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
}
// Both bytes lie in 1 to 255 in every file the compiler writes; other bytes are taken by the
// same formula, modulo 65536.
inline uint16_t qdx_get_word(const unsigned char *p)
{
    return static_cast<uint16_t>((p[0] - 1) + (p[1] - 1) * 255);
}
inline void qdx_put_word(unsigned char *p, unsigned v)
{
    p[0] = static_cast<unsigned char>(v % 255 + 1);
    p[1] = static_cast<unsigned char>(v / 255 + 1);
}
