// Menus in GTK: the menu bar built from the program's item tables, and menus tracked at a point.

#include "platform/gui/gtk/gtk_internal.h"

namespace {

// Copies the program's table depth first, labels included. A null table or a count of 0 gives an
// empty list. Nodes are held by unique_ptr so that their addresses stay put when the vector grows
// or moves, since signal handlers keep pointers to them.
GtkMenuNodes build_nodes(GuiMenu *menu, const GuiMenuItem *items, int count)
{
    GtkMenuNodes nodes;
    for (int i = 0; items && i < count; i++) {
        auto node = std::make_unique<GtkMenuNode>();
        node->menu = menu;
        node->id = items[i].id;
        node->label = items[i].label ? items[i].label : "";
        // Goes by the pointer, not the count, so a submenu that is still empty counts as one and
        // can be filled later.
        node->has_submenu = items[i].submenu != nullptr;
        node->children = build_nodes(menu, items[i].submenu, items[i].submenu_count);
        nodes.push_back(std::move(node));
    }
    return nodes;
}

// The label's own part in GTK's terms: "&" marks the mnemonic ("_"), "&&" is a plain "&", and a
// "_" of the text must not become a mnemonic. The mnemonics are the program's only: none is
// added to a label that has none.
std::string mnemonic_text(const std::string &label)
{
    // For example "&Save_as\tCtrl+S" becomes "_Save__as", and "A && B" becomes "A & B". A single
    // "&" at the very end is dropped, as it has no letter to mark.
    std::string out;
    const size_t end = label.find('\t');
    const std::string text = label.substr(0, end);
    for (size_t i = 0; i < text.size(); i++) {
        if (text[i] == '&') {
            if (i + 1 < text.size() && text[i + 1] == '&') {
                out += '&';
                i++;
            } else if (i + 1 < text.size()) {
                out += '_';
            }
        } else if (text[i] == '_') {
            out += "__";
        } else {
            out += text[i];
        }
    }
    return out;
}

// The accelerator text after the tab: shown at the right, never bound (the program looks up
// its accelerators itself, before GTK sees a key).
std::string accelerator_text(const std::string &label)
{
    const size_t tab = label.find('\t');
    return tab == std::string::npos ? std::string() : label.substr(tab + 1);
}

GtkWidget *new_item_widget(const std::string &label, bool check)
{
    // An empty label makes a separator, which takes neither a mark nor an accelerator.
    if (label.empty())
        return gtk_separator_menu_item_new();
    const std::string accel = accelerator_text(label);
    if (accel.empty())
        return check ? gtk_check_menu_item_new_with_mnemonic(mnemonic_text(label).c_str())
                     : gtk_menu_item_new_with_mnemonic(mnemonic_text(label).c_str());
    GtkWidget *item = check ? gtk_check_menu_item_new() : gtk_menu_item_new();
    GtkWidget *box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 24);
    GtkWidget *text = gtk_label_new_with_mnemonic(mnemonic_text(label).c_str());
    gtk_label_set_xalign(GTK_LABEL(text), 0.0f);
    gtk_widget_set_hexpand(text, TRUE);
    // The label sits in a box inside the item, so it has to be told which widget its mnemonic
    // activates.
    gtk_label_set_mnemonic_widget(GTK_LABEL(text), item);
    GtkWidget *keys = gtk_label_new(accel.c_str());
    gtk_label_set_xalign(GTK_LABEL(keys), 1.0f);
    gtk_style_context_add_class(gtk_widget_get_style_context(keys), "accelerator");
    gtk_box_pack_start(GTK_BOX(box), text, TRUE, TRUE, 0);
    gtk_box_pack_end(GTK_BOX(box), keys, FALSE, FALSE, 0);
    gtk_container_add(GTK_CONTAINER(item), box);
    return item;
}

void on_bar_item_activate(GtkMenuItem *item, gpointer data);

