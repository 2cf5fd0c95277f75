/*
 * Holds the viewer's dialog layouts in English and German, picks one by language and id, and runs
 * or positions dialogs. show_dialog goes through load_dialog_by_language and dialog_template to
 * find_dialog, which searches the static table, and then hands the layout to the GUI layer. The
 * dlg_ functions pass straight through to that layer, so that dialog code can read and set its
 * controls by item number.
 */
#include "viewer/dialogs.h"

#include <iterator>

#include "foundation/locale.h"
#include "viewer/resources.h"
#include "viewer/window.h"

namespace {

// Expands to two initialisers, the pointer and the count, so the count follows the array when
// controls are added. It needs a real array; std::size does not accept a pointer.
#define ITEMS(array) array, static_cast<int>(std::size(array))

constexpr const char *DIALOG_FONT = "MS Sans Serif";
constexpr int DIALOG_FONT_SIZE = 8;

// Find (102): the pattern, how to compare, and where to look. The German check boxes are wider.

const GuiControl en_find[] = {
    {GUI_CONTROL_LABEL, -1, "Search :", 6, 8, 36, 8, false},
    {GUI_CONTROL_EDIT, FIND_PATTERN, "", 44, 6, 158, 12, false},
    {GUI_CONTROL_CHECK, FIND_CASE_SENSITIVE, "Case sensitive", 6, 24, 60, 10, false},
    {GUI_CONTROL_CHECK, FIND_WHOLE_WORDS, "Match words only", 70, 24, 70, 10, false},
    {GUI_CONTROL_BUTTON, FIND_IN_PAGE, "in page", 6, 40, 62, 14, false},
    {GUI_CONTROL_DEFAULT_BUTTON, FIND_AS_PAGE, "as page", 73, 40, 62, 14, false},
    {GUI_CONTROL_BUTTON, FIND_AS_REFERENCE, "as reference", 140, 40, 62, 14, false},
    {GUI_CONTROL_BUTTON, FIND_IN_ALL_PAGES, "in all pages", 6, 58, 96, 14, false},
    {GUI_CONTROL_BUTTON, FIND_IN_ALL_HYPERTEXTS, "...of all Hypertexts", 106, 58, 96, 14, false},
    {GUI_CONTROL_BUTTON, DIALOG_CANCEL, "&Cancel", 140, 78, 62, 14, false},
};

// The item ids must match those of en_find, because dialog code addresses controls by id whatever
// the language. Both layouts share a 208 by 100 dialog, in which the rightmost buttons end at 140
// + 62 = 202.
const GuiControl de_find[] = {
    {GUI_CONTROL_LABEL, -1, "Search :", 6, 8, 36, 8, false},
    {GUI_CONTROL_EDIT, FIND_PATTERN, "", 44, 6, 158, 12, false},
    {GUI_CONTROL_CHECK, FIND_CASE_SENSITIVE, "Groß/Kleinschreibung", 6, 24, 90, 10, false},
    {GUI_CONTROL_CHECK, FIND_WHOLE_WORDS, "Nur ganze Wörter", 100, 24, 90, 10, false},
    {GUI_CONTROL_BUTTON, FIND_IN_PAGE, "in Seite", 6, 40, 62, 14, false},
    {GUI_CONTROL_DEFAULT_BUTTON, FIND_AS_PAGE, "als Seite", 73, 40, 62, 14, false},
    {GUI_CONTROL_BUTTON, FIND_AS_REFERENCE, "als Referenz", 140, 40, 62, 14, false},
    {GUI_CONTROL_BUTTON, FIND_IN_ALL_PAGES, "in allen Seiten", 6, 58, 96, 14, false},
    {GUI_CONTROL_BUTTON, FIND_IN_ALL_HYPERTEXTS, "... aller Hypertexte", 106, 58, 96, 14, false},
    {GUI_CONTROL_BUTTON, DIALOG_CANCEL, "&Abbruch", 140, 78, 62, 14, false},
};

// The search bar (108): a strip without caption or frame; "not found!" shows after a miss.

const GuiControl en_search_bar[] = {
    {GUI_CONTROL_LABEL, -1, "Search :", 4, 6, 30, 8, false},
    {GUI_CONTROL_LABEL, SEARCH_BAR_TEXT, "", 36, 6, 110, 8, false},
    {GUI_CONTROL_LABEL, SEARCH_BAR_NOT_FOUND, "not found!", 150, 6, 54, 8, true},
};

const GuiControl de_search_bar[] = {
    {GUI_CONTROL_LABEL, -1, "Suche :", 4, 6, 30, 8, false},
    {GUI_CONTROL_LABEL, SEARCH_BAR_TEXT, "", 36, 6, 110, 8, false},
    {GUI_CONTROL_LABEL, SEARCH_BAR_NOT_FOUND, "nicht gefunden!", 150, 6, 54, 8, true},
};

// One layout for one pair of language and id. Its controls are pointers to the static arrays
// above, so nothing has to be freed.
struct DialogResource {
    uint32_t language;
    int id;
    GuiDialogTemplate dialog;
};

// A new dialog needs its rows here to be found; has_dialog answers from this table as well.
const DialogResource dialogs[] = {
    {LANGID_ENGLISH, DIALOG_FIND, {"Search text", 208, 100, DIALOG_FONT, DIALOG_FONT_SIZE, ITEMS(en_find)}},
    {LANGID_GERMAN, DIALOG_FIND, {"Text suchen", 208, 100, DIALOG_FONT, DIALOG_FONT_SIZE, ITEMS(de_find)}},
    {LANGID_ENGLISH, DIALOG_SEARCH_BAR, {"", 208, 20, DIALOG_FONT, DIALOG_FONT_SIZE, ITEMS(en_search_bar)}},
    {LANGID_GERMAN, DIALOG_SEARCH_BAR, {"", 208, 20, DIALOG_FONT, DIALOG_FONT_SIZE, ITEMS(de_search_bar)}},
};

// Returns a pointer into the static table, or null if no row has both the language and the id; it
// does not fall back to another language itself.
const GuiDialogTemplate *find_dialog(uint32_t language, int id)
{
    // The neutral language of the system's lookup is English here.
    if (language == 0)
        language = LANGID_ENGLISH;
    for (const DialogResource &r : dialogs)
        if (r.language == language && r.id == id)
            return &r.dialog;
    return nullptr;
}

bool has_dialog(uint32_t language, int id) { return find_dialog(language, id) != nullptr; }

}  // namespace

