/*
 * Writes a hypertext as HTML, each page to a file of its own except the main page, which goes to
 * the output stream; without an output file every page goes to that stream. write_html first
 * gathers the labels of the pages, since links need the names of anchors on pages not yet written,
 * and then calls write_html_node for each page. That scans the leading commands, writes the head
 * and lets page_walk drive an HtmlPage through the HTML_WALK handlers. A pop-up link re-enters
 * write_html_node to inline its target, so HtmlRun carries the stack and count that bound this.
 * The used marks on symbols and graphics tell at the end what found no place.
 */
#include "converters/html.h"

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "converters/conv_symbols.h"
#include "converters/conv_text.h"
#include "converters/driver.h"
#include "converters/escape_markup.h"
#include "converters/html_head.h"
#include "converters/html_names.h"
#include "converters/html_text.h"
#include "converters/image_export.h"
#include "converters/page_walk.h"
#include "converters/source.h"
#include "converters/text.h"
#include "document/qdx_format.h"
#include "document/qdx_graphics.h"
#include "document/qdx_node.h"
#include "foundation/catalog.h"
#include "foundation/charset.h"
#include "foundation/messages.h"
#include "foundation/owned.h"
#include "foundation/paths.h"
#include "foundation/program.h"
#include "pictures/picture.h"

namespace {

// Dropdowns are numbered across every page and file of the process, so that no two share an id.
unsigned popup_counter = 0;

// A pop-up inlined into a page may inline others; beyond these bounds they become plain links,
// since pop-ups that link to each other would otherwise multiply without end.
constexpr size_t MAX_POPUP_DEPTH = 4;
constexpr unsigned MAX_POPUPS_PER_PAGE = 1000;

const char *tr(const char *text) { return msg_translate("lumora", text); }

void add(StrBuf *out, const std::string &text)
{
    strbuf_append_len(out, text.data(), static_cast<ptrdiff_t>(text.size()));
}

// Targets of links and pictures come from the hypertext's data, so an index may be out of range or
// lead to an empty slot.
bool valid_entry(const QdxDocument *doc, unsigned index)
{
    return index != QDX_NOINDEX && index < doc->count && doc->entries[index];
}

// What one conversion shares between its pages.
struct HtmlRun {
    QdxDocument *doc;
    CompilerOptions *opts;
    FILE *messages;
    // Also set when no output file was named; pages are then not split into files.
    bool to_stdout;
    // The list belongs to write_html, which frees it at the end. names and images point to objects
    // that write_html owns as well, and are set only once the labels are collected.
    ConvSymbol *symbols = nullptr;
    HtmlNames *names = nullptr;
    ExportNames *images = nullptr;
    std::vector<unsigned> expanding{};  // the pages being written, outermost first
    // The pages decoded for the labels, kept for writing them (up to a bound), so that each is
    // decoded once.
    std::vector<LoadedNode *> loaded{};

    // Page n, from those kept or decoded anew (then the caller's to free); NULL when it cannot
    // be decoded.
    LoadedNode *page(unsigned n, bool *borrowed)
    {
        *borrowed = n < loaded.size() && loaded[n];
        return *borrowed ? loaded[n] : qdx_node_load(doc, n);
    }
    // Counts the dropdowns of one outermost page, those nested in its pop-ups included;
    // write_html_node resets it only for a page that is not inlined.
    unsigned popups_on_page = 0;
    // Turns to 0 when a page, picture or write fails, while the conversion goes on with the rest.
    int result = 1;

