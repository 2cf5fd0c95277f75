// Input from GTK: the pointer and its buttons, the wheel, the keys and the characters they type.

#include <cmath>

#include "platform/gui/gtk/gtk_internal.h"

namespace {

// Wheel events count in these units: a stepwise scroll reports exactly one notch, and smooth
// scrolling is cut into whole multiples of it.
constexpr double NOTCH = 120.0;

// One row of the table that gtkgui_key_from scans from the top. Several keyvals may share one key,
// as Return and the keypad's Enter do.
struct KeyRow {
    guint keyval;
    int key;
};

// Keys by what they are: the keypad's own keys where they mean the same as the main keyboard's
// (with Num Lock off), its operators apart from the main keyboard's.
constexpr KeyRow KEYS[] = {
    {GDK_KEY_BackSpace, GUI_KEY_BACKSPACE},  {GDK_KEY_Tab, GUI_KEY_TAB},
    {GDK_KEY_ISO_Left_Tab, GUI_KEY_TAB},     {GDK_KEY_KP_Tab, GUI_KEY_TAB},
    {GDK_KEY_Return, GUI_KEY_RETURN},        {GDK_KEY_KP_Enter, GUI_KEY_RETURN},
    {GDK_KEY_Escape, GUI_KEY_ESCAPE},        {GDK_KEY_space, GUI_KEY_SPACE},
    {GDK_KEY_KP_Space, GUI_KEY_SPACE},       {GDK_KEY_Home, GUI_KEY_HOME},
    {GDK_KEY_KP_Home, GUI_KEY_HOME},         {GDK_KEY_End, GUI_KEY_END},
    {GDK_KEY_KP_End, GUI_KEY_END},           {GDK_KEY_Left, GUI_KEY_LEFT},
    {GDK_KEY_KP_Left, GUI_KEY_LEFT},         {GDK_KEY_Right, GUI_KEY_RIGHT},
    {GDK_KEY_KP_Right, GUI_KEY_RIGHT},       {GDK_KEY_Up, GUI_KEY_UP},
    {GDK_KEY_KP_Up, GUI_KEY_UP},             {GDK_KEY_Down, GUI_KEY_DOWN},
    {GDK_KEY_KP_Down, GUI_KEY_DOWN},         {GDK_KEY_Page_Up, GUI_KEY_PAGE_UP},
    {GDK_KEY_KP_Page_Up, GUI_KEY_PAGE_UP},   {GDK_KEY_Page_Down, GUI_KEY_PAGE_DOWN},
    {GDK_KEY_KP_Page_Down, GUI_KEY_PAGE_DOWN}, {GDK_KEY_Insert, GUI_KEY_INSERT},
    {GDK_KEY_KP_Insert, GUI_KEY_INSERT},     {GDK_KEY_Delete, GUI_KEY_DELETE},
    {GDK_KEY_KP_Delete, GUI_KEY_DELETE},     {GDK_KEY_Help, GUI_KEY_HELP},
    {GDK_KEY_KP_Subtract, GUI_KEY_KP_SUBTRACT}, {GDK_KEY_KP_Add, GUI_KEY_KP_ADD},
    {GDK_KEY_KP_Divide, GUI_KEY_KP_DIVIDE},  {GDK_KEY_KP_Multiply, GUI_KEY_KP_MULTIPLY},
    {GDK_KEY_Shift_L, GUI_KEY_SHIFT},        {GDK_KEY_Shift_R, GUI_KEY_SHIFT},
    {GDK_KEY_Control_L, GUI_KEY_CONTROL},    {GDK_KEY_Control_R, GUI_KEY_CONTROL},
    {GDK_KEY_Alt_L, GUI_KEY_ALT},            {GDK_KEY_Alt_R, GUI_KEY_ALT},
    {GDK_KEY_Meta_L, GUI_KEY_ALT},           {GDK_KEY_Meta_R, GUI_KEY_ALT},
    {GDK_KEY_ISO_Level3_Shift, GUI_KEY_ALT}, {GDK_KEY_Num_Lock, GUI_KEY_NUM_LOCK},
    {GDK_KEY_Scroll_Lock, GUI_KEY_SCROLL_LOCK}, {GDK_KEY_Caps_Lock, GUI_KEY_CAPS_LOCK},
};

// Rounds down instead of casting, since a cast rounds towards zero: x = -0.5 becomes -1, so a
// pointer just outside the left edge is not reported in column 0. Fields not set here stay zero.
GuiEvent pointer_event(GuiEventType type, double x, double y, double x_root, double y_root, guint state)
{
    GuiEvent event{};
    event.type = type;
    event.x = int(std::floor(x));
    event.y = int(std::floor(y));
    event.screen_x = int(std::floor(x_root));
    event.screen_y = int(std::floor(y_root));
    event.modifiers = gtkgui_modifiers_from(state);
    return event;
}

gboolean on_button_press(GtkWidget *, GdkEventButton *e, gpointer data)
{
    // Other buttons are left to GTK: FALSE lets its own handling go on.
    if (e->button < 1 || e->button > 3)
        return FALSE;
    GuiEventType type;
    // GDK reports a double click as press, release, press, 2BUTTON_PRESS, release, so the program
    // gets a second BUTTON_DOWN before the DOUBLE_CLICK. Double presses of buttons 2 and 3 and all
    // triple presses are swallowed here; the plain presses within them were delivered already.
    if (e->type == GDK_BUTTON_PRESS)
        type = GUI_EVENT_BUTTON_DOWN;
    else if (e->type == GDK_2BUTTON_PRESS && e->button == 1)
        type = GUI_EVENT_DOUBLE_CLICK;
    else
        return TRUE;
    GuiEvent event = pointer_event(type, e->x, e->y, e->x_root, e->y_root, e->state);
    event.button = int(e->button);
    // The handler may destroy the window, so data is not used after this call.
    gtkgui_deliver(static_cast<GuiWindow *>(data), &event);
    return TRUE;
}

gboolean on_button_release(GtkWidget *, GdkEventButton *e, gpointer data)
{
    if (e->button < 1 || e->button > 3)
        return FALSE;
    GuiEvent event = pointer_event(GUI_EVENT_BUTTON_UP, e->x, e->y, e->x_root, e->y_root, e->state);
    event.button = int(e->button);
    gtkgui_deliver(static_cast<GuiWindow *>(data), &event);
    return TRUE;
}

gboolean on_motion(GtkWidget *, GdkEventMotion *e, gpointer data)
{
    GuiEvent event = pointer_event(GUI_EVENT_MOUSE_MOVE, e->x, e->y, e->x_root, e->y_root, e->state);
    gtkgui_deliver(static_cast<GuiWindow *>(data), &event);
    return TRUE;
}

gboolean on_scroll(GtkWidget *, GdkEventScroll *e, gpointer data)
{
    auto *w = static_cast<GuiWindow *>(data);
    int dx = 0, dy = 0;
    // Up and right are positive in the program's events, whichever kind of scroll GDK sends.
    switch (e->direction) {
    case GDK_SCROLL_UP:
        dy = int(NOTCH);
        break;
    case GDK_SCROLL_DOWN:
        dy = -int(NOTCH);
        break;
    case GDK_SCROLL_LEFT:
        dx = -int(NOTCH);
        break;
    case GDK_SCROLL_RIGHT:
        dx = int(NOTCH);
        break;
    case GDK_SCROLL_SMOOTH: {
        // GDK's delta is 1.0 a notch, positive downwards; what does not make a whole notch yet
        // is kept for the next event.
        w->wheel_x += e->delta_x * NOTCH;
        // Subtracted because GDK counts downwards as positive and the program's events count
        // upwards.
        w->wheel_y -= e->delta_y * NOTCH;
        // Truncation needs a full notch in either direction before anything is sent. With delta_y
        // = 0.4 three times, wheel_y goes -48, -96, -144; the third event sends -120 and keeps
        // -24.
        const double whole_x = std::trunc(w->wheel_x / NOTCH) * NOTCH;
        const double whole_y = std::trunc(w->wheel_y / NOTCH) * NOTCH;
        w->wheel_x -= whole_x;
        w->wheel_y -= whole_y;
        dx = int(whole_x);
        dy = int(whole_y);
        break;
    }
    }
    // A smooth scroll short of a notch ends here; its share is already kept in the window's
    // record.
    if (dx == 0 && dy == 0)
        return TRUE;
    GuiEvent event = pointer_event(GUI_EVENT_WHEEL, e->x, e->y, e->x_root, e->y_root, e->state);
    event.wheel_dx = dx;
    event.wheel_dy = dy;
    gtkgui_deliver(w, &event);
    return TRUE;
}

// Records which Shift key went down or up, for gtkgui_modifiers_from. The flags are shared by all
// windows; other keys leave them alone.
void track_shift(const GdkEventKey *e, bool down)
{
    GtkGuiState &s = gtkgui_state();
    if (e->keyval == GDK_KEY_Shift_L)
        s.left_shift = down;
    else if (e->keyval == GDK_KEY_Shift_R)
        s.right_shift = down;
}

void deliver_char(GuiWindow *w, uint32_t ch)
{
    GuiEvent event{};
    event.type = GUI_EVENT_CHAR;
    event.ch = ch;
    // A commit carries no modifier state, so the character takes what on_key_press stored for its
    // key.
    event.modifiers = w->key_modifiers;
    gtkgui_deliver(w, &event);
}

// The characters the input method made of the keys: one event each, while the window lasts.
void on_commit(GtkIMContext *, gchar *text, gpointer data)
{
    // One commit can hold several characters, and the handler may destroy the window at any of
    // them. The serial is read once up front and the window looked up again before each character.
    const uint64_t serial = static_cast<GuiWindow *>(data)->serial;
    for (const char *p = text; *p; p = g_utf8_next_char(p)) {
        GuiWindow *w = gtkgui_window_by_serial(serial);
        if (!w)
            return;
        deliver_char(w, g_utf8_get_char(p));
    }
}

// The characters of keys that type no printable one.
uint32_t control_char(guint keyval)
{
    // Gives the ASCII control code, or 0 for a key without one. Space is not here: it is printable
    // and comes through the input method.
    switch (keyval) {
    case GDK_KEY_BackSpace:
        return 8;
    case GDK_KEY_Tab:
    case GDK_KEY_ISO_Left_Tab:
    case GDK_KEY_KP_Tab:
        return 9;
    case GDK_KEY_Return:
    case GDK_KEY_KP_Enter:
        return 13;
    case GDK_KEY_Escape:
        return 27;
    default:
        return 0;
    }
}

// Every key goes to the program first; only a key it leaves goes on to GTK's own keys (menu
// mnemonics, a focused widget) and then to the input method for its character.
gboolean on_key_press(GtkWidget *toplevel, GdkEventKey *e, gpointer data)
{
    auto *w = static_cast<GuiWindow *>(data);
    const uint64_t serial = w->serial;
    GuiEvent event{};
    event.type = GUI_EVENT_KEY;
    event.key = gtkgui_key_from(e->keyval);
    // Read before track_shift, because GDK's state is that from before this key: right Shift
    // pressed while left is held reports left only.
    event.modifiers = gtkgui_modifiers_from(e->state);
    track_shift(e, true);
    // Stops if the program used the key, or if its handler destroyed the window.
    if (gtkgui_deliver(w, &event) || !gtkgui_window_by_serial(serial))
        return TRUE;
    GtkWindow *gtk_window = GTK_WINDOW(toplevel);
    if (gtk_window_activate_key(gtk_window, e) || gtk_window_propagate_key_event(gtk_window, e))
        return TRUE;
    // A menu item activated by the lines above can run the program's handler too, so the window is
    // looked up a second time.
    if (!(w = gtkgui_window_by_serial(serial)))
        return TRUE;
    // Keys with Ctrl or Alt held are commands only and make no character.
    if (e->state & (GDK_CONTROL_MASK | GDK_MOD1_MASK))
        return TRUE;
    // Must be set before the filter call: the input method may commit from inside it, and
    // deliver_char reads this field.
    w->key_modifiers = event.modifiers;
    // When the input method takes the key, its text comes through on_commit. The window may be
    // gone by then, so w is not touched on this path.
    if (gtk_im_context_filter_keypress(w->im, e))
        return TRUE;
    if (const uint32_t ch = control_char(e->keyval))
        deliver_char(w, ch);
    // TRUE even for an unused key: GtkWindow's default handler would otherwise offer it to the
    // mnemonics and the focused widget again.
    return TRUE;
}

gboolean on_key_release(GtkWidget *, GdkEventKey *e, gpointer data)
{
    track_shift(e, false);
    auto *w = static_cast<GuiWindow *>(data);
    // Releases reach the input method under the same condition as presses, and the program gets no
    // event for them.
    if (!(e->state & (GDK_CONTROL_MASK | GDK_MOD1_MASK)))
        gtk_im_context_filter_keypress(w->im, e);
    return TRUE;
}

gboolean on_focus_in(GtkWidget *, GdkEvent *, gpointer data)
{
    // FALSE is returned here and on focus out so that GtkWindow's own focus handling still runs.
    gtk_im_context_focus_in(static_cast<GuiWindow *>(data)->im);
    return FALSE;
}

gboolean on_focus_out(GtkWidget *, GdkEvent *, gpointer data)
{
    // Key releases that happen elsewhere are not seen: a Shift key held on leaving is let go.
    GtkGuiState &s = gtkgui_state();
    s.left_shift = s.right_shift = false;
    gtk_im_context_focus_out(static_cast<GuiWindow *>(data)->im);
    return FALSE;
}

}  // namespace

