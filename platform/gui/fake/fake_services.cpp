// The fake back end's modal boxes, file dialogs, clipboard and screen: scripted and logged.

#include <cstdlib>
#include <cstring>

#include "platform/gui/fake/fake_internal.h"

void gui_message_box(GuiWindow *owner, const char *caption, const char *text, int kind)
{
    // Nothing waits here: the box is logged and the call returns at once, with no answer to take.
    FakeGuiDialog entry{};
    entry.kind = FAKE_GUI_MESSAGE_BOX;
    entry.owner = owner;
    entry.caption = caption ? caption : "";
    entry.text = text ? text : "";
    entry.box_kind = kind;
    fake_state().dialogs.push_back(entry);
}

bool gui_ask_yes_no(GuiWindow *owner, const char *caption, const char *text)
{
    FakeState &s = fake_state();
    FakeGuiDialog entry{};
    entry.kind = FAKE_GUI_QUESTION;
    entry.owner = owner;
    entry.caption = caption ? caption : "";
    entry.text = text ? text : "";
    bool yes = false;
    // Answers are used in the order they were queued. An empty queue means no, and scripted then
    // stays unset, which tells this no from a queued one in the log.
    if (!s.yes_no_answers.empty()) {
        entry.scripted = true;
        yes = s.yes_no_answers.front();
        s.yes_no_answers.pop_front();
    }
    entry.answer = yes ? "yes" : "no";
    s.dialogs.push_back(entry);
    return yes;
}

// The result is a strdup copy that the caller frees, or null when nothing was chosen.
char *gui_file_dialog(GuiWindow *owner, const char *title, const char *folder, const char *name,
                      const char *const *patterns, int save)
{
    FakeState &s = fake_state();
    FakeGuiDialog entry{};
    entry.kind = FAKE_GUI_FILE_DIALOG;
    entry.owner = owner;
    entry.caption = title ? title : "";
    entry.folder = folder ? folder : "";
    entry.name = name ? name : "";
    // The list ends at a null pointer; a null list is one with no patterns.
    for (const char *const *p = patterns; p && *p; p++)
        entry.patterns.push_back(*p);
    entry.save = save;
    char *chosen = nullptr;
    if (!s.file_answers.empty()) {
        entry.scripted = true;
        // A queued answer without a value is a scripted cancel: it is used up, but chosen stays
        // null. The path must be copied before pop_front destroys the string.
        if (s.file_answers.front())
            chosen = strdup(s.file_answers.front()->c_str());
        s.file_answers.pop_front();
    }
    entry.answer = chosen ? chosen : "";
    s.dialogs.push_back(entry);
    return chosen;
}

void fake_gui_answer_yes_no(bool yes)
{
    fake_state().yes_no_answers.push_back(yes);
}

void fake_gui_answer_file(const char *path)
{
    // A null path queues a cancel, which differs from queuing nothing only in the logged scripted
    // flag.
    fake_state().file_answers.push_back(path ? std::optional<std::string>(path) : std::nullopt);
}

std::vector<FakeGuiDialog> fake_gui_dialogs(void)
{
    return fake_state().dialogs;
}

char *gui_clipboard_text(void)
{
    const std::optional<std::string> &text = fake_state().clipboard;
    // A fresh copy for the caller to free. It ends at the first zero byte, even if the held text
    // goes on.
    return text ? strdup(text->c_str()) : nullptr;
}

void gui_clipboard_set_text(const char *utf8, size_t n)
{
    // Null leaves an empty text on the clipboard, which still counts as text; in
    // fake_gui_set_clipboard null leaves no text at all.
    fake_state().clipboard = std::string(utf8 ? utf8 : "", utf8 ? n : 0);
}

void fake_gui_set_clipboard(const char *utf8)
{
    fake_state().clipboard = utf8 ? std::optional<std::string>(utf8) : std::nullopt;
}

bool fake_gui_clipboard(std::string *text)
{
    const std::optional<std::string> &held = fake_state().clipboard;
    // Without a held text the caller's string stays as it was, so the return value has to be
    // checked first.
    if (held)
        *text = *held;
    return held.has_value();
}

long gui_screen_colors(void)
{
    return fake_state().colors;
}

int gui_screen_depth(void)
{
    return fake_state().depth;
}

GuiRect gui_work_area(void)
{
    return fake_state().work_area;
}

void fake_gui_set_screen(long colors, int depth)
{
    fake_state().colors = colors;
    fake_state().depth = depth;
}

void fake_gui_set_work_area(const GuiRect *area)
{
    // Windows already open stay where they are; the new area counts when a pop-up is next created
    // or moved.
    if (area)
        fake_state().work_area = *area;
}