    int charset() const { return opts->charset; }
    std::string text(const std::string &utf8) const { return html_markup(opts->charset, utf8, 0); }
    std::string attribute(const std::string &utf8) const { return html_attribute(opts->charset, utf8); }
    std::string comment(const std::string &utf8) const
    {
        // Hyphens are broken up last, so that the references this puts in do not pass through
        // attribute escaping themselves.
        return conv_take_text(escape_comment_text(attribute(utf8).c_str()));
    }
    std::string page_link(unsigned entry) const
    {
        char *name = html_page_name(names, entry, 1);
        // The fallback keeps the href filled when no name comes back; link uses the same address
        // for an invalid target.
        return name ? conv_take_text(name) : std::string("/nonexistent.html");
    }
    // For an entry that is no picture the result is a readable note instead of a file name, so
    // callers must escape it for the place they put it.
    std::string picture_file(unsigned entry, int format) const
    {
        if (!valid_entry(doc, entry))
            return conv_take_text(qdx_invalid_page_text(entry));
        if (doc->entries[entry]->kind != QDX_ENTRY_IMAGE)
            return conv_printf(tr("<non-image node #%u>"), entry);
        return conv_take_text(image_file_name(images, format, doc, entry,
                                              opts->image_prefix ? opts->image_prefix : "img"));
    }
    // The format is translated first and must take exactly one unsigned value.
    void unknown(const char *format, unsigned value) const
    {
        if (opts->unknown)
            message_printf(messages, MESSAGE_CONSOLE, tr(format), value);
    }
};

// Declared early because the two call each other: a page's link opens a dropdown, and the dropdown
// writes another page.
int write_html_node(HtmlRun *run, StrBuf *buffer, unsigned n, bool inline_page, unsigned *canvases);

// Entry k belongs to attribute bit 1 << k, so bit 4 is entry 2, italic. The order must follow the
// bits.
const char *const ATTRIBUTE_CLASSES[6] = {
    "lumora_attr_bold",       "lumora_attr_light",    "lumora_attr_italic",
    "lumora_attr_underlined", "lumora_attr_outlined", "lumora_attr_shadowed",
};

// bit must be exactly one of the six lowest bits, or the search below finds no class. The new span
// goes to the end of spans->open, which thus lists the open spans outermost first.
void open_span(StrBuf *out, HtmlSpans *spans, int bit)
{
    int k = 0;
    while ((1 << k) != bit)
        ++k;
    add(out, conv_printf("<span class=\"%s\">", ATTRIBUTE_CLASSES[k]));
    spans->open[spans->count++] = bit;
}

// One page as it is written: the walk over its data keeps what the rules below need between
// bytes.
struct HtmlPage {
    HtmlRun *run;
    QdxDocument *doc;
    StrBuf *out;
    unsigned index;
    bool inline_page;
    unsigned *canvases;  // of the page file this goes into
    std::string name;    // UTF-8
    // Filled by page_scan_leading and owned by this object.
    GraphicsObject *graphics = nullptr;
    bool has_graphics = false;
    struct Xref {
        unsigned target;
        std::string text;  // markup
    };
    // Gathered before the head is written, which shows them as a list of links.
    std::vector<Xref> xrefs{};
    // Tells whether the output line has content; it decides where a newline is still needed.
    bool line_empty = true;
    // While set, an HTML comment is open in the output. Whatever is to show must be written after
    // close_tree, or it would vanish inside the comment.
    bool in_tree = false;
    unsigned tree = 0;
    int attributes = 0;
    HtmlSpans spans{};
    // Newlines met so far; labels and graphics are matched against it.
    unsigned line = 0;

    // Because of this the page is built once in write_html_node and handed on by pointer; a copy
    // would free the list a second time.
    ~HtmlPage() { qdx_graphics_free(graphics); }

    // Does nothing when no tree is open, so handlers can call it without asking.
    void close_tree()
    {
        if (in_tree) {
            add(out, conv_printf("end tree %u -->\n", tree));
            line_empty = true;
        }
        in_tree = false;
    }
    void switch_attributes(int to)
    {
        // Must come first: spans written into the tree's comment would have no effect, yet would
        // be counted as open.
        close_tree();
        html_switch_attributes(out, &spans, attributes, to);
        attributes = to;
    }
    void pending(const char *from, const char *to)
    {
        // An empty run must leave line_empty as it is, or end_of_element would add a blank line.
        if (to <= from)
            return;
        add(out, run->text(conv_to_utf8(doc, from, static_cast<size_t>(to - from))));
        line_empty = false;
    }
    // An element that wrote nothing on its line adds no newline, and closing a tree already ends
    // the line.
    void end_of_element()
    {
        if (in_tree)
            close_tree();
        else if (!line_empty)
            strbuf_append(out, "\n");
        line_empty = true;
    }

