/*
 * Takes the program from its command line to an open window, and cleans up after it. Options go
 * into viewer_startup and the configuration is loaded before run uses them; run then answers help
 * and version requests, or starts the GUI, installs the error hook and opens a file or the file
 * selector. Its result is either an exit code or the request for the main loop. The clean-up
 * follows in both cases, so it has to cope with a start that stopped early.
 */
#include "viewer/start.h"

#include <cstdio>
#include <cstdlib>

#include <sys/utsname.h>

#include "foundation/catalog.h"
#include "foundation/config.h"
#include "foundation/getopt.h"
#include "foundation/messages.h"
#include "foundation/paths.h"
#include "foundation/program.h"
#include "foundation/startup.h"
#include "foundation/strings.h"
#include "foundation/userdirs.h"
#include "platform/console.h"
#include "platform/gui/canvas_text.h"
#include "platform/gui/gui.h"
#include "viewer/file_dialogs.h"
#include "viewer/fonts_colours.h"
#include "viewer/geometry.h"
#include "viewer/report.h"
#include "viewer/window_list.h"

ViewerStartup viewer_startup;

namespace {

// Values from 256 on lie above any character code, so these long options cannot collide with 'h',
// 'V' or '?'.
enum : int { OPTION_GEOMETRY = 256, OPTION_NEW_WINDOW };

ErrorLineHook previous_error_line_hook = nullptr;
// Kept apart from the saved hook, because a null there could also mean that no hook was set
// before.
bool error_line_hook_installed = false;

// With a null flag the scanner returns the last column, so --help and -h reach the same case; the
// zero row ends the table.
const LongOption long_options[] = {
    {"help", GETOPT_NO_ARGUMENT, nullptr, 'h'},
    {"version", GETOPT_NO_ARGUMENT, nullptr, 'V'},
    {"geometry", GETOPT_REQUIRED_ARGUMENT, nullptr, OPTION_GEOMETRY},
    {"new-window", GETOPT_NO_ARGUMENT, nullptr, OPTION_NEW_WINDOW},
    {nullptr, 0, nullptr, 0},
};

// The system the program runs on, as the usage text names it.
const char *platform_name()
{
    // Static, because the returned name points into it.
    static struct utsname names;
    if (uname(&names) == 0 && names.sysname[0])
        return names.sysname;
    return "POSIX";
}

void print_usage()
{
    char *text = string_printf(msg_translate("lumora", "Lumora %s Version %s\nBrevand Hypertext File Viewer\n\n"
                                                        "usage: %s [FILE [CHAPTER]]"),
                               platform_name(), LUMORA_VERSION, "Lumora");
    printf("%s\n%s\n", text ? text : "",
           msg_translate("lumora", "Options: --geometry WxH+X+Y, --new-window, -h, -V"));
    free(text);
}

void print_version()
{
    char *text = version_text();
    printf("Lumora %s\n", text ? text : "");
    free(text);
}

ViewerWindow *open_start_file(int argc, char **argv)
{
    int mode = viewer_startup.new_window ? OPEN_NEW_WINDOW : OPEN_EXISTING_OR_NEW;
    // The option scanner has moved argv on, so argv[0] is the file and not the program name;
    // arguments after the second are ignored.
    if (argc >= 2)
        return open_in_window(nullptr, argv[0], argv[1], 0xffff, true, mode, false);
    if (argc == 1) {
        int kind = file_kind_from_ext(argv[0]);
        // A reference index stands for its compiled hypertext, as the documents open it.
        if (kind == FILEKIND_QDX || kind == FILEKIND_REF)
            return open_in_window(nullptr, argv[0], nullptr, 0, true, mode, false);
        viewer_error(nullptr, msg_translate("lumora", "Searching the reference index is not available yet."));
        return nullptr;
    }
    const char *chosen = nullptr;
    // Setting 1 takes the default file, or the catalog when that is empty; 2 takes the last file;
    // other values choose nothing, which leads run to the file selector.
    if (config.startup == 1)
        chosen = config.default_file && *config.default_file ? config.default_file : config.catalog;
    else if (config.startup == 2)
        chosen = config.lastfile;
    if (!chosen || !*chosen)
        return nullptr;
    char *expanded = path_expand_vars(chosen);
    ViewerWindow *window = expanded ? open_in_window(nullptr, expanded, nullptr, 0, true, mode, false) : nullptr;
    free(expanded);
    return window;
}

void pending_geometry_from_options()
{
    if (viewer_startup.geometry && *viewer_startup.geometry)
        parse_geometry(viewer_startup.geometry, &config.winsize_x, &config.winsize_y, &config.winsize_w,
                       &config.winsize_h);
    // Built from the configuration even without the option: width 640, height 480, x 10 and y 20
    // give "640x480+10+20".
    char *text = string_printf("%dx%d+%d+%d", config.winsize_w, config.winsize_h, config.winsize_x,
                               config.winsize_y);
    set_pending_geometry(text);
    free(text);
}

int run(int argc, char **argv)
{
    if (!viewer_parse_options(&argc, &argv))
        return 1;
    // Help and version are answered before gui_init, so they work without a display.
    if (viewer_startup.help_requested) {
        print_usage();
        return 0;
    }
    if (viewer_startup.version_requested) {
        print_version();
        return 0;
    }
    if (!gui_init(&argc, &argv)) {
        message_printf(stderr, MESSAGE_RAW, "%s: %s\n", program_name,
                       msg_translate("lumora", "cannot open the display"));
        return 1;
    }
    // From here on error lines go into boxes; before, there is nothing to show a box on.
    error_line_hook_installed = true;
    previous_error_line_hook = error_line_set_hook(viewer_error_line);
    // Fonts are made at one resolution whatever the screen says, so that a page measures the same
    // everywhere (and in the tests' windows).
    canvas_set_dpi(VIEWER_DPI);
    viewer_colors_init(gui_screen_colors());
    pending_geometry_from_options();
    ViewerWindow *window = open_start_file(argc, argv);
    if (!window)
        window = file_selector(nullptr);
    if (!window)
        return 1;
    return window_count() > 0 ? VIEWER_RUN_LOOP : 0;
}

}  // namespace

