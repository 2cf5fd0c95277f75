// The real program in a real window: lumora on the tour under Xvfb, checked as a person would:
// what the screen shows of the text area equals, pixel for pixel, the fake back end's canvas of
// the same page in the same state, while xdotool clicks a link, goes back, scrolls, runs a menu
// command and quits. Skips when Xvfb, xdotool or ImageMagick's import are missing.
#include <cctype>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "foundation/hitlist_paths.h"
#include "viewer/scrolling.h"
#include "window_fixture.h"

// Runs the lumora program under an X server of its own and holds its screen against the same
// document in the fake back end. start_xvfb() provides the display, spawn() starts the viewer, and
// find_area() finds where the page lies in a screenshot. Two of the tests then fit the fake window
// to that area and let settle() compare pixels. While the windows are being compared, input goes
// to both, through xdotool and through the fake_gui_ calls; a step given to one alone would leave
// them in different states. TearDown ends whatever is still running.
extern char **environ;

namespace {

using namespace std::chrono_literals;

bool have(const char *tool)
{
    std::string command = std::string("command -v ") + tool + " >/dev/null 2>&1";
    return system(command.c_str()) == 0;
}

// Starts a program without a shell and gives its pid, or -1 when it can't be started. args must
// hold at least the program's name, and out_fd, when not negative, becomes the child's standard
// output. The caller has to reap the child.
pid_t spawn(const std::vector<std::string> &args, const std::vector<std::string> &extra_env, int out_fd = -1)
{
    std::vector<char *> argv;
    for (const std::string &a : args)
        argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    // The extra variables replace those of the same name: the first of two would win.
    std::vector<std::string> env_strings;
    for (char **e = environ; *e; ++e) {
        std::string entry = *e;
        bool replaced = false;
        // Names are compared up to and including the equals sign: for LANG=C that is LANG=, so
        // LANGUAGE is left alone.
        for (const std::string &x : extra_env)
            replaced = replaced || entry.compare(0, x.find('=') + 1, x, 0, x.find('=') + 1) == 0;
        if (!replaced)
            env_strings.push_back(entry);
    }
    for (const std::string &e : extra_env)
        env_strings.push_back(e);
    // The pointers are taken only now that env_strings is complete; adding to it later could move
    // the strings and leave them dangling.
    std::vector<char *> envp;
    for (std::string &e : env_strings)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (out_fd >= 0)
        posix_spawn_file_actions_adddup2(&actions, out_fd, 1);
    pid_t pid = -1;
    if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// Runs a command with the display set, its standard output as the answer.
std::string run(const std::string &display, const std::string &command)
{
    // The command is read by a shell, so callers must quote what it would expand. Error output is
    // dropped: a tool that fails silently looks the same as one that has nothing to print.
    std::string full = "DISPLAY=" + display + " " + command + " 2>/dev/null";
    FILE *p = popen(full.c_str(), "r");
    if (!p)
        return "";
    std::string out;
    char buffer[512];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, p)) > 0)
        out.append(buffer, n);
    // pclose waits for the command to end, so a file it writes is there when run() returns.
    pclose(p);
    while (!out.empty() && (out.back() == '\n' || out.back() == ' '))
        out.pop_back();
    return out;
}

struct Region {
    int x = 0, y = 0, w = 0, h = 0;
};

// Holds the two child processes and the folder for the pictures. A test has to set shots and call
// start_xvfb() before it takes a screenshot, because the file name and the display come from
// there.
class Screen : public WindowTest {
  public:
    // -1 means no process. A test that has reaped the viewer itself puts -1 back, so that TearDown
    // does not signal a pid that may by then belong to another process.
    pid_t xvfb = -1, viewer = -1;
    std::string display;
    std::string shots;
    int shot_number = 0;

    void TearDown() override
    {
        // The viewer goes first, while its X server is still there; each is waited for so that no
        // zombie stays.
        for (pid_t *p : {&viewer, &xvfb}) {
            if (*p > 0) {
                kill(*p, SIGTERM);
                waitpid(*p, nullptr, 0);
                *p = -1;
            }
        }
        WindowTest::TearDown();
    }