// Turns GDK's state mask into the program's bits. The mask decides whether Shift is down at all;
// the tracked flags only tell which one.
unsigned gtkgui_modifiers_from(guint state)
{
    const GtkGuiState &s = gtkgui_state();
    unsigned bits = 0;
    if (state & GDK_SHIFT_MASK) {
        if (s.right_shift)
            bits |= GUI_MOD_RSHIFT;
        // With the mask set but neither flag, as when Shift was held before the window got the
        // focus, left is reported. With both flags set, both bits are.
        if (s.left_shift || !s.right_shift)
            bits |= GUI_MOD_LSHIFT;
    }
    if (state & GDK_CONTROL_MASK)
        bits |= GUI_MOD_CTRL;
    if (state & GDK_MOD1_MASK)
        bits |= GUI_MOD_ALT;
    if (state & GDK_LOCK_MASK)
        bits |= GUI_MOD_CAPS;
    return bits;
}

int gtkgui_key_from(guint keyval)
{
    // Small letters become capitals, so a key has one code whatever Shift or Caps Lock do:
    // GDK_KEY_c and GDK_KEY_C both give 'C'.
    if (keyval >= GDK_KEY_a && keyval <= GDK_KEY_z)
        return int(keyval - GDK_KEY_a + 'A');
    if ((keyval >= GDK_KEY_A && keyval <= GDK_KEY_Z) || (keyval >= GDK_KEY_0 && keyval <= GDK_KEY_9))
        return int(keyval);
    if (keyval >= GDK_KEY_F1 && keyval <= GDK_KEY_F12)
        return GUI_KEY_F1 + int(keyval - GDK_KEY_F1);
    for (const KeyRow &row : KEYS)
        if (row.keyval == keyval)
            return row.key;
    // Whatever is in no range and no row ends here, the keypad's digits among them.
    return GUI_KEY_OTHER;
}

