// The plain text that probel guesses a document's language from.
#include "tools/probel/text_sample.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "converters/conv_text.h"
#include "converters/text.h"
#include "document/qdx_format.h"
#include "document/qdx_graphics.h"
#include "document/qdx_node.h"
#include "foundation/catalog.h"
#include "foundation/charset.h"
#include "foundation/messages.h"
#include "foundation/out_of_memory.h"

namespace {

// The plain-text writer's walk over one page, less its attributes: whatever the standard
// output is, the guess must read letters, not the backspaces that overstrike them with.
struct SampleWalk {
    const QdxDocument *doc;
    int unknown;
    StrBuf *out;
    int attributes = 0;
    // newline() does not set this, so code that goes on using the line state after a newline must
    // set it itself.
    bool line_start = true;
    bool in_tree = false;
    unsigned tree = 0;

    void text(const std::string &utf8) { ascii_write_text(CHARSET_UTF8, out, utf8.c_str(), 0); }
    void pending(const char *from, const char *to)
    {
        if (to <= from)
            return;
        text(conv_to_utf8(doc, from, static_cast<size_t>(to - from)));
        line_start = false;
    }
    void newline() { strbuf_append_char(out, '\n'); }
    void end_tree_line()
    {
        if (in_tree)
            newline();
        in_tree = false;
    }
    // Ends an unfinished text or tree line with one newline and writes nothing at a line start, so
    // that several elements in a row leave no blank lines.
    void element_break()
    {
        if (in_tree || !line_start) {
            newline();
            line_start = true;
        }
        in_tree = false;
    }
    void unknown_code(unsigned code)
    {
        if (unknown) {
            fflush(stdout);
            message_printf(stderr, MESSAGE_RAW, msg_translate("lumora", "<unknown hex esc $%02x>\n"), code);
        }
    }
    void walk(const char *data, const char *end);
};

// Text is not written byte by byte: start stays at the first unwritten byte while p runs ahead,
// and pending() converts the stretch between them once a NUL, an escape or the end of the data is
// reached.
void SampleWalk::walk(const char *data, const char *end)
{
    const char *start = data;  // of the pending text
    const char *p = data;
    while (p < end) {
        const unsigned char byte = static_cast<unsigned char>(*p);
        if (byte == 0) {
            end_tree_line();
            pending(start, p);
            newline();
            line_start = true;
            start = ++p;
            continue;
        }
        if (byte != QDX_ESC) {
            if (in_tree) {
                newline();
                line_start = true;
                in_tree = false;
            }
            ++p;
            continue;
        }
        pending(start, p);
        const char *next = qdx_esc_skip(p, end);
        // 256 is no byte value: it marks an escape byte that ends the data, which the last branch
        // drops without a report.
        const unsigned code = p + 1 < end ? static_cast<unsigned char>(p[1]) : 256u;
        if (code == QDX_ESC) {
            end_tree_line();
            strbuf_append_char(out, static_cast<char>(QDX_ESC));
            line_start = false;
        } else if (code == QDX_ESC_WINDOWTITLE) {
            element_break();
        } else if (code >= QDX_ESC_LINK && code <= QDX_ESC_ALINK_LINE) {
            end_tree_line();
            ConvLink link;
            // When the link cannot be read nothing is written, yet the line still counts as begun,
            // so a following element break ends it with a newline.
            if (conv_read_link(doc, p, next, &link))
                text(link.text);
            line_start = false;
        } else if ((code >= QDX_ESC_DATA && code <= QDX_ESC_XREF) ||
                   (code >= QDX_ESC_IMAGE && code <= QDX_ESC_RBOX)) {
            element_break();
        } else if (code == QDX_ESC_OBJTREE) {
            if (!line_start) {
                newline();
                line_start = true;
            }
            ConvTree fields;
            // Neighbouring tree escapes with one number share a line. From a line start, the
            // numbers 3, 3, 4 write nothing, nothing and one newline; an ordinary byte after them
            // writes another to close the line of 4. Unreadable fields count as number 0.
            unsigned number = conv_read_tree(p, next, &fields) ? fields.number : 0;
            if (in_tree && number != tree) {
                newline();
                line_start = true;
            }
            in_tree = true;
            tree = number;
        } else if (code >= QDX_ESC_TEXTATTR && code < QDX_ESC_TEXTATTR_LAST) {
            // A change of attributes marks the line as begun although no letter was written, so a
            // following element break or the end of the page adds a newline.
            int bits = static_cast<int>(code) - QDX_ESC_TEXTATTR;
            if (bits != attributes)
                line_start = false;
            attributes = bits;
        } else if (code == QDX_ESC_TEXTATTR_LAST) {
            unknown_code(code);
        } else {
            // The escape byte is dropped; the code byte starts the text that follows.
            if (code < 256)
                unknown_code(code);
            start = p + 1;
            p = next;
            // start stays behind p here; going on to the assignments below would drop the bytes
            // between them.
            continue;
        }
        p = next;
        start = p;
    }
    // Text after the last NUL has no line end of its own and gets one here. Without such text, an
    // attribute still on or a begun line also calls for a newline.
    if (end > start) {
        pending(start, end);
        newline();
    } else if (attributes || !line_start) {
        newline();
    }
    if (in_tree)
        newline();
}

// Reads only the run of escapes that opens the page and stops at the first other byte. walk()
// later meets the same cross references and makes at most a line break of them, so their texts are
// not repeated.
void append_see_also(const QdxDocument *doc, StrBuf *out, const char *data, const char *end)
{
    const char *p = data;
    while (p + 1 < end && static_cast<unsigned char>(*p) == QDX_ESC) {
        const char *next = qdx_esc_skip(p, end);
        // The target number starts at byte 3 of the escape, so an escape shorter than five bytes
        // is passed over.
        if (static_cast<unsigned char>(p[1]) == QDX_ESC_XREF && p + 5 <= next) {
            unsigned target = qdx_get_word(reinterpret_cast<const unsigned char *>(p) + 3);
            std::string text = conv_xref_text(doc, p, next);
            std::string name = conv_target_name(doc, target);
            const std::string &shown = !text.empty() && text != name ? text : name;
            char *line = string_printf(msg_translate("lumora", "See also: %s\n"), shown.c_str());
            if (!line)
                out_of_memory();
            ascii_write_text(CHARSET_UTF8, out, line, 0);
            free(line);
        }
        p = next;
    }
}

}  // namespace

