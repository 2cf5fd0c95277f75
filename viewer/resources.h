// The viewer's menus and accelerator table, as tables per language, chosen by the language of
// the messages locale with the catalogs' fall-backs.
#pragma once

// The tables are constant data; the menus made from them belong to the caller. Main thread.

#include <cstdint>

#include "platform/gui/gui.h"

enum : int {
    MENU_MAIN = 1,     // the menu bar of a main window
    MENU_CONTEXT = 2,  // its item 0 is the text area's context menu
    ACCELERATORS_MAIN = 3000,
};

constexpr uint32_t LANGID_GERMAN = 1031;
constexpr uint32_t LANGID_ENGLISH = 1033;

struct MenuTemplate {
    const GuiMenuItem *items;
    int count;
};

// One accelerator: the key (GuiKey) with exactly these of Shift, Ctrl and Alt held.
struct Accelerator {
    int key;
    unsigned modifiers;  // GUI_MOD_SHIFT (either key), GUI_MOD_CTRL, GUI_MOD_ALT
    int command;
};

struct AcceleratorTable {
    const Accelerator *rows;
    int count;
};

// The language whose resources are used for langid: the id itself; the primary language with
// sub-language 1; the primary language alone; the neutral language 0 (English here). Id 0
// means English. has tells whether a language has the resource.
uint32_t resource_language(uint32_t langid, bool (*has)(uint32_t language, int id), int id);

// The template of menu id for the language (NULL when there is none).
const MenuTemplate *menu_template(uint32_t langid, int id);
const AcceleratorTable *accelerator_table(uint32_t langid, int id);

// Both for the language of the messages locale. The menu is the caller's (gui_menu_free).
GuiMenu *load_menu_by_language(int id);
const AcceleratorTable *load_accelerators(int id);

// The command of the first row that the key and modifiers match, else 0. Caps Lock and which of
// the Shift keys is held do not matter.
int accelerator_command(const AcceleratorTable *table, int key, unsigned modifiers);
