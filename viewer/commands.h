// The viewer's commands: each command number's handler, and the menu state that follows the shown
// document.
#pragma once

// Main thread only.

struct GuiMenu;
struct ViewerDocument;
struct ViewerWindow;

// Runs the command's handler for the window; a command without one does nothing.
void run_command(ViewerWindow *window, int command);
// Whether the command has a handler at all: the others stay disabled in every menu.
bool command_available(int command);

// Check marks and enabled items of a menu for the document (NULL: nothing is enabled that needs
// one).
void update_menu_state(GuiMenu *menu, const ViewerDocument *document);
void update_window_menu(ViewerWindow *window);
void update_all_menus(void);
