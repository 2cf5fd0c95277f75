/*
 * Turns the pages of a loaded document into plain text on a stream. write_ascii picks the pages
 * and loads them one at a time; for each it puts the title, the "See also" lines and the body into
 * one reused buffer, then write_output_text sends that out. PageWriter::walk reads the body's mix
 * of text bytes and escape sequences and decides where lines end. Page text reaches the buffer
 * through ascii_write_text, which converts UTF-8 to the output character set and adds overstrikes.
 */
#include "converters/text.h"

#include "converters/conv_text.h"

#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "document/qdx_format.h"
#include "document/qdx_graphics.h"
#include "document/qdx_node.h"
#include "foundation/catalog.h"
#include "foundation/charset.h"
#include "foundation/console.h"
#include "foundation/files.h"
#include "foundation/messages.h"
#include "foundation/owned.h"

// Process-wide: while nonzero, write_output_text puts a carriage return before each newline.
// write_ascii clears it and does not restore it, so a caller that needs it must set it again
// afterwards.
int crlf_output = 0;

namespace {

// Backspaces make sense only where a terminal or another program reads the text.
bool shows_overstrike(FILE *stream)
{
    FileStat info;
    if (!stream || file_fstat(fileno(stream), &info) != 0)
        return false;
    // Terminals are character devices and pipes are FIFOs; a regular file gets neither bold nor
    // underline, so no backspaces end up in it.
    return S_ISCHR(info.mode) || S_ISFIFO(info.mode);
}

// One page's text: the walk over its data keeps what the rules below need between bytes.
struct PageWriter {
    const QdxDocument *doc;
    const CompilerOptions *opts;
    StrBuf *out;
    bool overstrike;
    int attributes = 0;
    bool line_start = true;  // nothing written on the current output line yet
    // Set from an object tree escape until something else ends its line; the newline it owes is
    // held back until then.
    bool in_tree = false;
    unsigned tree = 0;

