/*
 * Builds the opening of one output page, from the document type down to the pre element that the
 * page's text continues, and puts the shared stylesheet and script into the output folder.
 * write_html_head drives the work: it sets up a HeadWriter over the page's data, and the writer's
 * methods append to the one output buffer in the order the markup needs. The two folder sets
 * outlive the call, so later pages skip a shared file that is already written, until
 * html_head_forget_written empties them. A shared file that fails only turns the result to 0; the
 * markup is still completed.
 */
#include "converters/html_head.h"

#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <set>

#include "converters/conv_text.h"
#include "converters/driver.h"
#include "converters/escape_markup.h"
#include "converters/html_script.h"
#include "converters/html_style.h"
#include "converters/html_text.h"
#include "converters/source.h"
#include "converters/text.h"
#include "document/qdx_format.h"
#include "foundation/catalog.h"
#include "foundation/charset.h"
#include "foundation/config.h"
#include "foundation/messages.h"
#include "foundation/owned.h"
#include "foundation/paths.h"
#include "foundation/program.h"

namespace {

const char STYLESHEET[] = "_lumora.css";
const char SCRIPT[] = "_lumora.js";

// The folders this process has put the shared files in, by their resolved path, so that two
// hypertexts converted into one folder write them once and two folders each get their own.
std::set<std::string> stylesheet_folders;
// Kept apart from the stylesheet's set because either file can fail on its own: the one that
// succeeded is not written again, while the other is tried again with the next page.
std::set<std::string> script_folders;

// The format attribute lets the compiler check the arguments against a literal format. It can't
// check a catalog text from tr at run time, so a translation has to keep the same conversions in
// the same order.
std::string printed(const char *format, ...) __attribute__((format(printf, 1, 2)));
std::string printed(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    char *text = string_vprintf(format, args);
    va_end(args);
    return conv_take_text(text);
}

void add(StrBuf *out, const std::string &text)
{
    strbuf_append_len(out, text.data(), static_cast<ptrdiff_t>(text.size()));
}

const char *tr(const char *text) { return msg_translate("lumora", text); }

// Resolving the path gives "out" and "./out" the same key. When realpath fails, for example
// because the folder does not exist, the name as given is the key; a null or empty folder means
// the current one.
std::string folder_key(const char *folder)
{
    char resolved[PATH_MAX];
    if (realpath(folder && *folder ? folder : ".", resolved))
        return resolved;
    return folder && *folder ? folder : ".";
}

// Decides whether a page gets a link. The bound is tested before entries is indexed, and the page
// itself is refused, so the first page has no "start" link to itself.
bool valid_other(const QdxDocument *doc, unsigned entry, unsigned page)
{
    return page < doc->count && page != QDX_NOINDEX && page != entry && doc->entries[page];
}

// Holds what the parts of one page's head share. The pointers are borrowed, so the buffer, head,
// document and options must outlive the writer; write_html_head makes a new one for each call.
struct HeadWriter {
    StrBuf *out;
    const HtmlHead *head;
    const QdxDocument *doc;
    const CompilerOptions *opts;
    int charset;
    bool utf8;

    std::string markup(const char *utf8_text) const
    {
        return html_markup(charset, utf8_text ? utf8_text : "", ESCAPE_NORTL);
    }
    // An XML comment may not contain two hyphens in a row, so text meant for one goes through
    // escape_comment_text after the markup step.
    std::string comment(const char *utf8_text) const
    {
        return conv_take_text(escape_comment_text(markup(utf8_text).c_str()));
    }
    // A null name from html_page_name becomes an empty string, so callers can use the result in a
    // format without a test.
    std::string link_name(unsigned page) const
    {
        char *name = html_page_name(head->names, page, 1);
        return name ? conv_take_text(name) : std::string();
    }
    std::string page_title(unsigned page) const { return markup(conv_target_name(doc, page).c_str()); }

