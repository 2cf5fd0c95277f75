/*
 * Holds the English and German menus and the keyboard shortcuts as constant tables, and finds the
 * right one for a language and an id. A lookup first lets resource_language settle which stored
 * language serves the wanted one, then fetches the row for that language; a result of 0 lands on
 * the English row. Menus are built from the found template by load_menu_by_language, while key
 * presses are turned into command ids by accelerator_command. The tables are never changed, so the
 * pointers handed out stay valid for the whole run and must not be freed.
 */
#include "viewer/resources.h"

#include <iterator>

#include "foundation/locale.h"
#include "viewer/command_ids.h"

namespace {

// The menu bar's mnemonics never take a letter that Alt opens a command with (C, D, E, H, K, O,
// R, S, T, X, Z): the accelerator table runs first and would hide the menu.
#define SEPARATOR {0, nullptr, nullptr, 0}
// Yields two initialisers, the array and its length, so that a row added to a table needs no count
// changed elsewhere. std::size needs the complete array, so a submenu must be defined above the
// table that names it.
#define ITEMS(array) array, static_cast<int>(std::size(array))

// Submenus filled at run time (recent files, bookmarks) start empty.
const GuiMenuItem no_items[] = {SEPARATOR};

// English, 1033.

const GuiMenuItem en_file[] = {
    {CMD_OPEN, "&Open hypertext...\tCtrl+O", nullptr, 0},
    {CMD_RECENT_MENU, "&Recent files", no_items, 0},
    SEPARATOR,
    {CMD_SAVE_TEXT, "&Save as text...\tCtrl+S", nullptr, 0},
    {CMD_RECOMPILE, "Re&compile...\tCtrl+R", nullptr, 0},
    SEPARATOR,
    {CMD_CATALOG, "Catalo&g\tAlt+K", nullptr, 0},
    {CMD_DEFAULT_FILE, "&Default file\tAlt+D", nullptr, 0},
    {CMD_FILE_INFO, "File &information...\tCtrl+I", nullptr, 0},
    {CMD_ANNOTATION_TOOL, "Start &Vimbrel\tAlt+R", nullptr, 0},
    SEPARATOR,
    {CMD_CLOSE, "C&lose window\tCtrl+U", nullptr, 0},
    {CMD_QUIT, "&Quit\tCtrl+Q", nullptr, 0},
};
// The key named after the tab is label text that accelerator_command never reads. A changed
// shortcut has to be changed in main_accelerators and in the labels of both languages.
const GuiMenuItem en_edit[] = {
    {CMD_SELECT_ALL, "Select &all\tCtrl+A", nullptr, 0},
    {CMD_COPY, "&Copy\tCtrl+C", nullptr, 0},
    {CMD_PASTE, "&Paste\tCtrl+V", nullptr, 0},
    SEPARATOR,
    {CMD_FIND, "&Find...\tCtrl+F", nullptr, 0},
    {CMD_FIND_NEXT, "Find &next\tCtrl+G", nullptr, 0},
};
// The bookmarks row passes no_items with a count of 0, not 1, so the separator that gives that
// array its one element is not counted as an entry.
const GuiMenuItem en_navigate[] = {
    {CMD_BACK, "&Back\tBackspace", nullptr, 0},
    {CMD_CLEAR_HISTORY, "C&lear history\tAlt+E", nullptr, 0},
    SEPARATOR,
    {CMD_PREV_LOGICAL, "&Previous page\tNum -", nullptr, 0},
    {CMD_NEXT_LOGICAL, "&Next page\tNum +", nullptr, 0},
    {CMD_PREV_PHYSICAL, "Previous p&hysical page\tNum /", nullptr, 0},
    {CMD_NEXT_PHYSICAL, "Next ph&ysical page\tNum *", nullptr, 0},
    {CMD_FIRST_PAGE, "&First page", nullptr, 0},
    {CMD_LAST_PAGE, "Las&t page", nullptr, 0},
    {CMD_CONTENTS, "&Contents\tAlt+T", nullptr, 0},
    {CMD_INDEX, "&Index\tAlt+X", nullptr, 0},
    {CMD_HELP_PAGE, "Help pa&ge\tAlt+H", nullptr, 0},
    SEPARATOR,
    {CMD_BOOKMARKS, "Boo&kmarks", no_items, 0},
};
const GuiMenuItem en_options[] = {
    {CMD_FONT, "&Font...\tAlt+Z", nullptr, 0},
    {CMD_COLOURS, "&Colours...\tAlt+C", nullptr, 0},
    {CMD_OUTPUT_SETTINGS, "&Output...\tAlt+O", nullptr, 0},
    SEPARATOR,
    {CMD_ALTERNATIVE_FONT, "&Alternative font\tCtrl+Z", nullptr, 0},
    {CMD_EXPAND_SPACES, "&Expand multiple spaces\tCtrl+L", nullptr, 0},
    SEPARATOR,
    {CMD_PREFERENCES, "&Settings...\tAlt+S", nullptr, 0},
};
const GuiMenuItem en_help[] = {
    {CMD_HELP_CONTENTS, "&Contents", nullptr, 0},
    {CMD_HELP_INDEX, "&Index", nullptr, 0},
    SEPARATOR,
    {CMD_ABOUT, "&About Lumora...", nullptr, 0},
};
// Top-level items carry the id 0: they are no commands.
const GuiMenuItem en_main[] = {
    {0, "&File", ITEMS(en_file)},
    {0, "Ed&it", ITEMS(en_edit)},
    {0, "&Navigate", ITEMS(en_navigate)},
    {0, "O&ptions", ITEMS(en_options)},
    {0, "He&lp", ITEMS(en_help)},
};
// These rows reuse the command ids of the menu bar, so a command is the same wherever it is
// chosen. CMD_PRINT is the exception: it is in no menu bar table and has no accelerator.
const GuiMenuItem en_context_items[] = {
    {CMD_BACK, "&Back", nullptr, 0},
    SEPARATOR,
    {CMD_COPY, "&Copy", nullptr, 0},
    {CMD_SELECT_ALL, "Select &all", nullptr, 0},
    {CMD_FIND, "&Find...", nullptr, 0},
    SEPARATOR,
    {CMD_FILE_INFO, "File &information...", nullptr, 0},
    {CMD_SAVE_TEXT, "&Save as text...", nullptr, 0},
    {CMD_PRINT, "&Print...", nullptr, 0},
    SEPARATOR,
    {CMD_CLOSE, "C&lose window", nullptr, 0},
};
// The context menu has the same shape as a menu bar with a single entry: the template counts one
// item, and the commands lie one level below it.
const GuiMenuItem en_context[] = {
    {0, "Context", ITEMS(en_context_items)},
};

// German, 1031.

const GuiMenuItem de_file[] = {
    {CMD_OPEN, "Hypertext &öffnen...\tStrg+O", nullptr, 0},
    {CMD_RECENT_MENU, "&Zuletzt geöffnet", no_items, 0},
    SEPARATOR,
    {CMD_SAVE_TEXT, "Als Text &speichern...\tStrg+S", nullptr, 0},
    {CMD_RECOMPILE, "&Rekompilieren...\tStrg+R", nullptr, 0},
    SEPARATOR,
    {CMD_CATALOG, "&Katalog\tAlt+K", nullptr, 0},
    {CMD_DEFAULT_FILE, "Standard&datei\tAlt+D", nullptr, 0},
    {CMD_FILE_INFO, "Datei&info...\tStrg+I", nullptr, 0},
    {CMD_ANNOTATION_TOOL, "&Vimbrel starten\tAlt+R", nullptr, 0},
    SEPARATOR,
    {CMD_CLOSE, "Fenster sch&ließen\tStrg+U", nullptr, 0},
    {CMD_QUIT, "&Beenden\tStrg+Q", nullptr, 0},
};
// The German tables repeat the English ones row by row, with the same ids and separators. Only the
// labels differ, so a command added to one language has to be added to the other as well.
// Mnemonics are chosen anew, because each must suit its own label and its neighbours.
const GuiMenuItem de_edit[] = {
    {CMD_SELECT_ALL, "Alles &markieren\tStrg+A", nullptr, 0},
    {CMD_COPY, "&Kopieren\tStrg+C", nullptr, 0},
    {CMD_PASTE, "&Einfügen\tStrg+V", nullptr, 0},
    SEPARATOR,
    {CMD_FIND, "&Suchen...\tStrg+F", nullptr, 0},
    {CMD_FIND_NEXT, "&Weitersuchen\tStrg+G", nullptr, 0},
};
const GuiMenuItem de_navigate[] = {
    {CMD_BACK, "&Zurück\tRücktaste", nullptr, 0},
    {CMD_CLEAR_HISTORY, "&Verlauf löschen\tAlt+E", nullptr, 0},
    SEPARATOR,
    {CMD_PREV_LOGICAL, "V&orige Seite\tNum -", nullptr, 0},
    {CMD_NEXT_LOGICAL, "&Nächste Seite\tNum +", nullptr, 0},
    {CMD_PREV_PHYSICAL, "Vorige &physische Seite\tNum /", nullptr, 0},
    {CMD_NEXT_PHYSICAL, "Nächste p&hysische Seite\tNum *", nullptr, 0},
    {CMD_FIRST_PAGE, "&Erste Seite", nullptr, 0},
    {CMD_LAST_PAGE, "&Letzte Seite", nullptr, 0},
    {CMD_CONTENTS, "&Inhalt\tAlt+T", nullptr, 0},
    {CMD_INDEX, "In&dex\tAlt+X", nullptr, 0},
    {CMD_HELP_PAGE, "&Hilfeseite\tAlt+H", nullptr, 0},
    SEPARATOR,
    {CMD_BOOKMARKS, "&Lesezeichen", no_items, 0},
};
const GuiMenuItem de_options[] = {
    {CMD_FONT, "&Schrift...\tAlt+Z", nullptr, 0},
    {CMD_COLOURS, "&Farben...\tAlt+C", nullptr, 0},
    {CMD_OUTPUT_SETTINGS, "&Ausgabe...\tAlt+O", nullptr, 0},
    SEPARATOR,
    {CMD_ALTERNATIVE_FONT, "A&lternative Schrift\tStrg+Z", nullptr, 0},
    {CMD_EXPAND_SPACES, "&Mehrfache Leerzeichen erweitern\tStrg+L", nullptr, 0},
    SEPARATOR,
    {CMD_PREFERENCES, "&Einstellungen...\tAlt+S", nullptr, 0},
};
const GuiMenuItem de_help[] = {
    {CMD_HELP_CONTENTS, "&Inhalt", nullptr, 0},
    {CMD_HELP_INDEX, "In&dex", nullptr, 0},
    SEPARATOR,
    {CMD_ABOUT, "Ü&ber Lumora...", nullptr, 0},
};
// Moving a mnemonic here must respect the Alt keys of main_accelerators too, since German uses the
// same accelerator table; hence "D&atei" and not "&Datei", as Alt+D opens the default file.
const GuiMenuItem de_main[] = {
    {0, "D&atei", ITEMS(de_file)},
    {0, "&Bearbeiten", ITEMS(de_edit)},
    {0, "&Navigation", ITEMS(de_navigate)},
    {0, "O&ptionen", ITEMS(de_options)},
    {0, "H&ilfe", ITEMS(de_help)},
};
const GuiMenuItem de_context_items[] = {
    {CMD_BACK, "&Zurück", nullptr, 0},
    SEPARATOR,
    {CMD_COPY, "&Kopieren", nullptr, 0},
    {CMD_SELECT_ALL, "Alles &markieren", nullptr, 0},
    {CMD_FIND, "&Suchen...", nullptr, 0},
    SEPARATOR,
    {CMD_FILE_INFO, "Datei&info...", nullptr, 0},
    {CMD_SAVE_TEXT, "Als Text s&peichern...", nullptr, 0},
    {CMD_PRINT, "&Drucken...", nullptr, 0},
    SEPARATOR,
    {CMD_CLOSE, "Fenster sch&ließen", nullptr, 0},
};
const GuiMenuItem de_context[] = {
    {0, "Kontext", ITEMS(de_context_items)},
};

// Each macro makes one row of key, exact modifiers and command. Letters are stored in upper case.
// The function keys run in step with their commands: GUI_KEY_F1 + 0 gives 315 and GUI_KEY_F1 + 11
// gives 326. The digits follow the keyboard row, so 0 comes after 9 and gives 121.
#define CTRL(k, command) {k, GUI_MOD_CTRL, command}
#define ALT(k, command) {k, GUI_MOD_ALT, command}
#define PLAIN(k, command) {k, 0, command}

// The same keys in both languages.
const Accelerator main_accelerators[] = {
    CTRL('A', CMD_SELECT_ALL), CTRL('B', CMD_SCALE_BITMAPS), CTRL('C', CMD_COPY),
    CTRL('F', CMD_FIND), CTRL('G', CMD_FIND_NEXT), CTRL('I', CMD_FILE_INFO),
    CTRL('O', CMD_OPEN), CTRL('Q', CMD_QUIT), CTRL('R', CMD_RECOMPILE),
    CTRL('S', CMD_SAVE_TEXT), CTRL('U', CMD_CLOSE), CTRL('V', CMD_PASTE),
    CTRL('Z', CMD_ALTERNATIVE_FONT), CTRL('L', CMD_EXPAND_SPACES),
    ALT('C', CMD_COLOURS), ALT('D', CMD_DEFAULT_FILE), ALT('E', CMD_CLEAR_HISTORY),
    ALT('H', CMD_HELP_PAGE), ALT('K', CMD_CATALOG), ALT('O', CMD_OUTPUT_SETTINGS),
    ALT('R', CMD_ANNOTATION_TOOL), ALT('S', CMD_PREFERENCES), ALT('T', CMD_CONTENTS),
    ALT('X', CMD_INDEX), ALT('Z', CMD_FONT),
    CTRL('1', 112), CTRL('2', 113), CTRL('3', 114), CTRL('4', 115), CTRL('5', 116),
    CTRL('6', 117), CTRL('7', 118), CTRL('8', 119), CTRL('9', 120), CTRL('0', 121),
    PLAIN(GUI_KEY_F1 + 0, 315), PLAIN(GUI_KEY_F1 + 1, 316), PLAIN(GUI_KEY_F1 + 2, 317),
    PLAIN(GUI_KEY_F1 + 3, 318), PLAIN(GUI_KEY_F1 + 4, 319), PLAIN(GUI_KEY_F1 + 5, 320),
    PLAIN(GUI_KEY_F1 + 6, 321), PLAIN(GUI_KEY_F1 + 7, 322), PLAIN(GUI_KEY_F1 + 8, 323),
    PLAIN(GUI_KEY_F1 + 9, 324), PLAIN(GUI_KEY_F1 + 10, 325), PLAIN(GUI_KEY_F1 + 11, 326),
    PLAIN(GUI_KEY_KP_SUBTRACT, CMD_PREV_LOGICAL), PLAIN(GUI_KEY_KP_ADD, CMD_NEXT_LOGICAL),
    PLAIN(GUI_KEY_KP_DIVIDE, CMD_PREV_PHYSICAL), PLAIN(GUI_KEY_KP_MULTIPLY, CMD_NEXT_PHYSICAL),
};
const AcceleratorTable main_accelerator_table = {ITEMS(main_accelerators)};

// One stored menu under its language and id. The template is held by value, but its items still
// point to the tables above.
struct MenuResource {
    uint32_t language;
    int id;
    MenuTemplate menu;
};

const MenuResource menus[] = {
    {LANGID_ENGLISH, MENU_MAIN, {ITEMS(en_main)}},
    {LANGID_ENGLISH, MENU_CONTEXT, {ITEMS(en_context)}},
    {LANGID_GERMAN, MENU_MAIN, {ITEMS(de_main)}},
    {LANGID_GERMAN, MENU_CONTEXT, {ITEMS(de_context)}},
};

struct AcceleratorResource {
    uint32_t language;
    int id;
    // A pointer, so that both languages can share one table.
    const AcceleratorTable *table;
};

const AcceleratorResource accelerators[] = {
    {LANGID_ENGLISH, ACCELERATORS_MAIN, &main_accelerator_table},
    {LANGID_GERMAN, ACCELERATORS_MAIN, &main_accelerator_table},
};

// The neutral language of the system's lookup is English here.
uint32_t stored_language(uint32_t language) { return language == 0 ? LANGID_ENGLISH : language; }

// Language 0 is looked up as English, which makes the "nothing fits" result of resource_language
// usable here without a check. NULL therefore means that the id itself has no English menu, or
// that a language was asked for directly that is not stored.
const MenuTemplate *find_menu(uint32_t language, int id)
{
    for (const MenuResource &r : menus)
        if (r.language == stored_language(language) && r.id == id)
            return &r.menu;
    return nullptr;
}

const AcceleratorTable *find_accelerators(uint32_t language, int id)
{
    for (const AcceleratorResource &r : accelerators)
        if (r.language == stored_language(language) && r.id == id)
            return r.table;
    return nullptr;
}

// These two give the lookups the signature that resource_language expects for its has callback.
bool has_menu(uint32_t language, int id) { return find_menu(language, id) != nullptr; }
bool has_accelerators(uint32_t language, int id) { return find_accelerators(language, id) != nullptr; }

}  // namespace

