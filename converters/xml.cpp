/*
 * Writes a compiled hypertext as one XML document: a prologue, a header of parameters, then a node
 * element for the index entries that are pages, pictures or other targets. write_xml drives the
 * run through one text buffer, which is written out and emptied after each entry. For a text page,
 * write_page first scans the leading data for cross references and graphics, then lets page_walk
 * call the handlers in XML_WALK, which share one XmlPage as their state. The symbol list spans the
 * whole document: it must be complete before the first page is written, and its used marks decide
 * which symbols are reported as unused at the end.
 */
#include "converters/xml.h"

#include <cstdarg>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include <glib.h>

#include "converters/base64.h"
#include "converters/conv_text.h"
#include "converters/escape_markup.h"
#include "converters/page_walk.h"
#include "converters/text.h"
#include "document/qdx_format.h"
#include "document/qdx_node.h"
#include "foundation/catalog.h"
#include "foundation/charset.h"
#include "foundation/messages.h"
#include "foundation/owned.h"
#include "foundation/paths.h"
#include "foundation/program.h"
#include "pictures/picture.h"

namespace {

// Where the document type of this format is described; nothing is fetched from it.
const char DTD_LOCATION[] = "https://lumora.example.org/dtd/qdxfile-1.0.dtd";
// Begins with a blank so that it can be set directly behind an element's name.
const char PRESERVE[] = " xml:space=\"preserve\"";
// The fallback type for a picture whose format has no MIME type, or for a reference that leads to
// no picture.
const char OCTET_STREAM[] = "application/octet-stream";

// Appends by length, so the text is taken whole without searching for its end.
void add(StrBuf *out, const std::string &text)
{
    strbuf_append_len(out, text.data(), static_cast<ptrdiff_t>(text.size()));
}

// The document declares UTF-8: in any other output only references keep it so.
unsigned charset_flags(int charset)
{
    // UTF-8 and an unknown set need no extra flags. For any other set, characters are written as
    // numeric references, which mean the same in a document declared as UTF-8.
    return charset == CHARSET_UTF8 || charset == CHARSET_UNKNOWN ? 0u : ESCAPE_NUMREF | ESCAPE_NORTL;
}

// Element content keeps its blanks as declared blanks; attribute values stay as they are.
std::string content(const std::string &text, int charset)
{
    return conv_take_text(escape_markup(text.c_str(), ESCAPE_NBSP | charset_flags(charset)));
}

std::string attribute(const std::string &text, int charset)
{
    return conv_take_text(escape_markup(text.c_str(), charset_flags(charset)));
}

// A document's text inside a comment: escaped as an attribute value, since a comment may hold
// neither invalid nor control characters, and without "--", which would end it.
std::string comment_text(const std::string &text, int charset)
{
    return conv_take_text(escape_comment_text(attribute(text, charset).c_str()));
}

// Has to hold before entries is indexed with a number that comes from the document's data: such a
// number may be the "no entry" mark or lie beyond the table. In a document of 10 entries, 9 is the
// last valid index.
bool valid_entry(const QdxDocument *doc, unsigned index) { return index != QDX_NOINDEX && index < doc->count; }

// An index without an entry gets a kind of its own, so that a broken link is still written, with
// its type given by entry_type.
int target_kind(const QdxDocument *doc, unsigned index)
{
    return valid_entry(doc, index) ? doc->entries[index]->kind : XML_KIND_INVALID;
}

// The file a link leads to, by its base name in lower case: one name however links spell it.
std::string lowered_base_name(const std::string &file)
{
    // g_utf8_strdown needs valid UTF-8, so bad bytes are replaced first. "Help.QDX" becomes
    // "help.qdx". Both strings come from GLib and are released with g_free once the result is
    // copied.
    gchar *valid = g_utf8_make_valid(path_basename(file.c_str()), -1);
    gchar *lower = valid ? g_utf8_strdown(valid, -1) : nullptr;
    g_free(valid);
    if (!lower)
        out_of_memory();
    std::string result = lower;
    g_free(lower);
    return result;
}

// Marks the label at this line of the page as used, so that it is not reported at the end as a
// symbol nobody needed. A page may have many labels, so the search goes on behind each hit until
// the line fits. Only the first label of that line is marked, and without a match nothing changes.
void mark_label(ConvSymbol *symbols, const char *page, unsigned line)
{
    for (ConvSymbol *s = find_symbol(symbols, page, CONV_SYMBOL_LABEL); s;
         s = find_symbol(s->next, page, CONV_SYMBOL_LABEL)) {
        if (s->line == line) {
            s->used = 1;
            return;
        }
    }
}

// These words are the type attribute of both nodes and links. A kind without a case here is
// written as "invalid" rather than left out.
const char *entry_type(int kind)
{
    switch (kind) {
    case QDX_ENTRY_INTERNAL: return "internal";
    case QDX_ENTRY_POPUP: return "popup";
    case QDX_ENTRY_EXTERNAL: return "external";
    case QDX_ENTRY_IMAGE: return "image";
    case QDX_ENTRY_SYSTEM: return "system";
    case QDX_ENTRY_REXX_SCRIPT: return "rxs";
    case QDX_ENTRY_REXX_COMMAND: return "rx";
    case QDX_ENTRY_QUIT: return "quit";
    case QDX_ENTRY_CLOSE: return "close";
    default: return "invalid";
    }
}

// Gives the name under which a picture is referred to, or a readable substitute when the index
// leads nowhere or to another kind of entry, such as "<non-image node #7>". The substitute may
// hold markup characters, so the caller must escape the result. The MIME type is set before the
// first return and is valid in each case.
std::string picture_name(const char *prefix, const QdxDocument *doc, ExportNames *names, unsigned index,
                         int format, const char **mime)
{
    *mime = OCTET_STREAM;
    if (!valid_entry(doc, index))
        return conv_take_text(qdx_invalid_page_text(index));
    if (doc->entries[index]->kind != QDX_ENTRY_IMAGE)
        return conv_printf(msg_translate("lumora", "<non-image node #%u>"), index);
    if (const char *type = image_format_mime(format))
        *mime = type;
    return conv_take_text(image_file_name(names, format, doc, index, prefix ? prefix : "img"));
}

}  // namespace