    // Xvfb picks a free display number itself and writes it to the pipe once it is ready, so no
    // number has to be agreed on and the read doubles as the wait for the server.
    bool start_xvfb()
    {
        int fds[2];
        if (pipe(fds) != 0)
            return false;
        xvfb = spawn({"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", "1024x768x24", "-nolisten",
                      "tcp"},
                     {});
        // Our copy of the write end must be closed: otherwise the read would block for ever if
        // Xvfb ended without writing, as the pipe would never reach its end.
        close(fds[1]);
        char number[32] = {};
        ssize_t n = read(fds[0], number, sizeof number - 1);
        close(fds[0]);
        if (xvfb < 0 || n <= 0)
            return false;
        // The number comes with a line break: 99 and its break are 3 bytes, 3 - 1 = 2 are kept,
        // and the display is :99.
        display = ":" + std::string(number, static_cast<size_t>(n - (number[n - 1] == '\n')));
        return true;
    }

    static std::string file_label(std::string label)
    {
        for (char &c : label)
            if (!isalnum(static_cast<unsigned char>(c)))
                c = '_';
        return label;
    }

    // Saves the whole screen under the next number and reads it back. The caller frees the canvas
    // and has to allow for null.
    Canvas *screenshot(const std::string &label)
    {
        const std::string path = shots + "/" + std::to_string(++shot_number) + "-" + file_label(label) + ".png";
        run(display, "import -window root " + path);
        return canvas_read_png(path.c_str());
    }

    // Asks for a window whose name matches one of these words and takes the first id when there
    // are several. A window with another title is not found, and the answer is then empty.
    std::string window_name()
    {
        std::string id =
            run(display, "xdotool search --onlyvisible --name 'Lumora|tour|Links|Pages|attributes|construct'");
        if (id.empty())
            return "";
        id = id.substr(0, id.find('\n'));
        return run(display, "xdotool getwindowname " + id);
    }

    // Some window shown has exactly this name, whatever the others are called.
    bool wait_for_window(const std::string &name)
    {
        // 150 rounds with 100 ms between them, at least 15 seconds before it gives up. The name
        // goes into a regular expression within single quotes, so it must hold neither special
        // characters nor a quote.
        for (int i = 0; i < 150; ++i) {
            if (!run(display, "xdotool search --onlyvisible --name '^" + name + "$'").empty())
                return true;
            std::this_thread::sleep_for(100ms);
        }
        return false;
    }

    bool wait_for_name(const std::string &name)
    {
        for (int i = 0; i < 100; ++i) {
            if (window_name() == name)
                return true;
            std::this_thread::sleep_for(100ms);
        }
        return false;
    }

    // Counts the pixels that differ, with the region's corner in the screenshot laid on 0, 0 of
    // the expected canvas. -1 tells a missing picture apart from a match, and the mask leaves out
    // the top byte, so only the colours count.
    static int differing(Canvas *screen, const Region &r, Canvas *expected)
    {
        if (!screen || !expected)
            return -1;
        int count = 0;
        for (int y = 0; y < r.h; ++y)
            for (int x = 0; x < r.w; ++x)
                if ((canvas_get_pixel(screen, r.x + x, r.y + y) & 0xffffff) !=
                    (canvas_get_pixel(expected, x, y) & 0xffffff))
                    ++count;
        return count;
    }

    // Takes screenshots until the area shows what the fake window shows (or time runs out): the
    // real window repaints on its own time.
    int settle(const Region &r, ViewerWindow *fake, const std::string &label)
    {
        Canvas *expected = fake_gui_paint(fake->frame);
        const std::string path =
            shots + "/" + std::to_string(shot_number + 1) + "-" + file_label(label) + ".expected.png";
        canvas_write_png(expected, path.c_str());
        int diff = -1;
        // Up to 50 screenshots, each under a number of its own. The result is 0 on a match, else
        // the last count of differing pixels, or -1 if a picture was missing.
        for (int i = 0; i < 50; ++i) {
            Canvas *screen = screenshot(label);
            diff = differing(screen, r, expected);
            canvas_free(screen);
            if (diff == 0)
                return 0;
            std::this_thread::sleep_for(100ms);
        }
        return diff;
    }
};

