// The GTK back end on a real X server: the probe program's window under Xvfb, driven with
// xdotool, its text area compared with the probe's picture on a screenshot, and the events it
// logs compared with what the keys, buttons, wheel, scroll bars and menus must give.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/external_tool.h"
#include "gui_gtk/probe_pattern.h"
#include "platform/gui/gui.h"
#include "support/test_support.h"

extern char **environ;

namespace {

constexpr int SCREEN_W = 1280, SCREEN_H = 1024;
constexpr int WAIT_MS = 15000;

pid_t spawn(const std::vector<std::string> &args, const std::string &out_path, const std::string &err_path,
            int keep_fd = -1)
{
    std::vector<char *> argv;
    for (const std::string &a : args)
        argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&files, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&files, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (keep_fd >= 0 && keep_fd != 3)
        posix_spawn_file_actions_adddup2(&files, keep_fd, 3);
    pid_t child = -1;
    if (posix_spawnp(&child, argv[0], &files, nullptr, argv.data(), environ) != 0)
        child = -1;
    posix_spawn_file_actions_destroy(&files);
    return child;
}

void stop(pid_t &child)
{
    if (child <= 0)
        return;
    kill(child, SIGTERM);
    waitpid(child, nullptr, 0);
    child = -1;
}

std::vector<std::string> split_lines(const std::string &text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

std::string key_line(int key, unsigned modifiers)
{
    return "key " + std::to_string(key) + " " + std::to_string(modifiers);
}

// A line of the Shift, Ctrl or Alt key itself, which xdotool presses around the keys it types.
bool is_modifier_key(const std::string &line)
{
    int key = 0;
    unsigned modifiers = 0;
    return sscanf(line.c_str(), "key %d %u", &key, &modifiers) == 2 &&
           (key == GUI_KEY_SHIFT || key == GUI_KEY_CONTROL || key == GUI_KEY_ALT);
}

std::string char_line(uint32_t ch)
{
    return "char " + std::to_string(ch);
}

// One probe on its own X server.
class GtkProbe : public ::testing::Test {
protected:
    std::string dir, log_path, err_path;
    pid_t xvfb = -1, probe = -1;
    int area_x = 0, area_y = 0, area_w = 0, area_h = 0;
    int frame_x = 0, frame_y = 0, frame_w = 0, frame_h = 0;

    void SetUp() override
    {
        for (const char *tool : {"Xvfb", "xdotool", "import", "convert"})
            if (!external_tool_installed(tool))
                GTEST_SKIP() << tool << " is not installed";
        dir = test_temp_dir();
        log_path = dir + "/probe.log";
        err_path = dir + "/probe.err";
        set_env("HOME", dir.c_str());
        set_env("XDG_CONFIG_HOME", (dir + "/config").c_str());
        set_env("LANG", "C.UTF-8");
        set_env("LC_ALL", "C.UTF-8");
        set_env("LANGUAGE", nullptr);
        set_env("REF", nullptr);
        set_env("NO_AT_BRIDGE", "1");
        set_env("GSETTINGS_BACKEND", "memory");
        set_env("GDK_SCALE", "1");
        set_env("GDK_DPI_SCALE", "1");
        set_env("GTK_THEME", nullptr);
        set_env("GTK_MODULES", nullptr);
        // A critical warning is a call GTK refused: the probe stops there, and its test fails.
        set_env("G_DEBUG", "fatal-criticals");
        // GTK keeps caches until exit by design; the probe's leaks would be GTK's, not ours.
        set_env("ASAN_OPTIONS", "detect_leaks=0");
        start_server();
        ASSERT_GT(probe = spawn({GTK_PROBE, dir}, log_path, err_path), 0);
        ASSERT_TRUE(wait_for(0, "paint ")) << report();
        // Keys go to the focused window, whatever is under the pointer.
        xdotool({"search", "--sync", "--onlyvisible", "--name", "gtk probe", "windowfocus", "--sync"});
        if (HasFatalFailure())
            return;
        find_area();
    }

    void TearDown() override
    {
        stop(probe);
        stop(xvfb);
    }

    // Xvfb picks a free display itself and writes its number once it accepts clients.
    void start_server()
    {
        int fds[2];
        ASSERT_EQ(0, pipe(fds));
        xvfb = spawn({"Xvfb", "-displayfd", "3", "-screen", "0",
                      std::to_string(SCREEN_W) + "x" + std::to_string(SCREEN_H) + "x24", "-nolisten", "tcp",
                      "-noreset"},
                     "/dev/null", dir + "/xvfb.err", fds[1]);
        close(fds[1]);
        std::string number;
        pollfd p{fds[0], POLLIN, 0};
        char c = 0;
        while (poll(&p, 1, WAIT_MS) == 1 && read(fds[0], &c, 1) == 1 && c != '\n')
            number += c;
        close(fds[0]);
        ASSERT_GT(xvfb, 0);
        ASSERT_FALSE(number.empty()) << read_file(dir + "/xvfb.err");
        set_env("DISPLAY", (":" + number).c_str());
    }

    std::string report()
    {
        return "log:\n" + read_file(log_path) + "errors:\n" + read_file(err_path);
    }

    // The logged lines from line first on, without the pointer moves and repaints that come
    // whenever the pointer passes.
    std::vector<std::string> events(size_t first = 0)
    {
        std::vector<std::string> kept;
        const std::vector<std::string> all = split_lines(read_file(log_path));
        for (size_t i = first; i < all.size(); i++)
            if (all[i].rfind("move ", 0) != 0 && all[i].rfind("paint ", 0) != 0 &&
                all[i].rfind("popup-move ", 0) != 0)
                kept.push_back(all[i]);
        return kept;
    }

    size_t mark()
    {
        return split_lines(read_file(log_path)).size();
    }

    // Waits until a line from first on starts with prefix.
    bool wait_for(size_t first, const std::string &prefix)
    {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(WAIT_MS);
        while (std::chrono::steady_clock::now() < until) {
            const std::vector<std::string> all = split_lines(read_file(log_path));
            for (size_t i = first; i < all.size(); i++)
                if (all[i].rfind(prefix, 0) == 0)
                    return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }

    // Bounded, so that a window that never comes fails the test instead of hanging it.
    void xdotool(const std::vector<std::string> &args)
    {
        std::vector<std::string> all{"timeout", "20", "xdotool"};
        all.insert(all.end(), args.begin(), args.end());
        ASSERT_EQ(0, external_tool_run(all, dir + "/xdotool.out")) << args[0];
    }

    void pause_ms(int ms)
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    }

    // Where the text area is on the screen: a click tells both its point in the area and on
    // the screen; the paint line tells the area's size and the frame.
    void find_area()
    {
        const size_t before = mark();
        xdotool({"mousemove", "300", "300", "click", "1"});
        ASSERT_TRUE(wait_for(before, "up 1 ")) << report();
        int x = 0, y = 0, sx = 0, sy = 0;
        for (const std::string &line : events(before))
            if (sscanf(line.c_str(), "down 1 %d %d %d %d", &x, &y, &sx, &sy) == 4)
                break;
        area_x = sx - x;
        area_y = sy - y;
        for (const std::string &line : split_lines(read_file(log_path)))
            sscanf(line.c_str(), "paint %d %d canvas %*d %*d frame %d %d %d %d", &area_w, &area_h, &frame_x,
                   &frame_y, &frame_w, &frame_h);
        ASSERT_GT(area_w, 0) << report();
    }

    // The whole screen, as rows of 0x00RRGGBB.
    std::vector<uint32_t> screenshot(const std::string &name)
    {
        const std::string png = dir + "/" + name + ".png", ppm = dir + "/" + name + ".ppm";
        EXPECT_EQ(0, external_tool_run({"import", "-window", "root", png}, dir + "/import.out"));
        EXPECT_EQ(0, external_tool_run({"convert", png, "-depth", "8", ppm}, dir + "/convert.out"));
        const std::string bytes = read_file(ppm);
        int w = 0, h = 0, max = 0, used = 0;
        if (sscanf(bytes.c_str(), "P6 %d %d %d%n", &w, &h, &max, &used) != 3 || w != SCREEN_W || h != SCREEN_H ||
            max != 255 || bytes.size() < size_t(used) + 1 + size_t(w) * size_t(h) * 3) {
            ADD_FAILURE() << "unreadable screenshot " << ppm;
            return {};
        }
        std::vector<uint32_t> pixels(size_t(w) * size_t(h));
        const auto *p = reinterpret_cast<const unsigned char *>(bytes.data()) + used + 1;
        for (size_t i = 0; i < pixels.size(); i++, p += 3)
            pixels[i] = uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
        return pixels;
    }
};

TEST_F(GtkProbe, TextAreaShowsTheCanvasPixelForPixel)
{
    // The drawing area, its canvas and the screen agree on the size, and the screen is what
    // the server was started with.
    const std::vector<std::string> log = events();
    EXPECT_EQ(log.at(0), "screen 24 16777216 0 0 1280 1024");
    EXPECT_NE(read_file(log_path).find("paint " + std::to_string(area_w) + " " + std::to_string(area_h) +
                                       " canvas " + std::to_string(area_w) + " " + std::to_string(area_h) +
                                       " frame 40 30 640 480"),
              std::string::npos)
        << report();
    // Without a window manager the frame is the window: the area starts at its left edge, below
    // the menu bar, and leaves room for the scroll bars.
    EXPECT_EQ(area_x, 40);
    EXPECT_GT(area_y, 30 + 10);
    EXPECT_LT(area_w, 640);
    EXPECT_LT(area_h, 480 - (area_y - 30));
    EXPECT_NE(std::find(log.begin(), log.end(), "clipboard probe clipboard"), log.end()) << report();
    EXPECT_NE(std::find(log.begin(), log.end(), "timer main"), log.end()) << report();

    xdotool({"mousemove", "5", "5"});
    pause_ms(200);
    const std::vector<uint32_t> screen = screenshot("area");
    ASSERT_FALSE(screen.empty());
    long wrong = 0;
    std::string first;
    for (int y = 0; y < area_h; y++)
        for (int x = 0; x < area_w; x++) {
            const uint32_t seen = screen[size_t(area_y + y) * SCREEN_W + size_t(area_x + x)];
            if (seen != probe_pixel(x, y) && wrong++ == 0) {
                char text[96];
                snprintf(text, sizeof text, "first at %d,%d: %06x instead of %06x", x, y, seen, probe_pixel(x, y));
                first = text;
            }
        }
    EXPECT_EQ(wrong, 0) << first;
    // Just outside the area there is no more of the picture: the area is not shifted or cut.
    EXPECT_NE(screen[size_t(area_y + area_h / 2) * SCREEN_W + size_t(area_x + area_w)],
              probe_pixel(area_w, area_h / 2));
}

TEST_F(GtkProbe, PopUpsAreShownWhereAskedAndKeptInTheWorkArea)
{
    // The right button opens a pop-up 10 pixels right of and below the click; the middle
    // button one at 1200, 1000, which would stick out of the screen.
    const size_t before = mark();
    xdotool({"mousemove", std::to_string(area_x + 100), std::to_string(area_y + 60), "click", "3"});
    ASSERT_TRUE(wait_for(before, "popup-paint")) << report();
    const std::string at = "popup " + std::to_string(area_x + 110) + " " + std::to_string(area_y + 70) + " 200 100";
    xdotool({"mousemove", std::to_string(area_x + 150), std::to_string(area_y + 100), "click", "1"});
    ASSERT_TRUE(wait_for(before, "popup-destroy")) << report();
    const size_t second = mark();
    xdotool({"mousemove", std::to_string(area_x + 100), std::to_string(area_y + 60), "click", "2"});
    ASSERT_TRUE(wait_for(second, "popup-paint")) << report();
    xdotool({"mousemove", "5", "5"});
    pause_ms(200);
    const std::vector<uint32_t> screen = screenshot("popup");
    ASSERT_FALSE(screen.empty());
    long wrong = 0;
    for (int y = SCREEN_H - 100; y < SCREEN_H; y++)
        for (int x = SCREEN_W - 200; x < SCREEN_W; x++)
            wrong += screen[size_t(y) * SCREEN_W + size_t(x)] != PROBE_POPUP_RGB;
    EXPECT_EQ(wrong, 0);
    const std::vector<std::string> log = events(before);
    EXPECT_NE(std::find(log.begin(), log.end(), at), log.end()) << report();
    EXPECT_NE(std::find(log.begin(), log.end(), "popup 1080 924 200 100"), log.end()) << report();
    // A click in the first pop-up reached the pop-up, at its own coordinates.
    EXPECT_NE(std::find(log.begin(), log.end(), "popup-up 1 40 30 0"), log.end()) << report();
}

TEST_F(GtkProbe, KeysReachTheProgramFirstWithTheirValuesAndModifiers)
{
    struct Row {
        const char *keys;  // for xdotool key
        std::vector<std::string> lines;
    };
    const unsigned S = GUI_MOD_LSHIFT, C = GUI_MOD_CTRL, A = GUI_MOD_ALT;
    const std::vector<Row> rows = {
        {"Next", {key_line(GUI_KEY_PAGE_DOWN, 0)}},
        {"Prior", {key_line(GUI_KEY_PAGE_UP, 0)}},
        {"Home", {key_line(GUI_KEY_HOME, 0)}},
        {"End", {key_line(GUI_KEY_END, 0)}},
        {"Left", {key_line(GUI_KEY_LEFT, 0)}},
        {"Right", {key_line(GUI_KEY_RIGHT, 0)}},
        {"Up", {key_line(GUI_KEY_UP, 0)}},
        {"Down", {key_line(GUI_KEY_DOWN, 0)}},
        {"ctrl+Down", {key_line(GUI_KEY_DOWN, C)}},
        {"shift+ctrl+Down", {key_line(GUI_KEY_DOWN, S | C)}},
        {"shift+Up", {key_line(GUI_KEY_UP, S)}},
        // xdotool holds the left Shift to press the right one: both are down, and told apart.
        {"Shift_R+Up", {key_line(GUI_KEY_UP, GUI_MOD_LSHIFT | GUI_MOD_RSHIFT)}},
        // The probe's accelerators take these: GTK sees nothing of them.
        {"ctrl+q", {key_line('Q', C), "accel 110"}},
        {"alt+x", {key_line('X', A), "accel 308"}},
        // F10 does not open the menu bar: the next key still reaches the window.
        {"F10", {key_line(GUI_KEY_F1 + 9, 0)}},
        {"a", {key_line('A', 0), char_line('a')}},
        {"shift+a", {key_line('A', S), char_line('A')}},
        {"5", {key_line('5', 0), char_line('5')}},
        {"space", {key_line(GUI_KEY_SPACE, 0), char_line(' ')}},
        {"ctrl+a", {key_line('A', C)}},
        {"F1", {key_line(GUI_KEY_F1, 0)}},
        {"F12", {key_line(GUI_KEY_F12, 0)}},
        {"BackSpace", {key_line(GUI_KEY_BACKSPACE, 0), char_line(8)}},
        {"Tab", {key_line(GUI_KEY_TAB, 0), char_line(9)}},
        {"Return", {key_line(GUI_KEY_RETURN, 0), char_line(13)}},
        {"Escape", {key_line(GUI_KEY_ESCAPE, 0), char_line(27)}},
        {"Insert", {key_line(GUI_KEY_INSERT, 0)}},
        {"Delete", {key_line(GUI_KEY_DELETE, 0)}},
        // The keypad's operators are keys of their own; the main keyboard's minus is not one.
        {"KP_Subtract", {key_line(GUI_KEY_KP_SUBTRACT, 0), char_line('-')}},
        {"KP_Add", {key_line(GUI_KEY_KP_ADD, 0), char_line('+')}},
        {"KP_Divide", {key_line(GUI_KEY_KP_DIVIDE, 0), char_line('/')}},
        {"KP_Multiply", {key_line(GUI_KEY_KP_MULTIPLY, 0), char_line('*')}},
        {"minus", {key_line(GUI_KEY_OTHER, 0), char_line('-')}},
        {"Caps_Lock", {key_line(GUI_KEY_CAPS_LOCK, 0)}},
        {"b", {key_line('B', GUI_MOD_CAPS), char_line('B')}},
        {"Caps_Lock", {key_line(GUI_KEY_CAPS_LOCK, GUI_MOD_CAPS)}},
        {"adiaeresis", {key_line(GUI_KEY_OTHER, 0), char_line(0xE4)}},
    };
    std::vector<std::string> args{"key", "--delay", "20"}, expected;
    for (const Row &row : rows) {
        args.push_back(row.keys);
        expected.insert(expected.end(), row.lines.begin(), row.lines.end());
    }
    args.push_back("Shift_L");
    expected.push_back(key_line(GUI_KEY_SHIFT, 0));
    const size_t before = mark();
    xdotool(args);
    ASSERT_TRUE(wait_for(before, key_line(GUI_KEY_SHIFT, 0))) << report();
    // The modifier keys themselves come as keys too; apart from the last, they are left out
    // here, where each line stands for the key it was typed with.
    std::vector<std::string> seen;
    for (const std::string &line : events(before))
        if (!is_modifier_key(line))
            seen.push_back(line);
    seen.push_back(key_line(GUI_KEY_SHIFT, 0));
    EXPECT_EQ(seen, expected) << report();
}

TEST_F(GtkProbe, MenusOpenByMouseAndMnemonicAndGiveTheirCommands)
{
    const int bar_y = (frame_y + area_y) / 2;
    const size_t before = mark();
    // File, then its first item.
    xdotool({"mousemove", std::to_string(frame_x + 15), std::to_string(bar_y), "click", "1"});
    ASSERT_TRUE(wait_for(before, "opens 1")) << report();
    pause_ms(200);
    xdotool({"mousemove", std::to_string(frame_x + 40), std::to_string(area_y + 14), "click", "1"});
    ASSERT_TRUE(wait_for(before, "command 101")) << report();
    // Alt+F is not the probe's: GTK's mnemonic opens File, and O chooses Open there.
    const size_t mnemonic = mark();
    xdotool({"key", "alt+f"});
    ASSERT_TRUE(wait_for(mnemonic, "opens 1")) << report();
    pause_ms(200);
    xdotool({"key", "o"});
    ASSERT_TRUE(wait_for(mnemonic, "command 101")) << report();
    // The probe's Ctrl+Z checks Alternative font; choosing the item from the menu gives the
    // command once, and the mark stays as the program sets it.
    const size_t options = mark();
    xdotool({"key", "ctrl+z", "alt+o"});
    ASSERT_TRUE(wait_for(options, "opens 4")) << report();
    pause_ms(200);
    xdotool({"key", "Return"});
    ASSERT_TRUE(wait_for(options, "command 404")) << report();
    // A tracked menu at the pointer gives its choice to the caller.
    const size_t tracked = mark();
    xdotool({"mousemove", std::to_string(area_x + 200), std::to_string(area_y + 150), "key", "ctrl+m"});
    pause_ms(400);
    xdotool({"mousemove", std::to_string(area_x + 215), std::to_string(area_y + 162), "click", "1"});
    ASSERT_TRUE(wait_for(tracked, "tracked ")) << report();
    const std::vector<std::string> log = events(before);
    // While a menu is open its keys are the menu's: the window sees none of them.
    const std::vector<std::string> expected = {
        "opens 1", "command 101",
        key_line('F', GUI_MOD_ALT), "opens 1", "command 101",
        key_line('Z', GUI_MOD_CTRL), "accel 404", key_line('O', GUI_MOD_ALT), "opens 4", "command 404",
        key_line('M', GUI_MOD_CTRL), "accel 900", "tracked 202",
    };
    std::vector<std::string> seen;
    for (const std::string &line : log)
        if (!is_modifier_key(line))
            seen.push_back(line);
    EXPECT_EQ(seen, expected) << report();
}

TEST_F(GtkProbe, ButtonsAndWheelNotches)
{
    const std::string x = std::to_string(area_x + 100), y = std::to_string(area_y + 50);
    const std::string sx = std::to_string(area_x + 100), sy = std::to_string(area_y + 50);
    const size_t before = mark();
    xdotool({"mousemove", x, y});
    xdotool({"click", "--repeat", "2", "--delay", "80", "1"});
    xdotool({"keydown", "ctrl", "click", "1", "keyup", "ctrl"});
    xdotool({"click", "4", "click", "5", "click", "6", "click", "7"});
    xdotool({"keydown", "shift", "click", "5", "keyup", "shift"});
    ASSERT_TRUE(wait_for(before, "wheel 0 -120 2")) << report();
    std::vector<std::string> seen;
    for (const std::string &line : events(before))
        if (line.rfind("key ", 0) != 0)
            seen.push_back(line);
    const std::vector<std::string> expected = {
        // A double click is a click, a press, the double click and the release.
        "down 1 100 50 " + sx + " " + sy + " 0", "up 1 100 50 0",
        "down 1 100 50 " + sx + " " + sy + " 0", "double 1 100 50 0", "up 1 100 50 0",
        "down 1 100 50 " + sx + " " + sy + " 4", "up 1 100 50 4",
        "wheel 0 120 0", "wheel 0 -120 0", "wheel -120 0 0", "wheel 120 0 0",
        "wheel 0 -120 2",
    };
    EXPECT_EQ(seen, expected) << report();
}

TEST_F(GtkProbe, ScrollBarArrowsTroughAndThumb)
{
    // The vertical bar and its arrows fill the column right of the area; the horizontal one the
    // row below it.
    const std::string vx = std::to_string((area_x + area_w + frame_x + frame_w) / 2);
    const std::string hy = std::to_string((area_y + area_h + frame_y + frame_h) / 2);
    const size_t before = mark();
    xdotool({"mousemove", vx, std::to_string(area_y + area_h - 4), "click", "1"});
    ASSERT_TRUE(wait_for(before, "scroll 1 1 0")) << report();
    xdotool({"mousemove", vx, std::to_string(area_y + 4), "click", "1"});
    ASSERT_TRUE(wait_for(before, "scroll 1 0 10")) << report();
    xdotool({"mousemove", vx, std::to_string(area_y + area_h * 3 / 4), "click", "1"});
    ASSERT_TRUE(wait_for(before, "scroll 1 3 0")) << report();
    // The horizontal thumb (600 of 2000) at the left end, dragged by 100 pixels.
    const int thumb = area_x + 60;
    xdotool({"mousemove", std::to_string(thumb), hy, "mousedown", "1"});
    pause_ms(100);
    xdotool({"mousemove", std::to_string(thumb + 50), hy});
    pause_ms(100);
    xdotool({"mousemove", std::to_string(thumb + 100), hy});
    pause_ms(100);
    xdotool({"mouseup", "1"});
    ASSERT_TRUE(wait_for(before, "scroll 0 4 ")) << report();
    // An arrow held down steps again and again.
    const size_t held = mark();
    xdotool({"mousemove", std::to_string(area_x + area_w - 4), hy, "mousedown", "1"});
    pause_ms(800);
    xdotool({"mouseup", "1"});
    pause_ms(200);
    int steps = 0, last_to = -1;
    for (const std::string &line : events(held))
        steps += line.rfind("scroll 0 1 ", 0) == 0;
    for (const std::string &line : events(before)) {
        int to = 0;
        if (sscanf(line.c_str(), "scroll 0 4 %d", &to) == 1)
            last_to = to;
    }
    EXPECT_GE(steps, 3) << report();
    // 100 pixels of a trough a little narrower than the area move the view by about a sixth of
    // its 2000.
    EXPECT_GT(last_to, 250) << report();
    EXPECT_LT(last_to, 500) << report();
    const std::vector<std::string> log = events(before);
    EXPECT_EQ(std::vector<std::string>(log.begin(), log.begin() + 3),
              (std::vector<std::string>{"scroll 1 1 0", "scroll 1 0 10", "scroll 1 3 0"}))
        << report();
}

TEST_F(GtkProbe, PlacedWindowReportsItsFrameOnceTheAreaHasItsNewSize)
{
    const size_t before = mark();
    xdotool({"key", "ctrl+p"});
    ASSERT_TRUE(wait_for(before, "configure 100 80 500 400")) << report();
    ASSERT_TRUE(wait_for(before, "paint ")) << report();
    // The menu bar and the bars keep their sizes: the area shrinks by what the frame did.
    const int w = area_w - 140, h = area_h - 80;
    const std::string area = std::to_string(w) + " " + std::to_string(h);
    const std::vector<std::string> log = events(before);
    EXPECT_NE(std::find(log.begin(), log.end(), "configure 100 80 500 400 area " + area), log.end()) << report();
    EXPECT_NE(read_file(log_path).find("paint " + area + " canvas " + area + " frame 100 80 500 400"),
              std::string::npos)
        << report();
}

TEST_F(GtkProbe, ModalBoxesAndDialogsAnswerTheirCallers)
{
    // A modal dialog holds GTK's grab: the keys typed into the main window, which keeps the
    // focus without a window manager, go to it.
    const auto answer = [&](const char *opener, const char *title, const std::string &keys, const char *result) {
        const size_t asked = mark();
        xdotool({"key", opener});
        xdotool({"search", "--sync", "--onlyvisible", "--name", title});
        pause_ms(300);
        xdotool({"key", keys});
        return wait_for(asked, result);
    };
    const size_t before = mark();
    ASSERT_TRUE(answer("ctrl+b", "Probe box", "Return", "box closed")) << report();
    ASSERT_TRUE(answer("ctrl+y", "Probe question", "alt+y", "answer ")) << report();
    ASSERT_TRUE(answer("ctrl+y", "Probe question", "alt+n", "answer ")) << report();
    // The save dialog starts in the folder with the name filled in; Return takes it.
    ASSERT_TRUE(answer("ctrl+s", "Probe save", "Return", "file ")) << report();
    std::vector<std::string> seen;
    for (const std::string &line : events(before))
        if (line.rfind("key ", 0) != 0 && line.rfind("accel ", 0) != 0)
            seen.push_back(line);
    EXPECT_EQ(seen, (std::vector<std::string>{"box closed", "answer yes", "answer no", "file " + dir + "/out.txt"}))
        << report();
}

TEST_F(GtkProbe, DialogsFromTemplatesTakeTextChecksAndButtons)
{
    const auto run = [&](const std::vector<std::vector<std::string>> &keys, const char *ended) {
        const size_t asked = mark();
        xdotool({"key", "ctrl+d"});
        xdotool({"search", "--sync", "--onlyvisible", "--name", "Probe dialog"});
        pause_ms(300);
        for (const std::vector<std::string> &k : keys)
            xdotool(k);
        return wait_for(asked, ended);
    };
    const size_t before = mark();
    // The text field has the focus and its text selected: typing replaces it. Tab goes on to the
    // check box, Return presses the default button.
    ASSERT_TRUE(run({{"type", "hello"}, {"key", "Tab", "space", "Return"}}, "dialog ended")) << report();
    ASSERT_TRUE(run({{"key", "Escape"}}, "dialog ended 2")) << report();
    ASSERT_TRUE(run({{"key", "alt+c"}}, "dialog ended 2")) << report();
    std::vector<std::string> seen;
    for (const std::string &line : events(before))
        if (line.rfind("dialog", 0) == 0 && line.rfind("dialog size", 0) != 0)
            seen.push_back(line);
    EXPECT_EQ(seen, (std::vector<std::string>{"dialog text=hello check=1 radio=13", "dialog ended 1", "dialog ended 2",
                                              "dialog ended 2"}))
        << report();
    // Its size follows from the template's dialog units in its font.
    int w = 0, h = 0;
    for (const std::string &line : events(before))
        sscanf(line.c_str(), "dialog size %d %d", &w, &h);
    EXPECT_GT(w, 170);
    EXPECT_LT(w, 170 * 3);
    EXPECT_GT(h, 76);
    EXPECT_LT(h, 76 * 3);
}

TEST_F(GtkProbe, AStripTakesItsHeightFromTheArea)
{
    const size_t before = mark();
    xdotool({"key", "ctrl+t"});
    ASSERT_TRUE(wait_for(before, "strip 1")) << report();
    ASSERT_TRUE(wait_for(before, "configure ")) << report();
    int shown_h = 0, x = 0, y = 0, w = 0, h = 0, aw = 0;
    for (const std::string &line : events(before))
        if (sscanf(line.c_str(), "configure %d %d %d %d area %d %d", &x, &y, &w, &h, &aw, &shown_h) == 6)
            break;
    EXPECT_EQ(aw, area_w);
    EXPECT_LT(shown_h, area_h - 20);
    pause_ms(300);
    // The red "not found!" shows in the strip, above the area.
    const std::vector<uint32_t> screen = screenshot("strip");
    ASSERT_FALSE(screen.empty());
    long red = 0;
    for (int sy = frame_y; sy < area_y + (area_h - shown_h); sy++)
        for (int sx = area_x; sx < area_x + area_w; sx++) {
            const uint32_t p = screen[size_t(sy) * SCREEN_W + size_t(sx)];
            red += (p >> 16) > 0xc0 && ((p >> 8) & 0xff) < 0x40 && (p & 0xff) < 0x40;
        }
    EXPECT_GT(red, 10);
    const size_t hidden = mark();
    xdotool({"key", "ctrl+t"});
    ASSERT_TRUE(wait_for(hidden, "strip 0")) << report();
    ASSERT_TRUE(wait_for(hidden, "configure ")) << report();
    int back_h = 0;
    for (const std::string &line : events(hidden))
        if (sscanf(line.c_str(), "configure %d %d %d %d area %d %d", &x, &y, &w, &h, &aw, &back_h) == 6)
            break;
    EXPECT_EQ(back_h, area_h);
}

TEST_F(GtkProbe, WhileBlockedTheWindowRepaintsButTakesNoInput)
{
    const size_t before = mark();
    xdotool({"key", "ctrl+w"});
    ASSERT_TRUE(wait_for(before, "blocked")) << report();
    ASSERT_TRUE(wait_for(before, "paint ")) << report();
    xdotool({"key", "a"});
    xdotool({"mousemove", std::to_string(area_x + 50), std::to_string(area_y + 50), "click", "1"});
    xdotool({"key", "ctrl+u"});
    pause_ms(300);
    write_file(dir + "/unblock", "");
    ASSERT_TRUE(wait_for(before, "unblocked")) << report();
    const size_t after = mark();
    xdotool({"key", "b"});
    ASSERT_TRUE(wait_for(after, "char 98")) << report();
    std::vector<std::string> seen;
    for (const std::string &line : events(before))
        if (!is_modifier_key(line))
            seen.push_back(line);
    EXPECT_EQ(seen, (std::vector<std::string>{"key " + std::to_string(int('W')) + " 4", "accel 905", "blocked",
                                              "unblocked", key_line('B', 0), char_line('b')}))
        << report();
}

TEST_F(GtkProbe, PostedCloseDestroysTheWindowAndEndsTheLoop)
{
    const size_t before = mark();
    xdotool({"key", "ctrl+u"});
    ASSERT_TRUE(wait_for(before, "end")) << report();
    int status = -1;
    ASSERT_EQ(waitpid(probe, &status, 0), probe);
    probe = -1;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    std::vector<std::string> seen;
    for (const std::string &line : events(before))
        if (line.rfind("key ", 0) != 0)
            seen.push_back(line);
    EXPECT_EQ(seen, (std::vector<std::string>{"accel 109", "close", "destroy", "end"})) << report();
}

}  // namespace

namespace {

TEST(GtkBackEnd, WithoutADisplayInitSaysSoAndTheProgramCanFallBack)
{
    const std::string dir = test_temp_dir();
    set_env("DISPLAY", nullptr);
    set_env("WAYLAND_DISPLAY", nullptr);
    set_env("G_DEBUG", "fatal-criticals");
    set_env("ASAN_OPTIONS", "detect_leaks=0");
    pid_t child = spawn({GTK_PROBE}, dir + "/out", dir + "/err");
    ASSERT_GT(child, 0);
    int status = -1;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2) << read_file(dir + "/err");
    EXPECT_EQ(read_file(dir + "/out"), "no display\n");
}

}  // namespace
