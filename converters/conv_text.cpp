/*
 * Turns stored bytes of a compiled page into UTF-8 strings and decoded fields. The readers take an
 * escape from p to next and fetch its words only after checking that the fixed part fits, so an
 * escape cut off there gives false or an empty string. Conversions end in conv_take_text, which
 * frees the C string.
 */
#include "converters/conv_text.h"

#include <cstdarg>
#include <cstdlib>
#include <cstring>

#include "document/qdx_format.h"
#include "foundation/charset.h"
#include "foundation/strings.h"

std::string conv_take_text(char *text)
{
    // out_of_memory must not return, as text is read next.
    if (!text)
        out_of_memory();
    std::string result = text;
    free(text);
    return result;
}

std::string conv_to_utf8(const QdxDocument *doc, const void *bytes, size_t n)
{
    return conv_take_text(charset_to_utf8(doc->charset, static_cast<const char *>(bytes),
                                          static_cast<ptrdiff_t>(n)));
}

std::string conv_target_name(const QdxDocument *doc, unsigned target)
{
    // Tested before entries is indexed; a target that names no entry still yields a text to print.
    if (target == QDX_NOINDEX || target >= doc->count)
        return conv_take_text(qdx_invalid_page_text(target));
    const char *name = doc->entries[target]->name;
    return name ? conv_take_text(charset_to_utf8(doc->charset, name, -1)) : std::string();
}

bool conv_read_link(const QdxDocument *doc, const char *p, const char *next, ConvLink *link)
{
    const auto *bytes = reinterpret_cast<const unsigned char *>(p);
    const unsigned code = bytes[1];
    const bool with_line = code == QDX_ESC_LINK_LINE || code == QDX_ESC_ALINK_LINE;
    // ESC, code, the line word of a link to a line, target word, length byte, text.
    const char *length_at = p + (with_line ? 6 : 4);
    if (length_at >= next)
        return false;
    link->code = code;
    link->line = with_line ? qdx_get_word(bytes + 2) : 0u;
    link->target = qdx_get_word(bytes + (with_line ? 4 : 2));
    const unsigned length_byte = static_cast<unsigned char>(*length_at);
    // The length byte is stored with the bias added: bias plus 5 means five bytes of text, and a
    // value at or below the bias means none.
    unsigned n = length_byte > QDX_LINK_TEXT_BIAS ? length_byte - QDX_LINK_TEXT_BIAS : 0u;
    const size_t have = static_cast<size_t>(next - (length_at + 1));
    if (n > have)
        n = static_cast<unsigned>(have);
    // Set after n is cut to the bytes present, so a text that is wholly cut off counts as none and
    // the target's name stands in.
    link->own_text = n > 0;
    link->text = n > 0 ? conv_to_utf8(doc, length_at + 1, n) : conv_target_name(doc, link->target);
    return true;
}

std::string conv_xref_text(const QdxDocument *doc, const char *p, const char *next)
{
    // ESC, code, length byte, target word, text.
    if (p + 5 > next)
        return std::string();
    const char *text_end = next;
    while (text_end > p + 5 && text_end[-1] == '\0')
        --text_end;
    std::string text = conv_to_utf8(doc, p + 5, static_cast<size_t>(text_end - (p + 5)));
    string_trim(text.data());
    // string_trim gets the bare characters and cannot change the string's size, so the size is set
    // again from the NUL.
    text.resize(strlen(text.c_str()));
    return text;
}

bool conv_read_tree(const char *p, const char *next, ConvTree *tree)
{
    // ESC, code, line word, tree word, object word, target word.
    if (p + 10 > next)
        return false;
    const auto *b = reinterpret_cast<const unsigned char *>(p);
    tree->line = qdx_get_word(b + 2);
    tree->number = qdx_get_word(b + 4);
    // Signed, so a stored 0xFFFF reads as -1.
    tree->object = static_cast<int16_t>(qdx_get_word(b + 6));
    tree->target = qdx_get_word(b + 8);
    return true;
}

std::string conv_printf(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    char *text = string_vprintf(format, args);
    va_end(args);
    return conv_take_text(text);
}
