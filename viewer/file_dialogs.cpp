/*
 * Turns the viewer's start path and filter text into one call of the back end's file dialog and
 * opens what was picked. file_selector picks the start path and builds the filter; file_dialog
 * splits the path into folder and name, converts the filter and replaces the path only on a
 * choice. The path is a heap string that stays the caller's, so file_selector frees it after a
 * choice and after a cancel alike.
 */
#include "viewer/file_dialogs.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/catalog.h"
#include "foundation/config.h"
#include "foundation/pathlist.h"
#include "foundation/paths.h"
#include "platform/gui/gui.h"
#include "viewer/document.h"
#include "viewer/window.h"
#include "viewer/window_list.h"

namespace {

// "pattern|description" lines to the back end's "description|pattern" pairs.
std::vector<std::string> dialog_patterns(const char *filter)
{
    std::vector<std::string> pairs;
    if (!filter)
        return pairs;
    for (const char *line = filter; *line;) {
        const char *eol = strchr(line, '\n');
        std::string text(line, eol ? static_cast<size_t>(eol - line) : strlen(line));
        // Without a newline this lands on the terminating zero, which ends the loop.
        line = eol ? eol + 1 : line + text.size();
        if (text.empty())
            continue;
        // Only the first bar splits: "*.*|All files (*.*)" becomes "All files (*.*)|*.*".
        size_t bar = text.find('|');
        if (bar == std::string::npos)
            pairs.push_back(text + "|" + text);
        else
            pairs.push_back(text.substr(bar + 1) + "|" + text.substr(0, bar));
    }
    return pairs;
}

}  // namespace

bool file_dialog(const ViewerWindow *owner, char **path, int kind, const char *title, const char *filter)
{
    const char *start = *path ? *path : "";
    std::string start_name = start;
    // The added "*.*" makes the whole start path count as the folder; without it the last folder
    // name would be taken for a file name.
    if (kind == FILE_DIALOG_FOLDER) {
        char *joined = path_join(start, "*.*", nullptr);
        start_name = joined ? joined : "";
        free(joined);
    }
    const char *base = path_basename(start_name.c_str());
    std::string folder(start_name.c_str(), static_cast<size_t>(base - start_name.c_str()));
    std::string name = *base == '*' ? "" : std::string(base).substr(0, 260);

    std::vector<std::string> pairs = dialog_patterns(filter);
    std::vector<const char *> patterns;
    for (const std::string &p : pairs)
        patterns.push_back(p.c_str());
    // The pointers borrow from pairs, which must not change from here on; the null ends the list.
    patterns.push_back(nullptr);

    char *chosen = gui_file_dialog(owner ? owner->frame : nullptr, title, folder.c_str(), name.c_str(),
                                   pairs.empty() ? nullptr : patterns.data(), kind == FILE_DIALOG_SAVE);
    if (!chosen)
        return false;
    if (kind == FILE_DIALOG_FOLDER) {
        char *dir = path_dirname(chosen);
        free(chosen);
        chosen = dir;
        if (!chosen)
            return false;
    }
    // Freed only after the last failure return, so a false result leaves *path as it was.
    free(*path);
    *path = chosen;
    return true;
}

ViewerWindow *file_selector(ViewerWindow *window)
{
    char *path = nullptr;
    if (window && window->document && window->document->path) {
        path = strdup(window->document->path);
    } else {
        const char *next = nullptr;
        char *folder = config.pathlist ? pathlist_folder(config.pathlist, &next) : nullptr;
        path = path_join(folder && *folder ? folder : ".", "*.qdx", nullptr);
        free(folder);
    }
    std::string filter = std::string("*.qdx|") + msg_translate("lumora", "Hypertext files (*.qdx)") + "\n*.*|" +
                         msg_translate("lumora", "All files (*.*)") + "\n";
    bool chosen = file_dialog(window, &path, FILE_DIALOG_OPEN, msg_translate("lumora", "Open Hypertext..."),
                              filter.c_str());
    // A cancel hands back the window given, which may itself be null.
    ViewerWindow *result = window;
    if (chosen)
        result = open_in_window(window, path, nullptr, 0, true, OPEN_THIS_WINDOW, false);
    free(path);
    return result;
}