bool viewer_parse_options(int *argc, char ***argv)
{
    // Starts from cleared fields, so a second scan keeps nothing of the first.
    viewer_startup = ViewerStartup{};
    GetoptState *state = nullptr;
    getopt_state_new("Lumora", &state);
    bool ok = true;
    int c;
    while ((c = getopt_long_only_r(*argc, *argv, "hV?", long_options, nullptr, state)) != -1) {
        switch (c) {
        case 'h':
            viewer_startup.help_requested = true;
            break;
        case 'V':
            viewer_startup.version_requested = true;
            break;
        case OPTION_GEOMETRY:
            viewer_startup.geometry = getopt_state_optarg(state);
            break;
        case OPTION_NEW_WINDOW:
            viewer_startup.new_window = true;
            break;
        case '?':
            // "-?" asks for help; any other '?' is the scanner's word for a bad option.
            if (getopt_state_optopt(state) == '?')
                viewer_startup.help_requested = true;
            else
                ok = false;
            break;
        default:
            ok = false;
            break;
        }
    }
    int optind = getopt_state_free(&state);
    // Skips the program name and the options: for "Lumora --new-window a b" the index is 2, which
    // leaves argc 2 and argv[0] "a". After a bad option neither is moved.
    if (ok && optind > 0) {
        *argc -= optind;
        *argv += optind;
    }
    return ok;
}

int viewer_begin(int argc, char **argv)
{
    viewer_set_console(platform_stream_is_terminal(stderr) != 0);
    // Must come before run, which reads the start-up choice and the window geometry from config.
    config_load(1);
    return run(argc, argv);
}

void viewer_end(void)
{
    // Whatever is still open goes now, so that every document is released.
    while (window_count() > 0)
        destroy_viewer_window(window_at(0));
    set_pending_geometry(nullptr);
    // When start-up ended before the hook was installed, nothing was saved, and setting the null
    // would remove whatever hook is in place.
    if (error_line_hook_installed)
        error_line_set_hook(previous_error_line_hook);
    error_line_hook_installed = false;
    previous_error_line_hook = nullptr;
    config_free();
    userdirs_free();
}

int viewer_main(int argc, char **argv)
{
    int status = viewer_begin(argc, argv);
    if (status == VIEWER_RUN_LOOP) {
        gui_main_loop();
        status = 0;
    }
    // Reached on all paths, including help and a failed start.
    viewer_end();
    return status;
}