void text_sample_build(QdxDocument *doc, int unknown, StrBuf *out)
{
    unsigned taken = 0;
    for (unsigned i = 0; i < doc->count && taken < TEXT_SAMPLE_PAGES; ++i) {
        const IndexEntry *entry = doc->entries[i];
        if (!qdx_kind_is_page(entry->kind) || i == doc->index_page)
            continue;
        // A page that fails to load still takes its place among the ten.
        ++taken;
        LoadedNode *node = qdx_node_load(doc, i);
        if (!node) {
            fflush(stdout);
            message_printf(stderr, MESSAGE_RAW, msg_translate("lumora", "%s: Node %u: failed to decode\n"),
                           doc->filename ? doc->filename : "", i);
            continue;
        }
        std::string title = qdx_node_find_title(node) && node->title
                                ? conv_to_utf8(doc, node->title, strlen(node->title))
                                : conv_target_name(doc, i);
        ascii_write_text(CHARSET_UTF8, out, (title + "\n").c_str(), 0);
        append_see_also(doc, out, node->data_begin, node->data_end);
        // A new walk for each page, so that attributes and tree state left open on one page do not
        // reach the next.
        SampleWalk walk{doc, unknown, out};
        walk.walk(node->data_begin, node->data_end);
        qdx_node_free(node);
    }
}
