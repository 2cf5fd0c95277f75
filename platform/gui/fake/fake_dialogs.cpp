// The fake back end's dialogs from templates and window strips: records of their controls,
// driven by scripted user actions, and logged.

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "platform/gui/fake/fake_internal.h"

namespace {

// Builds the record that modal dialogs and strips share; the caller owns it. The frame gets only
// its size here, from dialog units: 200 by 100 units become 300 by 162 pixels, the half pixel
// dropped. The callers set the position.
GuiDialog *dialog_from(const GuiDialogTemplate *t, bool strip)
{
    auto *d = new GuiDialog{};
    d->strip = strip;
    d->caption = t->caption ? t->caption : "";
    d->frame = GuiRect{0, 0, fake_gui_dialog_x(t->width), fake_gui_dialog_y(t->height)};
    for (int i = 0; i < t->count; i++) {
        const GuiControl &c = t->controls[i];
        FakeControl control{};
        control.kind = c.kind;
        control.id = c.id;
        control.text = c.text ? c.text : "";
        control.visible = !c.hidden;
        d->controls.push_back(control);
    }
    return d;
}

// With duplicate ids the first in template order wins. A null dialog gives null, so the accessors
// below need no check of their own. The pointer leads into d->controls, which dialog_from fills
// once.
FakeControl *control_of(GuiDialog *d, int id)
{
    if (!d)
        return nullptr;
    for (FakeControl &c : d->controls)
        if (c.id == id)
            return &c;
    return nullptr;
}

// Copies the controls, so that a log entry stays readable after its dialog is deleted.
std::vector<FakeGuiControlState> states_of(const GuiDialog *d)
{
    std::vector<FakeGuiControlState> states;
    for (const FakeControl &c : d->controls)
        states.push_back(FakeGuiControlState{c.kind, c.id, c.text, c.checked, c.visible, c.color});
    return states;
}

bool is_button(const FakeControl &c)
{
    return c.kind == GUI_CONTROL_BUTTON || c.kind == GUI_CONTROL_DEFAULT_BUTTON;
}

// Only tells proc about the button. The dialog stays open unless proc calls gui_dialog_end, so a
// press may be refused.
void press(GuiDialog *d, int id, GuiDialogProc proc, void *data)
{
    if (proc)
        proc(d, GUI_DIALOG_COMMAND, id, data);
}

// One user action, where a user could do it.
void act(GuiDialog *d, const FakeGuiDialogAction &a, GuiDialogProc proc, void *data)
{
    FakeControl *c = control_of(d, a.control);
    switch (a.kind) {
    case FAKE_DIALOG_TYPE:
        // Typing replaces the whole text rather than adding to it, and proc is not told.
        if (c && c->visible && c->kind == GUI_CONTROL_EDIT)
            c->text = a.text;
        break;
    case FAKE_DIALOG_CHECK:
        if (!c || !c->visible)
            break;
        if (c->kind == GUI_CONTROL_CHECK) {
            c->checked = a.checked;
        } else if (c->kind == GUI_CONTROL_RADIO && a.checked) {
            // The radio buttons next to it in the template are its group.
            const size_t at = size_t(c - d->controls.data());
            // Widens from the chosen button to both sides until a control of another kind stops
            // it. For radio, radio, check, radio, choosing index 1 gives the group 0 to 1 and
            // leaves index 3 alone.
            size_t first = at, last = at;
            while (first > 0 && d->controls[first - 1].kind == GUI_CONTROL_RADIO)
                first--;
            while (last + 1 < d->controls.size() && d->controls[last + 1].kind == GUI_CONTROL_RADIO)
                last++;
            for (size_t i = first; i <= last; i++)
                d->controls[i].checked = i == at;
        }
        break;
    case FAKE_DIALOG_PRESS:
        if (c && c->visible && is_button(*c))
            press(d, c->id, proc, data);
        break;
    case FAKE_DIALOG_RETURN:
        // A hidden default button is passed over, and the first visible one is pressed, once.
        for (const FakeControl &b : d->controls)
            if (b.kind == GUI_CONTROL_DEFAULT_BUTTON && b.visible) {
                press(d, b.id, proc, data);
                break;
            }
        break;
    case FAKE_DIALOG_CLOSE:
        // Sent without a lookup, so proc gets 2 even when the template has no control of that id.
        press(d, 2, proc, data);
        break;
    }
}

}  // namespace