// Sets a check item's mark without the activation that GTK makes of it.
void set_mark(GtkWidget *item, bool checked, gpointer data)
{
    // Plain items and separators have no mark, so callers need not check first.
    if (!GTK_IS_CHECK_MENU_ITEM(item))
        return;
    // gtk_check_menu_item_set_active emits "activate" when the mark changes. Unblocked, that would
    // send the program a command nobody chose, and on_bar_item_activate would call itself through
    // this function. The handler is matched by function and data, so data must be the node it was
    // connected with.
    g_signal_handlers_block_by_func(item, reinterpret_cast<gpointer>(on_bar_item_activate), data);
    gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(item), checked);
    g_signal_handlers_unblock_by_func(item, reinterpret_cast<gpointer>(on_bar_item_activate), data);
}

void on_bar_item_activate(GtkMenuItem *item, gpointer data)
{
    auto *node = static_cast<GtkMenuNode *>(data);
    // GTK has turned the mark over; the program decides it, as it does for every other item.
    set_mark(GTK_WIDGET(item), node->checked, node);
    GuiWindow *window = node->menu->window;
    if (!window)
        return;
    GuiEvent event{};
    event.type = GUI_EVENT_COMMAND;
    event.command = node->id;
    event.modifiers = gui_modifiers();
    // Comes last because the handler may change or free the menu, and node with it.
    gtkgui_deliver(window, &event);
}

// Tells the program that a submenu is opening, with the submenu's own id as the command, so that
// it can bring the items up to date.
void on_submenu_show(GtkWidget *, gpointer data)
{
    auto *node = static_cast<GtkMenuNode *>(data);
    GuiWindow *window = node->menu->window;
    if (!window)
        return;
    GuiEvent event{};
    event.type = GUI_EVENT_MENU_OPENS;
    event.command = node->id;
    event.modifiers = gui_modifiers();
    gtkgui_deliver(window, &event);
}

void fill_bar_shell(GtkWidget *shell, GtkMenuNodes &nodes);

// Makes the widget for one node and records it there, so that later changes find it. Together with
// fill_bar_shell it recurses through the submenus.
GtkWidget *bar_item(GtkMenuNode *node)
{
    GtkWidget *item = new_item_widget(node->label, node->checkable && !node->has_submenu);
    node->item = item;
    if (node->label.empty())
        return item;
    gtk_widget_set_sensitive(item, node->enabled);
    if (node->has_submenu) {
        node->submenu = gtk_menu_new();
        fill_bar_shell(node->submenu, node->children);
        gtk_menu_item_set_submenu(GTK_MENU_ITEM(item), node->submenu);
        g_signal_connect(node->submenu, "show", G_CALLBACK(on_submenu_show), node);
    } else {
        g_signal_connect(item, "activate", G_CALLBACK(on_bar_item_activate), node);
        // The mark is set after connecting, but set_mark blocks the handler, so building a menu
        // sends no commands.
        set_mark(item, node->checked, node);
    }
    return item;
}

void fill_bar_shell(GtkWidget *shell, GtkMenuNodes &nodes)
{
    for (auto &node : nodes) {
        GtkWidget *item = bar_item(node.get());
        gtk_menu_shell_append(GTK_MENU_SHELL(shell), item);
        gtk_widget_show_all(item);
    }
}

// Only clears the pointers and destroys nothing. Afterwards changes to the items touch the nodes
// alone.
void forget_widgets(GtkMenuNodes &nodes)
{
    for (auto &node : nodes) {
        node->item = node->submenu = nullptr;
        forget_widgets(node->children);
    }
}

// Visits every item with the id, at any depth, since the same command may stand in several
// submenus. Separators are passed over whatever their id. f may replace a node's widget but must
// not alter the lists being walked.
template <typename F> void for_each_with_id(GtkMenuNodes &nodes, int id, F f)
{
    for (auto &node : nodes) {
        if (node->id == id && !node->label.empty())
            f(*node);
        for_each_with_id(node->children, id, f);
    }
}

// Returns the first match, a parent before its children, or null.
GtkMenuNode *find_node(GtkMenuNodes &nodes, int id)
{
    for (auto &node : nodes) {
        if (node->id == id && !node->label.empty())
            return node.get();
        if (GtkMenuNode *inner = find_node(node->children, id))
            return inner;
    }
    return nullptr;
}