    void header_comments();
    void navigation_links();
    void toolbar();
    void info_dropdown();
    int shared_file(const char *name, std::set<std::string> &written, const std::string &text);
};

// Records the document's settings as comments; write_html_head calls this for the main page only.
// Strings that are null or empty leave no line, while the system, charset, width and flags lines
// are written in any case.
void HeadWriter::header_comments()
{
    // The format must hold exactly one %s. The document's text is passed only as its argument, so
    // a percent sign in an author's name is printed as it stands.
    auto string_comment = [this](const char *format, const char *value) {
        if (value && *value)
            add(out, printed(format, comment(value).c_str()));
    };
    add(out, printed("<!-- @os %s -->\n", comment(os_name(doc->os)).c_str()));
    // This is the charset the document itself was stored with. The one the page is written in
    // comes from the options and is declared by the meta element in write_html_head.
    add(out, printed("<!-- @charset %s -->\n", comment(charset_name(doc->charset)).c_str()));
    string_comment("<!-- @lang \"%s\" -->\n", doc->language);
    string_comment("<!-- @database \"%s\" -->\n", doc->database);
    // Only the bound is tested, not valid_other, because the default page may well be the page
    // being written and should still be named.
    if (doc->default_page < doc->count)
        string_comment("<!-- @default \"%s\" -->\n", conv_target_name(doc, doc->default_page).c_str());
    string_comment("<!-- @options \"%s\" -->\n", doc->options);
    string_comment("<!-- @author \"%s\" -->\n", doc->author);
    if (doc->help_page < doc->count)
        string_comment("<!-- @help \"%s\" -->\n", conv_target_name(doc, doc->help_page).c_str());
    string_comment("<!-- @$VER: %s -->\n", doc->version);
    string_comment("<!-- @subject \"%s\" -->\n", doc->subject);
    add(out, printed("<!-- @width %d -->\n", doc->width));
    // The number is padded to at least four hex digits: flags of 0x1a print as $001a.
    add(out, printed(tr("<!-- Brevand flags: $%04x -->\n"), doc->flags));
    for (ListCell *cell = doc->hostnames; cell; cell = cell->next)
        string_comment("<!-- @hostname \"%s\" -->\n", static_cast<const char *>(cell->value));
}

// Writes the link elements that tell a browser how the pages relate. A target that valid_other
// refuses is left out altogether, whereas the toolbar keeps a disabled button in its place.
void HeadWriter::navigation_links()
{
    const unsigned entry = head->entry;
    const IndexEntry *e = doc->entries[entry];
    const struct {
        const char *rel;
        unsigned page;
    } links[] = {
        {"start", static_cast<unsigned>(qdx_first_text_page(doc))},
        {"prev", e->prev},
        {"up", e->toc},
        {"next", e->next},
        {"end", static_cast<unsigned>(qdx_last_text_page(doc))},
        {"index", doc->index_page},
    };
    for (const auto &link : links)
        if (valid_other(doc, entry, link.page))
            add(out, printed("<link href=\"%s\" rel=\"%s\" />\n", link_name(link.page).c_str(), link.rel));
    if (head->has_xrefs)
        add(out, "<link href=\"javascript: showXrefs();\" rel=\"bookmark\" />\n");
    if (valid_other(doc, entry, doc->help_page))
        add(out, printed("<link href=\"%s\" rel=\"help\" />\n", link_name(doc->help_page).c_str()));
    add(out, "<link href=\"javascript: showInfo();\" rel=\"copyright\" />\n");
}

// Writes the row of buttons, each placed absolutely at a multiple of 40 pixels. With images 32
// wide that leaves gaps of 8, and a button that is disabled does not move the others.
void HeadWriter::toolbar()
{
    const unsigned entry = head->entry;
    const IndexEntry *e = doc->entries[entry];
    const char *size = " width=\"32\" height=\"21\"";
    add(out, "<div class=\"lumora_nav_toolbar\">\n");
    add(out, "<form action=\"lumora.cgi\" method=\"get\">\n");
    add(out, "<fieldset style=\"border:0;margin-left:0;margin-right:0;padding-top:0;padding-bottom:0;"
             "padding-left:0;padding-right:0;\">\n");
    add(out, "<legend></legend>\n");
    add(out, "<ul>\n");
    const std::string back = markup(tr("Back"));
    add(out, printed("<li style=\"position:absolute;left:%dpx;\"><a href=\"javascript: window.history.go(-1)\" "
                     "class=\"%s\"><img src=\"%s\" alt=\"&#160;%s&#160;\" title=\"%s\"%s /></a></li>\n",
                     0, "lumora_nav_img", "images/iback.png", back.c_str(), back.c_str(), size));
    // The titles here are untranslated message keys; page_button passes them through tr when it
    // needs them.
    const struct {
        int left;
        const char *key;
        const char *rel;
        const char *image;
        const char *disabled_title;
        unsigned page;
    } pages[] = {
        {40, "p", "prev", "images/iprev.png", "Previous page", e->prev},
        {80, "t", "up", "images/itoc.png", "Up", e->toc},
        {120, "n", "next", "images/inext.png", "Next page", e->next},
        {160, "x", "index", "images/iindex.png", "Index page", doc->index_page},
    };
    // An enabled button links to the page and shows that page's title. A disabled one keeps its
    // image and access key but gets an inert address, the class ending in "_disabled" and the
    // general title, so the row looks the same on each page.
    auto page_button = [&](int left, const char *key, const char *rel, const char *image,
                           const char *disabled_title, unsigned page) {
        const bool enabled = valid_other(doc, entry, page);
        const std::string href = enabled ? link_name(page) : "javascript:void(0);";
        const std::string title = enabled ? page_title(page) : markup(tr(disabled_title));
        add(out, printed("<li style=\"position:absolute;left:%dpx;\"><a href=\"%s\" class=\"%s%s\" accesskey=\"%s\" "
                         "rel=\"%s\"><img src=\"%s\" alt=\"&#160;%s&#160;\" title=\"%s\"%s /></a></li>\n",
                         left, href.c_str(), "lumora_nav_img", enabled ? "" : "_disabled", key, rel, image,
                         title.c_str(), title.c_str(), size));
    };
    for (const auto &p : pages)
        page_button(p.left, p.key, p.rel, p.image, p.disabled_title, p.page);
    const std::string xrefs = markup(tr("Cross references"));
    // This button opens a dropdown within the page, so has_xrefs decides its state instead of
    // valid_other. Without references it loses the onclick handler and takes the disabled class.
    add(out, printed("<li style=\"position:absolute;left:%dpx;\"><a href=\"%s\" class=\"%s%s\"%s accesskey=\"c\" "
                     "rel=\"bookmark\"><img src=\"%s\" alt=\"&#160;%s&#160;\" title=\"%s\"%s /></a></li>\n",
                     200, "javascript:void(0);", "lumora_nav_img", head->has_xrefs ? "" : "_disabled",
                     head->has_xrefs ? " onclick=\"showXrefs();\"" : "", "images/ixref.png", xrefs.c_str(),
                     xrefs.c_str(), size));
    // Written after the cross reference button, outside the loop, so that the order in the markup
    // follows the order on screen: 200, 240, 280.
    page_button(240, "h", "help", "images/ihelp.png", "Help page", doc->help_page);
    const std::string info = markup(tr("Show info about hypertext"));
    add(out, printed("<li style=\"position:absolute;left:%dpx;\"><a href=\"%s\" class=\"%s%s\" onclick=\"showInfo();\" "
                     "accesskey=\"i\" rel=\"copyright\"><img src=\"%s\" alt=\"&#160;%s&#160;\" title=\"%s\"%s /></a></li>\n",
                     280, "javascript:void(0);", "lumora_nav_img", "", "images/iinfo.png", info.c_str(), info.c_str(),
                     size));
    add(out, "</ul>\n</fieldset>\n</form>\n</div>\n");
}

// Writes the text that the info button shows. It lands inside the pre element write_html_head has
// just opened, so the line feeds and the padding before the colons are kept as layout.
void HeadWriter::info_dropdown()
{
    auto text = [this](const char *value) { return html_markup(charset, value ? value : "", 0); };
    add(out, "<span class=\"lumora_dropdown\"><span class=\"lumora_dropdown_info\" id=\"qdx_info_content\">");
    add(out, printed(tr("Topic       : %s\n"), text(doc->database).c_str()));
    add(out, printed(tr("Author      : %s\n"), text(doc->author).c_str()));
    add(out, printed(tr("Version     : %s\n"), text(doc->version).c_str()));
    add(out, printed(tr("Subject     : %s\n"), text(doc->subject).c_str()));
    const std::string default_name = doc->default_page < doc->count ? conv_target_name(doc, doc->default_page) : "";
    const std::string help_name = doc->help_page < doc->count ? conv_target_name(doc, doc->help_page) : "";
    add(out, printed(tr("Nodes       : %u\nIndex Size  : %ld\nVTC-Version : %u\nCompiled on : %s\n@charset    : %s\n"
                        "@lang       : %s\n@default    : %s\n@help       : %s\n@options    : %s\n@width      : %u"),
                     static_cast<unsigned>(doc->count), static_cast<long>(doc->index_size),
                     static_cast<unsigned>(doc->compiler_version), text(os_name(doc->os)).c_str(),
                     text(charset_name(doc->charset)).c_str(), text(doc->language).c_str(),
                     text(default_name.c_str()).c_str(), text(help_name.c_str()).c_str(), text(doc->options).c_str(),
                     static_cast<unsigned>(doc->width)));
    // The block above ends without a line feed, so each host name brings its own in front and the
    // text never ends in an empty line.
    for (ListCell *cell = doc->hostnames; cell; cell = cell->next)
        add(out, printed(tr("\n@hostname   : %s"), text(static_cast<const char *>(cell->value)).c_str()));
    add(out, "</span></span>");
}

// Writes one shared file unless this process has already put it in the folder. Returns 1 when the
// file is there, and 0 after reporting an error. The given set must be the one belonging to the
// given name, since the key holds only the folder.
int HeadWriter::shared_file(const char *name, std::set<std::string> &written, const std::string &text)
{
    const std::string key = folder_key(opts->output_dir);
    if (written.count(key))
        return 1;
    OwnedString path(path_join(opts->output_dir && *opts->output_dir ? opts->output_dir : ".", name, nullptr));
    if (!path)
        out_of_memory();
    FILE *file = fopen(path.get(), "wb");
    if (!file) {
        converter_print_errno(opts->message_stream, path.get(), errno);
        return 0;
    }
    // The progress message goes to stdout, so it is held back when stdout is the output stream and
    // the two would mix.
    if (opts->verbosity > 1 && opts->output_stream != stdout)
        message_printf(stdout, MESSAGE_CONSOLE, tr("writing %s\n"), name);
    OwnedStrBuf buffer(strbuf_new(text.size() + 1));
    if (!buffer)
        out_of_memory();
    add(buffer.get(), text);
    const int wrote = write_output_text(buffer.get(), file);
    // The result of fclose counts too, because buffered data may reach the disk only then and a
    // full disk can show up this late. The file is closed even when writing failed.
    const int closed = fclose(file);
    if (!wrote || closed != 0) {
        // EIO stands in when errno is 0, so that the message names an error. The partial file is
        // then removed, so that pages don't load a truncated one.
        converter_print_errno(opts->message_stream, path.get(), errno ? errno : EIO);
        remove(path.get());
        return 0;
    }
    // The folder is recorded only after a complete write; a failure leaves it out, and the next
    // page tries again.
    written.insert(key);
    return 1;
}

}  // namespace