// Where the drawing area lies on the screen: the fake page's first ink found in the screenshot,
// then the white area followed right and down to the window's scroll bars.
bool find_area(Canvas *screen, Canvas *fake, const ViewerWindow *w, Region *area)
{
    int fx = -1, fy = -1;
    for (int y = 0; y < canvas_height(fake) && fx < 0; ++y)
        for (int x = 0; x < canvas_width(fake); ++x)
            if ((canvas_get_pixel(fake, x, y) & 0xffffff) != viewer_colors[COLOR_BACKGROUND]) {
                fx = x;
                fy = y;
                break;
            }
    if (fx < 0)
        return false;
    // A patch of 60 by 8 pixels starting at the first ink is looked for across the screen, row by
    // row; the first place that fits is taken.
    const int pw = 60, ph = 8;
    for (int sy = 0; sy + ph < canvas_height(screen); ++sy)
        for (int sx = 0; sx + pw < canvas_width(screen); ++sx) {
            bool same = true;
            for (int y = 0; y < ph && same; ++y)
                for (int x = 0; x < pw && same; ++x)
                    same = (canvas_get_pixel(screen, sx + x, sy + y) & 0xffffff) ==
                           (canvas_get_pixel(fake, fx + x, fy + y) & 0xffffff);
            if (!same)
                continue;
            // The patch lies fx, fy inside the area, so its place less that is the corner: with fx
            // = 10, fy = 12 and a fit at 10, 40 the area begins at 0, 28.
            area->x = sx - fx;
            area->y = sy - fy;
            const uint32_t white = viewer_colors[COLOR_BACKGROUND];
            // The width is measured along the second pixel row and the height down the second
            // column; both must be free of ink, or the area would come out too small.
            int x = area->x;
            while (x < canvas_width(screen) && (canvas_get_pixel(screen, x, area->y + 1) & 0xffffff) == white)
                ++x;
            int y = area->y;
            while (y < canvas_height(screen) && (canvas_get_pixel(screen, area->x + 1, y) & 0xffffff) == white)
                ++y;
            area->w = x - area->x;
            area->h = y - area->y;
            return area->w > w->margin_left && area->h > w->margin_top;
        }
    return false;
}

}  // namespace