// Picks the stored language nearest to langid: the exact one, then the same primary language with
// sublanguage 1, then with sublanguage 0, else 0. The low 10 bits are the primary language and the
// bits above them the sublanguage. Austrian German, 0x0C07, has primary 7 and sublanguage 3; it is
// not stored, so 0x0407 is tried and found, which is 1031, German. French, 0x040C, finds nothing
// and gives 0.
uint32_t resource_language(uint32_t langid, bool (*has)(uint32_t language, int id), int id)
{
    if (langid == 0)
        langid = LANGID_ENGLISH;
    if (has(langid, id))
        return langid;
    uint32_t primary = langid & 0x3ff;
    // A langid that already has sublanguage 1 was tried as it stands, so this step would only
    // repeat that test; the next one skips sublanguage 0 for the same reason.
    if ((langid >> 10) != 1 && has(primary | 0x400, id))
        return primary | 0x400;
    if ((langid >> 10) != 0 && has(primary, id))
        return primary;
    return 0;
}

// An unsupported language still gets the English menu, because 0 is passed on to find_menu; only
// an unknown id gives NULL.
const MenuTemplate *menu_template(uint32_t langid, int id)
{
    return find_menu(resource_language(langid, has_menu, id), id);
}

const AcceleratorTable *accelerator_table(uint32_t langid, int id)
{
    return find_accelerators(resource_language(langid, has_accelerators, id), id);
}

