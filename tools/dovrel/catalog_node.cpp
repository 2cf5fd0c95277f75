/*
 * Makes and keeps the catalog's records and supplies whatever a run has left unset: switches,
 * texts and the help page. The arena owns the records, while the lists and links between them are
 * bare pointers that last as long as the catalog. Defaults are stored untranslated and translated
 * when asked for. catalog_apply_defaults belongs after the settings have been taken in and before
 * the switches are queried, since an unset switch reads as off.
 */
#include "tools/dovrel/catalog_node.h"

#include "foundation/catalog.h"
#include "foundation/paths.h"
#include "foundation/strings.h"

namespace {

// Indexed by CatalogText, so the order must follow that enum. N_ only marks the texts for
// translation; catalog_default_text translates them.
const char *const DEFAULT_TEXTS[TEXT_COUNT] = {
    N_("Available hypertexts"),
    N_("Hypertext of hypertexts"),
    N_("Created automatically"),
    N_("Help for this hypertext"),
    N_("Unknown"),
    N_("Author"),
    N_("Version"),
    N_("File"),
    N_("Others"),
    N_("All texts that cannot be classified in the above categories."),
    N_("This entry has been created automatically."),
};

const char DEFAULT_HELP[] =
    N_("This hypertext is, so to speak, an index of all available hypertexts.\n"
       "It has been created automatically by the program DOVREL. The available\n"
       "texts are here sorted by theme into a tree. In order to find a given\n"
       "text here one only needs to follow the 'theme' cross-references to the\n"
       "text. If one knows exactly what the text is called then one can also\n"
       "look in the Index where all texts are listed once more in alphabetical\n"
       "order.\n"
       "\n"
       "@{U}Navigation in this text:@{u}\n"
       "Index    : Display Index-page\n"
       "Contents : Move up one level in the tree\n"
       "Page >   : One page forward in the same level\n"
       "Page <   : One page back in the same level\n"
       "\n"
       "@{B}Warning:@{b} Normally there are also descriptions of texts here that\n"
       "are generally available. Cross references to such texts will also be\n"
       "generated so that they can be selected if the text is installed at a\n"
       "later date. These texts may be recognised by the fact that the file name\n"
       "is greyed out. In the Index-page all the texts present at the time of\n"
       "creating this catalog text are shown ticked.");

}  // namespace

const char DOVREL_NAME[] = "DovreL";

CatalogNode *catalog_node_new(Catalog *catalog)
{
    // The arena may move its pointers when it grows, but not the nodes, so addresses handed out
    // earlier stay valid.
    catalog->arena.push_back(std::make_unique<CatalogNode>());
    return catalog->arena.back().get();
}

CatalogNode *catalog_add_record(Catalog *catalog)
{
    CatalogNode *node = catalog_node_new(catalog);
    catalog->records.push_back(node);
    return node;
}

const char *catalog_default_text(int which)
{
    // A number out of range gives an empty text, not a null pointer.
    if (which < 0 || which >= TEXT_COUNT)
        return "";
    return msg_translate("lumora", DEFAULT_TEXTS[which]);
}

const char *catalog_default_help(void) { return msg_translate("lumora", DEFAULT_HELP); }

void catalog_apply_defaults(Catalog *catalog)
{
    // Only unset switches change: a compile switch explicitly set to 0 stays off.
    for (int i = 0; i < SWITCH_COUNT; ++i)
        if (catalog->switches[i] == SWITCH_UNSET)
            catalog->switches[i] = i == SWITCH_COMPILE ? 1 : 0;
    // The flag decides, not the content, so a text deliberately set to empty is kept. A second
    // call changes nothing.
    for (int i = 0; i < TEXT_COUNT; ++i)
        if (!catalog->text_set[i]) {
            catalog->texts[i] = catalog_default_text(i);
            catalog->text_set[i] = true;
        }
    if (!catalog->help_set) {
        catalog->help = catalog_default_help();
        catalog->help_set = true;
    }
}

bool catalog_switch_on(const Catalog *catalog, int which)
{
    // Only 1 counts as on; an unset switch (-1) or a number out of range gives false.
    return which >= 0 && which < SWITCH_COUNT && catalog->switches[which] == 1;
}

bool catalog_is_qdx_name(const std::string &path) { return file_kind_from_ext(path.c_str()) == FILEKIND_QDX; }

std::string catalog_display_name(const CatalogNode *file)
{
    std::string base = path_basename(file->path.c_str());
    // Cuts the four characters of the extension: "GUIDE.QDX" becomes "GUIDE".
    if (catalog_is_qdx_name(base))
        base.resize(base.size() - 4);
    return base;
}