// Up to the click on Pages each step goes to both windows, and settle() waits until the screen
// agrees. From there on only the real window is driven, and the checks are its name, its exit
// status and the settings file.
TEST_F(Screen, TheTourInARealWindow)
{
    if (!have("Xvfb") || !have("xdotool") || !have("import"))
        GTEST_SKIP() << "Xvfb, xdotool and ImageMagick's import are needed";
    const std::string lumora = std::string(LUMORA_BINARY_DIR) + "/viewer/lumora/lumora";
    ASSERT_TRUE(file_exists(lumora));
    shots = std::string(getenv("LUMORA_TEST_TMP") ? getenv("LUMORA_TEST_TMP") : "/tmp") + "/screen";
    system(("mkdir -p " + shots + " && rm -f " + shots + "/*.png").c_str());

    const std::string tour = dir + "/tour.qdx";
    ASSERT_EQ(run_vtc(dir, {"-q", "-o", tour, std::string(LUMORA_SOURCE_DIR) + "/samples/tour.bvd"}).status, 0);
    settings("[Lumora]\nCHECK_TIME=0\n");
    // With the file gone, what is read from it at the end can only have been written after this
    // point, when the program quits.
    remove(settings_path().c_str());
    ASSERT_TRUE(start_xvfb());

    // Glyphs agree pixel for pixel only with the same fonts, so the program is given the font
    // configuration of the test data.
    const std::string fonts = std::string(LUMORA_SOURCE_DIR) + "/tests/data/fonts/fonts.conf";
    viewer = spawn({lumora, "--geometry", "520x230+0+0", tour},
                   {"DISPLAY=" + display, "FONTCONFIG_FILE=" + fonts, "NO_AT_BRIDGE=1", "GSETTINGS_BACKEND=memory",
                    "LC_ALL=C", "LANG=C",
                    // GTK and fontconfig keep what they cache until the process ends; in a
                    // sanitizer build the leak checker would turn that into the exit status.
                    // The viewer's own records are checked for leaks in-process by the other tests.
                    "ASAN_OPTIONS=detect_leaks=0"});
    ASSERT_GT(viewer, 0);
    ASSERT_TRUE(wait_for_name("A tour of Lumora")) << window_name();

    // The same page in the fake back end: first at a guessed size, to find the area on the
    // screen, then at exactly the size the real window's area has.
    ViewerWindow *fake = open(tour);
    ASSERT_NE(fake, nullptr);
    // The title can be there before the page is painted.
    std::this_thread::sleep_for(300ms);
    Canvas *screen = screenshot("start");
    ASSERT_NE(screen, nullptr);
    Region area;
    ASSERT_TRUE(find_area(screen, fake_gui_paint(fake->frame), fake, &area)) << "the page is not on the screen";
    canvas_free(screen);
    GuiRect frame = gui_window_frame(fake->frame);
    // The frame is the area plus the fake back end's bars: a scroll bar at the side, the menu bar
    // and another scroll bar in the height. After the move both areas have the same size, which
    // the next check confirms for the width.
    frame.w = area.w + FAKE_GUI_SCROLL_BAR_SIZE;
    frame.h = area.h + FAKE_GUI_MENU_BAR_HEIGHT + FAKE_GUI_SCROLL_BAR_SIZE;
    ASSERT_TRUE(fake_gui_move(fake->frame, &frame));
    ASSERT_EQ(fake->text_width, area.w - fake->margin_left - fake->margin_right);
    ASSERT_GT(fake->content_height, fake->text_height) << "the window must be small enough to scroll";
    EXPECT_EQ(settle(area, fake, "main"), 0);

    // Follow a link where the page shows it, then back.
    AreaPoint at = point_of(fake, "Links");
    // point_of() answers in coordinates of the area; the real pointer needs area.x and area.y
    // added, while the fake click takes them as they are.
    ASSERT_TRUE(at.found);
    run(display, "xdotool mousemove " + std::to_string(area.x + at.x) + " " + std::to_string(area.y + at.y) +
                     " click 1");
    fake_gui_click(fake->frame, 1, at.x, at.y, 0);
    EXPECT_TRUE(wait_for_name("Links")) << window_name();
    EXPECT_EQ(title_of(fake), "Links");
    EXPECT_EQ(settle(area, fake, "links"), 0);
    run(display, "xdotool key BackSpace");
    fake_gui_key(fake->frame, GUI_KEY_BACKSPACE, 0, 8);
    EXPECT_TRUE(wait_for_name("A tour of Lumora"));
    EXPECT_EQ(settle(area, fake, "back"), 0);

    // A pop-up where the pointer is, then closed by a click in it.
    run(display, "xdotool key ctrl+End");
    fake_gui_key(fake->frame, GUI_KEY_END, GUI_MOD_CTRL, 0);
    EXPECT_EQ(settle(area, fake, "end"), 0);
    at = point_of(fake, "A pop-up");
    ASSERT_TRUE(at.found);
    const int px = area.x + at.x, py = area.y + at.y;
    run(display, "xdotool mousemove " + std::to_string(px) + " " + std::to_string(py) + " click 1");
    fake_gui_click(fake->frame, 1, at.x, at.y, 0);
    ASSERT_NE(fake->popup, nullptr);
    GuiRect popup = gui_window_frame(fake->popup->frame);
    // The pop-up opens with its corner at the pointer, so the region starts at the click and has
    // the size of the fake pop-up.
    EXPECT_EQ(settle({px, py, popup.w, popup.h}, fake->popup, "popup"), 0);
    run(display, "xdotool mousemove " + std::to_string(px + 20) + " " + std::to_string(py + 10) + " click 1");
    fake_gui_click(fake->popup->frame, 1, 20, 10, 0);
    EXPECT_EQ(fake->popup, nullptr);
    EXPECT_EQ(settle(area, fake, "popup closed"), 0);
    run(display, "xdotool key ctrl+Home");
    fake_gui_key(fake->frame, GUI_KEY_HOME, GUI_MOD_CTRL, 0);

    // Scrolling, the same steps in both.
    struct Step {
        const char *xdotool;
        int key;
        unsigned modifiers;
        // Not 0 for a wheel step, where X sends button 5 for down, here -120, and button 4 for up,
        // 120.
        int wheel;
    };
    const std::vector<Step> steps = {
        {"key Next", GUI_KEY_PAGE_DOWN, 0, 0},
        {"key Home", GUI_KEY_HOME, 0, 0},
        {"key ctrl+End", GUI_KEY_END, GUI_MOD_CTRL, 0},
        {"key Up", GUI_KEY_UP, 0, 0},
        {"key Up", GUI_KEY_UP, 0, 0},
        {"key ctrl+Home", GUI_KEY_HOME, GUI_MOD_CTRL, 0},
        {"key Down", GUI_KEY_DOWN, 0, 0},
        {"click 5", 0, 0, -120},
        {"key End", GUI_KEY_END, 0, 0},
        {"key Right", GUI_KEY_RIGHT, 0, 0},
        {"key Left", GUI_KEY_LEFT, 0, 0},
        {"click 4", 0, 0, 120},
    };
    for (const Step &s : steps) {
        SCOPED_TRACE(s.xdotool);
        // The wheel acts where the pointer is, so that is first moved into the area, to the same
        // 40, 40 that the fake wheel is given.
        if (s.wheel)
            run(display, "xdotool mousemove " + std::to_string(area.x + 40) + " " + std::to_string(area.y + 40) +
                             " " + s.xdotool);
        else
            run(display, std::string("xdotool ") + s.xdotool);
        if (s.wheel)
            fake_gui_wheel(fake->frame, 40, 40, 0, s.wheel, 0);
        else
            fake_gui_key(fake->frame, s.key, s.modifiers, 0);
        EXPECT_EQ(settle(area, fake, s.xdotool), 0);
    }
    EXPECT_GT(fake->scroll_y, 0) << "the steps end away from the top";

    // A menu command: Navigate > Back after a link, by the menu's mnemonics.
    run(display, "xdotool key ctrl+Home");
    fake_gui_key(fake->frame, GUI_KEY_HOME, GUI_MOD_CTRL, 0);
    EXPECT_EQ(settle(area, fake, "home again"), 0);
    at = point_of(fake, "Pages");
    ASSERT_TRUE(at.found);
    run(display, "xdotool mousemove " + std::to_string(area.x + at.x) + " " + std::to_string(area.y + at.y) +
                     " click 1");
    EXPECT_TRUE(wait_for_name("Pages"));
    run(display, "xdotool key alt+n");
    std::this_thread::sleep_for(300ms);
    canvas_free(screenshot("navigate menu"));  // kept for a look at the open menu
    run(display, "xdotool key b");
    EXPECT_TRUE(wait_for_name("A tour of Lumora")) << window_name();

    // Ctrl+Q quits and writes the settings.
    run(display, "xdotool key ctrl+q");
    int status = -1;
    // Polled for about 10 seconds rather than waited for without limit, so a program that does not
    // quit fails the test. The -1 also keeps TearDown from waiting for it a second time.
    for (int i = 0; i < 100 && viewer > 0; ++i) {
        if (waitpid(viewer, &status, WNOHANG) == viewer)
            viewer = -1;
        else
            std::this_thread::sleep_for(100ms);
    }
    ASSERT_EQ(viewer, -1) << "lumora did not quit";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    const std::string ini = read_file(settings_path());
    EXPECT_NE(ini.find("WINSIZE.W=520"), std::string::npos) << ini;
}

