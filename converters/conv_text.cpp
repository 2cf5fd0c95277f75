#include "converters/conv_text.h"

#include <cstdlib>

#include "document/qdx_format.h"
#include "foundation/charset.h"
#include "foundation/strings.h"

std::string conv_take_text(char *text)
{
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
    if (target == QDX_NOINDEX || target >= doc->count)
        return conv_take_text(qdx_invalid_page_text(target));
    const char *name = doc->entries[target]->name;
    return name ? conv_take_text(charset_to_utf8(doc->charset, name, -1)) : std::string();
}