    std::string graphic(const GraphicsObject *g);
    std::string graphic_comment(const GraphicsObject *g);
    void labels_and_graphics(unsigned m);
    void join_lines();
    void link(unsigned target, unsigned line_word, const std::string &text, bool new_window);
    void dropdown(unsigned target, const std::string &text);
    void tree_entry(const char *p, const char *next);
    void finish();
};

// The first label of page target at line L, or NULL.
ConvSymbol *label_at(HtmlRun *run, const std::string &target_name, unsigned line)
{
    for (ConvSymbol *s = find_symbol(run->symbols, target_name.c_str(), CONV_SYMBOL_LABEL); s;
         s = find_symbol(s->next, target_name.c_str(), CONV_SYMBOL_LABEL))
        if (s->line == line)
            return s;
    return nullptr;
}

std::string anchor(HtmlRun *run, const ConvSymbol *symbol)
{
    // The id comes from html_anchor_id, as does the fragment that link writes, so the two match;
    // here it is escaped as an attribute, there percent-encoded.
    return conv_printf("<a id=\"%s\"></a>", run->attribute(html_anchor_id(run->names, symbol)).c_str());
}

// Describes a graphic in the form of its source command, both for the note in front of a drawn
// graphic and for the list of unused ones in finish. Kinds other than these give an empty text.
std::string HtmlPage::graphic_comment(const GraphicsObject *g)
{
    switch (g->kind) {
    case QDX_ESC_IMAGE: {
        OwnedString mask(dither_mask_text(g->dither_mask));
        const std::string file = run->picture_file(g->image_index, g->source_format);
        // A mask of 0 gives empty digits, and the whole mask part is then left out, as it is when
        // no text could be made.
        const bool has_mask = mask && *mask.get();
        return conv_printf("%s \"%s\" %d%s%s", g->limage ? "@limage" : "@image", run->comment(file).c_str(), g->x,
                       has_mask ? " %" : "", has_mask ? mask.get() : "");
    }
    case QDX_ESC_LINE:
        return conv_printf("@line %d %d %d %d %d", g->x, g->width, g->height, g->arrow_ends & 3, g->style);
    case QDX_ESC_BOX:
    case QDX_ESC_RBOX:
        return conv_printf("%s %d %d %d %d", g->kind == QDX_ESC_BOX ? "@box" : "@rbox", g->x, g->width, g->height,
                       g->attribute);
    default:
        return std::string();
    }
}

std::string HtmlPage::graphic(const GraphicsObject *g)
{
    const std::string note = "<!-- " + graphic_comment(g) + " -->";
    switch (g->kind) {
    case QDX_ESC_IMAGE: {
        const std::string file = run->picture_file(g->image_index, g->source_format);
        OwnedString path(escape_url_path(file.c_str()));
        const std::string src = run->attribute(path ? path.get() : "");
        const std::string alt = run->attribute(file);
        const int width = doc->width;
        // Pictures are placed in character columns of 8 pixels. An x of 0 means centred, other
        // values count columns from 1. On a page 80 wide, a picture of 160 pixels takes 20
        // columns: x = 0 puts it at 30, and x = 61 at 60, which ends flush with the page since 61
        // + 20 = 81. A picture wider than the page starts at 0.
        const int columns = g->pixel_width / 8;
        int left;
        const char *align = "";
        if (g->x == 0) {
            left = std::max(0, (width - columns) / 2);
            align = " align=\"center\"";
        } else {
            left = g->x - 1;
            if (g->x + columns == width + 1)
                align = " align=\"right\"";
        }
        // This form is a block in the flow of the page and ends its line; the other is positioned
        // absolutely and takes no room in the text.
        if (g->limage)
            return note + conv_printf("<div class=\"lumora_limage\"%s style=\"%swidth:%dch; left:%dch\"><img src=\"%s\" "
                                  "alt=\"%s\" width=\"%d\" height=\"%d\" style=\"border:0;\" /></div>\n",
                                  align, *align ? "" : "position:relative; ", width, left, src.c_str(), alt.c_str(),
                                  g->pixel_width, g->pixel_height);
        return note + conv_printf("<div class=\"lumora_image\" style=\"position:absolute; left:%dch;\"><img src=\"%s\" "
                              "alt=\"%s\" width=\"%d\" height=\"%d\" style=\"border:0;\" /></div>",
                              left, src.c_str(), alt.c_str(), g->pixel_width, g->pixel_height);
    }
    case QDX_ESC_LINE: {
        // The counter belongs to the page file, not the page, so graphics in inlined pop-ups get
        // ids distinct from those of their host.
        const unsigned id = ++*canvases;
        // The two arrow bits go out as separate arguments, the second as 0 or 2: arrow_ends of 3
        // passes 1 and 2.
        return note + conv_printf("<canvas class=\"lumora_graphics\" id=\"lumora_gfx_%u\"><script type=\"text/javascript\">"
                              "drawLine('lumora_gfx_%u', %d, %d, %d, %d, %d, %d);</script></canvas>",
                              id, id, g->x, g->width, g->height, g->arrow_ends & 1, g->arrow_ends & 2, g->style);
    }
    case QDX_ESC_BOX:
    case QDX_ESC_RBOX: {
        const unsigned id = ++*canvases;
        return note + conv_printf("<canvas class=\"lumora_graphics\" id=\"lumora_gfx_%u\"><script type=\"text/javascript\">"
                              "drawBox('lumora_gfx_%u', %d, %d, %d, %d, %d);</script></canvas>",
                              id, id, g->x, g->width, g->height, g->attribute, g->kind == QDX_ESC_RBOX ? 1 : 0);
    }
    default:
        return std::string();
    }
}

// Called with 0 before the walk, with the new line number after each newline, and once more from
// finish.
void HtmlPage::labels_and_graphics(unsigned m)
{
    // A pop-up inlined into another page leaves its anchors to its own page, where links find
    // them; a second copy would give the host page an id twice.
    if (!inline_page) {
        for (ConvSymbol *s = find_symbol(run->symbols, name.c_str(), CONV_SYMBOL_LABEL); s;
             s = find_symbol(s->next, name.c_str(), CONV_SYMBOL_LABEL)) {
            if (s->line != m)
                continue;
            add(out, conv_printf("<!-- lineno %u -->", m) + anchor(run, s));
            // Keeps the label off the list of unused symbols that write_html appends.
            s->used = 1;
        }
    }
    for (GraphicsObject *g = graphics; g; g = g->next) {
        // The used mark stops a graphic from being drawn twice, and kind 0 marks a line that
        // join_lines has merged into another.
        if (g->line == m && !g->used && g->kind) {
            add(out, graphic(g));
            g->used = 1;
        }
    }
}

// Vertical lines that continue each other become one.
void HtmlPage::join_lines()
{
    for (GraphicsObject *first = graphics; first; first = first->next) {
        // A line with an arrow head stays by itself, since joining would lose the head or move it.
        if (first->kind != QDX_ESC_LINE || first->width != 0 || (first->arrow_ends & 3))
            continue;
        for (GraphicsObject *g = first->next; g; g = g->next) {
            // The end compared here grows with each piece, so a chain that stands in order joins
            // in one pass: a line at 3 of height 2 takes in one at 5 of height 4 and becomes
            // height 6, ready for one at 9.
            if (g->kind == QDX_ESC_LINE && g->width == 0 && !(g->arrow_ends & 3) && g->x == first->x &&
                g->style == first->style && g->line == first->line + first->height) {
                first->height = static_cast<int16_t>(first->height + g->height);
                g->used = 1;
                g->kind = 0;
            }
        }
    }
}

// text is finished markup. The button, the content and the script calls share one id, which must
// stay unique on the page for the script to find them.
void HtmlPage::dropdown(unsigned target, const std::string &text)
{
    const std::string id = conv_printf("lumora_popup_%u", ++popup_counter);
    const int current = attributes;
    // The host's spans are closed before the pop-up and opened again behind it, so that its
    // content does not inherit bold or italic and the spans nest properly.
    switch_attributes(0);
    add(out, "<span class=\"lumora_dropdown\">");
    add(out, conv_printf("<a class=\"lumora_popup\" id=\"%s_btn\" href=\"javascript:void(0);\" onclick=\"showPopup('%s')\">"
                     "%s</a>",
                     id.c_str(), id.c_str(), text.c_str()));
    add(out, conv_printf("<span class=\"lumora_dropdown_pnode\" style=\"position:fixed;\" id=\"%s_content\" "
                     "onclick=\"hidePopup('%s');\">",
                     id.c_str(), id.c_str()));
    // The page is written to a buffer of its own and joins the host only if it succeeded;
    // otherwise the dropdown stays empty.
    OwnedStrBuf inner(strbuf_new(1024));
    if (!inner)
        out_of_memory();
    // Counted before the page is written, so that pop-ups nested in it already see the higher
    // number.
    ++run->popups_on_page;
    if (write_html_node(run, inner.get(), target, true, canvases))
        strbuf_append_len(out, inner->data, static_cast<ptrdiff_t>(inner->length));
    add(out, "</span></span>");
    switch_attributes(current);
}

// text is finished markup and goes out unescaped. A line_word of 0 means the link names no line.
void HtmlPage::link(unsigned target, unsigned line_word, const std::string &text, bool new_window)
{
    const char *window = new_window ? " target=\"_new\"" : "";
    // The value 255 stands for a target without a usable entry and selects the error link below.
    const int kind = valid_entry(doc, target) ? doc->entries[target]->kind : 255;
    const std::string target_name = conv_target_name(doc, target);
    switch (kind) {
    case QDX_ENTRY_INTERNAL:
    case QDX_ENTRY_POPUP: {
        const char *cls = kind == QDX_ENTRY_POPUP ? " class=\"lumora_popup\"" : "";
        const std::string url = run->page_link(target);
        if (line_word) {
            ConvSymbol *label = label_at(run, target_name, line_word);
            // Without a named label at that line the code goes on to a link to the page as a
            // whole. A pop-up link that does find its label stays a plain link and is not inlined.
            if (label) {
                label->used = 1;
                if (label->name && *label->name) {
                    const std::string fragment = html_percent(html_anchor_id(run->names, label));
                    add(out, conv_printf("<a%s href=\"%s#%s\"%s>%s</a>", cls, url.c_str(), fragment.c_str(), window,
                                     text.c_str()));
                    return;
                }
            }
        }
        // A page that is being written further out must not be inlined again. The stack holds the
        // outermost page too, so a size up to 4 allows four pop-ups inside one another.
        const bool expanding = std::find(run->expanding.begin(), run->expanding.end(), target) != run->expanding.end();
        if (kind == QDX_ENTRY_POPUP && !new_window && !expanding && run->expanding.size() <= MAX_POPUP_DEPTH &&
            run->popups_on_page < MAX_POPUPS_PER_PAGE) {
            dropdown(target, text);
            return;
        }
        add(out, conv_printf("<a%s href=\"%s\"%s>%s</a>", cls, url.c_str(), window, text.c_str()));
        return;
    }
    case QDX_ENTRY_EXTERNAL: {
        const char *cls = " class=\"lumora_xref\"";
        // A link to a picture file this hypertext holds leads to the picture as exported.
        for (unsigned i = 0; i < doc->count; ++i) {
            const IndexEntry *e = doc->entries[i];
            if (e && e->kind == QDX_ENTRY_IMAGE && strcmp(e->name, doc->entries[target]->name) == 0) {
                // This goes one level deep only, since the picture case does not call link again.
                // The line is dropped, as it has no meaning for a picture.
                link(i, 0, text, new_window);
                return;
            }
        }
        const char *raw = target_name.c_str();
        // A flag of the document decides whether the first or the last separator ends the file
        // name. With no separator the whole name is the file.
        const char *separator = (doc->flags & QDX_FLAG_LAST_SEPARATOR) ? path_find_last_separator(raw)
                                                                       : path_find_separator(raw);
        const std::string file = separator ? std::string(raw, static_cast<size_t>(separator - raw)) : target_name;
        const int file_kind = file_kind_from_ext(file.c_str());
        if (file_kind == FILEKIND_RSC) {
            OwnedString query(escape_url_path(file.c_str()));
            // For this kind of file the link's line word is passed on as the tree number.
            add(out, conv_printf("<a%s href=\"pavrind.cgi?file=%s&amp;tree=%u\">%s</a>", cls,
                             html_percent(query ? query.get() : "").c_str(), line_word, text.c_str()));
            return;
        }
        if (file_kind == FILEKIND_QDX) {
            // The link assumes that the other hypertext was written to a sibling directory of its
            // own name: a base name of "guide", left after the last four characters are cut, leads
            // to ../guide/guide.html unless sanitizing changes it.
            std::string base = path_basename(file.c_str());
            if (base.size() >= 4)
                base.resize(base.size() - 4);
            sanitize_page_name(base.data());
            const std::string part = html_percent(base);
            add(out, conv_printf("<a%s href=\"../%s/%s.html\">%s</a>", cls, part.c_str(), part.c_str(), text.c_str()));
            return;
        }
        add(out, conv_printf("<a%s href=\"%s\"%s>%s</a>", cls, run->attribute(run->page_link(target)).c_str(), window,
                         text.c_str()));
        return;
    }
    case QDX_ENTRY_IMAGE: {
        // The picture itself, as this run exports it.
        const int format = page_quiet_export_format(run->opts, doc->entries[target]->toc, IMAGE_FORMAT_GIF);
        OwnedString path(escape_url_path(run->picture_file(target, format).c_str()));
        add(out, conv_printf("<a class=\"lumora_image\" href=\"%s\">%s</a>", run->attribute(path ? path.get() : "").c_str(),
                         text.c_str()));
        return;
    }
    case QDX_ENTRY_SYSTEM:
    case QDX_ENTRY_REXX_SCRIPT:
    case QDX_ENTRY_REXX_COMMAND: {
        const char *cls = kind == QDX_ENTRY_SYSTEM ? "lumora_system" : kind == QDX_ENTRY_REXX_SCRIPT ? "lumora_rxs" : "lumora_rx";
        const char *function = kind == QDX_ENTRY_SYSTEM ? "execSystem" : kind == QDX_ENTRY_REXX_SCRIPT ? "execRxs" : "execRx";
        const char *title = kind == QDX_ENTRY_SYSTEM        ? "Execute command"
                            : kind == QDX_ENTRY_REXX_SCRIPT ? "Execute REXX script"
                                                            : "Execute REXX command";
        // Both arguments stand inside quotes in a script inside an attribute, so both are escaped
        // for all these layers, the translated title as well as the command.
        const std::string shown = conv_take_text(escape_script_url_argument(tr(title)));
        const std::string command = conv_take_text(escape_script_url_argument(target_name.c_str()));
        add(out, conv_printf("<a class=\"%s\" href=\"javascript:%s(&quot;%s&quot;, &quot;%s&quot;)\">%s</a>", cls, function,
                         shown.c_str(), command.c_str(), text.c_str()));
        return;
    }
    case QDX_ENTRY_QUIT:
    case QDX_ENTRY_CLOSE:
        add(out, conv_printf("<a class=\"%s\" href=\"javascript: window.close()\">%s</a>",
                         kind == QDX_ENTRY_QUIT ? "lumora_quit" : "lumora_close", text.c_str()));
        return;
    case 255:
        // Shows the target's name, not the link's text.
        add(out, conv_printf("<a class=\"lumora_error\" href=\"/nonexistent.html\">%s</a>", run->text(target_name).c_str()));
        return;
    default:
        add(out, conv_printf("<a class=\"lumora_error\" href=\"%s\">%s %u</a>", run->page_link(target).c_str(),
                         run->text(tr("link to unknown node type")).c_str(), static_cast<unsigned>(kind)));
        return;
    }
}

void HtmlPage::tree_entry(const char *p, const char *next)
{
    // Starts the comment on a line of its own. Between entries of a tree the line is already
    // complete.
    if (!line_empty && !in_tree)
        strbuf_append(out, "\n");
    line_empty = true;
    ConvTree entry;
    // An unreadable entry is passed over and leaves an open tree open.
    if (!conv_read_tree(p, next, &entry))
        return;
    const unsigned line_word = entry.line;
    const unsigned number = entry.number;
    const int object = entry.object;
    const unsigned target = entry.target;
    // Entries that follow each other with the same number share one comment; another number closes
    // it and begins the next.
    if (!in_tree || number != tree) {
        close_tree();
        add(out, conv_printf("<!-- begin tree %u\n", number));
    }
    in_tree = true;
    tree = number;
    // The name is freed of double hyphens, which would otherwise end the comment early.
    add(out, conv_printf("   %d \"%s\" %u\n", object, run->comment(conv_target_name(doc, target)).c_str(), line_word));
}

// Runs after the walk, in an order that matters: spans, line and tree are closed first, so that
// the remaining anchors and notes land neither in a span nor in the tree's comment.
void HtmlPage::finish()
{
    if (attributes) {
        switch_attributes(0);
        strbuf_append(out, "\n");
        line_empty = true;
    } else if (!line_empty) {
        strbuf_append(out, "\n");
        line_empty = true;
    }
    close_tree();
    // The last chance for what is placed one line past the last newline; graphics still further
    // down are listed as unused below.
    labels_and_graphics(line + 1);
    for (GraphicsObject *g = graphics; g; g = g->next) {
        if (g->used || !g->kind)
            continue;
        // Only the command's description: a comment holds no comment and no markup to run.
        add(out, "<!-- gfx unused: " + graphic_comment(g) + " -->\n");
        g->used = 1;
    }
}

// The handlers are given by position and must keep the order of the fields of PageWalkHandlers.
// ctx is the HtmlPage that write_html_node passes to page_walk.
const PageWalkHandlers HTML_WALK = {
    [](void *ctx) { static_cast<HtmlPage *>(ctx)->close_tree(); },
    [](void *ctx, const char *from, const char *to) { static_cast<HtmlPage *>(ctx)->pending(from, to); },
    [](void *ctx) {
        auto *page = static_cast<HtmlPage *>(ctx);
        page->close_tree();
        strbuf_append(page->out, "\n");
        // The line is counted first, so the anchors and graphics of the new line come out at its
        // start.
        ++page->line;
        page->labels_and_graphics(page->line);
        page->line_empty = true;
    },
    [](void *ctx) {
        auto *page = static_cast<HtmlPage *>(ctx);
        page->close_tree();
        strbuf_append(page->out, "&#x241b;");
        page->line_empty = false;
    },
    [](void *ctx, const char *p, const char *next) {
        auto *page = static_cast<HtmlPage *>(ctx);
        page->close_tree();
        ConvLink fields;
        // A link that cannot be read is left out.
        if (!conv_read_link(page->doc, p, next, &fields))
            return;
        const bool new_window = fields.code == QDX_ESC_ALINK || fields.code == QDX_ESC_ALINK_LINE;
        page->link(fields.target, fields.line, page->run->text(fields.text), new_window);
        page->line_empty = false;
    },
    [](void *ctx, unsigned) { static_cast<HtmlPage *>(ctx)->end_of_element(); },
    [](void *ctx, const char *p, const char *next) { static_cast<HtmlPage *>(ctx)->tree_entry(p, next); },
    [](void *ctx, int bits) {
        auto *page = static_cast<HtmlPage *>(ctx);
        // Without this test a repeated attribute command would close an open tree for nothing.
        if (bits != page->attributes)
            page->switch_attributes(bits);
    },
    [](void *ctx, unsigned code) {
        if (code < 256)
            static_cast<HtmlPage *>(ctx)->run->unknown("<unknown hex esc $%02x>\n", code);
    },
};

// Opens in binary mode so that the C library leaves line ends alone.
int write_page_file(HtmlRun *run, const std::string &path, const StrBuf *buffer)
{
    FILE *file = fopen(path.c_str(), "wb");
    if (!file) {
        converter_print_errno(run->messages, path.c_str(), errno);
        return 0;
    }
    errno = 0;
    const int wrote = write_output_text(buffer, file);
    // Saved before fclose, which may change errno. The message uses the write's error if there is
    // one, then that of fclose, then EIO.
    const int saved = errno;
    // fclose stands first in the condition, so the file is closed even when the write failed.
    if (fclose(file) != 0 || !wrote) {
        converter_print_errno(run->messages, path.c_str(), saved ? saved : errno ? errno : EIO);
        return 0;
    }
    return 1;
}

// Writes page n to its own file or to buffer. An inlined page gets its body only, without head,
// foot, aliases or label anchors, and shares the host's canvas counter.
int write_html_node(HtmlRun *run, StrBuf *buffer, unsigned n, bool inline_page, unsigned *canvases)
{
    QdxDocument *doc = run->doc;
    const CompilerOptions *opts = run->opts;
    bool borrowed = false;
    LoadedNode *node = run->page(n, &borrowed);
    if (!node) {
        message_printf(run->messages, MESSAGE_CONSOLE, tr("%s: Node %u: failed to decode\n"),
                       doc->filename ? doc->filename : "", n);
        // Reported, but not counted as a failure; an inlined pop-up is then simply empty.
        return 1;
    }
    // Takes ownership only of a page decoded just now; a borrowed one stays with run->loaded and
    // may be needed again.
    Owned<LoadedNode, qdx_node_free> loaded(borrowed ? nullptr : node);
    // The main page and, on standard output, every page stay in the caller's buffer, which
    // write_html writes out after each entry.
    const bool own_file = !inline_page && !run->to_stdout && n != doc->main_page;
    OwnedStrBuf file_buffer;
    StrBuf *out = buffer;
    std::string path;
    if (own_file) {
        OwnedString file(html_page_name(run->names, n, 0));
        OwnedString joined(path_join(opts->output_dir && *opts->output_dir ? opts->output_dir : ".",
                                     file ? file.get() : "", nullptr));
        if (!joined)
            out_of_memory();
        path = joined.get();
        if (opts->verbosity > 1)
            message_printf(stdout, MESSAGE_CONSOLE, tr("writing %s\n"), file ? file.get() : "");
        file_buffer.reset(strbuf_new(8192));
        if (!file_buffer)
            out_of_memory();
        out = file_buffer.get();
    }

    unsigned page_canvases = 0;
    HtmlPage page{run, doc, out, n, inline_page, canvases ? canvases : &page_canvases, conv_target_name(doc, n)};
    if (!inline_page)
        run->popups_on_page = 0;
    // Must precede the links of the head, which may already open dropdowns and look at this stack.
    // The return above lies before it, so each push meets its pop.
    run->expanding.push_back(n);
    int result = 1;

    std::string title;
    if (qdx_node_find_title(node) && node->title)
        title = run->attribute(conv_to_utf8(doc, node->title, strlen(node->title)));
    else
        title = run->attribute(page.name);

    auto xref = [](void *ctx, unsigned target, const std::string &text) {
        auto *p = static_cast<HtmlPage *>(ctx);
        p->xrefs.push_back({target, p->run->text(text.empty() ? conv_target_name(p->doc, target) : text)});
    };
    // Runs before the head is written, because the head has to know the cross references and
    // whether there are graphics. If it fails, the page still gets its head and foot, but the body
    // is left out unless the source is shown.
    const bool complete = page_scan_leading(doc, opts, node->data_begin, node->data_end, IMAGE_FORMAT_GIF, xref, &page,
                                            &page.graphics);
    if (!complete)
        result = 0;
    for (const GraphicsObject *g = page.graphics; g; g = g->next)
        if (g->kind == QDX_ESC_LINE || g->kind == QDX_ESC_BOX || g->kind == QDX_ESC_RBOX)
            page.has_graphics = true;
    page.join_lines();

    if (!inline_page) {
        HtmlHead head{doc, opts, run->names, n, title, page.graphics != nullptr, !page.xrefs.empty(), std::string()};
        // The dropdown's links go into a buffer of their own, then into the head.
        StrBuf *body = page.out;
        OwnedStrBuf links(strbuf_new(256));
        if (!links)
            out_of_memory();
        // link writes to page.out, so it is turned to the side buffer for a while and must be
        // turned back before the body is written.
        page.out = links.get();
        for (const auto &x : page.xrefs) {
            page.link(x.target, 0, x.text, false);
            strbuf_append(page.out, "\n");
        }
        page.out = body;
        head.xref_links.assign(links->data, links->length);
        if (!write_html_head(out, &head))
            result = 0;
    }

    if (opts->show_source) {
        OwnedStrBuf source(strbuf_new(4096));
        if (!source)
            out_of_memory();
        // With show_source the recompiled source takes the place of the page's body.
        if (!recompile_node(doc, opts, source.get(), node, run->symbols, run->images))
            result = 0;
        add(out, html_source_text(run->charset(), std::string(source->data, source->length)));
    } else if (complete) {
        if (!inline_page) {
            for (ConvSymbol *s = find_symbol(run->symbols, page.name.c_str(), CONV_SYMBOL_ALIAS); s;
                 s = find_symbol(s->next, page.name.c_str(), CONV_SYMBOL_ALIAS)) {
                add(out, anchor(run, s));
                s->used = 1;
            }
        }
        page.labels_and_graphics(0);
        page_walk(node->data_begin, node->data_end, &HTML_WALK, &page);
        page.finish();
    }

    if (!inline_page) {
        if (page.has_graphics && !opts->show_source)
            add(out, conv_printf("<noscript>\n<p><span style=\"color:red\">\n<b>%s</b>\n%s\n</span>\n<br /></p>\n</noscript>\n",
                             run->text(tr("Your browser does not support JavaScript")).c_str(),
                             run->text(tr("Graphics commands on this page cannot be displayed")).c_str()));
        strbuf_append(out, "</pre>\n</div>\n</div>\n</body>\n</html>\n");
        // Separates the pages when they share one stream; the last text page gets nothing behind
        // it.
        if (run->to_stdout && static_cast<int>(n) < qdx_last_text_page(doc))
            strbuf_append(out, "\n\n");
    }
    run->expanding.pop_back();
    if (own_file && !write_page_file(run, path, out))
        result = 0;
    return result;
}

}  // namespace