// Takes the tour test's way of finding the area and fitting the fake window to it, then compares
// before and after scrolling one row.
TEST_F(Screen, APageOfEveryGraphicsObjectInARealWindow)
{
    if (!have("Xvfb") || !have("xdotool") || !have("import"))
        GTEST_SKIP() << "Xvfb, xdotool and ImageMagick's import are needed";
    const std::string lumora = std::string(LUMORA_BINARY_DIR) + "/viewer/lumora/lumora";
    ASSERT_TRUE(file_exists(lumora));
    shots = std::string(getenv("LUMORA_TEST_TMP") ? getenv("LUMORA_TEST_TMP") : "/tmp") + "/screen-graphics";
    system(("mkdir -p " + shots + " && rm -f " + shots + "/*.png").c_str());

    // The construct fixture's first page: a picture, a line with an arrow head, a patterned box
    // and a rounded box among text, links and attributes.
    const std::string fixtures = std::string(LUMORA_SOURCE_DIR) + "/tests/e2e/fixtures/source/";
    // All three go into the test's folder, because the source is compiled there by its bare name.
    for (const char *file : {"every_construct.bvd", "picture.img", "trees.h"})
        write_file(dir + "/" + file, read_file(fixtures + file));
    const std::string every = dir + "/every.qdx";
    ASSERT_EQ(run_vtc(dir, {"-q", "-o", every, "every_construct.bvd"}).status, 0);
    settings("[Lumora]\nCHECK_TIME=0\n");
    remove(settings_path().c_str());
    ASSERT_TRUE(start_xvfb());

    const std::string fonts = std::string(LUMORA_SOURCE_DIR) + "/tests/data/fonts/fonts.conf";
    viewer = spawn({lumora, "--geometry", "640x300+0+0", every},
                   {"DISPLAY=" + display, "FONTCONFIG_FILE=" + fonts, "NO_AT_BRIDGE=1", "GSETTINGS_BACKEND=memory",
                    "LC_ALL=C", "LANG=C", "ASAN_OPTIONS=detect_leaks=0"});
    ASSERT_GT(viewer, 0);
    ASSERT_TRUE(wait_for_name("Every construct")) << window_name();

    ViewerWindow *fake = open(every);
    ASSERT_NE(fake, nullptr);
    std::this_thread::sleep_for(300ms);
    Canvas *screen = screenshot("start");
    ASSERT_NE(screen, nullptr);
    Region area;
    ASSERT_TRUE(find_area(screen, fake_gui_paint(fake->frame), fake, &area)) << "the page is not on the screen";
    canvas_free(screen);
    GuiRect frame = gui_window_frame(fake->frame);
    frame.w = area.w + FAKE_GUI_SCROLL_BAR_SIZE;
    frame.h = area.h + FAKE_GUI_MENU_BAR_HEIGHT + FAKE_GUI_SCROLL_BAR_SIZE;
    ASSERT_TRUE(fake_gui_move(fake->frame, &frame));
    EXPECT_EQ(settle(area, fake, "graphics"), 0);
    // Scrolled down one row, the drawings move with the text.
    run(display, "xdotool key Down");
    fake_gui_key(fake->frame, GUI_KEY_DOWN, 0, 0);
    EXPECT_EQ(settle(area, fake, "one row down"), 0);
    run(display, "xdotool key ctrl+q");
    for (int i = 0; i < 100 && viewer > 0; ++i) {
        if (waitpid(viewer, nullptr, WNOHANG) == viewer)
            viewer = -1;
        else
            std::this_thread::sleep_for(100ms);
    }
}

