// probel's file report: header fields, index statistics, the tree-header check, the language.
#include "tools/probel/report.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "converters/conv_text.h"
#include "document/qdx_format.h"
#include "document/qdx_node.h"
#include "document/qdx_write.h"
#include "foundation/catalog.h"
#include "foundation/charset.h"
#include "foundation/console.h"
#include "foundation/messages.h"
#include "foundation/owned.h"
#include "foundation/out_of_memory.h"
#include "foundation/paths.h"
#include "tools/probel/langid.h"
#include "tools/probel/text_sample.h"

namespace {

// Tallies of one document's index by entry kind. An EOF entry goes into none of them, so for 10
// entries ending in an EOF the tallies add up to 9 while totalnodes says 10.
struct Counts {
    unsigned nodes = 0, popups = 0, images = 0, external = 0, other = 0, unknown = 0;
};

// Report lines go to standard output in the chosen character set; they are never translated.
struct Report {
    const QdxDocument *doc;
    const char *prefix;
    int charset;

    // The attribute counts the implicit this as argument 1, which makes the format number 2 and
    // the values start at 3.
    void line(const char *format, ...) const __attribute__((format(printf, 2, 3)))
    {
        va_list args;
        va_start(args, format);
        charset_vfprintf(stdout, charset, format, args);
        va_end(args);
    }
};

// Messages on standard error come after what standard output already holds.
void report_error(const char *format, ...) __attribute__((format(printf, 1, 2)));
// Takes a format that the caller has already translated, so its placeholders must match the
// arguments in every translation.
void report_error(const char *format, ...)
{
    fflush(stdout);
    va_list args;
    va_start(args, format);
    message_vprintf(stderr, MESSAGE_RAW, format, args);
    va_end(args);
}

// Stands in an empty string for a missing name, so that a %s never receives null.
const char *file_name(const QdxDocument *doc) { return doc->filename ? doc->filename : ""; }

// The name of a special page's entry, or the stored name when no page bears it.
std::string page_name(const QdxDocument *doc, uint16_t page, const char *stored)
{
    // The page number comes from the document, so it is checked against the entry count before it
    // is used as an index.
    if (page != QDX_NOINDEX && page < doc->count)
        return conv_target_name(doc, page);
    return stored;
}

// Fills doc->language when the document has none, and so changes the document it reports on.
// guessed becomes 1 only when the model supplied the code; a stored language, "empty" and a failed
// guess all leave it 0.
void guess_language(QdxDocument *doc, LanguageModel *model, int unknown, int *guessed)
{
    *guessed = 0;
    if (doc->language)
        return;
    // A negative result means there is no text page and nothing to sample, so the model is not
    // asked.
    if (qdx_first_text_page(doc) < 0) {
        doc->language = string_dup("empty");
        if (!doc->language)
            out_of_memory();
        return;
    }
    // The language stays null, which the printing code shows as "unknown".
    if (!model)
        return;
    OwnedStrBuf text(strbuf_new(4096));
    if (!text)
        out_of_memory();
    text_sample_build(doc, unknown, text.get());
    // The code belongs to the model, which outlives this document and serves the next one, so the
    // document gets its own copy below.
    const char *code = lang_guess(model, text->data, text->length, nullptr);
    if (!code)
        return;
    doc->language = string_dup(code);
    if (!doc->language)
        out_of_memory();
    *guessed = 1;
}

// Tallies the entries and, on the way, prints the position of a closing EOF entry; oddities go to
// standard error and do not stop the count.
Counts count_entries(const QdxDocument *doc, const Report &out)
{
    Counts counts;
    for (unsigned i = 0; i < doc->count; ++i) {
        const unsigned kind = doc->entries[i]->kind;
        if (kind == QDX_ENTRY_INTERNAL)
            ++counts.nodes;
        else if (kind == QDX_ENTRY_POPUP)
            ++counts.popups;
        else if (kind == QDX_ENTRY_EXTERNAL)
            ++counts.external;
        else if (kind == QDX_ENTRY_IMAGE)
            ++counts.images;
        else if (kind >= QDX_ENTRY_SYSTEM && kind <= QDX_ENTRY_CLOSE)
            ++counts.other;
        else if (kind == QDX_ENTRY_EOF) {
            // An EOF entry belongs in the last place: with 12 entries, one at 11 is printed as a
            // normal line, one at 5 is reported as an error.
            if (i + 1 == doc->count)
                out.line("%s:eof: %u\n", out.prefix, i);
            else
                report_error(msg_translate("lumora", "%s: EOF entry at %u\n"), file_name(doc), i);
        } else {
            report_error(msg_translate("lumora", "%s: unknown index entry type %u\n"), file_name(doc), kind);
            ++counts.unknown;
        }
    }
    return counts;
}

// The title total is the big-endian number in the header's first four bytes: 00 00 01 2c gives
// 300. A missing or shorter header counts as 0, which keeps the read inside the data.
long stored_title_total(const QdxDocument *doc)
{
    if (!doc->tree_header || doc->tree_header_length < 4)
        return 0;
    return static_cast<long>(qdx_get_be32(doc->tree_header));
}

// The tree header against the pages' window titles: their total length and each page's bit.
void check_tree_header(QdxDocument *doc, const Report &out, int verbose)
{
    uint64_t computed = 0;
    unsigned wrong_bits = 0;
    for (unsigned i = 0; i < doc->count; ++i) {
        if (!qdx_kind_is_page(doc->entries[i]->kind))
            continue;
        // A page that does not load adds nothing to the total, and its bit is not checked.
        LoadedNode *node = qdx_node_load(doc, i);
        if (!node)
            continue;
        const bool titled = qdx_node_find_title(node) && node->title;
        // Reduced to a bool so that it can be compared with titled directly, whatever nonzero
        // value the test returns.
        const bool bit = qdx_title_bit_test(doc, i) != 0;
        const bool wrong = bit != titled;
        if (wrong)
            ++wrong_bits;
        if (titled) {
            // Each title counts with its terminating NUL, so "Main" adds 5. The length is that of
            // the stored bytes, not of the UTF-8 text made for display below.
            computed += strlen(node->title) + 1;
            if (verbose >= 2) {
                std::string title = conv_to_utf8(doc, node->title, strlen(node->title));
                out.line("  title:%u%s: %s\n", i, wrong ? "*" : "", title.c_str());
            }
        }
        qdx_node_free(node);
    }
    const long stored = stored_title_total(doc);
    const unsigned length = doc->tree_header_length;
    // Four bytes of total, then two bytes of bits for every 16 pages begun: a last text page of 15
    // gives 6, one of 20 gives 8.
    const unsigned expected = (doc->last_text_page / 16u) * 2 + 6;
    // A stored total of 0 exempts the length from the check.
    const bool bad_length = stored != 0 && length != expected;
    const bool bad_total = computed != static_cast<uint64_t>(stored);
    out.line("%s:titles: %ld\n", out.prefix, stored);
    // The marks *l, *t and *b flag a wrong length, total or title bit on the report line itself;
    // the messages on standard error give the details afterwards.
    out.line("%s:branlo: %u%s%s%s:", out.prefix, length, bad_length ? "*l" : "", bad_total ? "*t" : "",
             wrong_bits ? "*b" : "");
    // Starts after the four bytes of the total, so only the title bits are dumped; a header of
    // four bytes or fewer prints none.
    for (unsigned k = 4; k < length; ++k)
        out.line(" %02x", doc->tree_header[k]);
    out.line("\n");
    fflush(stdout);
    if (bad_length)
        report_error(msg_translate("lumora", "%sbranlo: datalen is %u, should be %u\n"), out.prefix, length,
                     expected);
    if (bad_total)
        report_error(msg_translate("lumora", "%sbranlo: title len is %ld, should be %ld\n"), out.prefix,
                     stored, static_cast<long>(computed));
    if (wrong_bits)
        report_error(msg_translate("lumora", "%sbranlo: %u errors in title bits\n"), out.prefix, wrong_bits);
}

// Operating system, character set, language, width, flags and compiler version always get a line;
// the text fields get one only when the document has them.
void print_header_fields(const QdxDocument *doc, const Report &out, int guessed)
{
    const char *p = out.prefix;
    out.line("%s@os: %s\n", p, os_name(doc->os));
    out.line("%s@charset: %s\n", p, charset_name(doc->charset));
    out.line("%s@lang: %s\n", p, doc->language ? doc->language : "unknown");
    out.line("%s:lang_guessed: %d\n", p, guessed);
    if (doc->database)
        out.line("%s@database: %s\n", p, doc->database);
    // The temporary string lives until the whole call has ended, so its c_str() stays valid while
    // the line is printed.
    if (doc->default_name)
        out.line("%s@default: %s\n", p, page_name(doc, doc->default_page, doc->default_name).c_str());
    if (doc->options)
        out.line("%s@options: %s\n", p, doc->options);
    if (doc->author)
        out.line("%s@author: %s\n", p, doc->author);
    if (doc->help_name)
        out.line("%s@help: %s\n", p, page_name(doc, doc->help_page, doc->help_name).c_str());
    if (doc->version)
        out.line("%s@version: %s\n", p, doc->version);
    if (doc->subject)
        out.line("%s@subject: %s\n", p, doc->subject);
    out.line("%s@width: %d\n", p, doc->width);
    out.line("%s:flags: 0x%04x\n", p, doc->flags);
    for (const ListCell *cell = doc->hostnames; cell; cell = cell->next)
        out.line("%s@hostname: %s\n", p, static_cast<const char *>(cell->value));
    // Versions above 6 come from a newer compiler than this one knows.
    out.line("%s:vtcversion: %u%s\n", p, doc->compiler_version, doc->compiler_version >= 7 ? " (> 6)" : "");
}

}  // namespace