// Spans must close in reverse order, so ending an outer attribute also closes those inside it for
// a moment. With bold (1) and italic (4) open and 12 wanted, both close, italic opens again and
// underline (8) is added. Returns 0 when nothing changed, else 1.
int html_switch_attributes(StrBuf *out, HtmlSpans *spans, int old_bits, int new_bits)
{
    if (old_bits == new_bits)
        return 0;
    // The spans from the first whose attribute ends outwards close, innermost first; those of
    // them still wanted open again, in their order, and then the new attributes.
    int keep = 0;
    // The outermost spans that are all still wanted stay untouched.
    while (keep < spans->count && (new_bits & spans->open[keep]))
        ++keep;
    int reopen[8];
    int reopen_count = 0;
    for (int i = spans->count - 1; i >= keep; --i) {
        strbuf_append(out, "</span>");
        if (new_bits & spans->open[i])
            reopen[reopen_count++] = spans->open[i];
    }
    spans->count = keep;
    // The list was filled innermost first, so going backwards restores the old nesting.
    for (int i = reopen_count - 1; i >= 0; --i)
        open_span(out, spans, reopen[i]);
    int current = 0;
    for (int i = 0; i < spans->count; ++i)
        current |= spans->open[i];
    for (int k = 0; k < 6; ++k)
        if ((new_bits & (1 << k)) && !(current & (1 << k)))
            open_span(out, spans, 1 << k);
    return 1;
}