// Writes one link or cross reference. The kind decides whether the target is given as a file, as a
// name or as both. The target's name is escaped here, but link->text and link->element are written
// as they are, so the caller must pass the text already escaped.
void xml_write_link(unsigned doc_flags, int charset, StrBuf *out, const XmlLink *link, ConvSymbol *symbols,
                    int new_window)
{
    const std::string target_name = link->target_name ? link->target_name : "";
    const char *type = entry_type(link->kind);
    bool has_file = false;
    bool has_name = false;
    std::string file;
    std::string name;
    switch (link->kind) {
    case QDX_ENTRY_INTERNAL:
    case QDX_ENTRY_POPUP:
        has_name = true;
        name = target_name;
        if (link->line)
            mark_label(symbols, target_name.c_str(), link->line);
        break;
    case QDX_ENTRY_IMAGE:
    case QDX_ENTRY_SYSTEM:
    case QDX_ENTRY_REXX_SCRIPT:
    case QDX_ENTRY_REXX_COMMAND:
    case QDX_ENTRY_QUIT:
    case QDX_ENTRY_CLOSE:
        has_file = true;
        file = target_name;
        break;
    // An external target may name a file and a page in one string. If the slash is the separator
    // found in "Other.QDX/Main", the file is "other.qdx" and the name "Main". Without a separator
    // the whole string is taken as the file.
    case QDX_ENTRY_EXTERNAL: {
        const char *whole = target_name.c_str();
        const char *separator = (doc_flags & QDX_FLAG_LAST_SEPARATOR) ? path_find_last_separator(whole)
                                                                     : path_find_separator(whole);
        const std::string part = separator ? std::string(whole, static_cast<size_t>(separator - whole)) : target_name;
        const int file_kind = file_kind_from_ext(part.c_str());
        if (file_kind == FILEKIND_QDX || file_kind == FILEKIND_RSC) {
            has_file = true;
            file = lowered_base_name(part);
            if (separator) {
                has_name = true;
                name = separator + 1;
            }
        } else {
            // Not a hypertext or resource file: the string stays whole as a name, in its own
            // spelling. Without an extension it may be the name of a page in this document, so a
            // label it points to is marked as well.
            has_name = true;
            name = target_name;
            if (file_kind == FILEKIND_NOEXT && link->line)
                mark_label(symbols, target_name.c_str(), link->line);
        }
        break;
    }
    default:
        has_name = true;
        name = target_name;
        break;
    }
    add(out, conv_printf("    <%s type=\"%s\">\n", link->element, type));
    add(out, conv_printf("      <targetnode>%u</targetnode>\n", link->target));
    if (has_file)
        add(out, conv_printf("      <targetfile%s>%s</targetfile>\n", PRESERVE, content(file, charset).c_str()));
    if (has_name)
        add(out, conv_printf("      <_targetname%s%s>%s</_targetname>\n", PRESERVE, "", content(name, charset).c_str()));
    add(out, conv_printf("      <targetline>%u</targetline>\n", link->line));
    add(out, conv_printf("      <_text%s%s>%s</_text>\n", PRESERVE, "", link->text ? link->text : ""));
    add(out, conv_printf("      <newwindow>%d</newwindow>\n", new_window ? 1 : 0));
    add(out, conv_printf("    </%s>\n", link->element));
}

