#include "converters/base64.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

constexpr char ALPHABET[65] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

void build_decode_table(unsigned char table[256])
{
    memset(table, BASE64_INVALID, 256);
    for (int i = 0; i < 64; ++i) {
        const auto c = static_cast<unsigned char>(ALPHABET[i]);
        table[c] = table[c | 0x80] = static_cast<unsigned char>(i);
    }
    constexpr unsigned char padding = '=';
    table[padding] = table[padding | 0x80] = BASE64_PAD;
}

// Makes the buffer hold at least size bytes, all zero, none in use. A buffer that is too small is
// replaced; when that fails the old one stays as it was.
template <typename T>
int reserve(T **buffer, size_t *capacity, size_t *used, size_t size)
{
    if (size == 0)
        return 0;
    if (*capacity < size) {
        T *bigger = static_cast<T *>(malloc(size));
        if (!bigger)
            return 0;
        free(*buffer);
        *buffer = bigger;
        *capacity = size;
    }
    memset(*buffer, 0, *capacity);
    *used = 0;
    return 1;
}

// Whether p .. p + length lies in one of the codec's own buffers, which an encode or decode is
// about to clear.
bool inside_codec(const Base64Codec *codec, const void *p, size_t length)
{
    const auto overlaps = [&](const void *buffer, size_t capacity) {
        const auto start = reinterpret_cast<uintptr_t>(buffer);
        const auto at = reinterpret_cast<uintptr_t>(p);
        return buffer && at < start + capacity && start < at + length;
    };
    return overlaps(codec->data, codec->data_capacity) ||
           overlaps(codec->text, codec->text_capacity);
}

bool skipped(unsigned char c) { return c == ' ' || (c >= 0x07 && c <= 0x0D); }

}  // namespace

Base64Codec *base64_new()
{
    auto *codec = static_cast<Base64Codec *>(calloc(1, sizeof(Base64Codec)));
    if (codec)
        build_decode_table(codec->decode_table);
    return codec;
}

void base64_free(Base64Codec *codec)
{
    if (!codec)
        return;
    free(codec->data);
    free(codec->text);
    free(codec);
}

int base64_encode(Base64Codec *codec, const unsigned char *bytes, size_t length)
{
    if (!codec)
        return 0;
    if (bytes && length && inside_codec(codec, bytes, length)) {
        // The codec's own data or text, encoded again: work from a copy, as the buffers are
        // cleared before they are written.
        const std::vector<unsigned char> copy(bytes, bytes + length);
        return base64_encode(codec, copy.data(), length);
    }
    // A failed encode leaves no text that could pass for its result.
    codec->data_length = 0;
    codec->text_length = 0;
    if (codec->text)
        codec->text[0] = '\0';
    // Four characters for every three bytes begun, and the NUL, must fit in a size_t.
    if (!bytes || length == 0 || length / 3 >= (SIZE_MAX - 5) / 4)
        return 0;
    const size_t text_size = (length + 2) / 3 * 4 + 1;
    if (!reserve(&codec->data, &codec->data_capacity, &codec->data_length, length))
        return 0;
    if (!reserve(&codec->text, &codec->text_capacity, &codec->text_length, text_size))
        return 0;
    memcpy(codec->data, bytes, length);
    codec->data_length = length;

    char *out = codec->text;
    size_t i = 0;
    for (; length - i >= 3; i += 3) {  // i + 2 < length
        const unsigned b0 = bytes[i], b1 = bytes[i + 1], b2 = bytes[i + 2];
        *out++ = ALPHABET[b0 >> 2];
        *out++ = ALPHABET[(b0 & 3) << 4 | b1 >> 4];
        *out++ = ALPHABET[(b1 & 15) << 2 | b2 >> 6];
        *out++ = ALPHABET[b2 & 63];
    }
    if (length - i == 1) {
        const unsigned b0 = bytes[i];
        *out++ = ALPHABET[b0 >> 2];
        *out++ = ALPHABET[(b0 & 3) << 4];
        *out++ = '=';
        *out++ = '=';
    } else if (length - i == 2) {
        const unsigned b0 = bytes[i], b1 = bytes[i + 1];
        *out++ = ALPHABET[b0 >> 2];
        *out++ = ALPHABET[(b0 & 3) << 4 | b1 >> 4];
        *out++ = ALPHABET[(b1 & 15) << 2];
        *out++ = '=';
    }
    *out = '\0';
    codec->text_length = static_cast<size_t>(out - codec->text);  // text_size - 1
    return 1;
}

int base64_decode(Base64Codec *codec, const char *text, size_t length)
{
    if (!codec)
        return 0;
    // The text may be the codec's own: it is read whole before the data buffer is touched, and
    // the text buffer is left alone.
    codec->data_length = 0;
    if (!text)
        return 0;
    // The 6-bit values (or the padding mark) of the characters that count.
    std::vector<unsigned char> values;
    values.reserve(length);
    for (size_t i = 0; i < length; ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (skipped(c))
            continue;
        const unsigned char v = codec->decode_table[c];
        if (v == BASE64_INVALID)
            return 0;
        values.push_back(v);
    }
    const size_t n = values.size();
    if (n == 0 || n % 4 == 1)
        return 0;  // nothing, or a last character that cannot stand for a whole byte

    // Padding may only end the last group: "xx==" or "xxx=".
    for (size_t i = 0; i < n; ++i) {
        if (values[i] != BASE64_PAD)
            continue;
        const size_t group_end = (i / 4 + 1) * 4;
        const size_t place = i % 4;
        const bool last_group = group_end == n;
        const bool allowed =
            last_group && (place == 3 || (place == 2 && values[i + 1] == BASE64_PAD));
        if (!allowed)
            return 0;
    }
    if (!reserve(&codec->data, &codec->data_capacity, &codec->data_length, (n + 3) / 4 * 3))
        return 0;

    unsigned char *out = codec->data;
    for (size_t i = 0; i < n; i += 4) {  // a last group of 2 or 3 values gives 1 or 2 bytes
        const size_t have = n - i < 4 ? n - i : 4;
        auto value = [&](size_t k) -> unsigned {
            return k < have && values[i + k] != BASE64_PAD ? values[i + k] : 0;
        };
        size_t bytes = have - 1;
        if (have == 4 && values[i + 3] == BASE64_PAD)
            bytes = values[i + 2] == BASE64_PAD ? 1 : 2;
        const unsigned v0 = value(0), v1 = value(1), v2 = value(2), v3 = value(3);
        const unsigned char b[3] = {static_cast<unsigned char>(v0 << 2 | v1 >> 4),
                                    static_cast<unsigned char>((v1 & 15) << 4 | v2 >> 2),
                                    static_cast<unsigned char>((v2 & 3) << 6 | v3)};
        memcpy(out, b, bytes);  // out + bytes <= data + (n + 3) / 4 * 3
        out += bytes;
    }
    codec->data_length = static_cast<size_t>(out - codec->data);
    return 1;
}

const char *base64_text(const Base64Codec *codec) { return codec ? codec->text : nullptr; }

size_t base64_text_length(const Base64Codec *codec) { return codec ? codec->text_length : 0; }

const unsigned char *base64_data(const Base64Codec *codec) { return codec ? codec->data : nullptr; }

size_t base64_data_length(const Base64Codec *codec) { return codec ? codec->data_length : 0; }