int write_html(QdxDocument *doc, CompilerOptions *opts, int, char **)
{
    FILE *stream = opts->output_stream ? opts->output_stream : stdout;
    FILE *messages = opts->message_stream ? opts->message_stream : stderr;
    const bool to_stdout = stream == stdout || !opts->output_file;
    crlf_output = !to_stdout && opts->charset == CHARSET_ATARIST;
    if (opts->charset == CHARSET_ATARIST && messages != stdout)
        message_printf(messages, MESSAGE_CONSOLE, "%s%s\n", tr("warning: "),
                       tr("writing html output in atari encoding might not work with non-atari browsers"));
    // The picture cache is needed only for export, and is destroyed below only if it was made
    // here.
    const bool made_cache = opts->images && !doc->cache;
    if (made_cache)
        qdx_cache_create(doc);

    HtmlRun run{doc, opts, messages, to_stdout};
    run.symbols = load_ref_symbols(doc);
    constexpr size_t KEEP_DECODED = size_t{64} << 20;
    size_t kept = 0;
    // One slot per index entry. It stays NULL for entries that are no pages, failed to decode or
    // exceeded the bound; HtmlRun::page then decodes anew.
    run.loaded.assign(doc->count, nullptr);
    for (unsigned i = 0; i < doc->count; ++i) {
        if (!qdx_kind_is_page(doc->entries[i]->kind))
            continue;
        LoadedNode *node = qdx_node_load(doc, i);
        if (!node) {
            message_printf(messages, MESSAGE_CONSOLE, tr("%s: Node %u: failed to decode\n"),
                           doc->filename ? doc->filename : "", i);
            continue;
        }
        if (!collect_node_labels(doc, node, &run.symbols))
            out_of_memory();
        const size_t size = static_cast<size_t>(node->data_end - node->data_begin);
        // The bound is 64 MiB of page data in all. A page that does not fit is freed, but a
        // smaller one after it may still be kept.
        if (kept + size <= KEEP_DECODED) {
            run.loaded[i] = node;
            kept += size;
        } else {
            qdx_node_free(node);
        }
    }
    // Needs the full list of labels and must therefore follow the loop above.
    Owned<HtmlNames, html_names_free> names(html_names_new(doc, opts, run.symbols));
    Owned<ExportNames, export_names_free> images(export_names_new());
    OwnedStrBuf out(strbuf_new(8192));
    if (!names || !images || !out)
        out_of_memory();
    run.names = names.get();
    run.images = images.get();

    for (unsigned i = 0; i < doc->count; ++i) {
        const IndexEntry *entry = doc->entries[i];
        if (i == doc->index_page && !opts->index)
            continue;
        if (qdx_kind_is_page(entry->kind)) {
            if (!write_html_node(&run, out.get(), i, false, nullptr))
                run.result = 0;
        } else if (entry->kind == QDX_ENTRY_IMAGE) {
            if (opts->images && !export_image_node(doc, opts, i, IMAGE_FORMAT_GIF, nullptr, images.get()))
                run.result = 0;
        } else if (entry->kind >= 9 && entry->kind <= 254) {
            run.unknown("unknown index entry type %u\n", entry->kind);
        }
        // The buffer holds text here only for the main page or when all pages share the stream,
        // since other pages have gone to their own files.
        if ((i == doc->main_page || to_stdout) && out->length && !write_output_text(out.get(), stream))
            run.result = 0;
        // Empties the buffer for the next entry; it must happen even when nothing was written out.
        strbuf_set_length(out.get(), 0);
    }
    if (made_cache)
        qdx_cache_destroy(doc);
    // Lists labels and aliases that got no anchor and no link. Page symbols are left out of the
    // list. The used marks are complete only now, after the last page.
    for (ConvSymbol *s = run.symbols; s; s = s->next)
        if (!s->used && s->kind != CONV_SYMBOL_NODE)
            add(out.get(), conv_printf("<!-- symbol unused: \"%s\" \"%s\" -->\n", run.comment(s->node_name ? s->node_name : "").c_str(),
                                   run.comment(s->name ? s->name : "").c_str()));
    if (out->length && !write_output_text(out.get(), stream))
        run.result = 0;
    free_symbols(run.symbols);
    for (LoadedNode *node : run.loaded)
        qdx_node_free(node);
    return run.result;
}
