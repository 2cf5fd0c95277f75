#include "tools/dovrel/subject_tree.h"

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "foundation/catalog.h"
#include "foundation/console.h"

namespace {

// The children of every node by name: names are unique among siblings while the tree is built,
// and a catalog may hold many thousands of subjects below one node.
using ChildIndex = std::map<std::pair<const CatalogNode *, std::string>, CatalogNode *>;

std::vector<std::string> components_of(const std::string &subject)
{
    std::vector<std::string> parts;
    size_t start = 0;
    while (start <= subject.size()) {
        size_t slash = subject.find('/', start);
        if (slash == std::string::npos)
            slash = subject.size();
        parts.push_back(subject.substr(start, slash - start));
        start = slash + 1;
    }
    return parts;
}

CatalogNode *find_child(const ChildIndex &index, const CatalogNode *parent, const std::string &name)
{
    auto found = index.find({parent, name});
    return found == index.end() ? nullptr : found->second;
}

void add_child_first(ChildIndex *index, CatalogNode *parent, CatalogNode *child)
{
    child->parent = parent;
    child->sibling = parent->child;
    if (!parent->child)
        parent->last_child = child;
    parent->child = child;
    (*index)[{parent, child->name}] = child;
}

CatalogNode *last_leaf(CatalogNode *node)
{
    while (node->child)
        node = node->last_child;
    return node;
}

// A record that names a subject: each level of its path becomes a node where there is none. A
// subject definition is itself the node of its last level; when that node exists, the first
// definition with a description gives it to the node.
void place_subject(Catalog *catalog, ChildIndex *index, CatalogNode *root, CatalogNode *record)
{
    const std::vector<std::string> parts = components_of(record->subject);
    const bool definition = record->subject_definition && record->path.empty();
    CatalogNode *node = root;
    std::string prefix;
    for (size_t i = 0; i < parts.size(); ++i) {
        if (i > 0)
            prefix += '/';
        prefix += parts[i];
        const bool last = i + 1 == parts.size();
        CatalogNode *child = find_child(*index, node, parts[i]);
        if (!child) {
            child = last && definition ? record : catalog_node_new(catalog);
            child->name = parts[i];
            child->subject = prefix;
            add_child_first(index, node, child);
        } else if (last && definition && child->description.empty()) {
            child->description = std::move(record->description);
            record->description.clear();
        }
        node = child;
    }
}

// The node a file goes into: its subject's path as far as it leads, an unknown level taking the
// last child instead, and a node with children handing the file on to its last leaf.
CatalogNode *node_for_file(const ChildIndex &index, CatalogNode *root, const CatalogNode *file)
{
    CatalogNode *node = root;
    for (const std::string &part : components_of(file->subject)) {
        if (!node->child)
            break;
        CatalogNode *child = find_child(index, node, part);
        node = child ? child : node->last_child;
    }
    return last_leaf(node);
}

// Prunes the sibling chain that *link starts; the recursion goes only as deep as the tree,
// which the subject depth bounds.
void prune_chain(CatalogNode **link, bool pullup)
{
    while (*link) {
        CatalogNode *node = *link;
        prune_chain(&node->child, pullup);
        if (pullup && node->parent && !node->files && node->child && !node->child->sibling) {
            CatalogNode *moved = node->child;
            node->child = nullptr;
            moved->parent = node->parent;
            moved->sibling = node->sibling;
            node->sibling = moved;
        }
        if (!node->child && !node->files) {
            // The next node of the chain (the child just moved up, if any) is pruned in turn.
            *link = node->sibling;
            node->sibling = nullptr;
            continue;
        }
        link = &node->sibling;
    }
}

}  // namespace

CatalogNode *prune_tree(CatalogNode *root, bool pullup)
{
    CatalogNode *chain = root;
    prune_chain(&chain, pullup);
    return chain;
}

CatalogNode *build_subject_tree(Catalog *catalog, FILE *out)
{
    CatalogNode *root = catalog_node_new(catalog);
    root->name = "Main";
    root->subject = catalog->texts[TEXT_CATALOG_TITLE];
    ChildIndex index;
    const bool create = catalog_switch_on(catalog, SWITCH_CREATE);

    // Newest first, each new node first among its siblings: siblings end up in the order in
    // which the records that made them were made.
    std::vector<CatalogNode *> newest_first(catalog->records.rbegin(), catalog->records.rend());
    for (CatalogNode *record : newest_first)
        if (!record->subject.empty() && (record->subject_definition || create))
            place_subject(catalog, &index, root, record);

    if (!root->child) {
        CatalogNode *others = catalog_node_new(catalog);
        others->name = catalog->texts[TEXT_OTHERS];
        others->subject = catalog->texts[TEXT_OTHERS];
        others->description = catalog->texts[TEXT_OTHERS_DESCRIPTION];
        others->subject_definition = true;
        add_child_first(&index, root, others);
    }

    unsigned long inserted = 0;
    for (CatalogNode *file : newest_first) {
        if (file->path.empty())
            continue;
        CatalogNode *node;
        if (file->subject.empty()) {
            host_fprintf(out, msg_translate("lumora", "no subject: %s\n"), file->path.c_str());
            node = last_leaf(root);
        } else {
            node = node_for_file(index, root, file);
        }
        file->parent = node;
        file->files = node->files;
        node->files = file;
        ++inserted;
    }
    if (inserted == 0)
        host_fprintf(out, "%s", msg_translate("lumora", "No files found\n"));
    else
        host_fprintf(out, msg_translate_plural("lumora", "%lu file inserted into tree\n", "%lu files inserted into tree\n",
                                               inserted),
                     inserted);

    if (catalog_switch_on(catalog, SWITCH_SHRINK))
        root = prune_tree(root, catalog_switch_on(catalog, SWITCH_PULLUP));
    return root;
}
