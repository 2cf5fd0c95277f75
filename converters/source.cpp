/*
 * Turns a compiled hypertext back into source text the compiler can read. write_source buffers the
 * header, gathers the symbols of the reference index and of the links on all pages, then goes
 * through the entries: pages pass through recompile_node, pictures are exported to files, and the
 * UTF-8 buffer is flushed in the output character set. Within a page a SourcePage receives the
 * callbacks of page_walk and keeps the line, tree and attribute state. The symbol list and the
 * ExportNames record are shared by the whole run, so links, picture commands and files agree on
 * names.
 */
#include "converters/source.h"

#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "converters/conv_text.h"
#include "converters/escape_markup.h"
#include "converters/page_walk.h"
#include "converters/image_export.h"
#include "converters/text.h"
#include "document/qdx_format.h"
#include "document/qdx_graphics.h"
#include "document/qdx_node.h"
#include "foundation/catalog.h"
#include "foundation/charset.h"
#include "foundation/files.h"
#include "foundation/messages.h"
#include "foundation/owned.h"
#include "foundation/paths.h"
#include "foundation/program.h"
#include "pictures/picture.h"
#include "pictures/picture_depth.h"

namespace {

// With slash set, a\b becomes a/b; without it the backslash is doubled. A double quote gets a
// backslash in front either way.
std::string quoted(const std::string &text, bool slash)
{
    return conv_take_text(quote_source_string(text.c_str(), slash ? 1 : 0));
}

// The range test guards the array access, so an index outside the document simply counts as not
// external.
bool is_external(const QdxDocument *doc, unsigned index)
{
    return index < doc->count && doc->entries[index]->kind == QDX_ENTRY_EXTERNAL;
}

// QDX_NOINDEX is refused by itself and not left to the range test, so it stays invalid however
// many entries a document has.
bool valid_entry(const QdxDocument *doc, unsigned index)
{
    return index != QDX_NOINDEX && index < doc->count;
}

// The quoted name of an entry as a source names it; external names keep "/" for "\".
std::string entry_name(const QdxDocument *doc, unsigned index)
{
    return quoted(conv_target_name(doc, index), is_external(doc, index));
}

// Appends by length, so the text is not scanned again for its end.
void add(StrBuf *out, const std::string &text) { strbuf_append_len(out, text.data(), static_cast<ptrdiff_t>(text.size())); }

// The symbol flags that bring a symbol back as it was made: "r" puts it in the reference
// index again, "i" in the index page.
const char *symbol_flags(const ConvSymbol *symbol)
{
    // The four cases are: both marks "ari", from_ref alone "ar", in_index alone "i", neither "a".
    if (symbol->from_ref)
        return symbol->in_index ? "ari" : "ar";
    return symbol->in_index ? "i" : "a";
}

// Marks the symbol as used as a side effect, which keeps it out of the "symbol unused" comments at
// the end; call it only for a line that is really written.
std::string symbol_line(ConvSymbol *symbol)
{
    symbol->used = 1;
    return conv_printf("@symbol %s \"%s\"\n", symbol_flags(symbol), quoted(symbol->name, false).c_str());
}

// The format an image entry is exported in, as its name needs it. The export itself says why a
// format is replaced, once per picture: naming it here stays silent.
// The picture file an image entry is exported to, as @image and links name it.
std::string picture_name(QdxDocument *doc, const CompilerOptions *opts, ExportNames *names,
                         unsigned index, int format)
{
    // The index is checked before the entry is touched. A bad index or an entry of another kind
    // yields a readable text in place of a file name, so the command is still written.
    if (!valid_entry(doc, index))
        return conv_take_text(qdx_invalid_page_text(index));
    if (doc->entries[index]->kind != QDX_ENTRY_IMAGE)
        return conv_printf(msg_translate("lumora", "<non-image node #%u>"), index);
    // The shared names record gives the same entry and format the same name each time, so it does
    // not matter whether a link, an @image or the export asks first.
    char *name = image_file_name(names, format, doc, index, opts->image_prefix ? opts->image_prefix : "img");
    return conv_take_text(name);
}

// Each known kind yields whole lines ending in a newline, which finish() relies on when it turns
// them into comments; a picture gives two lines, an unknown kind an empty string.
std::string graphics_command(QdxDocument *doc, const CompilerOptions *opts, ExportNames *names,
                             const GraphicsObject *object)
{
    switch (object->kind) {
    case QDX_ESC_IMAGE: {
        OwnedString depth(pic_depth_text(object->planes));
        std::string line = conv_printf("@remark %ux%u%s\n", static_cast<unsigned>(object->pixel_width),
                                   static_cast<unsigned>(object->pixel_height), owned_text(depth));
        // source_format already holds the export format here: page_scan_leading replaced the
        // entry's own format when it built the object.
        std::string file = picture_name(doc, opts, names, object->image_index, object->source_format);
        line += conv_printf("%s \"%s\" %d", object->limage ? "@limage" : "@image",
                        quoted(file, false).c_str(), object->x);
        // The mask is written only when it has a text; the doubled percent sign in the format puts
        // one "%" in front of it.
        OwnedString mask(dither_mask_text(object->dither_mask));
        if (mask && *mask.get())
            line += conv_printf(" %%%s", mask.get());
        return line + "\n";
    }
    case QDX_ESC_LINE:
        // Only the low four bits of arrow_ends are written: 0x12 gives 2.
        return conv_printf("@line %d %d %d %d %d\n", object->x, object->width, object->height,
                       object->arrow_ends & 15, object->style);
    case QDX_ESC_BOX:
    case QDX_ESC_RBOX:
        return conv_printf("%s %d %d %d %d\n", object->kind == QDX_ESC_BOX ? "@box" : "@rbox", object->x,
                       object->width, object->height, object->attribute);
    default:
        return std::string();
    }
}

}  // namespace