    void text(const std::string &utf8, int bits)
    {
        // Without overstrike the bits are dropped here, so callers can pass attributes whatever
        // the stream is.
        ascii_write_text(opts->charset, out, utf8.c_str(), overstrike ? bits : 0);
    }
    // Pending bytes of the document, under the current attributes.
    void pending(const char *from, const char *to)
    {
        if (to <= from)
            return;
        text(conv_to_utf8(doc, from, static_cast<size_t>(to - from)), attributes);
        line_start = false;
    }
    void newline() { strbuf_append_char(out, '\n'); }
    // Leaves line_start alone; each caller sets it after writing its own output.
    void end_tree_line()
    {
        if (in_tree)
            newline();
        in_tree = false;
    }
    // Data blocks, xrefs, graphics and the title: they end the line that holds text.
    void element_break()
    {
        // After the first break line_start is true and in_tree false, so several such elements in
        // a row add one newline, not one each.
        if (in_tree || !line_start) {
            newline();
            line_start = true;
        }
        in_tree = false;
    }
    void unknown_code(unsigned code)
    {
        if (opts->unknown)
            message_printf(opts->message_stream, MESSAGE_CONSOLE,
                           msg_translate("lumora", "<unknown hex esc $%02x>\n"), code);
    }
    void link(const char *p, const char *next);
    void walk(const char *data, const char *end);
};

// The link at p (its ESC) up to next: its text, or its target's name without one.
void PageWriter::link(const char *p, const char *next)
{
    ConvLink fields;
    // A link that can't be read shows as empty text, but the brackets are still written if asked
    // for.
    const std::string shown = conv_read_link(doc, p, next, &fields) ? fields.text : std::string();
    if (opts->bracket_links)
        text("[", QDX_ATTR_BOLD);
    text(shown, QDX_ATTR_BOLD);
    if (opts->bracket_links)
        text("]", QDX_ATTR_BOLD);
    line_start = false;
}

void PageWriter::walk(const char *data, const char *end)
{
    const char *start = data;  // of the pending text
    const char *p = data;
    while (p < end) {
        const unsigned char byte = static_cast<unsigned char>(*p);
        // A zero byte ends a line: the pending text goes out first, and an empty line still gives
        // its newline.
        if (byte == 0) {
            end_tree_line();
            pending(start, p);
            newline();
            line_start = true;
            start = ++p;
            continue;
        }
        if (byte != QDX_ESC) {
            // The first text byte after a tree closes the tree's line. Nothing is pending yet, so
            // the newline lands before the text.
            if (in_tree) {
                newline();
                line_start = true;
                in_tree = false;
            }
            ++p;
            continue;
        }
        // Text before the escape must go out first, since the escape may change the attributes it
        // is written with.
        pending(start, p);
        const char *next = qdx_esc_skip(p, end);
        // 256 stands for an escape byte at the very end of the data with no code after it; it
        // can't equal a real code byte and is not reported.
        const unsigned code = p + 1 < end ? static_cast<unsigned char>(p[1]) : 256u;
        if (code == QDX_ESC) {
            end_tree_line();
            strbuf_append_char(out, static_cast<char>(QDX_ESC));
            line_start = false;
        } else if (code == QDX_ESC_WINDOWTITLE) {
            element_break();
        } else if (code >= QDX_ESC_LINK && code <= QDX_ESC_ALINK_LINE) {
            end_tree_line();
            link(p, next);
        } else if ((code >= QDX_ESC_DATA && code <= QDX_ESC_XREF) ||
                   (code >= QDX_ESC_IMAGE && code <= QDX_ESC_RBOX)) {
            element_break();
        } else if (code == QDX_ESC_OBJTREE) {
            if (!line_start) {
                newline();
                line_start = true;
            }
            unsigned number = p + 6 <= end ? qdx_get_word(reinterpret_cast<const unsigned char *>(p) + 4) : 0;
            // Neighbouring trees with the same number share a line. Trees 3, 3, 5 followed by text
            // give two newlines: one when 5 replaces 3, one before the text.
            if (in_tree && number != tree) {
                newline();
                line_start = true;
            }
            in_tree = true;
            tree = number;
        } else if (code >= QDX_ESC_TEXTATTR && code < QDX_ESC_TEXTATTR_LAST) {
            int bits = static_cast<int>(code) - QDX_ESC_TEXTATTR;
            // A change of attributes counts as content, so a line holding nothing else is still
            // ended.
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
            continue;
        }
        p = next;
        start = p;
    }
    // The last line may lack its zero byte; it gets its newline here.
    if (end > start) {
        pending(start, end);
        newline();
    } else if (attributes || !line_start) {
        newline();
    }
    if (in_tree)
        newline();
}

// The cross references among the leading sequences of the page, as "See also" lines.
void write_see_also(const QdxDocument *doc, const CompilerOptions *opts, StrBuf *out,
                    const char *data, const char *end)
{
    const char *p = data;
    // Stops at the first byte that isn't an escape, so references further down the page are not
    // listed.
    while (p + 1 < end && static_cast<unsigned char>(*p) == QDX_ESC) {
        const char *next = qdx_esc_skip(p, end);
        // The target number ends at p + 5, so a shorter sequence is passed over.
        if (static_cast<unsigned char>(p[1]) == QDX_ESC_XREF && p + 5 <= next) {
            unsigned target = qdx_get_word(reinterpret_cast<const unsigned char *>(p) + 3);
            std::string text = conv_xref_text(doc, p, next);
            std::string name = conv_target_name(doc, target);
            const std::string &shown = !text.empty() && text != name ? text : name;
            char *line = string_printf(msg_translate("lumora", "See also: %s\n"), shown.c_str());
            if (!line)
                out_of_memory();
            ascii_write_text(opts->charset, out, line, 0);
            free(line);
        }
        p = next;
    }
}

// True when entry i is one of the requested names; every slot that names it is used up.
bool take_requested(const std::string &name, int name_count, char **names)
{
    bool found = false;
    for (int k = 0; k < name_count; ++k) {
        if (names[k] && name == names[k]) {
            // The slot is cleared but not freed, and the caller's array changes. What is still set
            // after the last page was never matched; a later page of the same name is no longer
            // selected.
            names[k] = nullptr;
            found = true;
        }
    }
    return found;
}

}  // namespace

