// Menus and accelerators by language.
#include <cctype>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "viewer/command_ids.h"
#include "viewer/commands.h"
#include "viewer/resources.h"

namespace {

// Checks the menu templates and accelerator tables that are picked by a numeric language id. The
// helpers flatten a menu tree into its command ids and take the mnemonic letter out of a label, so
// that the tests can compare the two languages with each other and the menu bar with the
// accelerators. The tables are only read, and the tests do not depend on one another.
std::string label_of(const MenuTemplate *t, int index) { return t->items[index].label; }

// Every command id of the items, submenus included.
void collect(const GuiMenuItem *items, int count, std::vector<int> *ids)
{
    // Depth first in menu order, so equal lists mean the same order too; items whose id is 0 add
    // nothing.
    for (int i = 0; i < count; ++i) {
        if (items[i].id)
            ids->push_back(items[i].id);
        if (items[i].submenu)
            collect(items[i].submenu, items[i].submenu_count, ids);
    }
}

char mnemonic_of(const char *label)
{
    // D&atei gives A: the letter is raised to upper case to compare with the keys of the
    // accelerator rows. The result is 0 when no letter is marked.
    for (const char *p = label; *p; ++p)
        if (*p == '&' && p[1] && p[1] != '&')
            return static_cast<char>(toupper(static_cast<unsigned char>(p[1])));
    return 0;
}

}  // namespace

TEST(Resources, LanguagesFallBackAsTheCatalogsDo)
{
    struct Case {
        // The low ten bits hold the language and the bits above them the sub-language: 3079 is 3 *
        // 1024 + 7, and with sub-language 1 it becomes 1024 + 7 = 1031.
        uint32_t langid;
        const char *first_menu;
    };
    const std::vector<Case> cases = {
        {1031, "D&atei"},   // German
        {3079, "D&atei"},   // German (Austria): through sub-language 1
        {2055, "D&atei"},   // German (Switzerland)
        {1033, "&File"},    // English (US)
        {2057, "&File"},    // English (UK): through 1033
        {0, "&File"},       // no language at all
        {1036, "&File"},    // French: no French menus, the neutral (English) ones
        {7, "D&atei"},      // German without a sub-language
    };
    for (const Case &c : cases) {
        const MenuTemplate *t = menu_template(c.langid, MENU_MAIN);
        ASSERT_NE(t, nullptr) << c.langid;
        EXPECT_EQ(label_of(t, 0), c.first_menu) << c.langid;
        EXPECT_NE(menu_template(c.langid, MENU_CONTEXT), nullptr) << c.langid;
        EXPECT_NE(accelerator_table(c.langid, ACCELERATORS_MAIN), nullptr) << c.langid;
    }
    // A language that has menus still gives null for an id that names none.
    EXPECT_EQ(menu_template(1031, 99), nullptr);
}

TEST(Resources, AcceleratorsMatchTheirExactModifiers)
{
    const AcceleratorTable *t = accelerator_table(1033, ACCELERATORS_MAIN);
    struct Case {
        int key;
        unsigned modifiers;
        // 0 stands for no command. Caps Lock does not count as a modifier, but an added Shift or
        // Ctrl turns a match into none. Ctrl+1 to Ctrl+9 give 112 to 120 and Ctrl+0 follows with
        // 121; the function keys run on from 315, so F12 is 315 + 11 = 326.
        int command;
    };
    const std::vector<Case> cases = {
        {'Q', GUI_MOD_CTRL, CMD_QUIT},
        {'Q', GUI_MOD_CTRL | GUI_MOD_CAPS, CMD_QUIT},
        {'Q', GUI_MOD_CTRL | GUI_MOD_LSHIFT, 0},
        {'Q', 0, 0},
        {'U', GUI_MOD_CTRL, CMD_CLOSE},
        {'O', GUI_MOD_CTRL, CMD_OPEN},
        {'L', GUI_MOD_CTRL, CMD_EXPAND_SPACES},
        {'B', GUI_MOD_CTRL, CMD_SCALE_BITMAPS},
        {'Z', GUI_MOD_CTRL, CMD_ALTERNATIVE_FONT},
        {'Z', GUI_MOD_ALT, CMD_FONT},
        {'E', GUI_MOD_ALT, CMD_CLEAR_HISTORY},
        {'T', GUI_MOD_ALT, CMD_CONTENTS},
        {'E', GUI_MOD_ALT | GUI_MOD_CTRL, 0},
        {'1', GUI_MOD_CTRL, 112},
        {'9', GUI_MOD_CTRL, 120},
        {'0', GUI_MOD_CTRL, 121},
        {GUI_KEY_F1, 0, 315},
        {GUI_KEY_F1 + 9, 0, 324},   // F10 is a bookmark, not the menu bar
        {GUI_KEY_F12, 0, 326},
        {GUI_KEY_F1, GUI_MOD_RSHIFT, 0},
        {GUI_KEY_KP_SUBTRACT, 0, CMD_PREV_LOGICAL},
        {GUI_KEY_KP_ADD, 0, CMD_NEXT_LOGICAL},
        {GUI_KEY_KP_DIVIDE, 0, CMD_PREV_PHYSICAL},
        {GUI_KEY_KP_MULTIPLY, 0, CMD_NEXT_PHYSICAL},
        {GUI_KEY_KP_ADD, GUI_MOD_CTRL, 0},
        {GUI_KEY_BACKSPACE, 0, 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(accelerator_command(t, c.key, c.modifiers), c.command) << c.key << " " << c.modifiers;
}

// A menu bar mnemonic on a letter that Alt also sends a command with could never be reached.
TEST(Resources, MenuBarMnemonicsAvoidTheAltAccelerators)
{
    for (uint32_t langid : {1031u, 1033u}) {
        std::set<char> alt_letters;
        const AcceleratorTable *t = accelerator_table(langid, ACCELERATORS_MAIN);
        // Rows with a second modifier are left out: they match only with it held, so they do not
        // take the plain Alt letter.
        for (int i = 0; i < t->count; ++i)
            if (t->rows[i].modifiers == GUI_MOD_ALT)
                alt_letters.insert(static_cast<char>(t->rows[i].key));
        const MenuTemplate *menu = menu_template(langid, MENU_MAIN);
        std::set<char> seen;
        for (int i = 0; i < menu->count; ++i) {
            char m = mnemonic_of(menu->items[i].label);
            EXPECT_NE(m, 0) << menu->items[i].label;
            EXPECT_EQ(alt_letters.count(m), 0u) << menu->items[i].label;
            EXPECT_TRUE(seen.insert(m).second) << "two menus on " << m;
        }
    }
}

// Both languages offer the same commands in the same places.
TEST(Resources, GermanAndEnglishMenusHoldTheSameCommands)
{
    for (int id : {MENU_MAIN, MENU_CONTEXT}) {
        std::vector<int> de, en;
        const MenuTemplate *g = menu_template(1031, id);
        const MenuTemplate *e = menu_template(1033, id);
        collect(g->items, g->count, &de);
        collect(e->items, e->count, &en);
        EXPECT_EQ(de, en) << id;
        // Two empty lists would be equal as well, so the comparison counts only with something in
        // them.
        EXPECT_FALSE(de.empty());
    }
}