namespace {

// One page's source: the walk over its data keeps what the rules below need between bytes.
struct SourcePage {
    QdxDocument *doc;
    const CompilerOptions *opts;
    StrBuf *out;
    // The run's list, not the page's own: marks set on a symbol here are seen by later pages and
    // by the final check for unused symbols.
    ConvSymbol *symbols;
    ExportNames *names;
    unsigned index;
    std::string name;               // the page's own name, UTF-8
    GraphicsObject *graphics = nullptr;  // owned, in sequence order
    bool line_empty = true;         // nothing written on the current output line yet
    // True while an @tree block is open in the output and still needs its @endtree.
    bool in_tree = false;
    // Number of the open block; it has a meaning only while in_tree is true.
    unsigned tree = 0;
    // The attribute bits last written, against which the next change is compared.
    int attributes = 0;
    // Line ends met so far, so 0 stands for the first line. Labels and graphics are placed by
    // comparing their line with it.
    unsigned line = 0;

    // Runs on each way out of recompile_node, so a list cut short by lack of memory is freed too.
    // The list has one owner: pass a page by pointer or reference, never by value.
    ~SourcePage() { qdx_graphics_free(graphics); }

    void text(const std::string &utf8)
    {
        // An empty text must leave line_empty alone, or a following "##" would no longer count as
        // the start of a line.
        if (utf8.empty())
            return;
        std::string doubled;
        // A text line that starts with "##" would be read back as a comment.
        size_t from = 0;
        // Only the first "#" is wrapped and the loop then starts at the second: "##x" comes out as
        // @{"#" ignore}#x. Elsewhere in a line "##" is copied as it is.
        if (line_empty && utf8.compare(0, 2, "##") == 0) {
            doubled = "@{\"#\" ignore}";
            from = 1;
        }
        for (size_t i = from; i < utf8.size(); ++i) {
            // A single "@" would begin a command, so a@b is written as a@@b.
            if (utf8[i] == '@')
                doubled += '@';
            doubled += utf8[i];
        }
        add(out, doubled);
        line_empty = false;
    }
    void pending(const char *from, const char *to)
    {
        // The walk also reports empty runs, at each escape and line end; they are dropped before
        // the conversion.
        if (to > from)
            text(conv_to_utf8(doc, from, static_cast<size_t>(to - from)));
    }
    // Does nothing without an open block, so callers need not test first. It leaves line_empty to
    // them, since what follows differs.
    void end_tree()
    {
        if (in_tree)
            strbuf_append(out, "@endtree\n");
        in_tree = false;
    }
    void element_break()
    {
        // The @endtree command brings its own newline, so the output moves to a fresh line just
        // once, and an already empty line gets no second break.
        if (in_tree)
            strbuf_append(out, "@endtree\n");
        else if (!line_empty)
            strbuf_append(out, "\n");
        line_empty = true;
        in_tree = false;
    }
    // Takes the untranslated message, which is also the catalog key, and stays silent unless
    // opts->unknown is set.
    void unknown(const char *format, unsigned value)
    {
        if (opts->unknown)
            message_printf(opts->message_stream, MESSAGE_CONSOLE, msg_translate("lumora", format), value);
    }
    void symbols_and_graphics(unsigned n);
    std::string attribute_switch(int from, int to);
    void link(const char *p, const char *next);
    void tree_entry(const char *p, const char *next);
    bool scan_leading(const char *data, const char *end);
    void walk(const char *data, const char *end);
    void finish();
};

void SourcePage::symbols_and_graphics(unsigned n)
{
    for (ConvSymbol *s = find_symbol(symbols, name.c_str(), CONV_SYMBOL_LABEL); s;
         s = find_symbol(s->next, name.c_str(), CONV_SYMBOL_LABEL))
        if (s->line == n)
            add(out, symbol_line(s));
    for (GraphicsObject *g = graphics; g; g = g->next) {
        // The used mark prevents a second copy and leaves the rest for finish() to find.
        if (g->line == n && !g->used) {
            add(out, graphics_command(doc, opts, names, g));
            g->used = 1;
        }
    }
}

// Only bits that differ get a letter, in table order: upper case switches on, lower case off. From
// bold to italic gives @{bI}.
std::string SourcePage::attribute_switch(int from, int to)
{
    static const struct {
        int bit;
        char on;
        char off;
    } letters[] = {
        {QDX_ATTR_BOLD, 'B', 'b'},       {QDX_ATTR_GHOSTED, 'G', 'g'},  {QDX_ATTR_ITALIC, 'I', 'i'},
        {QDX_ATTR_UNDERLINED, 'U', 'u'}, {QDX_ATTR_OUTLINED, 'O', 'o'}, {QDX_ATTR_SHADOWED, 'S', 's'},
    };
    std::string result = "@{";
    for (const auto &row : letters)
        if ((from ^ to) & row.bit)
            result += (to & row.bit) ? row.on : row.off;
    return result + "}";
}

// The link at p (its ESC) up to next, in inline markup.
void SourcePage::link(const char *p, const char *next)
{
    ConvLink fields;
    // Nothing has been written yet, so a link that cannot be read leaves the output and line_empty
    // as they were.
    if (!conv_read_link(doc, p, next, &fields))
        return;
    const unsigned code = fields.code;
    const bool with_line = code == QDX_ESC_LINK_LINE || code == QDX_ESC_ALINK_LINE;
    const bool alink = code == QDX_ESC_ALINK || code == QDX_ESC_ALINK_LINE;
    const unsigned line_word = fields.line;
    const unsigned target = fields.target;
    const std::string target_name = conv_target_name(doc, target);
    const std::string &link_text = fields.text;
    const bool valid = valid_entry(doc, target);
    // -1 stands for a target that is no entry of this document, so later tests on kind need no
    // separate check of valid.
    const int kind = valid ? doc->entries[target]->kind : -1;
    const std::string shown = quoted(link_text, false);
    line_empty = false;

    if (kind == QDX_ENTRY_IMAGE) {
        // No link word leads to a picture entry: the link leads to the exported file.
        const int format = page_quiet_export_format(opts, doc->entries[target]->toc, IMAGE_FORMAT_IMG);
        add(out, conv_printf("@{\"%s\" LINK \"%s\"}", shown.c_str(),
                         quoted(picture_name(doc, opts, names, target, format), false).c_str()));
        return;
    }
    const char *type = "LINK";
    switch (kind) {
    // A target outside the document keeps the plain "LINK" and is no reason for a message.
    case -1: break;
    case QDX_ENTRY_INTERNAL:
    case QDX_ENTRY_POPUP:
    case QDX_ENTRY_EXTERNAL: type = alink ? "ALINK" : "LINK"; break;
    case QDX_ENTRY_SYSTEM: type = "SYSTEM"; break;
    case QDX_ENTRY_REXX_SCRIPT: type = "RXS"; break;
    case QDX_ENTRY_REXX_COMMAND: type = "RX"; break;
    case QDX_ENTRY_QUIT: type = "QUIT"; break;
    case QDX_ENTRY_CLOSE: type = "CLOSE"; break;
    default:
        type = alink ? "ALINK" : "LINK";
        unknown("link to unknown node type %u\n", static_cast<unsigned>(kind));
        break;
    }
    const std::string quoted_target = valid ? entry_name(doc, target) : quoted(target_name, false);
    // A target line is written in one of three ways, tried in this order: as part of the name for
    // a FILEKIND_RSC file, as a label, or as a number.
    if (with_line) {
        const char *raw = target_name.c_str();
        const char *separator = kind == QDX_ENTRY_EXTERNAL && (doc->flags & QDX_FLAG_LAST_SEPARATOR)
                                    ? path_find_last_separator(raw)
                                    : path_find_separator(raw);
        if (separator && strcmp(separator + 1, "MAIN") == 0) {
            std::string file(raw, static_cast<size_t>(separator - raw));
            if (file_kind_from_ext(file.c_str()) == FILEKIND_RSC) {
                add(out, conv_printf("@{\"%s\" %s \"%s/%u\"}", shown.c_str(), type,
                                 quoted(file, kind == QDX_ENTRY_EXTERNAL).c_str(), line_word));
                return;
            }
        }
        for (ConvSymbol *s = find_symbol(symbols, target_name.c_str(), CONV_SYMBOL_LABEL); s;
             s = find_symbol(s->next, target_name.c_str(), CONV_SYMBOL_LABEL)) {
            // A label on the target line is preferred to its number, so the link still fits when
            // lines are added to the source. Symbols marked in_index or without a name do not
            // qualify.
            if (s->line == line_word && !s->in_index && s->name && *s->name) {
                s->used = 1;
                add(out, conv_printf("@{\"%s\" %s \"%s\" \"%s\"}", shown.c_str(), type, quoted_target.c_str(),
                                 quoted(s->name, false).c_str()));
                return;
            }
        }
        add(out, conv_printf("@{\"%s\" %s \"%s\" %u}", shown.c_str(), type, quoted_target.c_str(), line_word + 1));
        return;
    }
    // These two need no target name. A link with a line has already returned above and keeps its
    // target.
    if (kind == QDX_ENTRY_QUIT || kind == QDX_ENTRY_CLOSE) {
        add(out, conv_printf("@{\"%s\" %s}", shown.c_str(), type));
        return;
    }
    // A link whose text equals its target's name, such as "Intro" leading to the internal node
    // "Intro", becomes plain text unless opts->all_links asks for all links to be spelled out.
    // Going through text() doubles any "@" in it.
    if (kind == QDX_ENTRY_INTERNAL && link_text == target_name && !opts->all_links) {
        // The compiler's automatic references make this link again.
        text(link_text);
        return;
    }
    add(out, conv_printf("@{\"%s\" %s \"%s\"}", shown.c_str(), type, quoted_target.c_str()));
}

// Each entry takes a row of its own, so a started line is ended first. line_empty then stays true,
// because each row written below ends in a newline.
void SourcePage::tree_entry(const char *p, const char *next)
{
    if (!line_empty)
        strbuf_append(out, "\n");
    line_empty = true;
    ConvTree entry;
    if (!conv_read_tree(p, next, &entry))
        return;
    const unsigned line_word = entry.line;
    const unsigned number = entry.number;
    const int object = entry.object;
    const unsigned target = entry.target;
    // Neighbouring entries with the same number share one block. Numbers 1, 1, 2 give @tree 1 with
    // two rows, @endtree, then @tree 2 with one row.
    if (!in_tree || number != tree) {
        end_tree();
        add(out, conv_printf("@tree %u\n", number));
    }
    in_tree = true;
    tree = number;
    const std::string target_name = valid_entry(doc, target) ? entry_name(doc, target)
                                                              : quoted(conv_target_name(doc, target), false);
    // Line 0 stands for no line; the compiler refuses it as a number.
    if (line_word)
        add(out, conv_printf("   %d \"%s\" %u\n", object, target_name.c_str(), line_word));
    else
        add(out, conv_printf("   %d \"%s\"\n", object, target_name.c_str()));
}

// Cross references and graphics lead the page data. false when memory ran out.
bool SourcePage::scan_leading(const char *data, const char *end)
{
    // The lambda captures nothing, so that it converts to the plain function pointer
    // PageXrefHandler; the page comes in through ctx.
    auto xref = [](void *ctx, unsigned target, const std::string &xref_text) {
        auto *page = static_cast<SourcePage *>(ctx);
        QdxDocument *doc = page->doc;
        const std::string target_name = conv_target_name(doc, target);
        const std::string target_quoted = valid_entry(doc, target) ? entry_name(doc, target)
                                                                    : quoted(target_name, false);
        // The second argument is left out when it would only repeat the target's name.
        if (!xref_text.empty() && xref_text != target_name)
            add(page->out, conv_printf("@xref \"%s\" \"%s\"\n", target_quoted.c_str(), quoted(xref_text, false).c_str()));
        else
            add(page->out, conv_printf("@xref \"%s\"\n", target_quoted.c_str()));
    };
    // Cross references are written during the scan, while graphics are only collected, so all
    // leading @xref lines stand before the first graphics command.
    return page_scan_leading(doc, opts, data, end, IMAGE_FORMAT_IMG, xref, this, &graphics);
}

// The entries are matched to the fields of PageWalkHandlers by position; a change in the order
// there must be repeated here.
const PageWalkHandlers SOURCE_WALK = {
    [](void *ctx) {
        auto *page = static_cast<SourcePage *>(ctx);
        // Plain text ends an object tree. @endtree closes its line, so the text starts on an empty
        // one and the "##" check applies to it.
        if (page->in_tree) {
            page->end_tree();
            page->line_empty = true;
        }
    },
    [](void *ctx, const char *from, const char *to) { static_cast<SourcePage *>(ctx)->pending(from, to); },
    [](void *ctx) {
        auto *page = static_cast<SourcePage *>(ctx);
        page->end_tree();
        // The newline has to come before the commands of the next line, and the counter must be
        // raised before they are looked up.
        strbuf_append(page->out, "\n");
        ++page->line;
        page->symbols_and_graphics(page->line);
        page->line_empty = true;
    },
    [](void *ctx) {
        auto *page = static_cast<SourcePage *>(ctx);
        page->end_tree();
        // The character is written alone: the doubling belongs to the compiled data and not to the
        // source.
        strbuf_append_char(page->out, static_cast<char>(QDX_ESC));
        page->line_empty = false;
    },
    [](void *ctx, const char *p, const char *next) {
        auto *page = static_cast<SourcePage *>(ctx);
        // link() does not look at trees, so an open block is closed before its markup is written.
        page->end_tree();
        page->link(p, next);
    },
    [](void *ctx, unsigned) { static_cast<SourcePage *>(ctx)->element_break(); },
    [](void *ctx, const char *p, const char *next) { static_cast<SourcePage *>(ctx)->tree_entry(p, next); },
    [](void *ctx, int bits) {
        auto *page = static_cast<SourcePage *>(ctx);
        // A change to the bits already in force would give an empty @{}, so nothing is written for
        // it.
        if (bits != page->attributes) {
            add(page->out, page->attribute_switch(page->attributes, bits));
            page->line_empty = false;
        }
        page->attributes = bits;
    },
    [](void *ctx, unsigned code) {
        // 256 means that the data ended right after the ESC, so there is no code to report.
        if (code < 256)
            static_cast<SourcePage *>(ctx)->unknown("<unknown hex esc $%02x>\n", code);
    },
};

void SourcePage::walk(const char *data, const char *end) { page_walk(data, end, &SOURCE_WALK, this); }

// Brings the page to a clean end: attributes off, line closed, tree closed, and then the objects
// that found no place before. @endnode must come last, since all of this belongs to the page.
void SourcePage::finish()
{
    // Switching off the attributes puts something on the line, so this branch needs its newline
    // even when the line was empty before.
    if (attributes) {
        add(out, attribute_switch(attributes, 0));
        strbuf_append(out, "\n");
        attributes = 0;
    } else if (!line_empty) {
        strbuf_append(out, "\n");
    }
    line_empty = true;
    end_tree();
    symbols_and_graphics(line + 1);
    // What is left names a line the page does not have. It is kept as comments so that the
    // information is not lost.
    for (GraphicsObject *g = graphics; g; g = g->next) {
        if (g->used)
            continue;
        // Every line of the command is a comment, so that none of it is compiled.
        const std::string command = graphics_command(doc, opts, names, g);
        size_t from = 0;
        // A picture's two-line command gets the prefix twice; an empty command writes nothing.
        while (from < command.size()) {
            size_t eol = command.find('\n', from);
            // Without a closing newline the rest counts as the last line; from then reaches the
            // size and the loop ends.
            if (eol == std::string::npos)
                eol = command.size() - 1;
            strbuf_append(out, "## gfx unused: ");
            strbuf_append_len(out, command.data() + from, static_cast<ptrdiff_t>(eol + 1 - from));
            from = eol + 1;
        }
    }
    strbuf_append(out, "@endnode\n");
}

}  // namespace