GuiMenu *load_menu_by_language(int id)
{
    const MenuTemplate *t = menu_template(messages_langid(), id);
    // Each call builds another GuiMenu from the shared template.
    return t ? gui_menu_new(t->items, t->count) : nullptr;
}

const AcceleratorTable *load_accelerators(int id) { return accelerator_table(messages_langid(), id); }

// Returns the command for a key press, or 0 when no row fits or there is no table. 0 is free for
// this because no accelerator row uses it as a command. The key is compared exactly, so 'O' with
// Ctrl gives CMD_OPEN while 'o' gives 0.
int accelerator_command(const AcceleratorTable *table, int key, unsigned modifiers)
{
    if (!table)
        return 0;
    // Keeps Shift, Ctrl and Alt and drops all other modifier bits, which therefore cannot spoil a
    // match. Shift has to stay: no row asks for it, so Ctrl+Shift+O matches nothing and does not
    // act as Ctrl+O.
    unsigned held = ((modifiers & GUI_MOD_SHIFT) ? unsigned{GUI_MOD_SHIFT} : 0u) | (modifiers & (GUI_MOD_CTRL | GUI_MOD_ALT));
    // The first matching row wins, so a second row with the same key and modifiers would never be
    // reached.
    for (int i = 0; i < table->count; i++)
        if (table->rows[i].key == key && table->rows[i].modifiers == held)
            return table->rows[i].command;
    return 0;
}
