// The fake back end's menus: the item tree with its enabled and checked states.

#include "platform/gui/fake/fake_internal.h"

namespace {

// Copies the whole tree, labels included, so the caller's arrays can go once this returns. A null
// list gives no nodes, which is what ends the recursion at items without a submenu.
std::vector<FakeMenuNode> build(const GuiMenuItem *items, int count)
{
    std::vector<FakeMenuNode> nodes;
    for (int i = 0; items && i < count; i++) {
        FakeMenuNode node;
        node.id = items[i].id;
        // A null label becomes "", and from then on "" is what marks a separator: the searches by
        // id pass over it.
        node.label = items[i].label ? items[i].label : "";
        // Taken from the pointer and not the count, so a submenu with no items yet still counts as
        // one.
        node.has_submenu = items[i].submenu != nullptr;
        node.children = build(items[i].submenu, items[i].submenu_count);
        nodes.push_back(std::move(node));
    }
    return nodes;
}

// Applies to every item with id: an id shown in two places shows one state.
template <typename F> void for_each_with_id(std::vector<FakeMenuNode> &items, int id, F f)
{
    for (FakeMenuNode &node : items) {
        if (node.id == id && !node.label.empty())
            f(node);
        // Goes deeper after a match too, as the same id may show again further down.
        for_each_with_id(node.children, id, f);
    }
}

}  // namespace

// The pointer reaches into the tree itself: it is good only until gui_menu_set_items replaces the
// level that holds it or the menu is freed.
FakeMenuNode *fake_menu_find(std::vector<FakeMenuNode> &items, int id)
{
    for (FakeMenuNode &node : items) {
        if (node.id == id && !node.label.empty())
            return &node;
        if (FakeMenuNode *inner = fake_menu_find(node.children, id))
            return inner;
    }
    return nullptr;
}

const FakeMenuNode *fake_menu_find_enabled(const std::vector<FakeMenuNode> &items, int id)
{
    for (const FakeMenuNode &node : items) {
        // Skipping a disabled node skips all below it. With id 5 under a disabled menu and again
        // under an enabled one, this finds the second, where fake_menu_find returns the first.
        if (!node.enabled || node.label.empty())
            continue;
        if (node.id == id)
            return &node;
        if (const FakeMenuNode *inner = fake_menu_find_enabled(node.children, id))
            return inner;
    }
    return nullptr;
}

GuiMenu *gui_menu_new(const GuiMenuItem *items, int count)
{
    return new GuiMenu{build(items, count)};
}

void gui_menu_free(GuiMenu *menu)
{
    delete menu;
}

void gui_menu_set_enabled(GuiMenu *menu, int id, bool enabled)
{
    if (menu)
        for_each_with_id(menu->items, id, [&](FakeMenuNode &n) { n.enabled = enabled; });
}

void gui_menu_set_checked(GuiMenu *menu, int id, bool checked)
{
    if (menu)
        for_each_with_id(menu->items, id, [&](FakeMenuNode &n) { n.checked = checked; });
}

void gui_menu_set_items(GuiMenu *menu, int submenu_id, const GuiMenuItem *items, int count)
{
    if (!menu)
        return;
    // Only the first node with the id gets the new items, unlike the enabled and checked states,
    // which go to each one. An unknown id changes nothing.
    if (FakeMenuNode *node = fake_menu_find(menu->items, submenu_id)) {
        // The old children go with their states; the new ones start enabled and unchecked.
        node->children = build(items, count);
        node->has_submenu = true;
    }
}

int gui_menu_track(GuiWindow *owner, GuiMenu *menu, int screen_x, int screen_y)
{
    FakeState &s = fake_state();
    FakeGuiDialog entry{};
    entry.kind = FAKE_GUI_MENU_TRACK;
    entry.owner = owner;
    entry.menu = menu;
    entry.screen_x = screen_x;
    entry.screen_y = screen_y;
    // Tracked menus are mostly freed as soon as the choice is made: their top level is kept.
    entry.items = fake_gui_menu_items(menu, 0);
    int chosen = 0;
    // With no answer waiting the choice is 0, nothing chosen. A waiting answer is used up even
    // when it can't be picked: 7 for a disabled item logs "0" with scripted set.
    if (!s.menu_answers.empty()) {
        entry.scripted = true;
        const int wanted = s.menu_answers.front();
        s.menu_answers.pop_front();
        const FakeMenuNode *item = menu ? fake_menu_find_enabled(menu->items, wanted) : nullptr;
        // The title of a submenu only opens it, so it is no choice.
        if (item && !item->has_submenu)
            chosen = wanted;
    }
    entry.answer = std::to_string(chosen);
    s.dialogs.push_back(entry);
    return chosen;
}

void fake_gui_answer_menu(int id)
{
    fake_state().menu_answers.push_back(id);
}

std::vector<FakeGuiMenuEntry> fake_gui_menu_items(GuiMenu *menu, int submenu_id)
{
    std::vector<FakeGuiMenuEntry> entries;
    if (!menu)
        return entries;
    const std::vector<FakeMenuNode> *level = &menu->items;
    // 0 stands for the top level, so that value can't name a submenu here.
    if (submenu_id != 0) {
        const FakeMenuNode *node = fake_menu_find(menu->items, submenu_id);
        if (!node || !node->has_submenu)
            return entries;
        level = &node->children;
    }
    for (const FakeMenuNode &n : *level)
        entries.push_back(FakeGuiMenuEntry{n.id, n.label, n.enabled, n.checked, n.has_submenu});
    return entries;
}

bool fake_gui_menu_enabled(GuiMenu *menu, int id)
{
    const FakeMenuNode *node = menu ? fake_menu_find(menu->items, id) : nullptr;
    // Looks at the item's own flag only; gui_menu_track also wants the menus above it enabled. An
    // unknown id counts as disabled.
    return node && node->enabled;
}

bool fake_gui_menu_checked(GuiMenu *menu, int id)
{
    const FakeMenuNode *node = menu ? fake_menu_find(menu->items, id) : nullptr;
    return node && node->checked;
}
