#include "viewer/programs.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <glib.h>

#include "document/qdx_document.h"
#include "foundation/catalog.h"
#include "foundation/config.h"
#include "foundation/errors.h"
#include "foundation/files.h"
#include "foundation/paths.h"
#include "foundation/profile.h"
#include "foundation/strings.h"
#include "platform/gui/gui.h"
#include "platform/process.h"
#include "viewer/document.h"
#include "viewer/document_qdx.h"
#include "viewer/report.h"
#include "viewer/window.h"

namespace {

const ProgramStarter platform_starter = {spawn_program, process_poll};
const ProgramStarter *starter = &platform_starter;

struct Watched {
    int pid;
    ProgramEnded ended;
};

std::vector<Watched> watched;
int watch_timer = 0;

// Ended, or no child of ours any longer (reaped elsewhere): either way nothing is left to wait
// for.
bool has_ended(int pid, int *exit_code)
{
    *exit_code = 0;
    return starter->poll(pid, exit_code) != 0;
}

void report_start_failure(ViewerWindow *window, const char *program, int error)
{
    char *reason = errno_text(error);
    char *text = string_printf(msg_translate("lumora", "can't find %s: %s"), program, reason ? reason : "");
    viewer_error(window, text ? text : program);
    free(text);
    free(reason);
}

// An argument as the question shows it: quoted when the words of a shell would not keep it as
// one word.
std::string shown_argument(const char *argument)
{
    bool plain = *argument != '\0';
    for (const char *p = argument; *p && plain; ++p)
        plain = g_ascii_isalnum(*p) || strchr("_./:=+,-@%", *p) || static_cast<unsigned char>(*p) >= 0x80;
    if (plain)
        return argument;
    gchar *quoted = g_shell_quote(argument);
    std::string text = quoted;
    g_free(quoted);
    return text;
}

// The question before a program starts, naming it and every argument it gets.
bool may_start(ViewerWindow *window, int argc, const char *const *argv)
{
    std::string arguments;
    for (int i = 1; i < argc; ++i)
        arguments += (i > 1 ? " " : "") + shown_argument(argv[i]);
    char *text = argc > 1 ? string_printf(msg_translate("lumora", "Start the program\n%s\nwith the arguments\n%s?"),
                                          argv[0], arguments.c_str())
                          : string_printf(msg_translate("lumora", "Start the program\n%s\nwithout arguments?"), argv[0]);
    bool yes = text && viewer_ask(window, text);
    free(text);
    return yes;
}

struct SystemWait {
    int pid;
};

bool system_command_ended(void *data)
{
    int code = 0;
    return has_ended(static_cast<SystemWait *>(data)->pid, &code);
}

// The host program that TOOLS names for the first of the document's host names that has a key
// there (new string), or NULL after the message why there is none.
char *host_program(ViewerWindow *window, const QdxDocument *qdx)
{
    if (!qdx->hostnames) {
        viewer_error(window, msg_translate("lumora", "No host application defined."));
        return nullptr;
    }
    char *value = nullptr;
    for (const ListCell *cell = qdx->hostnames; cell; cell = cell->next)
        if (config_profile && profile_get_string(config_profile, "TOOLS", static_cast<const char *>(cell->value), &value))
            break;
    if (!value || !*value) {
        free(value);
        char *text = string_printf(msg_translate("lumora", "No application defined to handle %s."),
                                   static_cast<const char *>(qdx->hostnames->value));
        viewer_error(window, text ? text : "");
        free(text);
        return nullptr;
    }
    char *expanded = path_expand_vars(value);
    free(value);
    return expanded;
}

}  // namespace

void programs_set_starter(const ProgramStarter *replacement)
{
    starter = replacement ? replacement : &platform_starter;
}

int program_spawn(int mode, int argc, const char *const *argv) { return starter->spawn(mode, argc, argv); }

bool program_watch(int pid, ProgramEnded ended)
{
    if (pid <= 0)
        return false;
    try {
        watched.push_back(Watched{pid, ended});
    } catch (...) {
        int code = 0;
        while (!has_ended(pid, &code))
            g_usleep(PROGRAM_POLL_MS * 1000);
        if (ended)
            ended(pid, code);
        return false;
    }
    if (!watch_timer)
        watch_timer = gui_timer_start(nullptr, PROGRAM_POLL_MS);
    return true;
}

int programs_running(void) { return static_cast<int>(watched.size()); }

bool program_watched(int pid)
{
    return std::any_of(watched.begin(), watched.end(), [pid](const Watched &w) { return w.pid == pid; });
}

void programs_forget(void)
{
    watched.clear();
    watch_timer = 0;
}

bool programs_timer(int timer)
{
    if (!timer || timer != watch_timer)
        return false;
    // Those that ended leave the list before anyone hears of them: a listener may start and
    // watch the next program.
    std::vector<std::pair<Watched, int>> done;
    for (auto it = watched.begin(); it != watched.end();) {
        int code = 0;
        if (has_ended(it->pid, &code)) {
            done.push_back({*it, code});
            it = watched.erase(it);
        } else {
            ++it;
        }
    }
    if (watched.empty() && watch_timer) {
        gui_timer_stop(watch_timer);
        watch_timer = 0;
    }
    for (const auto &[w, code] : done)
        if (w.ended)
            w.ended(w.pid, code);
    return true;
}

void run_system_link(ViewerWindow *window, const char *command)
{
    if (!command)
        return;
    // Words as a shell splits them, quotes and backslashes obeyed, but nothing expanded and no
    // shell started: ';', '|' and '$(...)' are parts of words like any other character.
    gint argc = 0;
    gchar **argv = nullptr;
    GError *error = nullptr;
    if (!g_shell_parse_argv(command, &argc, &argv, &error)) {
        char *text = string_printf(msg_translate("lumora", "can't find %s: %s"), command, error ? error->message : "");
        viewer_error(window, text ? text : command);
        free(text);
        g_clear_error(&error);
        return;
    }
    if (may_start(window, argc, argv)) {
        SystemWait wait{program_spawn(SPAWN_NOWAIT, argc, argv)};
        if (wait.pid < 0)
            report_start_failure(window, argv[0], errno);
        else
            gui_block_until(system_command_ended, &wait, PROGRAM_POLL_MS);
    }
    g_strfreev(argv);
}

void run_script_link(ViewerWindow *window, const char *script)
{
    const QdxDocument *qdx = window ? vdoc_qdx(window->document) : nullptr;
    if (!qdx || !script)
        return;
    char *host = host_program(window, qdx);
    if (!host)
        return;
    char *folder = path_dirname(window->document->path);
    char *beside = folder ? path_join(folder, script, nullptr) : nullptr;
    free(folder);
    FileStat st;
    const char *argument = beside && file_stat(beside, &st) == 0 ? beside : script;
    const char *argv[] = {host, argument, nullptr};
    if (may_start(window, 2, argv)) {
        int pid = program_spawn(SPAWN_NOWAIT, 2, argv);
        if (pid < 0)
            report_start_failure(window, host, errno);
        else
            program_watch(pid, nullptr);
    }
    free(beside);
    free(host);
}
