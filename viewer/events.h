// The events of the viewer's windows: one table for the text area (painting, mouse, wheel) and
// one for the frame (keys, commands, scroll bars, closing), over the back end's events.
#pragma once

// Main thread only.

#include "platform/gui/gui.h"

// Makes viewer_event the back end's handler (once is enough; again does no harm).
void install_viewer_event_handler(void);
void viewer_event(GuiWindow *frame, GuiEvent *event);

// Settings written at the close of the last main window: false when the user chose to keep it.
bool viewer_save_settings(struct ViewerWindow *window);