// Makes the next page write both shared files again. Without this call, a later conversion into
// the same folder by the same process would keep the earlier stylesheet even if the configured
// colors had changed.
void html_head_forget_written(void)
{
    stylesheet_folders.clear();
    script_folders.clear();
}

// Appends the head and the start of the body, and returns 0 if a shared file could not be written.
// On return the html and body elements, two div elements and one pre are still open, for popups as
// for other pages; the caller must close them after the text.
int write_html_head(StrBuf *out, const HtmlHead *head)
{
    const QdxDocument *doc = head->doc;
    const CompilerOptions *opts = head->opts;
    HeadWriter w{out, head, doc, opts, opts->charset, opts->charset == CHARSET_UTF8};
    const unsigned entry = head->entry;
    const bool popup = doc->entries[entry]->kind == QDX_ENTRY_POPUP;
    const char *q = charset_declared_name(opts->charset);

    // Language tags in markup use a hyphen where locale names use an underscore: "de_AT" becomes
    // "de-AT". Only the first underscore is replaced, and a document without a language counts as
    // "en".
    std::string language = doc->language && *doc->language ? doc->language : "en";
    const size_t underscore = language.find('_');
    if (underscore != std::string::npos)
        language[underscore] = '-';
    language = w.markup(language.c_str());

    // An XML declaration is valid only at the very start of a document, so the buffer must be
    // empty when this is called in XHTML mode.
    if (opts->mode == MODE_XHTML)
        add(out, printed("<?xml version=\"1.0\" encoding=\"%s\"?>\n", q));
    // No internal subset: browsers would show it as text; the pages use character references.
    add(out, "<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.1//EN\"\n"
             "          \"http://www.w3.org/TR/xhtml11/DTD/xhtml11.dtd\">\n");
    add(out, printed("<html xml:lang=\"%s\" lang=\"%s\" xmlns=\"http://www.w3.org/1999/xhtml\"%s>\n", language.c_str(),
                     language.c_str(), head->has_graphics ? " xmlns:svg=\"http://www.w3.org/2000/svg\"" : ""));
    add(out, printed("<!-- This file was automatically generated by %s version %s -->\n", program_name,
                     CONV_PROGRAM_VERSION));
    add(out, "<!-- Pages of a compiled hypertext, for reading in a browser. -->\n");
    if (entry == doc->main_page)
        w.header_comments();
    add(out, printed(tr("<!-- Node #%u -->\n"), entry));

    add(out, "<head>\n");
    add(out, printed("<meta http-equiv=\"content-type\" content=\"text/html;charset=%s\" />\n", q));
    add(out, printed("<meta name=\"GENERATOR\" content=\"%s %s\" />\n", w.markup(program_name).c_str(),
                     CONV_PROGRAM_VERSION));
    if (doc->author && *doc->author)
        add(out, printed("<meta name=\"author\" content=\"%s\" />\n", w.markup(doc->author).c_str()));
    if (doc->database && *doc->database)
        add(out, printed("<meta name=\"description\" content=\"%s\" />\n", w.markup(doc->database).c_str()));
    // The title goes in as it is, so the caller must supply it already escaped; the same holds for
    // xref_links below.
    if (!head->title.empty())
        add(out, printed("<title>%s</title>\n", head->title.c_str()));
    // Popups get neither these links nor the toolbar.
    if (!popup)
        w.navigation_links();

    int result = 1;
    add(out, printed("<link rel=\"stylesheet\" type=\"text/css\" href=\"%s\" />\n", STYLESHEET));
    {
        HtmlColors colors;
        html_colors_from_config(&colors);
        OwnedStrBuf sheet(strbuf_new(4096));
        if (!sheet)
            out_of_memory();
        // The sheet is built from the configured colors for each page; shared_file drops the text
        // when the folder already has the file.
        html_build_stylesheet(sheet.get(), &colors, program_name, CONV_PROGRAM_VERSION);
        if (!w.shared_file(STYLESHEET, stylesheet_folders, std::string(sheet->data, static_cast<size_t>(sheet->length))))
            result = 0;
    }
    // The script is declared as UTF-8 whatever charset the page uses, because one copy serves
    // pages of differing charsets.
    add(out, printed("<script type=\"text/javascript\" src=\"%s\" charset=\"%s\"></script>\n", SCRIPT, "UTF-8"));
    if (!w.shared_file(SCRIPT, script_folders,
                       printed("/* This file was automatically generated by %s version %s */\n\n", program_name,
                               CONV_PROGRAM_VERSION) +
                           html_script_text()))
        result = 0;
    add(out, "</head>\n<body>\n");
    // The width in characters becomes a width in ex units, so a document 75 wide gives 75ex and
    // scales with the font.
    add(out, printed("<div style=\"width:%dex;position:absolute;left:%dpx;\">\n", doc->width, config.txtxoffset));
    if (popup) {
        add(out, "<div class=\"lumora_pnode\">\n<pre>");
    } else {
        if (!opts->hidemenu) {
            w.toolbar();
            // The buttons are positioned absolutely and take no room in the flow, so the text is
            // moved down 32 pixels to clear their height of 21. With the menu hidden no shift is
            // needed.
            add(out, "<div class=\"lumora_node\" style=\"position:absolute; top:32px;\">\n");
        } else {
            add(out, "<div class=\"lumora_node\">\n");
        }
        add(out, "<pre style=\"margin-top:0;\">");
    }
    w.info_dropdown();
    // The source header goes on entry 0, while the comments above go on the main page; these can
    // be different pages.
    if (opts->show_source && entry == 0) {
        OwnedStrBuf source(strbuf_new(1024));
        if (!source)
            out_of_memory();
        write_source_header(doc, opts, source.get());
        add(out, html_source_text(opts->charset, std::string(source->data, static_cast<size_t>(source->length))));
    }
    if (head->has_xrefs) {
        add(out, "<span class=\"lumora_dropdown\"><span class=\"lumora_dropdown_xrefs\" id=\"qdx_xrefs_content\">");
        add(out, head->xref_links);
        add(out, "</span></span>");
    }
    return result;
}
