// The fixture of the fake back end's tests: a fresh fake per test, and a handler that records
// every event and can act on it.
#pragma once

#include <functional>
#include <vector>

#include <gtest/gtest.h>

#include "platform/gui/fake/fake_gui.h"
#include "platform/gui/gui.h"

struct SeenEvent {
    GuiWindow *window;
    GuiEvent event;
};

inline std::vector<SeenEvent> &seen_events()
{
    static std::vector<SeenEvent> events;
    return events;
}

// What the handler does with an event after recording it (sets handled, destroys windows, ...).
inline std::function<void(GuiWindow *, GuiEvent *)> &event_action()
{
    static std::function<void(GuiWindow *, GuiEvent *)> action;
    return action;
}

inline void record_event(GuiWindow *window, GuiEvent *event)
{
    seen_events().push_back(SeenEvent{window, *event});
    if (event_action())
        event_action()(window, event);
}

class FakeGui : public ::testing::Test {
protected:
    void SetUp() override
    {
        fake_gui_reset();
        seen_events().clear();
        event_action() = nullptr;
        gui_set_event_handler(record_event);
    }
    void TearDown() override
    {
        event_action() = nullptr;
        fake_gui_reset();
    }

    static GuiWindow *shown(GuiWindowKind kind, GuiRect frame, GuiMenu *menu = nullptr)
    {
        GuiWindow *w = gui_window_new(kind, &frame, menu, nullptr);
        gui_window_show(w);
        return w;
    }

    static std::vector<GuiEventType> types()
    {
        std::vector<GuiEventType> all;
        for (const SeenEvent &e : seen_events())
            all.push_back(e.event.type);
        return all;
    }
};
