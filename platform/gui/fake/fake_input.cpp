// Input injected into the fake back end: pointer, wheel, keys, scroll bars, closes and menus.

#include <glib.h>

#include "platform/gui/fake/fake_internal.h"

namespace {

// A window the user can reach: live and shown.
bool reachable(const GuiWindow *window)
{
    return fake_window_live(window) && window->visible;
}

// While an injected event is delivered, gui_modifiers reports the modifiers that event carries.
struct EventModifiers {
    // The values from before are kept because deliveries nest: if the handler of an event with
    // Shift injects one without, gui_modifiers reports none during the inner event and Shift again
    // after it.
    bool old_active;
    unsigned old_modifiers;
    explicit EventModifiers(unsigned modifiers)
    {
        FakeState &s = fake_state();
        old_active = s.event_modifiers_active;
        old_modifiers = s.event_modifiers;
        s.event_modifiers_active = true;
        s.event_modifiers = modifiers;
    }
    ~EventModifiers()
    {
        FakeState &s = fake_state();
        s.event_modifiers_active = old_active;
        s.event_modifiers = old_modifiers;
    }
    // A copy would restore the old values a second time, perhaps in the middle of another
    // delivery.
    EventModifiers(const EventModifiers &) = delete;
    EventModifiers &operator=(const EventModifiers &) = delete;
};

bool deliver_with(GuiWindow *window, GuiEvent *event)
{
    // Must live until fake_deliver returns, since its destructor ends the override. The result is
    // the handler's answer, which fake_gui_key needs.
    EventModifiers held(event->modifiers);
    return fake_deliver(window, event);
}

// Fills in both positions, in the area and on the screen: with the area's origin at (100, 50), the
// point (10, -5) is (110, 45) on the screen. It also moves the pointer, before delivery, so a
// handler that asks gui_pointer_position gets the event's own point.
GuiEvent pointer_event(GuiWindow *window, GuiEventType type, int x, int y, unsigned modifiers)
{
    GuiEvent event{};
    event.type = type;
    event.x = x;
    event.y = y;
    int ox, oy;
    fake_area_origin(window, &ox, &oy);
    // Added in 64 bits, so that extreme coordinates do not overflow a signed int.
    event.screen_x = int(int64_t(ox) + x);
    event.screen_y = int(int64_t(oy) + y);
    event.modifiers = modifiers;
    FakeState &s = fake_state();
    s.pointer_x = event.screen_x;
    s.pointer_y = event.screen_y;
    return event;
}

// True means the event was delivered, not that the handler took it.
bool pointer(GuiWindow *window, GuiEventType type, int button, int x, int y, unsigned modifiers)
{
    if (!reachable(window))
        return false;
    GuiEvent event = pointer_event(window, type, x, y, modifiers);
    event.button = button;
    deliver_with(window, &event);
    return true;
}

// The key a character is typed with, as far as the keys have values of their own.
int key_for(gunichar c)
{
    // Both cases of a letter share the capital's value: 'q' and 'Q' both give 'Q'. The Shift that
    // tells them apart is added in fake_gui_type.
    if (c >= 'a' && c <= 'z')
        return int(c - 'a' + 'A');
    if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
        return int(c);
    if (c == ' ')
        return GUI_KEY_SPACE;
    return GUI_KEY_OTHER;
}

}  // namespace

void fake_gui_set_modifiers(unsigned modifiers)
{
    fake_state().modifiers = modifiers;
}

void fake_gui_set_pointer(int screen_x, int screen_y)
{
    fake_state().pointer_x = screen_x;
    fake_state().pointer_y = screen_y;
}

unsigned gui_modifiers(void)
{
    const FakeState &s = fake_state();
    // The held modifiers set by fake_gui_set_modifiers show through only while no injected event
    // overrides them.
    return s.event_modifiers_active ? s.event_modifiers : s.modifiers;
}

void gui_pointer_position(int *screen_x, int *screen_y)
{
    *screen_x = fake_state().pointer_x;
    *screen_y = fake_state().pointer_y;
}

bool fake_gui_mouse_move(GuiWindow *window, int x, int y, unsigned modifiers)
{
    return pointer(window, GUI_EVENT_MOUSE_MOVE, 0, x, y, modifiers);
}

bool fake_gui_button_down(GuiWindow *window, int button, int x, int y, unsigned modifiers)
{
    return pointer(window, GUI_EVENT_BUTTON_DOWN, button, x, y, modifiers);
}

bool fake_gui_button_up(GuiWindow *window, int button, int x, int y, unsigned modifiers)
{
    return pointer(window, GUI_EVENT_BUTTON_UP, button, x, y, modifiers);
}

bool fake_gui_click(GuiWindow *window, int button, int x, int y, unsigned modifiers)
{
    if (!reachable(window))
        return false;
    // The handler of the button down may destroy the window, after which the pointer must not be
    // read. The serial is noted first and looked up again.
    const uint64_t serial = window->serial;
    fake_gui_button_down(window, button, x, y, modifiers);
    if (GuiWindow *still = fake_window_by_serial(serial))
        fake_gui_button_up(still, button, x, y, modifiers);
    // Stays true when the window vanished or was hidden after the button down, as part of the
    // click was delivered.
    return true;
}