// Writes one object of a page's graphics list. It does not touch the object's used mark; that is
// up to the caller, since finish also calls this to describe objects that were never placed. Kinds
// without a case write nothing.
void xml_write_graphic(const char *prefix, int charset, StrBuf *out, const QdxDocument *doc, ExportNames *names,
                       const GraphicsObject *object)
{
    switch (object->kind) {
    case QDX_ESC_IMAGE: {
        const char *element = object->limage ? "limage" : "image";
        const char *mime = OCTET_STREAM;
        const std::string name = picture_name(prefix, doc, names, object->image_index, object->source_format, &mime);
        add(out, conv_printf("    <%s name=\"%s\" type=\"%s\">\n", element, attribute(name, charset).c_str(), mime));
        add(out, conv_printf("      <width>%d</width>\n", object->pixel_width));
        add(out, conv_printf("      <height>%d</height>\n", object->pixel_height));
        // In a picture, x is 0 for centered and otherwise the offset plus one: x 5 gives centered
        // 0 and an xoffset of 4, while x 0 gives centered 1 and no xoffset at all.
        add(out, conv_printf("      <centered>%d</centered>\n", object->x == 0 ? 1 : 0));
        if (object->x != 0)
            add(out, conv_printf("      <xoffset>%d</xoffset>\n", object->x - 1));
        const std::string mask = conv_take_text(dither_mask_text(object->dither_mask));
        if (!mask.empty())
            add(out, conv_printf("      <dithermask>%s</dithermask>\n", mask.c_str()));
        add(out, conv_printf("    </%s>\n", element));
        break;
    }
    case QDX_ESC_LINE:
        strbuf_append(out, "    <line>\n");
        add(out, conv_printf("      <xoffset>%d</xoffset>\n", object->x - 1));
        add(out, conv_printf("      <width>%d</width>\n", object->width));
        add(out, conv_printf("      <height>%d</height>\n", object->height));
        // Bit 0 is the arrow at the beginning and bit 1 the one at the end: a value of 2 gives
        // begarrow 0 and endarrow 1, a value of 3 gives both.
        add(out, conv_printf("      <begarrow>%d</begarrow>\n", object->arrow_ends & 1));
        add(out, conv_printf("      <endarrow>%d</endarrow>\n", (object->arrow_ends >> 1) & 1));
        add(out, conv_printf("      <style>%d</style>\n", object->style));
        strbuf_append(out, "    </line>\n");
        break;
    case QDX_ESC_BOX:
    case QDX_ESC_RBOX: {
        const char *element = object->kind == QDX_ESC_BOX ? "box" : "rbox";
        add(out, conv_printf("    <%s>\n", element));
        add(out, conv_printf("      <xoffset>%d</xoffset>\n", object->x - 1));
        add(out, conv_printf("      <width>%d</width>\n", object->width));
        add(out, conv_printf("      <height>%d</height>\n", object->height));
        add(out, conv_printf("      <style>%d</style>\n", object->attribute));
        add(out, conv_printf("    </%s>\n", element));
        break;
    }
    default:
        break;
    }
}