void fake_free_strip(GuiWindow *window)
{
    delete window->strip;
    window->strip = nullptr;
}

// Runs the whole dialog before returning: proc sees INIT, then the commands its script causes.
// Returns the code given to gui_dialog_end, 2 when proc never ended it, or -1 when there is no
// template or the owner is not live. A null owner is allowed.
int gui_dialog_run(GuiWindow *owner, const GuiDialogTemplate *dialog_template, GuiDialogProc proc, void *data)
{
    FakeState &s = fake_state();
    if (!dialog_template || (owner && !fake_window_live(owner)))
        return -1;
    GuiDialog *d = dialog_from(dialog_template, false);
    d->owner = owner;
    d->owner_serial = owner ? owner->serial : 0;
    // Unmoved, a dialog is centred on the screen.
    const GuiRect &a = s.work_area;
    // Done before INIT, so that proc can still move the dialog. In a work area of 1280 by 1024 at
    // (0, 0), a 300 by 162 frame lands at (490, 431).
    d->frame.x = a.x + (a.w - d->frame.w) / 2;
    d->frame.y = a.y + (a.h - d->frame.h) / 2;
    s.running_dialogs.push_back(d);
    if (proc)
        proc(d, GUI_DIALOG_INIT, 0, data);

    // Taken after INIT, so the log shows the texts, checks and position that proc set up there.
    FakeGuiDialog entry{};
    entry.kind = FAKE_GUI_DIALOG;
    entry.owner = owner;
    entry.caption = d->caption;
    entry.controls = states_of(d);
    entry.frame = d->frame;
    std::vector<FakeGuiDialogAction> actions;
    // The script is taken after INIT too: a dialog that proc runs from INIT uses the earlier
    // script and is logged first. A dialog already ended in INIT still uses up its script.
    if (!s.dialog_answers.empty()) {
        entry.scripted = true;
        actions = s.dialog_answers.front();
        s.dialog_answers.pop_front();
    }
    // Kept as an index because proc may run further dialogs, which append to the log while this
    // one is open.
    const size_t logged = s.dialogs.size();
    s.dialogs.push_back(entry);

    for (const FakeGuiDialogAction &action : actions) {
        // Checked before each action, so what the script holds after the dialog's end is dropped.
        if (d->ended)
            break;
        act(d, action, proc, data);
    }
    // proc may refuse this close as well; the dialog is over all the same, with code 2.
    if (!d->ended)
        press(d, 2, proc, data);
    const int code = d->ended ? d->code : 2;
    // The final states must be copied before the delete below, after which the pointer proc was
    // given is no longer valid.
    s.dialogs[logged].end_controls = states_of(d);
    s.dialogs[logged].answer = std::to_string(code);
    std::erase(s.running_dialogs, d);
    delete d;
    return code;
}

// Only marks the dialog; gui_dialog_run deletes it later, so proc may go on using it until it
// returns. The first code stands, later calls change nothing, and a strip cannot be ended.
void gui_dialog_end(GuiDialog *dialog, int code)
{
    if (!dialog || dialog->strip || dialog->ended)
        return;
    dialog->ended = true;
    dialog->code = code;
}

GuiWindow *gui_dialog_owner(GuiDialog *dialog)
{
    return dialog ? dialog->owner : nullptr;
}

// The caller frees the copy with free. An unknown id gives an empty string, not null.
char *gui_dialog_text(GuiDialog *dialog, int id)
{
    const FakeControl *c = control_of(dialog, id);
    return strdup(c ? c->text.c_str() : "");
}

void gui_dialog_set_text(GuiDialog *dialog, int id, const char *utf8)
{
    if (FakeControl *c = control_of(dialog, id))
        c->text = utf8 ? utf8 : "";
}

bool gui_dialog_checked(GuiDialog *dialog, int id)
{
    const FakeControl *c = control_of(dialog, id);
    return c && c->checked;
}

