/*
 * Builds one linked list of aliases and labels in two passes. load_ref_symbols starts it from the
 * reference index; collect_link_labels or collect_node_labels then appends a label for a link to a
 * line that no cell covers yet. The index pass has to come first, because the link pass checks the
 * list it is given and would otherwise make labels the index already names. Cells of the first
 * pass point into the index held by the document, so the list must go out of use before the
 * document does. free_symbols tells the two kinds of cells apart by their owned flag.
 */
#include "converters/conv_symbols.h"

#include <fcntl.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "converters/conv_text.h"
#include "document/qdx_format.h"
#include "document/qdx_graphics.h"
#include "document/qdx_node.h"
#include "document/ref_file.h"
#include "foundation/catalog.h"
#include "foundation/files.h"
#include "foundation/messages.h"
#include "foundation/paths.h"
#include "foundation/strings.h"

namespace {

ConvSymbol **list_end(ConvSymbol **list)
{
    while (*list)
        list = &(*list)->next;
    return list;
}

// The index beside the document, read quietly: a missing or damaged one only means fewer names.
RefFile *open_beside(const QdxDocument *doc)
{
    if (!doc->filename)
        return nullptr;
    char *path = path_replace_ext(doc->filename, ".qdx", ".ref");
    if (!path)
        return nullptr;
    RefFile *file = nullptr;
    int fd = file_open(path, O_RDONLY, 0);
    if (fd >= 0) {
        // The descriptor is closed straight after ref_open, whatever that returned, so the RefFile
        // must not depend on it later.
        file = ref_open(path, fd, 0);
        file_close(fd);
    }
    free(path);
    return file;
}

// Links into another hypertext or a resource file name a page there, not a label of ours.
bool leads_to_other_file(const QdxDocument *doc, const std::string &target)
{
    const char *name = target.c_str();
    const char *separator = (doc->flags & QDX_FLAG_LAST_SEPARATOR) ? path_find_last_separator(name)
                                                                   : path_find_separator(name);
    if (!separator)
        return false;
    std::string file(name, static_cast<size_t>(separator - name));
    const int kind = file_kind_from_ext(file.c_str());
    // A separator alone proves nothing, since a page name may contain one; the extension of the
    // part before it decides.
    return kind == FILEKIND_QDX || kind == FILEKIND_RSC;
}

bool label_known(ConvSymbol *list, const std::string &target, const std::string &text,
                 uint16_t line)
{
    // A page can have several labels, so the search resumes behind a cell that did not match.
    for (ConvSymbol *s = find_symbol(list, target.c_str(), CONV_SYMBOL_LABEL); s;
         s = find_symbol(s->next, target.c_str(), CONV_SYMBOL_LABEL)) {
        if ((s->name && text == s->name) || (s->from_ref && s->line == line))
            return true;
    }
    return false;
}

}  // namespace

ConvSymbol *load_ref_symbols(QdxDocument *doc)
{
    if (!doc->ref_file) {
        RefFile *file = open_beside(doc);
        if (!file)
            return nullptr;
        qdx_attach_ref(doc, file, ref_free);
    }
    // Converted before any string is borrowed, so that the cells compare byte for byte with the
    // UTF-8 names from conv_target_name.
    RefFile *file = ref_to_utf8(doc->ref_file);
    if (!file || !file->modules)
        return nullptr;
    const RefModule *module = file->modules;
    ConvSymbol *list = nullptr;
    ConvSymbol **tail = &list;
    char *node = nullptr;
    for (int64_t i = 0; i < module->count; ++i) {
        const RefEntry &entry = module->entries[i];
        if (entry.type == REF_NODE) {
            // A node entry makes no cell; it names the page of the aliases and labels after it, up
            // to the next node entry.
            node = entry.string;
            continue;
        }
        if (entry.type != REF_ALIAS && entry.type != REF_LABEL)
            continue;
        auto *cell = static_cast<ConvSymbol *>(calloc(1, sizeof(ConvSymbol)));
        if (!cell)
            break;
        // Borrowed strings, or a literal for a missing one: owned stays 0 from calloc, which keeps
        // free_symbols from freeing either.
        cell->node_name = node ? node : const_cast<char *>("");
        cell->name = entry.string ? entry.string : const_cast<char *>("");
        cell->kind = entry.type == REF_ALIAS ? CONV_SYMBOL_ALIAS : CONV_SYMBOL_LABEL;
        cell->line = entry.value;
        cell->from_ref = 1;
        *tail = cell;
        tail = &cell->next;
    }
    return list;
}

int collect_link_labels(QdxDocument *doc, FILE *messages, unsigned page, ConvSymbol **list)
{
    LoadedNode *node = qdx_node_load(doc, page);
    if (!node) {
        message_printf(messages, MESSAGE_CONSOLE, msg_translate("lumora", "%s: Node %u: failed to decode\n"),
                       doc->filename ? doc->filename : "", page);
        return 1;
    }
    const int result = collect_node_labels(doc, node, list);
    qdx_node_free(node);
    return result;
}

int collect_node_labels(QdxDocument *doc, const LoadedNode *node, ConvSymbol **list)
{
    const unsigned page = node->index;
    int result = 1;
    const char *end = node->data_end;
    for (const char *p = node->data_begin; p < end;) {
        if (static_cast<unsigned char>(*p) != QDX_ESC) {
            ++p;
            continue;
        }
        const char *next = qdx_esc_skip(p, end);
        const unsigned code = p + 1 < end ? static_cast<unsigned char>(p[1]) : 0u;
        ConvLink link;
        if ((code == QDX_ESC_LINK_LINE || code == QDX_ESC_ALINK_LINE) && conv_read_link(doc, p, next, &link)) {
            const uint16_t line = static_cast<uint16_t>(link.line);
            const unsigned target = link.target;
            // The range check has to come before the index into entries.
            if (target < doc->count && qdx_kind_is_page(doc->entries[target]->kind)) {
                std::string name = conv_target_name(doc, target);
                const std::string &text = link.text;
                if (!leads_to_other_file(doc, name) && !label_known(*list, name, text, line)) {
                    auto *cell = static_cast<ConvSymbol *>(calloc(1, sizeof(ConvSymbol)));
                    char *node_name = cell ? string_dup(name.c_str()) : nullptr;
                    char *label = node_name ? string_dup(text.c_str()) : nullptr;
                    // label is NULL if any of the three allocations failed. free accepts the
                    // NULLs, and cells appended earlier stay in the list for the caller to free.
                    if (!label) {
                        free(node_name);
                        free(cell);
                        result = 0;
                        break;
                    }
                    cell->node_name = node_name;
                    cell->name = label;
                    cell->kind = CONV_SYMBOL_LABEL;
                    cell->line = line;
                    cell->owned = 1;
                    cell->in_index = page == doc->index_page;
                    *list_end(list) = cell;
                }
            }
        }
        p = next;
    }
    return result;
}

ConvSymbol *find_symbol(ConvSymbol *start, const char *node_name, int kind)
{
    for (ConvSymbol *s = start; s; s = s->next)
        if (s->kind == kind && s->node_name && node_name && strcmp(s->node_name, node_name) == 0)
            return s;
    return nullptr;
}

void free_symbols(ConvSymbol *list)
{
    while (list) {
        ConvSymbol *next = list->next;
        if (list->owned) {
            free(list->node_name);
            free(list->name);
        }
        free(list);
        list = next;
    }
}