namespace {

// One page's element: the walk over its data keeps what the rules below need between bytes.
struct XmlPage {
    // The pointers down to names are borrowed and must outlive the page. write_page fills the
    // members by position, so their order here must match its initializer.
    QdxDocument *doc;
    const CompilerOptions *opts;
    StrBuf *out;
    ConvSymbol *symbols;
    ExportNames *names;
    std::string name;                    // the page's own name, UTF-8
    GraphicsObject *graphics = nullptr;  // owned, in sequence order
    // An open tree is a comment: nothing but its lines may be written until it is closed.
    bool in_tree = false;
    // The number of the open tree, meaningful only while in_tree is set; the closing line repeats
    // it.
    unsigned tree = 0;
    // The attribute bits last written, so that an element is needed only when they change.
    int attributes = 0;
    // The number of line ends passed so far, which is also the number of the line being written.
    // Labels and graphics are placed by it.
    unsigned line = 0;

    ~XmlPage() { qdx_graphics_free(graphics); }

    int charset() const { return opts->charset; }
    FILE *messages() const { return opts->message_stream ? opts->message_stream : stderr; }
    // Has to run before an element is written: inside the open comment the element would be lost
    // to a reader. Without an open tree it does nothing, so it can be called freely.
    void close_tree()
    {
        if (in_tree)
            add(out, conv_printf("end tree %d -->\n", static_cast<int>(tree)));
        in_tree = false;
    }
    void text(const char *from, const char *to)
    {
        // An empty stretch returns before the tree is closed, so it does not split a tree in two.
        if (to <= from)
            return;
        close_tree();
        const std::string utf8 = conv_to_utf8(doc, from, static_cast<size_t>(to - from));
        add(out, conv_printf("    <_text%s%s>%s</_text>\n", PRESERVE, "", content(utf8, charset()).c_str()));
    }
    void switch_attributes(int bits)
    {
        // Repeating the current bits writes nothing and leaves an open tree open.
        if (bits == attributes)
            return;
        close_tree();
        add(out, conv_printf("    <textattr>%u</textattr>\n", static_cast<unsigned>(bits)));
        attributes = bits;
    }
    void unknown(unsigned code)
    {
        if (opts->unknown)
            message_printf(messages(), MESSAGE_CONSOLE, msg_translate("lumora", "<unknown hex esc $%02x>\n"),
                           code);
    }
    // Shared by the links in the text and the cross references of the page head. XmlLink holds
    // only pointers into the two local strings, which live until xml_write_link has returned. The
    // text is escaped here, as that function expects.
    void link_element(const char *element, unsigned target, const std::string &link_text, unsigned link_line,
                      bool new_window)
    {
        const std::string target_name = conv_target_name(doc, target);
        const std::string escaped = content(link_text, charset());
        const XmlLink link = {element, target_name.c_str(), escaped.c_str(), target, target_kind(doc, target),
                              link_line};
        xml_write_link(doc->flags, charset(), out, &link, symbols, new_window ? 1 : 0);
    }
    void symbols_and_graphics(unsigned n);
    void link(const char *p, const char *next);
    void tree_entry(const char *p, const char *next);
    void finish();
};

// Writes what belongs in front of line n: first the labels of the page at that line, then the
// graphics that start there. It is called with 0 before the walk, then after each line end, and
// once more from finish. For a page of three line ends, n runs through 0, 1, 2, 3 and 4.
void XmlPage::symbols_and_graphics(unsigned n)
{
    for (ConvSymbol *s = find_symbol(symbols, name.c_str(), CONV_SYMBOL_LABEL); s;
         s = find_symbol(s->next, name.c_str(), CONV_SYMBOL_LABEL)) {
        if (s->line != n)
            continue;
        // A label the compiler made from a link on the index page goes back there.
        const char *element = s->in_index && !s->from_ref ? "_index" : "_label";
        add(out, conv_printf("    <%s%s>%s</%s><!-- lineno %u -->\n", element, "",
                         content(s->name ? s->name : "", charset()).c_str(), element, n));
        s->used = 1;
    }
    for (GraphicsObject *g = graphics; g; g = g->next) {
        // The mark keeps an object from being written twice and tells finish which ones no line
        // has claimed.
        if (g->line == n && !g->used) {
            xml_write_graphic(opts->image_prefix, charset(), out, doc, names, g);
            g->used = 1;
        }
    }
}

void XmlPage::link(const char *p, const char *next)
{
    // The tree is closed before the link is read, so even a link that cannot be read ends it.
    close_tree();
    ConvLink fields;
    if (!conv_read_link(doc, p, next, &fields))
        return;
    // Only these two codes ask for a new window; the other link codes are written with 0.
    const bool new_window = fields.code == QDX_ESC_ALINK || fields.code == QDX_ESC_ALINK_LINE;
    link_element("link", fields.target, fields.text, fields.line, new_window);
}

void XmlPage::tree_entry(const char *p, const char *next)
{
    ConvTree entry;
    if (!conv_read_tree(p, next, &entry))
        return;
    const unsigned line_word = entry.line;
    const unsigned number = entry.number;
    const int object = entry.object;
    const unsigned target = entry.target;
    // Entries of the same tree share one comment. Entries of the trees 1, 1 and 2 give "begin tree
    // 1" with two lines and "end tree 1", then a new comment for tree 2, which stays open until
    // something else is written.
    if (!in_tree || number != tree) {
        close_tree();
        add(out, conv_printf("<!-- begin tree %d\n", static_cast<int>(number)));
    }
    in_tree = true;
    tree = number;
    const std::string target_name = conv_target_name(doc, target);
    // A name taken from the document goes through the full comment escaping. For a target without
    // an entry, the substitute text only has its hyphens taken care of.
    const std::string shown = valid_entry(doc, target) ? comment_text(target_name, charset())
                                                       : conv_take_text(escape_comment_text(target_name.c_str()));
    add(out, conv_printf("   %d \"%s\" %u\n", object, shown.c_str(), line_word));
}

// Ends the page after the walk: closes an open tree, returns to plain text so that the next page
// starts from attributes 0, and places what belongs behind the last line end.
void XmlPage::finish()
{
    close_tree();
    if (attributes)
        add(out, conv_printf("    <textattr>%u</textattr>\n", 0u));
    attributes = 0;
    symbols_and_graphics(line + 1);
    for (GraphicsObject *g = graphics; g; g = g->next) {
        if (g->used)
            continue;
        // An object whose line never came is kept as a comment. It is built in a buffer of its own
        // because its whole markup has to be made fit for a comment before it joins the output.
        OwnedStrBuf element(strbuf_new(256));
        if (!element)
            out_of_memory();
        xml_write_graphic(opts->image_prefix, charset(), element.get(), doc, names, g);
        strbuf_append(out, "<!-- gfx unused: ");
        add(out, conv_take_text(escape_comment_text(element->data)));
        strbuf_append(out, "-->\n");
    }
}

// The handlers stand in the order of the members of PageWalkHandlers, which page_walk calls as it
// meets the parts of a page. Each gets the XmlPage back as ctx.
const PageWalkHandlers XML_WALK = {
    [](void *ctx) { static_cast<XmlPage *>(ctx)->close_tree(); },
    [](void *ctx, const char *from, const char *to) { static_cast<XmlPage *>(ctx)->text(from, to); },
    [](void *ctx) {
        auto *page = static_cast<XmlPage *>(ctx);
        page->close_tree();
        strbuf_append(page->out, "    <newline />\n");
        // Counted before the call below, so that labels and graphics of the new line come in front
        // of its text.
        ++page->line;
        page->symbols_and_graphics(page->line);
    },
    [](void *ctx) {
        auto *page = static_cast<XmlPage *>(ctx);
        page->close_tree();
        // The ESC character itself is no XML character; its control picture stands for it.
        strbuf_append(page->out, "    <text>&#x241b;</text>\n");
    },
    [](void *ctx, const char *p, const char *next) { static_cast<XmlPage *>(ctx)->link(p, next); },
    [](void *ctx, unsigned) { static_cast<XmlPage *>(ctx)->close_tree(); },
    [](void *ctx, const char *p, const char *next) { static_cast<XmlPage *>(ctx)->tree_entry(p, next); },
    [](void *ctx, int bits) { static_cast<XmlPage *>(ctx)->switch_attributes(bits); },
    [](void *ctx, unsigned code) {
        // Only codes that fit in one byte are reported; larger ones are passed over in silence.
        if (code < 256)
            static_cast<XmlPage *>(ctx)->unknown(code);
    },
};

// The element of text page index. 0 only when memory for a graphics object ran out.
int write_page(QdxDocument *doc, const CompilerOptions *opts, StrBuf *out, unsigned index, ConvSymbol *symbols,
               ExportNames *names)
{
    const IndexEntry *entry = doc->entries[index];
    add(out, conv_printf("  <node index=\"%u\" type=\"%s\">\n", index, entry_type(entry->kind)));
    // The start tag is already in the buffer here, so a page that cannot be decoded must still get
    // its end tag. It is left as an empty node with a message, and the 1 returned keeps it from
    // counting as a failed conversion.
    LoadedNode *node = qdx_node_load(doc, index);
    if (!node) {
        message_printf(opts->message_stream ? opts->message_stream : stderr, MESSAGE_CONSOLE,
                       msg_translate("lumora", "<!-- %s: Node %u: failed to decode -->\n"),
                       doc->filename ? doc->filename : "", index);
        strbuf_append(out, "  </node>\n");
        return 1;
    }
    XmlPage page{doc, opts, out, symbols, names, conv_target_name(doc, index)};
    add(out, conv_printf("    <_name%s%s>%s</_name>\n", PRESERVE, "", content(page.name, opts->charset).c_str()));
    if (qdx_node_find_title(node) && node->title)
        add(out, conv_printf("    <_title%s%s>%s</_title>\n", PRESERVE, "",
                         content(conv_to_utf8(doc, node->title, strlen(node->title)), opts->charset).c_str()));

    // Called during the scan below for each cross reference, so these elements come after the
    // title and before the aliases. A reference without a text of its own shows the name of its
    // target.
    auto xref = [](void *ctx, unsigned target, const std::string &xref_text) {
        auto *p = static_cast<XmlPage *>(ctx);
        p->link_element("xref", target, xref_text.empty() ? conv_target_name(p->doc, target) : xref_text, 0, false);
    };
    int result = 1;
    if (page_scan_leading(doc, opts, node->data_begin, node->data_end, IMAGE_FORMAT_GIF, xref, &page,
                          &page.graphics)) {
        for (ConvSymbol *s = find_symbol(symbols, page.name.c_str(), CONV_SYMBOL_ALIAS); s;
             s = find_symbol(s->next, page.name.c_str(), CONV_SYMBOL_ALIAS)) {
            add(out, conv_printf("    <_alias%s>%s</_alias>\n", "", content(s->name ? s->name : "", opts->charset).c_str()));
            s->used = 1;
        }
        page.symbols_and_graphics(0);
        page_walk(node->data_begin, node->data_end, &XML_WALK, &page);
        page.finish();
    } else {
        result = 0;
    }
    strbuf_append(out, "  </node>\n");
    // The walk reads directly from the node's data, so the node may be freed only now. The
    // graphics list is separate and goes with the page object.
    qdx_node_free(node);
    return result;
}

// A picture entry as a node with its picture inline. 0 when it could not be exported.
int write_picture(QdxDocument *doc, const CompilerOptions *opts, StrBuf *out, unsigned index, ExportNames *names)
{
    OwnedStrBuf picture(strbuf_new(4096));
    if (!picture)
        out_of_memory();
    // Export and encoding are both finished before the first tag is written, so a failure leaves
    // no half node in the output.
    if (!export_image_node(doc, opts, index, IMAGE_FORMAT_GIF, picture.get(), names))
        return 0;
    Owned<Base64Codec, base64_free> codec(base64_new());
    if (!codec)
        out_of_memory();
    if (!base64_encode(codec.get(), reinterpret_cast<const unsigned char *>(picture->data), picture->length))
        return 0;
    // The MIME type and the extension in the name have to follow the format chosen for this
    // picture, which is asked for here instead of assuming GIF.
    const int format = page_quiet_export_format(opts, doc->entries[index]->toc, IMAGE_FORMAT_GIF);
    const char *mime = image_format_mime(format);
    const std::string name = conv_take_text(
        image_file_name(names, format, doc, index, opts->image_prefix ? opts->image_prefix : "img"));
    add(out, conv_printf("  <node index=\"%u\" type=\"%s\">\n", index, "image"));
    add(out, conv_printf("    <_name%s%s>%s</_name>\n", PRESERVE, "", attribute(name, opts->charset).c_str()));
    add(out, conv_printf("    <data href=\"data:%s;base64,", mime ? mime : OCTET_STREAM));
    strbuf_append_len(out, base64_text(codec.get()), static_cast<ptrdiff_t>(base64_text_length(codec.get())));
    strbuf_append(out, "\" />\n");
    strbuf_append(out, "  </node>\n");
    return 1;
}

// Leaves the qdxfile element open; write_xml closes it after the last entry. The entity
// declarations have to stand inside the DOCTYPE, between its location and the closing bracket.
void write_prologue(const QdxDocument *doc, const CompilerOptions *opts, StrBuf *out)
{
    strbuf_append(out, "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\n");
    add(out, conv_printf("<!DOCTYPE qdxfile SYSTEM \"%s\"", DTD_LOCATION));
    append_entity_subset(out);
    strbuf_append(out, ">\n");
    add(out, conv_printf("<!-- This file was automatically generated by %s version %s -->\n", program_name,
                     CONV_PROGRAM_VERSION));
    const char *base = doc->filename ? path_basename(doc->filename) : "";
    add(out, conv_printf("<qdxfile name=\"%s\" generator=\"%s\" version=\"%s\">\n",
                     attribute(base ? base : "", opts->charset).c_str(), program_name, CONV_PROGRAM_VERSION));
}

// Writes the document's settings as name and value pairs. A missing text or a page index without
// an entry leaves its parameter out, and each host name gets one of its own. The flags are written
// as a signed number: a word of 0xFFFF appears as -1.
void write_header(const QdxDocument *doc, const CompilerOptions *opts, StrBuf *out)
{
    auto param = [&](const char *name, const char *value) {
        if (value)
            add(out, conv_printf("    <param name=\"%s\" value=\"%s\" />\n", name, attribute(value, opts->charset).c_str()));
    };
    auto page_param = [&](const char *name, unsigned index) {
        if (valid_entry(doc, index))
            param(name, conv_target_name(doc, index).c_str());
    };
    strbuf_append(out, "  <header>\n");
    param("os", os_name(doc->os));
    param("charset", charset_name(doc->charset));
    param("language", doc->language);
    param("database", doc->database);
    for (ListCell *cell = doc->hostnames; cell; cell = cell->next)
        param("hostname", static_cast<const char *>(cell->value));
    page_param("default", doc->default_page);
    param("options", doc->options);
    param("author", doc->author);
    page_param("help", doc->help_page);
    param("version", doc->version);
    param("subject", doc->subject);
    add(out, conv_printf("    <param name=\"%s\" value=\"%d\" />\n", "width", static_cast<int>(doc->width)));
    // The flag word is one signed 16-bit field of the header.
    add(out, conv_printf("    <param name=\"%s\" value=\"%d\" />\n", "flags", static_cast<int>(static_cast<int16_t>(doc->flags))));
    strbuf_append(out, "  </header>\n");
}

// An empty buffer counts as success without touching the stream. The buffer is emptied even when
// writing failed, so the same text is not sent again with the next entry.
int flush(StrBuf *buffer, FILE *stream)
{
    const int ok = buffer->length == 0 || write_output_text(buffer, stream);
    strbuf_set_length(buffer, 0);
    return ok;
}

}  // namespace

