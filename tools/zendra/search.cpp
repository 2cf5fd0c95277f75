/*
 * Searches compiled hypertext files page by page and writes the lines that match to the hit list.
 * search_path_list passes the files it finds to search_file, which opens the document and calls
 * search_page for its internal entries other than the index page. There page_walk drives the
 * handlers, which gather text in PageSearch::line until a line end hands it to search_line. The
 * SearchRun is shared by the whole run, and its counters take in a file's hits only after its last
 * page.
 */
#include "tools/zendra/search.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include <fcntl.h>

#include "compiler/options.h"
#include "converters/conv_text.h"
#include "converters/page_walk.h"
#include "document/qdx_document.h"
#include "document/qdx_format.h"
#include "document/qdx_node.h"
#include "foundation/catalog.h"
#include "foundation/charset.h"
#include "foundation/console.h"
#include "foundation/errors.h"
#include "foundation/files.h"
#include "foundation/messages.h"
#include "foundation/pathlist.h"
#include "foundation/program.h"
#include "foundation/paths.h"
#include "foundation/strings.h"
#include "tools/zendra/hitlist.h"

namespace {

// Compared with the base name without regard to ASCII case, so the path-list walk passes over a
// file of this name in whichever folder it lies. A file given straight to search_file is not
// checked.
const char HIT_LIST_NAME[] = "zendra.qdx";

// One page being searched: the line rebuilt so far and where it stands.
struct PageSearch {
    // These four pointers are borrowed and must stay valid for the whole page walk; the strings
    // below are the page's own.
    SearchRun *run = nullptr;
    const QdxDocument *doc = nullptr;
    const char *file_label = nullptr;
    const char *file_path = nullptr;
    std::string title;
    std::string name;
    std::string line;
    long line_number = 1;
    unsigned long hits = 0;
    // A flag rather than a return value, because the walk's handlers return void; search_page
    // reads it once page_walk is back.
    bool out_of_memory = false;
};

// Reports at most one hit per line, the first match that search_line_match accepts: a line holding
// the pattern three times adds 1 to hits, so the totals count lines, not occurrences.
void search_line(PageSearch *page)
{
    size_t start = 0;
    size_t end = 0;
    const int found = search_line_match(page->run->pattern, page->line.data(), page->line.size(), &start, &end);
    if (found < 0) {
        page->out_of_memory = true;
        return;
    }
    if (found == 0)
        return;
    // The Hit points into the page's strings, so it has to be written before the line is cleared.
    const Hit hit{page->file_label, page->file_path, page->title.c_str(), page->name.c_str(),
                  page->line_number, page->line.data(), page->line.size(), start, end};
    hitlist_write_hit(page->run->out, page->run->out_charset, &hit);
    ++page->hits;
}

PageSearch *as_page(void *ctx) { return static_cast<PageSearch *>(ctx); }

// Runs, attributes and elements leave the line untouched, so a word is found even if its
// attributes change halfway: "foo" and "bar" arriving as two pieces are searched as "foobar".
void on_run_begins(void *) {}

void on_pending(void *ctx, const char *from, const char *to)
{
    PageSearch *page = as_page(ctx);
    if (to <= from)
        return;
    // UTF-8 text converts to itself: it is taken as it stands, without a copy of its own.
    if (page->doc->charset == CHARSET_UTF8)
        page->line.append(from, static_cast<size_t>(to - from));
    else
        page->line += conv_to_utf8(page->doc, from, static_cast<size_t>(to - from));
}

void on_line_end(void *ctx)
{
    PageSearch *page = as_page(ctx);
    // The search comes before the clearing and the counting, so that a hit carries the text and
    // number of the line just finished. Empty lines are counted too.
    search_line(page);
    page->line.clear();
    ++page->line_number;
}

void on_literal_esc(void *ctx) { as_page(ctx)->line += static_cast<char>(QDX_ESC); }

// A link stands in the line as the page shows it: its own text, or its target's name.
void on_link(void *ctx, const char *p, const char *next)
{
    PageSearch *page = as_page(ctx);
    ConvLink link;
    if (conv_read_link(page->doc, p, next, &link))
        page->line += link.text;
}

void on_element(void *, unsigned) {}
void on_tree(void *, const char *, const char *) {}
void on_attributes(void *, int) {}
void on_unknown(void *, unsigned) {}

// Filled by position: the order must follow the members of PageWalkHandlers.
const PageWalkHandlers HANDLERS = {
    on_run_begins, on_pending, on_line_end, on_literal_esc, on_link,
    on_element,    on_tree,    on_attributes, on_unknown,
};

// 0 when memory ran out on the page.
int search_page(SearchRun *run, QdxDocument *doc, unsigned index, const char *label, const char *path,
                unsigned long *hits)
{
    LoadedNode *node = qdx_node_load(doc, index);
    if (!node)
        return 1;
    int result = 1;
    // A failed allocation is caught here rather than leaving the function, so the node is freed on
    // that path too.
    try {
        PageSearch page;
        page.run = run;
        page.doc = doc;
        page.file_label = label;
        page.file_path = path;
        page.name = conv_target_name(doc, index);
        page.title = qdx_node_find_title(node) && node->title
                         ? conv_to_utf8(doc, node->title, strlen(node->title))
                         : page.name;
        page_walk(node->data_begin, node->data_end, &HANDLERS, &page);
        // A last line without its NUL is a line of its own.
        if (!page.out_of_memory && !page.line.empty())
            search_line(&page);
        *hits += page.hits;
        if (page.out_of_memory)
            result = 0;
    } catch (const std::bad_alloc &) {
        result = 0;
    }
    qdx_node_free(node);
    return result;
}

void print_errno(FILE *messages, const char *path, int error)
{
    char *text = errno_text(error);
    message_printf(messages, MESSAGE_CONSOLE, "%s: %s: %s\n", program_name, path, text ? text : "");
    free(text);
}

// The stored options are read as the compiler would read them, only for their messages.
void check_stored_options(const QdxDocument *doc, FILE *messages)
{
    if (!doc->options || !*doc->options)
        return;
    CompilerOptions opts;
    init_options(&opts);
    opts.message_stream = messages;
    parse_option_string(&opts, doc->options, OPTSRC_SOURCE);
    free_options(&opts);
}

// The result of search_file is dropped: a file that fails has already printed its message and does
// not make the run fail.
int collect_compiled_file(const char *path, void *argument)
{
    if (file_kind_from_ext(path) == FILEKIND_QDX && ascii_strcasecmp(path_basename(path), HIT_LIST_NAME) != 0)
        search_file(path, static_cast<SearchRun *>(argument));
    return 1;
}

}  // namespace

