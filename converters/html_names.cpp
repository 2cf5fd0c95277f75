#include "converters/html_names.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <set>
#include <unordered_map>
#include <vector>

#include "converters/conv_text.h"
#include "converters/escape_markup.h"
#include "document/qdx_format.h"
#include "foundation/paths.h"
#include "foundation/strings.h"
#include "foundation/utf8.h"

namespace {

// Longest base of a page file: entry names hold up to 254 bytes, and with ".html" and a
// number against a clash they would pass what file systems take in one name.
constexpr size_t MAX_PAGE_BASE = 200;

std::string lower_ascii(std::string text)
{
    for (char &c : text)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return text;
}

// An identifier as the pages write it: blanks become "_", and a first character that is
// neither a letter nor "_" gets one in front.
std::string identifier(const char *name)
{
    std::string id;
    const auto first = static_cast<unsigned char>(*name);
    if (first && first != '_' && !((first >= 'A' && first <= 'Z') || (first >= 'a' && first <= 'z')))
        id += '_';
    // Ids and the fragments that name them must read alike: no control byte, and valid UTF-8.
    for (const char *p = name; *p;) {
        const auto c = static_cast<unsigned char>(*p);
        if (c <= ' ' || c == 0x7F) {
            id += '_';
            ++p;
            continue;
        }
        if (c < 0x80) {
            id += *p++;
            continue;
        }
        uint32_t code = 0;
        const char *next = utf8_get_char(p, &code);
        if (code == UTF8_INVALID || next <= p) {
            code = 0xFFFD;
            next = p + 1;
        }
        char bytes[8];
        const int n = utf8_encode_char(bytes, code);
        id.append(bytes, static_cast<size_t>(n > 0 ? n : 0));
        p = next;
    }
    // The pages' own ids begin so; an anchor must never stand in for one of them.
    if (id.compare(0, 7, "lumora_") == 0 || id.compare(0, 4, "qdx_") == 0)
        id.insert(0, "_");
    return id;
}

}  // namespace

struct HtmlNames {
    const QdxDocument *doc;
    std::vector<std::string> files;     // per entry; empty for entries without a page of their own
    std::set<std::string> taken;         // file names given, in lower case
    std::unordered_map<const ConvSymbol *, std::string> ids;
    std::unordered_map<std::string, std::set<std::string>> page_ids;  // node name -> ids taken

    std::string unique_file(const std::string &wanted)
    {
        std::string name = wanted;
        const size_t dot = wanted.rfind('.');
        const std::string stem = dot == std::string::npos ? wanted : wanted.substr(0, dot);
        const std::string ext = dot == std::string::npos ? std::string() : wanted.substr(dot);
        for (unsigned n = 2; taken.count(lower_ascii(name)); ++n)
            name = stem + "-" + std::to_string(n) + ext;
        taken.insert(lower_ascii(name));
        return name;
    }

    void name_symbol(const ConvSymbol *symbol)
    {
        std::set<std::string> &used = page_ids[symbol->node_name ? symbol->node_name : ""];
        const std::string base = identifier(symbol->name ? symbol->name : "");
        std::string id = base;
        for (unsigned n = 2; used.count(id); ++n)
            id = base + "-" + std::to_string(n);
        used.insert(id);
        ids[symbol] = id;
    }
};

void sanitize_page_name(char *name)
{
    static const char BAD[] = "%&'/:<>?\"*\\";
    for (char *p = name; *p; ++p) {
        const auto c = static_cast<unsigned char>(*p);
        if (c <= ' ' || c >= 0x7F || strchr(BAD, c))
            *p = '_';
        else if (c >= 'A' && c <= 'Z')
            *p = static_cast<char>(c - 'A' + 'a');
    }
}

HtmlNames *html_names_new(const QdxDocument *doc, const CompilerOptions *opts, ConvSymbol *symbols)
{
    try {
        auto *names = new HtmlNames;
        names->doc = doc;
        names->files.resize(doc->count);
        const char *output = opts->output_file ? path_basename(opts->output_file) : "stdout";
        const unsigned main_page = doc->main_page;
        // The main page is the output file, whatever its case; no other page may take its name.
        if (main_page < doc->count)
            names->files[main_page] = output;
        names->taken.insert(lower_ascii(output));
        for (unsigned i = 0; i < doc->count; ++i) {
            const IndexEntry *entry = doc->entries[i];
            if (i == main_page || !entry)
                continue;
            if (entry->kind == QDX_ENTRY_EXTERNAL) {
                names->files[i] = conv_target_name(doc, i);
                continue;
            }
            if (!qdx_kind_is_page(entry->kind))
                continue;
            std::string base = conv_target_name(doc, i);
            if (base.size() > MAX_PAGE_BASE)
                base.resize(MAX_PAGE_BASE);
            // A name that is already a page file's ("Index.html") keeps its extension.
            const bool has_html = base.size() >= 5 && lower_ascii(base.substr(base.size() - 5)) == ".html";
            std::string file = has_html ? base : base + ".html";
            sanitize_page_name(file.data());
            if (lower_ascii(file) == "index.html")
                file = std::string("index_") + output;
            names->files[i] = names->unique_file(file);
        }
        for (const ConvSymbol *s = symbols; s; s = s->next)
            if (s->kind == CONV_SYMBOL_ALIAS || s->kind == CONV_SYMBOL_LABEL)
                names->name_symbol(s);
        return names;
    } catch (const std::bad_alloc &) {
        return nullptr;
    }
}

void html_names_free(HtmlNames *names) { delete names; }

char *html_page_name(const HtmlNames *names, unsigned entry, int as_link)
{
    if (entry >= names->files.size() || names->files[entry].empty())
        return nullptr;
    const char *name = names->files[entry].c_str();
    return as_link ? escape_url_path(name) : string_dup(name);
}

const std::string &html_anchor_id(HtmlNames *names, const ConvSymbol *symbol)
{
    auto found = names->ids.find(symbol);
    if (found == names->ids.end()) {
        names->name_symbol(symbol);
        found = names->ids.find(symbol);
    }
    return found->second;
}
