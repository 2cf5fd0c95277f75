// The records of dovrel's catalog (file entries, subject definitions and subject nodes share one
// type), the catalog's switches and its replaceable texts.
#pragma once

// A Catalog belongs to one run on one thread.

#include <memory>
#include <string>
#include <vector>

// The program's name in its messages, whatever binary runs the code.
extern const char DOVREL_NAME[];

// An empty string stands for "none" in every text member: no input gives a field an empty value
// that would differ from a missing one.
struct CatalogNode {
    std::string path;  // file entries only
    bool exists = false;
    std::string title;
    std::string language;
    std::string author;
    std::string version;
    std::string subject;  // normalised; of a subject node: the path up to it, also its page title
    std::string name;     // of a subject node: the last component of its path
    bool subject_definition = false;
    std::string keywords;
    std::string description;  // lines joined with newlines
    CatalogNode *sibling = nullptr;
    CatalogNode *child = nullptr;
    CatalogNode *parent = nullptr;
    // Of a subject node its first file; of a file entry the next file of the same subject.
    CatalogNode *files = nullptr;
    // The end of the child chain, kept while the tree is built (children are only ever put first
    // then), so that finding a last child costs no walk.
    CatalogNode *last_child = nullptr;
    long number = 0;
};

// Tri-state switches: unset until the defaults are applied.
constexpr int SWITCH_UNSET = -1;

enum CatalogSwitch : int {
    SWITCH_SHRINK,
    SWITCH_PULLUP,
    SWITCH_CREATE,
    SWITCH_INDEX,
    SWITCH_COMPILE,
    SWITCH_EXONLY,
    SWITCH_UPDATEREF,
    SWITCH_COUNT
};

// The replaceable texts, by number.
enum CatalogText : int {
    TEXT_CATALOG_TITLE,  // "Available hypertexts"
    TEXT_DATABASE,
    TEXT_AUTHOR,
    TEXT_HELP_TITLE,
    TEXT_UNKNOWN,
    TEXT_AUTHOR_LABEL,
    TEXT_VERSION_LABEL,
    TEXT_FILE_LABEL,
    TEXT_OTHERS,
    TEXT_OTHERS_DESCRIPTION,
    TEXT_CREATED_ENTRY,
    TEXT_COUNT
};

struct Catalog {
    // Every record ever made, so that each is freed once whatever became of it.
    std::vector<std::unique_ptr<CatalogNode>> arena;
    // The global list in the order of making; "newest first" walks it from the back.
    std::vector<CatalogNode *> records;
    int switches[SWITCH_COUNT] = {SWITCH_UNSET, SWITCH_UNSET, SWITCH_UNSET, SWITCH_UNSET,
                                  SWITCH_UNSET, SWITCH_UNSET, SWITCH_UNSET};
    std::string texts[TEXT_COUNT];
    bool text_set[TEXT_COUNT] = {};
    std::string help;
    bool help_set = false;
};

// A new record, owned by the catalog but in no list yet.
CatalogNode *catalog_node_new(Catalog *catalog);
// A new record put first in the global list.
CatalogNode *catalog_add_record(Catalog *catalog);

// Switches still unset become off, compile on; texts still unset take their translated defaults.
void catalog_apply_defaults(Catalog *catalog);
bool catalog_switch_on(const Catalog *catalog, int which);

// The translated default of a text and of the help page.
const char *catalog_default_text(int which);
const char *catalog_default_help(void);

// A file's base name without the extension ".qdx" (any case); other names as they are.
std::string catalog_display_name(const CatalogNode *file);
bool catalog_is_qdx_name(const std::string &path);