// The language is settled first because both the short and the full report print it. Problems
// found in the document go to standard error only; the return value is 1 in either case.
int report_document(QdxDocument *doc, LanguageModel *model, const char *prefix,
                    const ReportSettings *settings)
{
    int guessed = 0;
    guess_language(doc, model, settings->unknown, &guessed);
    Report out{doc, prefix, settings->charset};
    // The short form is a single line, such as "a.qdx: de (guessed)" among several files or just
    // "de" for one file with a stored language.
    if (settings->language_only) {
        out.line("%s%s%s\n", prefix, doc->language ? doc->language : "unknown",
                 guessed ? msg_translate("lumora", " (guessed)") : "");
        return 1;
    }
    print_header_fields(doc, out, guessed);
    Counts counts = count_entries(doc, out);
    // The full check loads every page, so it runs only with -v and when there is a header.
    // Otherwise the same two lines, :branlo and :titles, are printed from the header alone,
    // without marks or bytes.
    if (doc->tree_header && settings->verbose > 0) {
        check_tree_header(doc, out, settings->verbose);
    } else {
        out.line("%s:branlo: %u\n", prefix, doc->tree_header ? doc->tree_header_length : 0u);
        out.line("%s:titles: %ld\n", prefix, stored_title_total(doc));
    }
    out.line("%s:indexsize: %lu\n", prefix, static_cast<unsigned long>(doc->index_size));
    // This is the raw entry count, EOF and unknown entries included, unlike the tallies after it.
    out.line("%s:totalnodes: %u\n", prefix, doc->count);
    out.line("%s:nodes: %u\n", prefix, counts.nodes);
    out.line("%s:pnodes: %u\n", prefix, counts.popups);
    out.line("%s:images: %u\n", prefix, counts.images);
    out.line("%s:external: %u\n", prefix, counts.external);
    out.line("%s:other: %u\n", prefix, counts.other);
    // Printed only when there is something to count, so its absence means that every entry kind
    // was recognized.
    if (counts.unknown)
        out.line("%s:unknown: %u\n", prefix, counts.unknown);
    return 1;
}