// A plain item that gets its first mark is made again as a check item, in the same place.
void make_checkable(GtkMenuNode &node)
{
    node.checkable = true;
    // An item not in a bar only needs the flag: the next widget made from it will be a check item.
    // One with a submenu never carries a mark.
    if (!node.item || node.has_submenu)
        return;
    GtkWidget *old = node.item;
    GtkWidget *shell = gtk_widget_get_parent(old);
    GList *children = gtk_container_get_children(GTK_CONTAINER(shell));
    // Taken while the old item is still in place. The new one goes in at this index and pushes the
    // old one back, which is then destroyed.
    const int position = g_list_index(children, old);
    g_list_free(children);
    g_signal_handlers_disconnect_by_data(old, &node);
    // bar_item overwrites node.item, hence the copy in old, and takes the mark from node.checked,
    // which the caller has set already.
    GtkWidget *item = bar_item(&node);
    gtk_menu_shell_insert(GTK_MENU_SHELL(shell), item, position);
    gtk_widget_show_all(item);
    gtk_widget_destroy(old);
}

// --- Tracking

struct Tracking {
    // Stays 0 when the menu is dismissed without a choice.
    int chosen = 0;
    GMainLoop *loop = nullptr;
};

void on_tracked_activate(GtkMenuItem *item, gpointer data)
{
    // Only stores the id: a tracked menu sends no command event, its caller gets the choice as a
    // return value.
    static_cast<Tracking *>(data)->chosen = GPOINTER_TO_INT(g_object_get_data(G_OBJECT(item), "lumora-id"));
}

void on_tracked_deactivate(GtkMenuShell *, gpointer data)
{
    // A menu that fails to show ends before the loop exists.
    if (GMainLoop *loop = static_cast<Tracking *>(data)->loop)
        g_main_loop_quit(loop);
}

// Builds fresh widgets and leaves node->item and node->submenu alone, as those belong to the menu
// bar. The tracking record must outlive the widgets made here.
GtkWidget *tracked_menu(const GtkMenuNodes &nodes, Tracking *tracking)
{
    GtkWidget *menu = gtk_menu_new();
    for (const auto &node : nodes) {
        GtkWidget *item = new_item_widget(node->label, node->checkable && !node->has_submenu);
        if (!node->label.empty()) {
            gtk_widget_set_sensitive(item, node->enabled);
            // Set before "activate" is connected, or an item that is checked from the start would
            // be stored as the choice.
            if (GTK_IS_CHECK_MENU_ITEM(item))
                gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(item), node->checked);
            if (node->has_submenu) {
                gtk_menu_item_set_submenu(GTK_MENU_ITEM(item), tracked_menu(node->children, tracking));
            } else {
                g_object_set_data(G_OBJECT(item), "lumora-id", GINT_TO_POINTER(node->id));
                g_signal_connect(item, "activate", G_CALLBACK(on_tracked_activate), tracking);
            }
        }
        gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
    }
    gtk_widget_show_all(menu);
    return menu;
}

}  // namespace

GtkWidget *gtkgui_menu_bar_new(GuiMenu *menu, GuiWindow *window)
{
    // Set before the items are made, since their handlers find the window to report to through it.
    menu->window = window;
    GtkWidget *bar = gtk_menu_bar_new();
    fill_bar_shell(bar, menu->items);
    return bar;
}

void gtkgui_menu_detach(GuiMenu *menu)
{
    // Cuts the links on both sides but leaves the bar widget itself to the caller.
    if (menu->window) {
        menu->window->menu = nullptr;
        menu->window->menubar = nullptr;
    }
    menu->window = nullptr;
    forget_widgets(menu->items);
}

GuiMenu *gui_menu_new(const GuiMenuItem *items, int count)
{
    auto *menu = new GuiMenu{};
    menu->items = build_nodes(menu, items, count);
    return menu;
}