void ascii_write_text(int charset, StrBuf *buffer, const char *text, int attributes)
{
    const char *p = text;
    while (p && *p) {
        char converted[8];
        int lossy = 0;
        const char *following = utf8_char_to_charset(charset, p, converted, &lossy);
        // A character that can't be converted or makes no progress ends the text, which also
        // prevents an endless loop.
        if (!following || following == p)
            break;
        // Underlined "X" becomes underscore, backspace, X; bold becomes X, backspace, X; with
        // both, the underscore pair comes first and X is then struck twice.
        if (attributes & QDX_ATTR_UNDERLINED) {
            strbuf_append_char(buffer, '_');
            strbuf_append_char(buffer, '\b');
        }
        strbuf_append(buffer, converted);
        if (attributes & QDX_ATTR_BOLD) {
            strbuf_append_char(buffer, '\b');
            strbuf_append(buffer, converted);
        }
        p = following;
    }
}

int write_output_text(const StrBuf *buffer, FILE *stream)
{
    if (!buffer || !stream)
        return 0;
    if (!crlf_output)
        return fwrite(buffer->data, 1, buffer->length, stream) == buffer->length;
    // This path stops at a zero byte, while the one above writes the full length. "a\nb" goes out
    // as a, CR, LF, b.
    for (size_t i = 0; i < buffer->length && buffer->data[i]; ++i) {
        if (buffer->data[i] == '\n' && putc('\r', stream) == EOF)
            return 0;
        if (putc(buffer->data[i], stream) == EOF)
            return 0;
    }
    return 1;
}

int write_ascii(QdxDocument *doc, CompilerOptions *opts, int name_count, char **names)
{
    crlf_output = 0;
    OwnedStrBuf out(strbuf_new(4096));
    if (!out)
        out_of_memory();
    FILE *stream = opts->output_stream ? opts->output_stream : stdout;
    FILE *messages = opts->message_stream ? opts->message_stream : stderr;
    const bool overstrike = shows_overstrike(stream);
    const int last_text_page = qdx_last_text_page(doc);
    for (unsigned i = 0; i < doc->count; ++i) {
        const IndexEntry *entry = doc->entries[i];
        if (name_count > 0) {
            const char *raw = entry->name ? entry->name : "";
            // Names are compared in UTF-8, and before the kind check, so a name that belongs to a
            // non-page entry counts as found though nothing is printed.
            if (!take_requested(conv_to_utf8(doc, raw, strlen(raw)), name_count, names))
                continue;
        } else if (i == doc->index_page && !opts->index) {
            // The index page is left out by default, but asking for it by name prints it.
            continue;
        }
        if (!qdx_kind_is_page(entry->kind))
            continue;
        LoadedNode *node = qdx_node_load(doc, i);
        if (!node) {
            message_printf(messages, MESSAGE_CONSOLE,
                           msg_translate("lumora", "%s: Node %u: failed to decode\n"),
                           doc->filename ? doc->filename : "", i);
            continue;
        }
        const char *data = node->data_begin;
        const char *end = node->data_end;
        std::string title = qdx_node_find_title(node) && node->title
                                ? conv_to_utf8(doc, node->title, strlen(node->title))
                                : conv_target_name(doc, i);
        ascii_write_text(opts->charset, out.get(), (title + "\n").c_str(), 0);
        write_see_also(doc, opts, out.get(), data, end);
        PageWriter page{doc, opts, out.get(), overstrike};
        page.walk(data, end);
        // data and end point into the node, so it is freed only after the walk.
        qdx_node_free(node);
        // Depends on the position in the document, not on what is printed: a single requested page
        // before the last text page still gets the three newlines.
        if (static_cast<int>(i) < last_text_page)
            strbuf_append(out.get(), "\n\n\n");
        write_output_text(out.get(), stream);
        strbuf_set_length(out.get(), 0);
    }
    int result = 1;
    for (int k = 0; k < name_count; ++k) {
        if (names[k]) {
            message_printf(messages, MESSAGE_CONSOLE, msg_translate("lumora", "'%s' not found.\n"),
                           names[k]);
            // Only an unmatched name makes the result 0; a page that fails to decode is reported
            // and skipped.
            result = 0;
        }
    }
    return result;
}
