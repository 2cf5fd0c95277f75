/*
 * Turns typed characters, editing keys and pasted text into changes of a strip's text control,
 * then searches the page from a row near the top of the view. The text lives in the control alone,
 * and the active flag and search direction live in the document. An edit therefore sets the flag
 * first, then the text, and refreshes the window state before it searches, because a search does
 * nothing while the flag is clear.
 */
#include "viewer/search_bar.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include <glib.h>

#include "platform/gui/gui.h"
#include "viewer/dialogs.h"
#include "viewer/document.h"
#include "viewer/scrolling.h"
#include "viewer/window.h"
#include "viewer/window_list.h"
#include "viewer/window_state.h"

namespace {

constexpr uint32_t NOT_FOUND_RGB = 0xff0000;

std::string text_of(ViewerWindow *window)
{
    // The control's text arrives as an allocated string; a missing bar or a null answer becomes an
    // empty string, and free accepts the null.
    char *text = window->search_bar ? gui_dialog_text(window->search_bar, SEARCH_BAR_TEXT) : nullptr;
    std::string result = text ? text : "";
    free(text);
    return result;
}

void set_text(ViewerWindow *window, const std::string &text)
{
    if (window->search_bar)
        gui_dialog_set_text(window->search_bar, SEARCH_BAR_TEXT, text.c_str());
}

// A key or character makes the bar active and searches forwards from where the view is.
void activate(ViewerWindow *window)
{
    window->document->mode_flags |= MODE_SEARCH_BAR;
    window->document->search_direction = 1;
}

bool usable(const ViewerWindow *window)
{
    // Popups and windows without a strip or a document are turned away here, so callers may use
    // window->document unchecked afterwards.
    return window && window->search_bar && window->document && !window->is_popup;
}

void refresh_and_search(ViewerWindow *window, int start_line)
{
    window_state_refresh(window);
    search_bar_search(window, start_line);
}

}  // namespace

void search_bar_create(ViewerWindow *window)
{
    const GuiDialogTemplate *t = load_dialog_by_language(DIALOG_SEARCH_BAR);
    window->search_bar = t ? gui_strip_new(window->frame, t) : nullptr;
    if (window->search_bar)
        gui_dialog_set_text_color(window->search_bar, SEARCH_BAR_NOT_FOUND, NOT_FOUND_RGB);
}

bool search_bar_active(const ViewerWindow *window)
{
    return usable(window) && (window->document->mode_flags & MODE_SEARCH_BAR);
}

char *search_bar_text(ViewerWindow *window) { return strdup(window ? text_of(window).c_str() : ""); }

bool search_bar_char(ViewerWindow *window, uint32_t ch)
{
    // Only what shows as a character opens the bar: no control character, and no key that
    // types none.
    if (!usable(window) || !g_unichar_validate(ch) || !g_unichar_isprint(ch))
        return false;
    std::string text = text_of(window);
    // One blank for each press, and never a leading one.
    if (ch == ' ' && text.empty())
        return true;
    // Read before the refresh, which may show the strip and lay out the window anew.
    const int start = top_row(window);
    activate(window);
    // g_unichar_to_utf8 writes no terminator; the zero fill supplies it, as a character takes six
    // bytes at most.
    char encoded[8] = {};
    g_unichar_to_utf8(ch, encoded);
    set_text(window, text + encoded);
    refresh_and_search(window, start);
    return true;
}

bool search_bar_key(ViewerWindow *window, int key, unsigned modifiers)
{
    if (!usable(window))
        return false;
    int start = top_row(window);
    std::string text = text_of(window);
    switch (key) {
    case GUI_KEY_BACKSPACE:
        activate(window);
        // A whole character, however many bytes it takes.
        if (!text.empty()) {
            // Steps back over continuation bytes: in "aé", three bytes long, the last character
            // starts at offset 1, so one byte is kept.
            const char *last = g_utf8_find_prev_char(text.c_str(), text.c_str() + text.size());
            text.resize(last ? static_cast<size_t>(last - text.c_str()) : 0);
            set_text(window, text);
        }
        break;
    case GUI_KEY_RETURN:
        activate(window);
        // One row past the top, so that a match already there is not found again: with row 12 on
        // top, Return starts at 13 and Shift+Return at 11.
        start = top_row(window) + 1;
        if (modifiers & GUI_MOD_SHIFT) {
            // Must follow activate, which puts the direction back to 1.
            window->document->search_direction = 0;
            start = top_row(window) - 1;
        }
        break;
    case GUI_KEY_ESCAPE:
        activate(window);
        if (!text.empty())
            set_text(window, "");
        else
            search_bar_close(window);
        // After a close, the shared search below returns at once, since the active flag is gone.
        break;
    default:
        return false;
    }
    refresh_and_search(window, start);
    return true;
}

void search_bar_search(ViewerWindow *window, int start_line)
{
    if (!search_bar_active(window))
        return;
    gui_dialog_show_control(window->search_bar, SEARCH_BAR_NOT_FOUND, false);
    const std::string text = text_of(window);
    ViewerDocument *doc = window->document;
    // Empty text leaves the target at the starting line, while a document without a search
    // operation counts as not found.
    int target = start_line;
    if (!text.empty())
        target = doc->ops && doc->ops->search ? doc->ops->search(window, start_line, text.c_str(), false) : -1;
    if (target < 0) {
        gui_dialog_show_control(window->search_bar, SEARCH_BAR_NOT_FOUND, true);
        gui_beep();
        return;
    }
    if (target != top_row(window))
        scroll_to_row(window, target);
}

void search_bar_paste(ViewerWindow *window)
{
    if (!search_bar_active(window))
        return;
    char *clip = gui_clipboard_text();
    if (!clip)
        return;
    // Up to the first line end, whichever of CR and LF it is.
    std::string pasted(clip, strcspn(clip, "\r\n"));
    free(clip);
    std::string text = text_of(window);
    if (text.empty())
        pasted.erase(0, pasted.find_first_not_of(" \t") == std::string::npos ? pasted.size()
                                                                              : pasted.find_first_not_of(" \t"));
    activate(window);
    set_text(window, text + pasted);
    refresh_and_search(window, top_row(window));
}

void search_bar_close(ViewerWindow *window)
{
    if (!search_bar_active(window))
        return;
    window->document->mode_flags &= static_cast<uint8_t>(~MODE_SEARCH_BAR);
    set_text(window, "");
    window_state_refresh(window);
}

void search_bar_refresh(ViewerWindow *window)
{
    if (!window || !window->search_bar)
        return;
    const bool active = search_bar_active(window);
    // An inactive bar keeps no text: a document shown later starts afresh.
    if (!active && !text_of(window).empty())
        set_text(window, "");
    const bool show = active && !text_of(window).empty();
    // Layout is redone here only when the visibility changes, so further characters typed into a
    // shown bar cause none.
    if (show == gui_strip_visible(window->search_bar))
        return;
    gui_strip_show(window->search_bar, show);
    layout_child_windows(window);
}