void gtkgui_connect_input(GuiWindow *w)
{
    // The area, the toplevel and the input method must exist by now. Pointer events come from the
    // drawing area, keys and focus from the toplevel. Every handler gets w as a bare pointer, so
    // the record must outlive these signals.
    gtk_widget_add_events(w->area, GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK | GDK_POINTER_MOTION_MASK |
                                       GDK_SCROLL_MASK | GDK_SMOOTH_SCROLL_MASK);
    g_signal_connect(w->area, "button-press-event", G_CALLBACK(on_button_press), w);
    g_signal_connect(w->area, "button-release-event", G_CALLBACK(on_button_release), w);
    g_signal_connect(w->area, "motion-notify-event", G_CALLBACK(on_motion), w);
    g_signal_connect(w->area, "scroll-event", G_CALLBACK(on_scroll), w);
    g_signal_connect(w->toplevel, "key-press-event", G_CALLBACK(on_key_press), w);
    g_signal_connect(w->toplevel, "key-release-event", G_CALLBACK(on_key_release), w);
    g_signal_connect(w->toplevel, "focus-in-event", G_CALLBACK(on_focus_in), w);
    g_signal_connect(w->toplevel, "focus-out-event", G_CALLBACK(on_focus_out), w);
    g_signal_connect(w->im, "commit", G_CALLBACK(on_commit), w);
}

// Asks the keymap for the state at this moment, for callers that have no GDK event at hand.
// Without a display it is 0.
unsigned gui_modifiers(void)
{
    GdkDisplay *display = gdk_display_get_default();
    if (!display)
        return 0;
    return gtkgui_modifiers_from(gdk_keymap_get_modifier_state(gdk_keymap_get_for_display(display)));
}

// Both pointers must be valid; the position is 0, 0 when there is no display or no pointer device.
void gui_pointer_position(int *screen_x, int *screen_y)
{
    *screen_x = *screen_y = 0;
    GdkDisplay *display = gdk_display_get_default();
    if (!display)
        return;
    GdkDevice *pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(display));
    if (pointer)
        gdk_device_get_position(pointer, nullptr, screen_x, screen_y);
}
