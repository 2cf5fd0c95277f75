// The one reading of a page line's bytes that layout, drawing and the hit tests share.
#include "viewer/page_walk.h"

#include <cstdlib>
#include <cstring>

#include "document/qdx_document.h"
#include "document/qdx_format.h"
#include "document/qdx_graphics.h"
#include "foundation/charset.h"
#include "foundation/config.h"
#include "viewer/fonts_colours.h"
#include "viewer/text_measure.h"

namespace {

const unsigned char *bytes_of(const char *p) { return reinterpret_cast<const unsigned char *>(p); }

void read_link(const char *p, const char *next, PageItem *item)
{
    const unsigned code = static_cast<unsigned char>(p[1]);
    const bool with_line = code == QDX_ESC_LINK_LINE || code == QDX_ESC_ALINK_LINE;
    // ESC, code, the line word of a link to a line, the target word, the length byte, the text.
    const char *length_at = p + (with_line ? 6 : 4);
    if (length_at >= next) {
        item->type = PAGE_ITEM_SKIP;
        return;
    }
    item->type = PAGE_ITEM_LINK;
    item->code = code;
    item->line = with_line ? qdx_get_word(bytes_of(p) + 2) : 0u;
    item->target = qdx_get_word(bytes_of(p) + (with_line ? 4 : 2));
    const unsigned length_byte = static_cast<unsigned char>(*length_at);
    size_t n = length_byte > QDX_LINK_TEXT_BIAS ? length_byte - QDX_LINK_TEXT_BIAS : 0u;
    const size_t have = static_cast<size_t>(next - (length_at + 1));
    if (n > have)
        n = have;
    item->begin = length_at + 1;
    item->end = item->begin + n;
}

bool valid_target(const QdxDocument *doc, unsigned target)
{
    return doc && target != QDX_NOINDEX && target < doc->count && doc->entries && doc->entries[target];
}

}  // namespace

void page_read_item(const char *p, const char *end, PageItem *item)
{
    *item = PageItem{};
    item->begin = item->end = p;
    if (p >= end) {
        item->type = PAGE_ITEM_END;
        item->next = end;
        return;
    }
    if (*p == '\0') {
        item->type = PAGE_ITEM_END;
        item->next = p + 1;
        return;
    }
    if (static_cast<unsigned char>(*p) != QDX_ESC) {
        const char *q = p;
        while (q < end && *q != '\0' && static_cast<unsigned char>(*q) != QDX_ESC)
            ++q;
        item->type = PAGE_ITEM_TEXT;
        item->end = q;
        item->next = q;
        return;
    }
    item->next = qdx_esc_skip(p, end);
    const unsigned code = p + 1 < end ? static_cast<unsigned char>(p[1]) : 256u;
    if (code == QDX_ESC) {
        item->type = PAGE_ITEM_ESC;
        item->begin = p + 1;
        item->end = p + 2;
    } else if (code >= QDX_ESC_TEXTATTR && code < QDX_ESC_TEXTATTR_LAST) {
        // Code 164 would be a seventh attribute bit that no font stands for: it is skipped.
        item->type = PAGE_ITEM_ATTRIBUTE;
        item->attribute = static_cast<int>(code) - QDX_ESC_TEXTATTR;
    } else if (code >= QDX_ESC_LINK && code <= QDX_ESC_ALINK_LINE) {
        read_link(p, item->next, item);
    } else {
        // Unknown codes skip only their escape byte: the code byte is then read as text.
        item->type = PAGE_ITEM_SKIP;
    }
}

char *page_link_text(const QdxDocument *doc, const PageItem *link)
{
    int charset = doc ? doc->charset : 0;
    if (link->end > link->begin)
        return viewer_text_utf8(charset, link->begin, static_cast<size_t>(link->end - link->begin), nullptr);
    if (valid_target(doc, link->target)) {
        const char *name = doc->entries[link->target]->name;
        return viewer_text_utf8(charset, name, strlen(name), nullptr);
    }
    char *text = qdx_invalid_page_text(link->target);
    if (!text)
        return nullptr;
    // The translation of the text is ours, but the catalog is data too.
    size_t length;
    char *valid = viewer_text_utf8(CHARSET_UTF8, text, strlen(text), &length);
    free(text);
    return valid;
}

int link_color_slot(const QdxDocument *doc, unsigned target)
{
    if (!valid_target(doc, target))
        return COLOR_INVALID;
    switch (doc->entries[target]->kind) {
    case QDX_ENTRY_INTERNAL: return COLOR_LINK;
    case QDX_ENTRY_POPUP: return COLOR_POPUP;
    case QDX_ENTRY_EXTERNAL: return COLOR_XREF;
    case QDX_ENTRY_SYSTEM: return COLOR_SYSTEM;
    case QDX_ENTRY_REXX_SCRIPT: return COLOR_RXS;
    case QDX_ENTRY_REXX_COMMAND: return COLOR_RX;
    case QDX_ENTRY_QUIT: return COLOR_QUIT;
    case QDX_ENTRY_CLOSE: return COLOR_CLOSE;
    default: return COLOR_INVALID;
    }
}

int link_font_index(int attribute) { return (attribute | config.link_effect) & 63; }