// Appends one page to buffer. 0 means that memory ran out while reading the leading objects, and
// the page then stays without its @endnode; an index outside the document writes nothing and
// counts as done.
int recompile_node(QdxDocument *doc, const CompilerOptions *opts, StrBuf *buffer, LoadedNode *node,
                   ConvSymbol *symbols, ExportNames *names)
{
    const unsigned index = node->index;
    if (index >= doc->count)
        return 1;
    const IndexEntry *entry = doc->entries[index];
    // The initializers follow the order of the fields; those after name take their defaults, which
    // describe the start of a page.
    SourcePage page{doc, opts, buffer, symbols, names, index, conv_target_name(doc, index)};
    const std::string name = entry_name(doc, index);
    const char *command = entry->kind == QDX_ENTRY_POPUP ? "@pnode" : "@node";
    if (qdx_node_find_title(node) && node->title)
        add(buffer, conv_printf("%s \"%s\" \"%s\"\n", command, name.c_str(),
                            quoted(conv_to_utf8(doc, node->title, strlen(node->title)), false).c_str()));
    else
        add(buffer, conv_printf("%s \"%s\"\n", command, name.c_str()));

    // Symbols are looked up by the plain name; the quoted one may contain added backslashes and
    // would not match.
    for (ConvSymbol *s = find_symbol(symbols, page.name.c_str(), CONV_SYMBOL_ALIAS); s;
         s = find_symbol(s->next, page.name.c_str(), CONV_SYMBOL_ALIAS))
        add(buffer, symbol_line(s));

    // Neighbours the compiler would give the page anyway are left out.
    if (entry->kind == QDX_ENTRY_INTERNAL) {
        // The following entry, the preceding one and toc 0 are the defaults: page 5 with next 6,
        // prev 4 and toc 0 gets none of these commands.
        if (valid_entry(doc, entry->next) && entry->next != index + 1)
            add(buffer, conv_printf("@next \"%s\"\n", entry_name(doc, entry->next).c_str()));
        // Adding 1 to prev avoids index - 1, which would wrap round for page 0. Page 0 naming
        // itself as its predecessor is left out too.
        if (valid_entry(doc, entry->prev) && static_cast<unsigned>(entry->prev) + 1 != index && !(index == 0 && entry->prev == 0))
            add(buffer, conv_printf("@prev \"%s\"\n", entry_name(doc, entry->prev).c_str()));
        if (valid_entry(doc, entry->toc) && entry->toc != 0)
            add(buffer, conv_printf("@toc \"%s\"\n", entry_name(doc, entry->toc).c_str()));
    }
    if (index == doc->index_page)
        strbuf_append(buffer, "@autorefon\n");

    // The scan has to run first: the calls that follow place graphics from the list it builds.
    if (!page.scan_leading(node->data_begin, node->data_end))
        return 0;
    // No line end comes before the first line, so its labels and graphics are requested by hand.
    page.symbols_and_graphics(0);
    page.walk(node->data_begin, node->data_end);
    page.finish();
    return 1;
}