// After qdx_open succeeds, the document and the descriptor are both held to the end, and the
// document is released before its descriptor is closed.
int search_file(const char *path, SearchRun *run)
{
    const int fd = file_open(path, O_RDONLY, 0);
    if (fd < 0) {
        print_errno(run->messages, path, errno);
        return 0;
    }
    int status = 0;
    QdxDocument *doc = qdx_open(path, fd, &status);
    if (!doc) {
        file_close(fd);
        message_printf(run->messages, MESSAGE_CONSOLE, msg_translate("lumora", "%s: %s: not a QDX file\n"),
                       program_name, path);
        return 0;
    }
    if (doc->compiler_version > 6)
        message_printf(run->messages, MESSAGE_CONSOLE,
                       msg_translate("lumora", "%s%s created by compiler version %u\n"),
                       msg_translate("lumora", "warning: "), path, static_cast<unsigned>(doc->compiler_version));
    if (run->verbose) {
        host_fprintf(stdout, "%s: ", path);
        fflush(stdout);
    }
    check_stored_options(doc, run->messages);

    // The hit list leads to the file wherever the viewer that opens it runs.
    char *absolute = nullptr;
    if (path_is_absolute(path)) {
        absolute = string_dup(path);
    } else {
        char *here = current_dir();
        // For example, docs/a.qdx searched from /work becomes /work/docs/a.qdx. If the current
        // folder cannot be found, the path stays as given.
        absolute = here ? path_join(here, path, nullptr) : string_dup(path);
        free(here);
    }
    if (!absolute)
        out_of_memory();
    const char *label = path_basename(path);

    // Drops to 0 at the first page that runs out of memory and stays there. The test of result
    // below limits the message to one per file, while search_page, standing first in that
    // condition, still runs for the later pages.
    int result = 1;
    unsigned long hits = 0;
    for (unsigned i = 0; i < doc->count; ++i) {
        if (run->verbose) {
            fputc('.', stdout);
            fflush(stdout);
        }
        if (i == doc->index_page || doc->entries[i]->kind != QDX_ENTRY_INTERNAL)
            continue;
        // The page is abandoned; the rest of the file is still worth its hits.
        if (!search_page(run, doc, i, label, absolute, &hits) && result) {
            print_errno(run->messages, path, ENOMEM);
            result = 0;
        }
    }
    free(absolute);
    qdx_release(doc);
    file_close(fd);
    // Files that could not be opened have returned earlier and are not counted; a file with an
    // abandoned page is.
    run->total_hits += hits;
    ++run->files_searched;
    if (run->verbose) {
        if (hits != 0)
            host_fprintf(stdout, msg_translate("lumora", " %lu matches"), hits);
        host_fprintf(stdout, "\n");
    }
    return result;
}

void search_path_list(const char *list, SearchRun *run) { pathlist_walk(list, collect_compiled_file, run); }