bool fake_gui_double_click(GuiWindow *window, int x, int y, unsigned modifiers)
{
    return pointer(window, GUI_EVENT_DOUBLE_CLICK, 1, x, y, modifiers);
}

bool fake_gui_wheel(GuiWindow *window, int x, int y, int dx, int dy, unsigned modifiers)
{
    if (!reachable(window))
        return false;
    // Built here rather than through pointer, because the distances must be set before delivery.
    GuiEvent event = pointer_event(window, GUI_EVENT_WHEEL, x, y, modifiers);
    event.wheel_dx = dx;
    event.wheel_dy = dy;
    deliver_with(window, &event);
    return true;
}

bool fake_gui_key(GuiWindow *window, int key, unsigned modifiers, uint32_t ch)
{
    if (!reachable(window))
        return false;
    // Saved before delivery, for the same reason as in fake_gui_click.
    const uint64_t serial = window->serial;
    GuiEvent event{};
    event.type = GUI_EVENT_KEY;
    event.key = key;
    event.modifiers = modifiers;
    // A handled key produces no character, so a shortcut does not also type its letter.
    if (deliver_with(window, &event))
        return true;
    window = fake_window_by_serial(serial);
    if (ch != 0 && window) {
        GuiEvent typed{};
        typed.type = GUI_EVENT_CHAR;
        typed.ch = ch;
        typed.modifiers = modifiers;
        deliver_with(window, &typed);
    }
    // Also the result for a window out of reach, so false alone does not show that the key was
    // delivered.
    return false;
}

bool fake_gui_type(GuiWindow *window, const char *utf8)
{
    // The whole text is checked before the first key, so invalid UTF-8 types nothing at all.
    if (!reachable(window) || !utf8 || !g_utf8_validate(utf8, -1, nullptr))
        return false;
    const uint64_t serial = window->serial;
    for (const char *p = utf8; *p; p = g_utf8_next_char(p)) {
        // Looked up anew for each character, since any key may have closed the window.
        GuiWindow *w = fake_window_by_serial(serial);
        if (!w)
            return false;
        const gunichar c = g_utf8_get_char(p);
        // For "Hi" this sends key 'H' with the left Shift and character 'H', then key 'I' without
        // modifiers and character 'i'. The result is ignored: whether a key was handled does not
        // stop the typing.
        fake_gui_key(w, key_for(c), c >= 'A' && c <= 'Z' ? unsigned(GUI_MOD_LSHIFT) : 0u, c);
    }
    // Catches a window that went away on the last character. Empty text gives true.
    return fake_window_by_serial(serial) != nullptr;
}

bool fake_gui_scroll(GuiWindow *window, int bar, GuiScrollAction action, int position)
{
    // The bar is checked before it indexes window->bars, which has entries 0 and 1.
    if (!reachable(window) || window->kind != GUI_WINDOW_MAIN || bar < 0 || bar > 1)
        return false;
    GuiEvent event{};
    event.type = GUI_EVENT_SCROLL;
    event.bar = bar;
    event.action = action;
    // Sent as given, without clamping to the bar's range, and the bar's stored position is not
    // changed here.
    event.position = action == GUI_SCROLL_TO ? position : window->bars[bar].position;
    event.modifiers = gui_modifiers();
    // Needs no override of the modifiers, as the event carries what gui_modifiers reports already.
    fake_deliver(window, &event);
    return true;
}

bool fake_gui_close(GuiWindow *window)
{
    if (!reachable(window))
        return false;
    GuiEvent event{};
    event.type = GUI_EVENT_CLOSE;
    fake_deliver(window, &event);
    return true;
}

bool fake_gui_menu_choose(GuiWindow *window, int id)
{
    if (!reachable(window) || !window->menu)
        return false;
    // Searches for an item a user could get to, so a disabled item, or one below a disabled menu,
    // gives false just as an unknown id does.
    const FakeMenuNode *item = fake_menu_find_enabled(window->menu->items, id);
    if (!item || item->has_submenu)
        return false;
    GuiEvent event{};
    event.type = GUI_EVENT_COMMAND;
    event.command = id;
    event.modifiers = gui_modifiers();
    // The item is not used from here on, so the handler is free to change the menu.
    fake_deliver(window, &event);
    return true;
}

bool fake_gui_menu_open(GuiWindow *window, int id)
{
    if (!reachable(window) || !window->menu)
        return false;
    const FakeMenuNode *item = fake_menu_find_enabled(window->menu->items, id);
    // The reverse of the test in fake_gui_menu_choose: an item with a submenu can be opened but
    // not chosen, one without can be chosen but not opened.
    if (!item || !item->has_submenu)
        return false;
    GuiEvent event{};
    event.type = GUI_EVENT_MENU_OPENS;
    event.command = id;
    event.modifiers = gui_modifiers();
    fake_deliver(window, &event);
    return true;
}