// Returns a new heap string, or NULL for a null text or when building it runs out of memory; the
// exception does not leave this function.
char *quote_source_string(const char *text, int slash)
{
    if (!text)
        return nullptr;
    try {
        std::string out;
        for (const char *p = text; *p; ++p) {
            if (*p == '"')
                out += "\\\"";
            else if (*p == '\\')
                out += slash ? "/" : "\\\\";
            else
                out += *p;
        }
        return string_dup(out.c_str());
    } catch (const std::bad_alloc &) {
        return nullptr;
    }
}

namespace {

// The buffer in the output character set, as the header's @inputenc promises.
int flush_source(const CompilerOptions *opts, StrBuf *buffer, FILE *stream)
{
    int ok = 1;
    if (buffer->length > 0) {
        // The buffer is UTF-8 throughout, so it can go out as it is when that is the output set.
        if (opts->charset == CHARSET_UTF8) {
            ok = write_output_text(buffer, stream);
        } else {
            int lossy = 0;
            char *converted = utf8_to_charset(opts->charset, buffer->data,
                                              static_cast<ptrdiff_t>(buffer->length), &lossy);
            if (!converted)
                out_of_memory();
            OwnedStrBuf text(strbuf_new_from(converted));
            // The converted text is released as soon as the new buffer exists, so that buffer must
            // hold a copy of its own.
            free(converted);
            if (!text)
                out_of_memory();
            ok = write_output_text(text.get(), stream);
        }
    }
    // Emptied after a failed write as well, so the next flush does not send the same text again.
    strbuf_set_length(buffer, 0);
    return ok;
}

void write_source_header_lines(const QdxDocument *doc, const CompilerOptions *opts, StrBuf *out)
{
    // Fields the document does not have get no command at all, not an empty one.
    auto string_line = [&](const char *command, const char *value) {
        if (value)
            add(out, conv_printf("%s \"%s\"\n", command, quoted(value, false).c_str()));
    };
    add(out, conv_printf("## created by %s Version %s\n", program_name, CONV_PROGRAM_VERSION));
    // The commands up to @endif are read only by compilers of version 6 or later; a command moved
    // into or out of this block changes who sees it.
    strbuf_append(out, "@if VERSION >= 6\n");
    add(out, conv_printf("@os %s\n", os_name(doc->os)));
    add(out, conv_printf("@charset %s\n", charset_name(doc->charset)));
    // @charset names the document's own set, while @inputenc names the one flush_source writes
    // this text in; the two may differ.
    add(out, conv_printf("@inputenc %s\n", charset_name(opts->charset)));
    string_line("@lang", doc->language);
    strbuf_append(out, "@endif\n");
    string_line("@database", doc->database);
    for (ListCell *cell = doc->hostnames; cell; cell = cell->next)
        string_line("@hostname", static_cast<const char *>(cell->value));
    if (valid_entry(doc, doc->default_page))
        add(out, conv_printf("@default \"%s\"\n", entry_name(doc, doc->default_page).c_str()));
    string_line("@options", doc->options);
    string_line("@author", doc->author);
    if (valid_entry(doc, doc->help_page))
        add(out, conv_printf("@help \"%s\"\n", entry_name(doc, doc->help_page).c_str()));
    // The compiler keeps the command's whole text, "$VER:" included, and the reader takes off
    // "$VER: " only: a "$VER:" it left on must not be written a second time.
    if (doc->version) {
        const char *version = doc->version;
        // The prefix is matched without regard to case and the blanks after it go too: "$ver:
        // Demo 1.0" leaves "Demo 1.0". If nothing is left, no line is written.
        if (ascii_strncasecmp(version, "$VER:", 5) == 0)
            for (version += 5; *version == ' '; ++version) {
            }
        if (*version)
            add(out, conv_printf("@$VER: %s\n", version));
    }
    string_line("@subject", doc->subject);
    add(out, conv_printf("@width %d\n", doc->width));
    add(out, conv_printf(msg_translate("lumora", "@remark Brevand flags: $%04x\n"), doc->flags));
    strbuf_append(out, "\n\n");
}

}  // namespace