void gui_menu_free(GuiMenu *menu)
{
    if (!menu)
        return;
    if (GuiWindow *window = menu->window) {
        // The order matters: the bar is read before detaching clears it, and destroyed before the
        // nodes are deleted, because its signal handlers point to them.
        GtkWidget *bar = window->menubar;
        gtkgui_menu_detach(menu);
        gtk_widget_destroy(bar);
    }
    delete menu;
}

void gui_menu_set_enabled(GuiMenu *menu, int id, bool enabled)
{
    if (!menu)
        return;
    for_each_with_id(menu->items, id, [&](GtkMenuNode &node) {
        // Kept in the node as well, so that a bar or a tracked menu built later shows it.
        node.enabled = enabled;
        if (node.item)
            gtk_widget_set_sensitive(node.item, enabled);
    });
}

void gui_menu_set_checked(GuiMenu *menu, int id, bool checked)
{
    if (!menu)
        return;
    for_each_with_id(menu->items, id, [&](GtkMenuNode &node) {
        // Comes first, as both branches below work from it. Even a first call with false turns the
        // item into a check item.
        node.checked = checked;
        if (!node.checkable)
            make_checkable(node);
        else if (node.item)
            set_mark(node.item, checked, &node);
    });
}

void gui_menu_set_items(GuiMenu *menu, int submenu_id, const GuiMenuItem *items, int count)
{
    GtkMenuNode *node = menu ? find_node(menu->items, submenu_id) : nullptr;
    if (!node)
        return;
    if (node->submenu) {
        // The old widgets go before their nodes are replaced, since their handlers hold pointers
        // to those nodes. The list is a copy, so items can be destroyed while walking it.
        GList *children = gtk_container_get_children(GTK_CONTAINER(node->submenu));
        for (GList *l = children; l; l = l->next)
            gtk_widget_destroy(GTK_WIDGET(l->data));
        g_list_free(children);
    }
    // The new items start enabled and unmarked; states set on the old ones are not carried over.
    node->children = build_nodes(menu, items, count);
    node->has_submenu = true;
    if (node->submenu)
        fill_bar_shell(node->submenu, node->children);
}

// Shows the menu and waits in a nested main loop until it closes. Returns the id of the chosen
// item, or 0 if there was none or no menu could be shown.
int gui_menu_track(GuiWindow *owner, GuiMenu *menu, int screen_x, int screen_y)
{
    if (!menu || !gtkgui_state().display)
        return 0;
    Tracking tracking;
    GtkWidget *popup = tracked_menu(menu->items, &tracking);
    g_signal_connect(popup, "deactivate", G_CALLBACK(on_tracked_deactivate), &tracking);
    GdkWindow *anchor = nullptr;
    GdkRectangle point{screen_x, screen_y, 1, 1};
    if (owner && gtkgui_window_live(owner) && (anchor = gtk_widget_get_window(owner->toplevel))) {
        gtk_menu_attach_to_widget(GTK_MENU(popup), owner->toplevel, nullptr);
        int ox, oy;
        gdk_window_get_origin(anchor, &ox, &oy);
        // The rectangle is relative to the anchor window: screen x 500 with the window's origin at
        // 420 gives 80. With the root window as anchor, screen coordinates are used as they are.
        point.x = int(int64_t(screen_x) - ox);
        point.y = int(int64_t(screen_y) - oy);
    } else {
        anchor = gdk_get_default_root_window();
    }
    gtk_menu_popup_at_rect(GTK_MENU(popup), anchor, &point, GDK_GRAVITY_NORTH_WEST, GDK_GRAVITY_NORTH_WEST,
                           nullptr);
    // A menu that could not take the pointer and keyboard is not shown and never ends by itself.
    if (gtk_widget_get_visible(popup)) {
        tracking.loop = g_main_loop_new(nullptr, FALSE);
        // Quitting lets the dispatch in progress finish first, so an "activate" that follows
        // "deactivate" in the same click is still stored before this returns.
        g_main_loop_run(tracking.loop);
        g_main_loop_unref(tracking.loop);
    }
    gtk_widget_destroy(popup);
    return tracking.chosen;
}
