/*
 * Sends messages to console streams and GUI boxes. viewer_report prints only while the
 * process-wide flag set by viewer_set_console is on, whereas viewer_log writes to standard error
 * whatever that flag says. A box takes its owner's frame, or a null frame when there is no owner.
 */
#include "viewer/report.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "foundation/catalog.h"
#include "foundation/strings.h"
#include "platform/gui/gui.h"
#include "viewer/window.h"

namespace {

bool console_attached = false;

GuiWindow *frame_of(const ViewerWindow *owner) { return owner ? owner->frame : nullptr; }

}  // namespace

void viewer_set_console(bool attached) { console_attached = attached; }
bool viewer_console_attached(void) { return console_attached; }

void viewer_report(const char *text, bool show_box, bool is_error)
{
    if (console_attached) {
        // Flushing both streams first keeps earlier buffered output ahead of this line when
        // standard output and standard error share a terminal.
        fflush(stdout);
        fflush(stderr);
        fprintf(is_error ? stderr : stdout, "%s\n", text);
    }
    if (show_box)
        viewer_error_box(nullptr, msg_translate("lumora", is_error ? "Error" : "Warning"), text);
}

void viewer_error_box(const ViewerWindow *owner, const char *caption, const char *text)
{
    // The error icon serves warnings too.
    gui_message_box(frame_of(owner), caption, text, 0);
}

bool viewer_ask(const ViewerWindow *owner, const char *text)
{
    return gui_ask_yes_no(frame_of(owner), "Lumora", text);
}

void viewer_error(const ViewerWindow *owner, const char *text)
{
    viewer_error_box(owner, msg_translate("lumora", "Error"), text);
}

void viewer_error_line(const char *context, const char *text)
{
    char *line = string_printf(msg_translate("lumora", "File '%s'\n%s"), context, text);
    // If the formatted line could not be made, the bare text is still reported, without its
    // context.
    viewer_report(line ? line : text, true, true);
    free(line);
}

void viewer_log(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    vfprintf(stderr, format, args);
    va_end(args);
    fputc('\n', stderr);
}