// Goes from the find dialog through the hit list to the page with the hit. The fake back end
// serves only to show where the link lies, so it is neither resized nor compared.
TEST_F(Screen, AFullTextSearchInARealWindow)
{
    if (!have("Xvfb") || !have("xdotool") || !have("import"))
        GTEST_SKIP() << "Xvfb, xdotool and ImageMagick's import are needed";
    const std::string lumora = std::string(LUMORA_BINARY_DIR) + "/viewer/lumora/lumora";
    const std::string zendra = std::string(LUMORA_BINARY_DIR) + "/tools/zendra/zendra";
    const std::string vtc = std::string(LUMORA_BINARY_DIR) + "/converters/vtc/vtc";
    ASSERT_TRUE(file_exists(lumora));
    ASSERT_TRUE(file_exists(zendra));
    shots = std::string(getenv("LUMORA_TEST_TMP") ? getenv("LUMORA_TEST_TMP") : "/tmp") + "/screen-fulltext";
    system(("mkdir -p " + shots + " && rm -f " + shots + "/*.png").c_str());

    // The searched hypertext in a folder of its own, the hit list in the hypertext folder.
    system(("mkdir -p " + dir + "/docs " + dir + "/guides").c_str());
    std::string rows;
    // The word stands only in row 25 of the second page, so the search has to look beyond the page
    // on show.
    for (int i = 1; i <= 40; ++i)
        rows += i == 25 ? "the haystack hides a needle here\n" : "row " + std::to_string(i) + "\n";
    const std::string far = dir + "/docs/far.qdx";
    write_file(dir + "/docs/far.bvd",
               "@node Main \"Far main\"\nnothing here\n@endnode\n@node Deep \"Deep page\"\n" + rows + "@endnode\n");
    ASSERT_EQ(run_vtc(dir, {"-q", "-o", far, dir + "/docs/far.bvd"}).status, 0);
    // This settings file stays, since it tells the viewer where the two tools, the hit list folder
    // and the searched folder are.
    settings("[Lumora]\nCHECK_TIME=0\n[PATH]\nZENDRA=" + zendra + "\nVTC=" + vtc + "\nQDXFOLD=" + dir +
             "/guides\nPathlist=" + dir + "/docs\n");
    ASSERT_TRUE(start_xvfb());

    const std::string fonts = std::string(LUMORA_SOURCE_DIR) + "/tests/data/fonts/fonts.conf";
    viewer = spawn({lumora, "--geometry", "520x300+0+0", far},
                   {"DISPLAY=" + display, "FONTCONFIG_FILE=" + fonts, "NO_AT_BRIDGE=1", "GSETTINGS_BACKEND=memory",
                    "LC_ALL=C", "LANG=C", "ASAN_OPTIONS=detect_leaks=0"});
    ASSERT_GT(viewer, 0);
    // window_name() has no word for this title, so the exact name is waited for instead.
    ASSERT_TRUE(wait_for_window("Far main"));

    // Find, the pattern, and "in all pages" (the sixth control after the text in the tab order).
    run(display, "xdotool key ctrl+f");
    ASSERT_FALSE(run(display, "xdotool search --sync --onlyvisible --name 'Search text'").empty());
    std::this_thread::sleep_for(300ms);
    canvas_free(screenshot("find dialog"));
    run(display, "xdotool type needle");
    run(display, "xdotool key Tab Tab Tab Tab Tab Tab space");
    ASSERT_TRUE(wait_for_window("Hit List: needle"));

    // The hit where the list shows it: the same list in the fake back end finds the area.
    char *hits = hitlist_compiled_path();
    const std::string list = hits ? hits : "";
    free(hits);
    ASSERT_EQ(list, dir + "/guides/zendra.qdx");
    ViewerWindow *fake = open(list);
    ASSERT_NE(fake, nullptr);
    std::this_thread::sleep_for(300ms);
    Canvas *screen = screenshot("hit list");
    ASSERT_NE(screen, nullptr);
    Region area;
    ASSERT_TRUE(find_area(screen, fake_gui_paint(fake->frame), fake, &area)) << "the hit list is not on the screen";
    canvas_free(screen);
    AreaPoint at = point_of(fake, "Node 'Deep page'");
    ASSERT_TRUE(at.found);
    run(display, "xdotool mousemove " + std::to_string(area.x + at.x) + " " + std::to_string(area.y + at.y) +
                     " click 1");
    EXPECT_TRUE(wait_for_window("Deep page"));
    canvas_free(screenshot("hit opened"));

    run(display, "xdotool key ctrl+q");
    int status = -1;
    for (int i = 0; i < 100 && viewer > 0; ++i) {
        if (waitpid(viewer, &status, WNOHANG) == viewer)
            viewer = -1;
        else
            std::this_thread::sleep_for(100ms);
    }
    ASSERT_EQ(viewer, -1) << "lumora did not quit";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}