void write_source_header(const QdxDocument *doc, const CompilerOptions *opts, StrBuf *out)
{
    write_source_header_lines(doc, opts, out);
}

// Returns 0 when a write, a picture export or a page's leading objects failed, but still goes on
// through the remaining entries. Lack of memory at the places that call out_of_memory is handled
// there.
int write_source(QdxDocument *doc, CompilerOptions *opts, int, char **)
{
    FILE *stream = opts->output_stream ? opts->output_stream : stdout;
    FILE *messages = opts->message_stream ? opts->message_stream : stderr;
    // This setting is global, so it is assigned on each call and no value of an earlier run
    // lingers.
    crlf_output = stream != stdout && opts->charset == CHARSET_ATARIST;
    OwnedStrBuf out(strbuf_new(8192));
    if (!out)
        out_of_memory();
    Owned<ExportNames, export_names_free> names(export_names_new());
    if (!names)
        out_of_memory();
    write_source_header(doc, opts, out.get());
    // Only a cache made here is destroyed at the end; one the caller had already set up stays.
    const bool made_cache = opts->images && !doc->cache;
    if (made_cache)
        qdx_cache_create(doc);

    ConvSymbol *symbols = load_ref_symbols(doc);
    int result = 1;
    // All pages are searched before the first is written: a link on a late page may need a label
    // on an earlier one, which must be known when that page's lines come out.
    for (unsigned i = 0; i < doc->count; ++i)
        if (qdx_kind_is_page(doc->entries[i]->kind) && !collect_link_labels(doc, messages, i, &symbols))
            out_of_memory();

    // The page after which no separator follows: the last one written.
    int last_text_page = -1;
    // Uses the same test as the main loop for the index page, so a skipped one is not taken for
    // the last. With pages 0 and 1 and a picture at 2, the result is 1.
    for (unsigned i = 0; i < doc->count; ++i)
        if (qdx_kind_is_page(doc->entries[i]->kind) && (i != doc->index_page || opts->index))
            last_text_page = static_cast<int>(i);
    for (unsigned i = 0; i < doc->count; ++i) {
        const IndexEntry *entry = doc->entries[i];
        if (i == doc->index_page && !opts->index)
            continue;
        if (qdx_kind_is_page(entry->kind)) {
            LoadedNode *node = qdx_node_load(doc, i);
            // A page that cannot be loaded is reported and left out without changing the result.
            // The continue passes the flush, so text still buffered waits for the next one.
            if (!node) {
                message_printf(messages, MESSAGE_CONSOLE, msg_translate("lumora", "%s: Node %u: failed to decode\n"),
                               doc->filename ? doc->filename : "", i);
                continue;
            }
            if (!recompile_node(doc, opts, out.get(), node, symbols, names.get()))
                result = 0;
            qdx_node_free(node);
            if (static_cast<int>(i) != last_text_page)
                strbuf_append(out.get(), "\n\n");
        } else if (entry->kind == QDX_ENTRY_IMAGE) {
            // With no buffer given, the picture goes to a file of its own in opts->output_dir;
            // nothing is added to the source for it.
            if (opts->images && !export_image_node(doc, opts, i, IMAGE_FORMAT_IMG, nullptr, names.get()))
                result = 0;
        } else if (entry->kind >= 9 && entry->kind <= 254 && opts->unknown) {
            message_printf(messages, MESSAGE_CONSOLE, msg_translate("lumora", "unknown index entry type %u\n"),
                           static_cast<unsigned>(entry->kind));
        }
        // Flushing after each entry keeps the buffer from growing to the size of the whole source.
        if (!flush_source(opts, out.get(), stream))
            result = 0;
    }
    if (made_cache)
        qdx_cache_destroy(doc);

    // The used marks are complete only now that all pages are written. Symbols of kind
    // CONV_SYMBOL_NODE are not reported.
    for (ConvSymbol *s = symbols; s; s = s->next)
        if (!s->used && s->kind != CONV_SYMBOL_NODE)
            add(out.get(), conv_printf("## symbol unused: \"%s\" \"%s\"\n", s->node_name, s->name));
    // Sends the comments just added, and also the header when no entry reached the flush in the
    // loop.
    if (!flush_source(opts, out.get(), stream))
        result = 0;
    free_symbols(symbols);
    return result;
}