// The list of names is ignored: the whole document is converted. A failed picture or write sets
// the result to 0, but the loop goes on, so the remaining entries are still attempted.
int write_xml(QdxDocument *doc, CompilerOptions *opts, int, char **)
{
    FILE *stream = opts->output_stream ? opts->output_stream : stdout;
    FILE *messages = opts->message_stream ? opts->message_stream : stderr;
    // The document is UTF-8 whatever the output is, so no line end is changed either.
    crlf_output = 0;
    OwnedStrBuf out(strbuf_new(8192));
    if (!out)
        out_of_memory();
    Owned<ExportNames, export_names_free> names(export_names_new());
    if (!names)
        out_of_memory();
    // Remembers whether the cache was created here, because only then may it be destroyed at the
    // end; one that was already there belongs to somebody else.
    const bool made_cache = opts->images && !doc->cache;
    if (made_cache)
        qdx_cache_create(doc);

    write_prologue(doc, opts, out.get());
    write_header(doc, opts, out.get());
    // The labels that links need are gathered from all pages before any page is written, since a
    // link on a late page may point into an early one whose labels would otherwise be written too
    // soon.
    ConvSymbol *symbols = load_ref_symbols(doc);
    for (unsigned i = 0; i < doc->count; ++i)
        if (qdx_kind_is_page(doc->entries[i]->kind) && !collect_link_labels(doc, messages, i, &symbols))
            out_of_memory();

    int result = 1;
    for (unsigned i = 0; i < doc->count; ++i) {
        const IndexEntry *entry = doc->entries[i];
        // The index page is left out when no index is wanted. The other nodes keep their numbers,
        // so the targetnode values still fit.
        if (i == doc->index_page && !opts->index)
            continue;
        switch (entry->kind) {
        case QDX_ENTRY_INTERNAL:
        case QDX_ENTRY_POPUP:
            if (!write_page(doc, opts, out.get(), i, symbols, names.get()))
                result = 0;
            break;
        case QDX_ENTRY_IMAGE:
            if (opts->images && !write_picture(doc, opts, out.get(), i, names.get()))
                result = 0;
            break;
        case QDX_ENTRY_EXTERNAL:
        case QDX_ENTRY_SYSTEM:
        case QDX_ENTRY_REXX_SCRIPT:
        case QDX_ENTRY_REXX_COMMAND:
        case QDX_ENTRY_QUIT:
        case QDX_ENTRY_CLOSE:
            // These entries have no page data to walk; the node holds nothing but its name, so
            // that links can refer to it by index.
            add(out.get(), conv_printf("  <node index=\"%u\" type=\"%s\">\n", i, entry_type(entry->kind)));
            add(out.get(), conv_printf("    <_name%s%s>%s</_name>\n", PRESERVE, "",
                                   content(conv_target_name(doc, i), opts->charset).c_str()));
            strbuf_append(out.get(), "  </node>\n");
            break;
        case QDX_ENTRY_EOF:
            break;
        default:
            if (opts->unknown)
                message_printf(messages, MESSAGE_CONSOLE, msg_translate("lumora", "unknown index entry type %u\n"),
                               static_cast<unsigned>(entry->kind));
            break;
        }
        // Written after each entry, so that the buffer holds one node at a time and not the whole
        // document.
        if (!flush(out.get(), stream))
            result = 0;
    }
    if (made_cache)
        qdx_cache_destroy(doc);

    // A symbol is marked when its page writes it or when a link reaches its line. What is left,
    // for instance an alias of a page that does not exist, is listed as a comment; node symbols
    // are not expected to be marked and are passed over.
    for (ConvSymbol *s = symbols; s; s = s->next)
        if (!s->used && s->kind != CONV_SYMBOL_NODE)
            add(out.get(), conv_printf("<!-- symbol unused: \"%s\" \"%s\" -->\n",
                                   comment_text(s->node_name ? s->node_name : "", opts->charset).c_str(),
                                   comment_text(s->name ? s->name : "", opts->charset).c_str()));
    strbuf_append(out.get(), "</qdxfile>\n");
    if (!flush(out.get(), stream))
        result = 0;
    // The pages and the list of unused symbols above both read these, so they are freed last.
    free_symbols(symbols);
    return result;
}
