#include "viewer/fulltext.h"

#include <cerrno>
#include <cstdlib>
#include <vector>

#include "foundation/catalog.h"
#include "foundation/config.h"
#include "foundation/errors.h"
#include "foundation/hitlist_paths.h"
#include "foundation/strings.h"
#include "platform/process.h"
#include "viewer/document.h"
#include "viewer/programs.h"
#include "viewer/report.h"
#include "viewer/window.h"
#include "viewer/window_list.h"

namespace {

// The running zendra, -1 when none.
int search_tool_process = -1;

// zendra writes the hit list anew each time: a window that shows the old one gets the new
// data, and the list opens there (else in a new window) at its default page.
void open_hit_list()
{
    char *path = hitlist_compiled_path();
    if (!path)
        return;
    reload_file_everywhere(path);
    open_in_window(nullptr, path, nullptr, 0xffff, false, OPEN_EXISTING_OR_NEW, false);
    free(path);
}

void search_tool_ended(int pid, int exit_code)
{
    if (pid != search_tool_process)
        return;
    search_tool_process = -1;
    if (exit_code == 0) {
        open_hit_list();
        return;
    }
    char *text = string_printf(msg_translate("lumora", "Zendra exited with code %d"), exit_code);
    // The window that started the search may be gone: the box belongs to the newest one.
    viewer_error(first_window(), text ? text : "");
    free(text);
}

}  // namespace

bool search_tool_running(void) { return search_tool_process != -1 && program_watched(search_tool_process); }

void launch_search_tool(ViewerWindow *window, bool all_hypertexts, const char *pattern)
{
    if (search_tool_running())
        return;
    if (!config.zendra_path || !*config.zendra_path) {
        viewer_error(window, msg_translate("lumora", "No path to Zendra configured"));
        return;
    }
    if (!pattern || !*pattern)
        return;
    char *program = path_expand_vars(config.zendra_path);
    if (!program)
        return;
    std::vector<const char *> argv = {program, "-q", "-p", pattern};
    if (config.find_casesensitive > 0)
        argv.push_back("-I");
    if (config.find_word > 0)
        argv.push_back("-w");
    if (!all_hypertexts && window && window->document && window->document->path)
        argv.push_back(window->document->path);
    argv.push_back(nullptr);
    const int pid = program_spawn(SPAWN_NOWAIT, static_cast<int>(argv.size() - 1), argv.data());
    if (pid < 0) {
        char *reason = errno_text(errno);
        char *text = string_printf(msg_translate("lumora", "Can not execute\n'%s'\n%s"), program, reason ? reason : "");
        viewer_error(window, text ? text : program);
        free(text);
        free(reason);
    } else {
        search_tool_process = pid;
        program_watch(pid, search_tool_ended);
    }
    free(program);
}