// Changes this one control only. Unlike a user's choice in act, checking a radio button here does
// not uncheck its neighbours.
void gui_dialog_set_checked(GuiDialog *dialog, int id, bool checked)
{
    FakeControl *c = control_of(dialog, id);
    if (c && (c->kind == GUI_CONTROL_CHECK || c->kind == GUI_CONTROL_RADIO))
        c->checked = checked;
}

// Hiding a control also puts it out of reach of scripted typing, checking and pressing.
void gui_dialog_show_control(GuiDialog *dialog, int id, bool visible)
{
    if (FakeControl *c = control_of(dialog, id))
        c->visible = visible;
}

void gui_dialog_set_text_color(GuiDialog *dialog, int id, uint32_t rgb)
{
    // Keeps the low 24 bits: 0xff123456 is stored as 0x123456.
    if (FakeControl *c = control_of(dialog, id))
        c->color = rgb & 0xffffff;
}

GuiRect gui_dialog_frame(GuiDialog *dialog)
{
    if (!dialog)
        return GuiRect{0, 0, 0, 0};
    // A copy, so the width put in below does not alter the stored frame. The stored width is what
    // remains when the strip's window is gone.
    GuiRect r = dialog->frame;
    // A strip is as wide as its window is now.
    if (dialog->strip)
        if (const GuiWindow *window = fake_window_by_serial(dialog->owner_serial))
            r.w = window->frame.w;
    return r;
}

void gui_dialog_move(GuiDialog *dialog, int x, int y)
{
    if (!dialog || dialog->strip)
        return;
    dialog->frame.x = x;
    dialog->frame.y = y;
}

GuiDialog *gui_strip_new(GuiWindow *window, const GuiDialogTemplate *strip_template)
{
    // Liveness is tested first, since the other tests read the window. A window holds one strip at
    // a time.
    if (!fake_window_live(window) || window->kind != GUI_WINDOW_MAIN || window->strip || !strip_template)
        return nullptr;
    GuiDialog *d = dialog_from(strip_template, true);
    d->owner = window;
    d->owner_serial = window->serial;
    // Across the whole width, under the menu bar.
    d->frame.x = 0;
    d->frame.y = window->menu ? FAKE_GUI_MENU_BAR_HEIGHT : 0;
    d->frame.w = window->frame.w;
    // The window now holds the strip, and fake_free_strip deletes it through this pointer.
    window->strip = d;
    return d;
}

void gui_strip_show(GuiDialog *strip, bool visible)
{
    // Showing what is already shown ends here, so a repeated call sends no event.
    if (!strip || !strip->strip || strip->visible == visible)
        return;
    GuiWindow *window = fake_window_by_serial(strip->owner_serial);
    strip->visible = visible;
    if (!window)
        return;
    // Read before fake_compute_area runs, so that fake_area_changed gets the size from before the
    // change.
    const int old_width = window->area_width, old_height = window->area_height;
    fake_compute_area(window);
    fake_area_changed(window, old_width, old_height);
    GuiEvent event{};
    event.type = GUI_EVENT_CONFIGURE;
    event.frame = window->frame;
    // Delivered last, when the new area is in place; nothing here touches the window or strip
    // after the handler has run.
    fake_deliver(window, &event);
}

bool gui_strip_visible(GuiDialog *strip)
{
    return strip && strip->visible;
}

void gui_beep(void)
{
    fake_state().beeps++;
}

void fake_gui_answer_dialog(const std::vector<FakeGuiDialogAction> &actions)
{
    // Queued at the back as a copy; gui_dialog_run takes from the front.
    fake_state().dialog_answers.push_back(actions);
}

std::vector<FakeGuiControlState> fake_gui_dialog_controls(GuiDialog *dialog)
{
    return dialog ? states_of(dialog) : std::vector<FakeGuiControlState>{};
}

// Leaves *state untouched when it returns false.
bool fake_gui_dialog_control(GuiDialog *dialog, int id, FakeGuiControlState *state)
{
    const FakeControl *c = control_of(dialog, id);
    if (!c)
        return false;
    *state = FakeGuiControlState{c->kind, c->id, c->text, c->checked, c->visible, c->color};
    return true;
}

GuiDialog *fake_gui_strip(GuiWindow *window)
{
    return fake_window_live(window) ? window->strip : nullptr;
}

int fake_gui_beeps(void)
{
    return fake_state().beeps;
}