const GuiDialogTemplate *dialog_template(uint32_t langid, int id)
{
    // has_dialog is passed along so that the choice of language can depend on which ones have this
    // dialog. The result may still be null.
    return find_dialog(resource_language(langid, has_dialog, id), id);
}

const GuiDialogTemplate *load_dialog_by_language(int id) { return dialog_template(messages_langid(), id); }

int show_dialog(int id, ViewerWindow *owner, GuiDialogProc proc, void *param)
{
    const GuiDialogTemplate *t = load_dialog_by_language(id);
    // A missing layout gives -1 without any dialog being opened, and proc is not called.
    if (!t)
        return -1;
    // An owner is optional; without one the dialog runs with a null owner window.
    return gui_dialog_run(owner ? owner->frame : nullptr, t, proc, param);
}

char *dlg_get_text(GuiDialog *dialog, int item) { return gui_dialog_text(dialog, item); }

void dlg_set_text(GuiDialog *dialog, int item, const char *utf8) { gui_dialog_set_text(dialog, item, utf8); }

bool dlg_is_checked(GuiDialog *dialog, int button) { return gui_dialog_checked(dialog, button); }

void dlg_check(GuiDialog *dialog, int button, bool checked) { gui_dialog_set_checked(dialog, button, checked); }

// Places the dialog in the middle of its owner, or of the work area if it has none. With an owner
// at x = 100 whose area is 400 wide, a dialog 208 wide goes to 100 + (400 - 208) / 2 = 196.
void center_dialog(GuiDialog *dialog)
{
    const GuiRect size = gui_dialog_frame(dialog);
    GuiWindow *owner = gui_dialog_owner(dialog);
    GuiRect area = gui_work_area();
    int left = 0, top = 0;
    if (owner) {
        const GuiRect frame = gui_window_frame(owner);
        left = frame.x;
        top = frame.y;
        // Replaces the work area's size with the owner's; the position comes from the owner's
        // frame.
        gui_window_area_size(owner, &area.w, &area.h);
    }
    // The divisions truncate towards zero, a dialog larger than its owner included.
    gui_dialog_move(dialog, left + (area.w - size.w) / 2, top + (area.h - size.h) / 2);
}
