// The viewer's dialog templates by language and the services every dialog uses: showing one
// modally, reading and writing its items in UTF-8, centring it over its owner.
#pragma once

// The templates are constant data. Main thread only.

#include <cstdint>

#include "platform/gui/gui.h"

struct ViewerWindow;

enum : int {
    DIALOG_FIND = 102,
    DIALOG_SEARCH_BAR = 108,
};

// The find dialog's controls.
enum : int {
    FIND_PATTERN = 700,
    FIND_IN_PAGE = 701,
    FIND_AS_PAGE = 702,
    FIND_AS_REFERENCE = 703,
    FIND_IN_ALL_PAGES = 705,
    FIND_IN_ALL_HYPERTEXTS = 706,
    FIND_CASE_SENSITIVE = 707,
    FIND_WHOLE_WORDS = 708,
    DIALOG_CANCEL = 2,
};

// The search bar's controls.
enum : int {
    SEARCH_BAR_TEXT = 900,
    SEARCH_BAR_NOT_FOUND = 901,
};

// The template of dialog id in the language langid falls back to (as the menus do); NULL when
// there is none.
const GuiDialogTemplate *dialog_template(uint32_t langid, int id);
// For the language of the messages locale.
const GuiDialogTemplate *load_dialog_by_language(int id);

// Dialog id, modal over the owner's frame (owner may be NULL): the code the procedure ended it
// with; -1 when the template is missing, the dialog cannot be made or its owner went away.
int show_dialog(int id, ViewerWindow *owner, GuiDialogProc proc, void *param);

char *dlg_get_text(GuiDialog *dialog, int item);  // new UTF-8 string (free())
void dlg_set_text(GuiDialog *dialog, int item, const char *utf8);
bool dlg_is_checked(GuiDialog *dialog, int button);
void dlg_check(GuiDialog *dialog, int button, bool checked);

// Places a modal dialog in the middle of its owner's drawing area, or of the work area without
// an owner; its size stays.
void center_dialog(GuiDialog *dialog);
