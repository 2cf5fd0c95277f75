#include "viewer/keys.h"

#include <climits>

#include "platform/gui/gui.h"
#include "viewer/document.h"
#include "viewer/history.h"
#include "viewer/scrolling.h"
#include "viewer/search_bar.h"
#include "viewer/window.h"

namespace {

// Which of Shift and Ctrl a row wants (Alt does not count).
enum KeyModifiers : int {
    KEYS_ANY,            // whatever is held
    KEYS_ALONE,          // neither
    KEYS_SHIFT,          // Shift only
    KEYS_CTRL,           // Ctrl only
    KEYS_SHIFT_CTRL,     // both
    KEYS_SHIFT_OR_CTRL,  // one or both
    KEYS_CTRL_ANY,       // Ctrl, with or without Shift
    KEYS_ONE_OF,         // exactly one of them
};

// A distance along one axis, in the units of the window.
enum Step : int {
    STEP_NONE,
    STEP_CHAR,        // char_width
    STEP_ROW,         // line_height
    STEP_TEXT_WIDTH,
    STEP_TEXT_HEIGHT,
    STEP_TO_START,    // back to offset 0
    STEP_TO_END,      // as far as the content goes
};

enum KeyAction : int {
    KEY_SCROLL,       // dx = sign_x steps of step_x, dy likewise
    KEY_BACK,         // back, unless the search bar takes the key
    KEY_RETURN,       // the search bar's key; otherwise taken and nothing done
    KEY_NAVIGATE,     // a page move by navigation code
    KEY_HELP_PAGE,    // the document's help page
};

struct KeyRow {
    int key;
    int modifiers;  // KeyModifiers
    int action;     // KeyAction
    int step_x, sign_x, step_y, sign_y;
    int code;       // KEY_NAVIGATE
};

#define SCROLL(key, mods, sx, nx, sy, ny) {key, mods, KEY_SCROLL, sx, nx, sy, ny, 0}
#define NAVIGATE(key, mods, code) {key, mods, KEY_NAVIGATE, 0, 0, 0, 0, code}

// The first row whose key and modifiers match decides.
const KeyRow key_table[] = {
    {GUI_KEY_BACKSPACE, KEYS_ANY, KEY_BACK, 0, 0, 0, 0, 0},
    {GUI_KEY_ESCAPE, KEYS_ANY, KEY_BACK, 0, 0, 0, 0, 0},
    {GUI_KEY_RETURN, KEYS_ANY, KEY_RETURN, 0, 0, 0, 0, 0},
    SCROLL(GUI_KEY_HOME, KEYS_SHIFT_OR_CTRL, STEP_TO_START, -1, STEP_TO_START, -1),
    SCROLL(GUI_KEY_HOME, KEYS_ALONE, STEP_TO_START, -1, STEP_NONE, 0),
    SCROLL(GUI_KEY_END, KEYS_SHIFT_OR_CTRL, STEP_TO_START, -1, STEP_TO_END, 1),
    SCROLL(GUI_KEY_END, KEYS_ALONE, STEP_TO_END, 1, STEP_NONE, 0),
    SCROLL(GUI_KEY_LEFT, KEYS_ALONE, STEP_CHAR, -1, STEP_NONE, 0),
    SCROLL(GUI_KEY_LEFT, KEYS_SHIFT, STEP_TEXT_WIDTH, -1, STEP_NONE, 0),
    NAVIGATE(GUI_KEY_LEFT, KEYS_CTRL_ANY, NAVIGATE_PREV_LOGICAL),
    SCROLL(GUI_KEY_RIGHT, KEYS_ALONE, STEP_CHAR, 1, STEP_NONE, 0),
    SCROLL(GUI_KEY_RIGHT, KEYS_SHIFT, STEP_TEXT_WIDTH, 1, STEP_NONE, 0),
    NAVIGATE(GUI_KEY_RIGHT, KEYS_CTRL_ANY, NAVIGATE_NEXT_LOGICAL),
    SCROLL(GUI_KEY_UP, KEYS_ALONE, STEP_NONE, 0, STEP_ROW, -1),
    SCROLL(GUI_KEY_UP, KEYS_ONE_OF, STEP_NONE, 0, STEP_TEXT_HEIGHT, -1),
    NAVIGATE(GUI_KEY_UP, KEYS_SHIFT_CTRL, NAVIGATE_PREV_LOGICAL),
    SCROLL(GUI_KEY_DOWN, KEYS_ALONE, STEP_NONE, 0, STEP_ROW, 1),
    SCROLL(GUI_KEY_DOWN, KEYS_ONE_OF, STEP_NONE, 0, STEP_TEXT_HEIGHT, 1),
    NAVIGATE(GUI_KEY_DOWN, KEYS_SHIFT_CTRL, NAVIGATE_NEXT_LOGICAL),
    SCROLL(GUI_KEY_PAGE_UP, KEYS_ANY, STEP_NONE, 0, STEP_TEXT_HEIGHT, -1),
    SCROLL(GUI_KEY_PAGE_DOWN, KEYS_ANY, STEP_NONE, 0, STEP_TEXT_HEIGHT, 1),
    NAVIGATE(GUI_KEY_KP_SUBTRACT, KEYS_ANY, NAVIGATE_PREV_LOGICAL),
    NAVIGATE(GUI_KEY_KP_ADD, KEYS_ANY, NAVIGATE_NEXT_LOGICAL),
    NAVIGATE(GUI_KEY_KP_DIVIDE, KEYS_ANY, NAVIGATE_PREV_PHYSICAL),
    NAVIGATE(GUI_KEY_KP_MULTIPLY, KEYS_ANY, NAVIGATE_NEXT_PHYSICAL),
    {GUI_KEY_HELP, KEYS_ANY, KEY_HELP_PAGE, 0, 0, 0, 0, 0},
};

bool modifiers_match(int want, unsigned held)
{
    bool shift = (held & GUI_MOD_SHIFT) != 0;
    bool ctrl = (held & GUI_MOD_CTRL) != 0;
    switch (want) {
    case KEYS_ANY:
        return true;
    case KEYS_ALONE:
        return !shift && !ctrl;
    case KEYS_SHIFT:
        return shift && !ctrl;
    case KEYS_CTRL:
        return ctrl && !shift;
    case KEYS_SHIFT_CTRL:
        return shift && ctrl;
    case KEYS_SHIFT_OR_CTRL:
        return shift || ctrl;
    case KEYS_CTRL_ANY:
        return ctrl;
    case KEYS_ONE_OF:
        return shift != ctrl;
    }
    return false;
}

// Steps are requests: scroll_by keeps the view inside the content, so "to the end" may ask for
// any distance.
int distance(const ViewerWindow *w, int step, int sign, bool vertical)
{
    switch (step) {
    case STEP_CHAR:
        return sign * w->char_width;
    case STEP_ROW:
        return sign * w->line_height;
    case STEP_TEXT_WIDTH:
        return sign * w->text_width;
    case STEP_TEXT_HEIGHT:
        return sign * w->text_height;
    case STEP_TO_START:
        return -(vertical ? w->scroll_y : w->scroll_x);
    case STEP_TO_END:
        return INT_MAX;
    }
    return 0;
}

// Page moves act on compiled hypertexts only.
void navigate_hypertext(ViewerWindow *window, int code)
{
    if (window->document && window->document->kind == VDOC_HYPERTEXT)
        navigate_page(window, code);
}

}  // namespace

bool viewer_key(ViewerWindow *window, int key, unsigned modifiers)
{
    for (const KeyRow &row : key_table) {
        if (row.key != key || !modifiers_match(row.modifiers, modifiers))
            continue;
        switch (row.action) {
        case KEY_SCROLL:
            gui_window_update(window->frame);
            scroll_by(window, distance(window, row.step_x, row.sign_x, false),
                      distance(window, row.step_y, row.sign_y, true));
            return true;
        case KEY_BACK:
            if (search_bar_active(window))
                return search_bar_key(window, key, modifiers);
            navigate_page(window, NAVIGATE_BACK);
            return true;
        case KEY_RETURN:
            if (search_bar_active(window))
                return search_bar_key(window, key, modifiers);
            return true;
        case KEY_NAVIGATE:
            navigate_hypertext(window, row.code);
            return true;
        case KEY_HELP_PAGE:
            goto_help_page(window);
            return true;
        }
    }
    return false;
}
