/*
 * Reads and writes pictures kept as C source text: defines for the size, then an array of 16-bit
 * words holding plane after plane and perhaps a mask. Detection and decoding share one parser,
 * which pulls tokens from a reader whose only state between calls is data_offset and file_length
 * in the picture record. Decoding runs the parser twice, first to learn the size and then, once
 * the destination is known to fit, to store the words. The writer goes the other way and picks its
 * size define and multiplier so that the parser reads back the same plane count and mask.
 */
#include "pictures/icn.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "foundation/strings.h"

namespace {

bool is_planar(int planes) { return planes == 1 || planes == 2 || planes == 4 || planes == 8; }

// Zero fails, which also catches a size that was never defined. The upper limit is what lets parse
// narrow width and height to int16_t.
bool dimension_ok(uint64_t value) { return value >= 1 && value <= PIC_MAX_DIMENSION; }

bool is_space(unsigned char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

bool is_letter(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }

bool is_digit(unsigned char c) { return c >= '0' && c <= '9'; }

// The test for 0 is needed because strchr also finds the terminating zero of its string, so a zero
// byte would otherwise count as punctuation.
bool is_punctuator(unsigned char c) { return c != 0 && strchr("!#$%&()*+,-.:;<=>?@[\\]{|}~/", c); }

unsigned char escaped(unsigned char c)
{
    switch (c) {
    case 'a': return 7;
    case 'e': return 27;
    case 'f': return 12;
    case 'n': return 10;
    case 'r': return 13;
    case 't': return 9;
    case 'v': return 11;
    default: return c;  // \" \' \\ and any other character stand for themselves
    }
}

bool is_punct(const IcnToken &t, char c)
{
    return t.kind == ICN_TOKEN_PUNCTUATOR && t.value == static_cast<unsigned char>(c);
}

bool is_ident(const IcnToken &t, const char *name)
{
    return t.kind == ICN_TOKEN_IDENTIFIER && strcmp(t.text, name) == 0;
}

// Where the parse puts the words: word i of the source lands at byte 2i, since the standard
// layout is plane after plane of whole-word lines. Words at or beyond limit are read and dropped.
struct Sink {
    unsigned char *dest;
    // Counted in bytes; a word is stored only when both its bytes lie below it. Decoding without a
    // mask sets it to the end of the image planes, so a mask in the source is read but not stored.
    uint64_t limit;
};

// Parses the icon source; with a sink, stores its words and checks how the data end. On success
// the record holds the size and plane count.
bool parse(PictureInfo *pic, const unsigned char *text, int64_t length, const Sink *sink)
{
    // Each pass starts again at the first byte, whatever position an earlier pass or token call
    // left in the record.
    pic->data_offset = 0;
    pic->file_length = length;
    uint64_t width = 0, height = 0, size = 0;
    bool size_given = false;
    IcnToken t;

    // The defines, up to the array declarator.
    for (;;) {
        pic_icn_next_token(pic, text, &t);
        // A closing bracket or brace here means the data would begin without an array size, so the
        // text is refused. Other tokens, such as the type and array name, are skipped.
        if (t.kind == ICN_TOKEN_STOP || is_punct(t, ']') || is_punct(t, '{'))
            return false;
        if (is_punct(t, '['))
            break;
        if (!is_punct(t, '#'))
            continue;
        pic_icn_next_token(pic, text, &t);
        if (!is_ident(t, "define"))
            return false;
        // The name gets its own token because t must hold the number that follows it.
        IcnToken name;
        pic_icn_next_token(pic, text, &name);
        pic_icn_next_token(pic, text, &t);
        if (name.kind != ICN_TOKEN_IDENTIFIER || t.kind != ICN_TOKEN_NUMBER)
            return false;
        if (is_ident(name, "ICON_W") || is_ident(name, "SHAP_W")) {
            width = t.value;
        } else if (is_ident(name, "ICON_H") || is_ident(name, "SHAP_H")) {
            height = t.value;
        } else if (is_ident(name, "ICONSIZE") || is_ident(name, "DATASIZE")) {
            size = t.value;
            size_given = true;
        } else {
            // A define with any other name refuses the whole source, which keeps ordinary C files
            // from being taken for icons.
            return false;
        }
    }

    if (!dimension_ok(width) || !dimension_ok(height))
        return false;
    // Lines are padded to whole words: a width of 17 takes (17 + 15) / 16 = 2 words, so 17 by 10
    // pixels make 20 words per plane.
    const uint64_t plane_words = (width + 15) / 16 * height;
    int planes = 1;
    if (size_given) {
        // A given size must be exactly 1, 2, 4 or 8 planes of words. At 16 by 16 a plane has 16
        // words, so a size of 32 means two planes, while 40 is refused. Without a size define one
        // plane is assumed.
        planes = 0;
        for (int n : {1, 2, 4, 8})
            if (size == plane_words * static_cast<uint64_t>(n))
                planes = n;
        if (planes == 0)
            return false;
    }

    // The declarator: a multiplier gives the plane count, and says whether a mask follows.
    bool mask = false;
    for (;;) {
        pic_icn_next_token(pic, text, &t);
        if (t.kind == ICN_TOKEN_STOP)
            return false;
        if (is_punct(t, ']'))
            break;
        // Names and other tokens between the brackets are passed over; a declarator without a
        // multiplier keeps the plane count found from the size.
        if (!is_punct(t, '*'))
            continue;
        pic_icn_next_token(pic, text, &t);
        if (t.kind == ICN_TOKEN_STOP)
            return false;
        if (is_punct(t, ']'))
            break;
        if (t.kind != ICN_TOKEN_NUMBER)
            continue;
        const uint32_t n = t.value;
        // An odd multiplier counts the mask as one extra plane: 5 is four planes and a mask. A
        // multiplier of 2 is ambiguous and depends on the size define: one plane there makes it an
        // image and its mask, two planes there leave it as two planes. Capping at 64 keeps the
        // cast in range, and the capped results 63 and 64 both fail the plane check below.
        if ((n == 2 && planes == 1) || (n & 1)) {
            mask = true;
            planes = static_cast<int>(n > 64 ? 64 : n) - 1;
        } else {
            mask = false;
            planes = n > 64 ? 64 : static_cast<int>(n);
        }
    }
    // *0, *1 and the like leave no bit planes that a picture could have.
    if (!is_planar(planes))
        return false;

    pic_icn_next_token(pic, text, &t);
    if (!is_punct(t, '='))
        return false;
    do {
        pic_icn_next_token(pic, text, &t);
        if (t.kind == ICN_TOKEN_STOP)
            return false;
    } while (!is_punct(t, '{'));

    // The words: stop at the first token that is not a number.
    const uint64_t total = plane_words * static_cast<uint64_t>(planes + (mask ? 1 : 0));
    // Set when the loop stopped early, in which case t already holds the token after the last word
    // and must not be skipped by reading another.
    bool ended = false;
    for (uint64_t i = 0; i < total; ++i) {
        pic_icn_next_token(pic, text, &t);
        if (t.kind != ICN_TOKEN_NUMBER) {
            ended = true;
            break;
        }
        if (sink && 2 * i + 2 <= sink->limit) {
            // Words are stored high byte first whatever the machine: 0x1234 becomes 0x12, 0x34.
            // Only the low 16 bits of a larger number are kept.
            sink->dest[2 * i] = static_cast<unsigned char>(t.value >> 8);
            sink->dest[2 * i + 1] = static_cast<unsigned char>(t.value);
        }
        // No comma is asked for after the last expected word; what follows it is judged below, and
        // only when storing.
        if (i + 1 < total) {
            pic_icn_next_token(pic, text, &t);
            if (!is_punct(t, ',')) {
                ended = true;
                break;
            }
        }
    }
    if (sink) {
        if (!ended)
            pic_icn_next_token(pic, text, &t);
        if (is_punct(t, ','))  // a trailing comma, as C allows
            pic_icn_next_token(pic, text, &t);
        // A number here means more words than the size calls for, or a missing comma between
        // words; the rest of the text is then left unread and the picture accepted. Otherwise the
        // closing brace, the semicolon and the end of the text must follow.
        if (t.kind != ICN_TOKEN_NUMBER) {
            if (!is_punct(t, '}'))
                return false;
            pic_icn_next_token(pic, text, &t);
            if (!is_punct(t, ';'))
                return false;
            pic_icn_next_token(pic, text, &t);
            if (t.kind != ICN_TOKEN_STOP)
                return false;
        }
    }

    pic->width = static_cast<int16_t>(width);
    pic->height = static_cast<int16_t>(height);
    pic->planes = static_cast<int16_t>(planes);
    pic_calc_sizes(pic);
    pic_default_palette(pic->palette, planes);
    return true;
}

// The buffer bounds what one call may add, since snprintf cuts longer text. The longest lines
// written below, the size define with seven hex digits and the declarator with a multiplier, come
// to 27 characters.
void append_format(std::string &out, const char *format, unsigned long value)
{
    char text[32];
    snprintf(text, sizeof text, format, value);
    out += text;
}

}  // namespace

void pic_icn_next_token(PictureInfo *pic, const unsigned char *text, IcnToken *token)
{
    // The token starts as a stop, so every early return below reports one without further work.
    token->kind = ICN_TOKEN_STOP;
    token->value = 0;
    token->text[0] = '\0';
    const int64_t length = pic->file_length;
    int64_t pos = pic->data_offset;
    if (pos < 0 || length < 0 || pos > length)
        return;

    // White space and comments; a comment left open runs to the end of the text.
    while (pos < length) {
        if (is_space(text[pos])) {
            ++pos;
        } else if (text[pos] == '/' && pos + 1 < length && text[pos + 1] == '*') {
            pos += 2;
            while (pos < length && !(text[pos] == '*' && pos + 1 < length && text[pos + 1] == '/'))
                ++pos;
            pos = pos < length ? pos + 2 : length;
        } else {
            break;
        }
    }
    // Saved before the token is read: a stop caused by an open literal or an unknown character
    // leaves the position there, and further calls stop at the same place.
    pic->data_offset = pos;
    if (pos >= length)
        return;

    const unsigned char c = text[pos];
    if (is_digit(c)) {
        uint32_t value = 0;
        if (c == '0' && pos + 1 < length && (text[pos + 1] == 'x' || text[pos + 1] == 'X')) {
            pos += 2;
            while (pos < length && hex_digit_value(text[pos]) >= 0)
                value = value * 16 + static_cast<uint32_t>(hex_digit_value(text[pos++]));
        } else if (c == '0') {
            // A leading zero means octal, so 017 gives 15. A digit 8 or 9 ends the number: 08
            // yields 0 and then a separate 8. In all three bases a value beyond 32 bits wraps.
            while (pos < length && text[pos] >= '0' && text[pos] <= '7')
                value = value * 8 + static_cast<uint32_t>(text[pos++] - '0');
        } else {
            while (pos < length && is_digit(text[pos]))
                value = value * 10 + static_cast<uint32_t>(text[pos++] - '0');
        }
        token->kind = ICN_TOKEN_NUMBER;
        token->value = value;
    } else if (is_letter(c)) {
        int kept = 0;
        while (pos < length && (is_letter(text[pos]) || is_digit(text[pos]))) {
            // Characters beyond the limit are consumed but not kept, so a long name remains one
            // token.
            if (kept < ICN_IDENTIFIER_MAX)
                token->text[kept++] = static_cast<char>(text[pos]);
            ++pos;
        }
        token->text[kept] = '\0';
        token->kind = ICN_TOKEN_IDENTIFIER;
    } else if (c == '\'' || c == '"') {
        ++pos;
        bool first = true;
        uint32_t value = 0;
        while (pos < length && text[pos] != c) {
            unsigned char ch = text[pos++];
            if (ch == '\\') {
                if (pos >= length)
                    break;
                ch = escaped(text[pos++]);
            }
            // A literal of several characters has the value of its first one.
            if (first)
                value = ch;
            first = false;
        }
        if (pos >= length)
            return;  // a literal left open: the text ends inside it
        ++pos;
        token->kind = c == '\'' ? ICN_TOKEN_CHARACTER : ICN_TOKEN_STRING;
        token->value = c == '\'' ? value : 0;
    } else if (is_punctuator(c)) {
        ++pos;
        token->kind = ICN_TOKEN_PUNCTUATOR;
        token->value = c;
    } else {
        return;  // a character no token starts with stops the reader where it stands
    }
    pic->data_offset = pos;
}

int pic_icn_detect(PictureInfo *pic, const unsigned char *bytes, int64_t length)
{
    if (length <= 0 || !parse(pic, bytes, length, nullptr))
        return 0;
    pic->format = PIC_FORMAT_ICN;
    pic->compression = 0;
    pic->data_offset = 0;
    pic->data_size = static_cast<uint64_t>(length);
    return 1;
}

int pic_icn_decode(unsigned char *destination, uint64_t destination_size,
                   const unsigned char *text, int64_t length, PictureInfo *pic, int with_mask)
{
    if (length <= 0)
        return 0;
    // A first pass finds the size, so that the destination can be checked before any store.
    PictureInfo probe = *pic;
    // The trial parse works on a copy, so a text refused here or a destination that is too small
    // leaves the caller's record and buffer untouched.
    if (!parse(&probe, text, length, nullptr))
        return 0;
    const uint64_t mask_bytes =
        static_cast<uint64_t>(probe.height) * static_cast<uint64_t>(probe.line_bytes);
    const uint64_t needed = probe.plane_size + (with_mask ? mask_bytes : 0);
    if (destination_size < needed)
        return 0;
    // Clearing comes before the storing pass, so that words the source lacks, including a whole
    // mask, read as 0.
    memset(destination, 0, static_cast<size_t>(needed));
    const Sink sink{destination, needed};
    if (!parse(pic, text, length, &sink))
        return 0;
    return 1;
}

char *pic_icn_write(const unsigned char *planes, uint64_t planes_size, const PictureInfo *pic,
                    int with_mask, size_t *length)
{
    if (!is_planar(pic->planes) || !dimension_ok(pic->width > 0 ? pic->width : 0) ||
        !dimension_ok(pic->height > 0 ? pic->height : 0))
        return nullptr;
    const uint64_t words_per_line = (static_cast<uint64_t>(pic->width) + 15) / 16;
    const uint64_t plane_words = words_per_line * static_cast<uint64_t>(pic->height);
    const int count = pic->planes;
    const uint64_t word_count = plane_words * static_cast<uint64_t>(count + (with_mask ? 1 : 0));
    // This one check covers every read below: the last byte fetched is at 2 * word_count - 1.
    if (planes_size < 2 * word_count)
        return nullptr;

    std::string out;
    out += "/* GEM icon definition */\n";
    append_format(out, "#define ICON_W 0x%04lx\n", static_cast<unsigned long>(pic->width));
    append_format(out, "#define ICON_H 0x%04lx\n", static_cast<unsigned long>(pic->height));
    // Two planes without a mask as "ICONSIZE*2" would read back as one plane and its mask:
    // their size names both planes instead, which says two planes without a multiplier.
    const bool two_planes = count == 2 && !with_mask;
    append_format(out, "#define ICONSIZE 0x%04lx\n",
                  static_cast<unsigned long>(two_planes ? 2 * plane_words : plane_words));
    // With one plane and a mask, the size define names a single plane, which is what makes parse
    // read the multiplier 2 as image plus mask. From there on the multiplier is the plane count
    // plus one for a mask, so two planes with a mask give 3.
    if (count == 1)
        out += with_mask ? "WORD image[ICONSIZE*2] = {\n" : "WORD image[ICONSIZE] = {\n";
    else if (two_planes)
        out += "WORD image[ICONSIZE] = {\n";
    else
        append_format(out, "WORD image[ICONSIZE*%lu] = {\n",
                      static_cast<unsigned long>(count + (with_mask ? 1 : 0)));

    const int image_planes = count;
    const int all_planes = count + (with_mask ? 1 : 0);
    int on_line = 0;
    for (int plane = 0; plane < all_planes; ++plane) {
        if (plane == image_planes) {
            out += ",\n";  // the mask follows the image's last word
            on_line = 0;
        }
        // The last word of the image and the last word of all get no comma of their own: the first
        // is followed by the separator written before the mask, the second by the closing brace.
        const bool last_of_group = plane == image_planes - 1 || plane == all_planes - 1;
        for (uint64_t w = 0; w < plane_words; ++w) {
            const uint64_t at = 2 * (static_cast<uint64_t>(plane) * plane_words + w);
            if (on_line == 0)
                out += "  ";
            append_format(out, "0x%04lx",
                          static_cast<unsigned long>(planes[at] << 8 | planes[at + 1]));
            if (!(last_of_group && w + 1 == plane_words))
                out += ',';
            if (++on_line == 8) {
                out += '\n';
                on_line = 0;
            }
        }
        if (plane + 1 < image_planes) {
            // Ends the plane's last line; after a full one this leaves an empty line between.
            out += '\n';
            on_line = 0;
        }
    }
    // A full line of eight words has already been ended, so only a partial one needs its line
    // break.
    if (on_line > 0)
        out += '\n';
    out += "};\n";

    // Allocated with malloc because the caller releases it with free(). The extra byte holds the
    // terminating zero, which the reported length leaves out.
    char *result = static_cast<char *>(malloc(out.size() + 1));
    if (result == nullptr)
        return nullptr;
    memcpy(result, out.data(), out.size() + 1);
    *length = out.size();
    return result;
}
