// A real window for end-to-end tests: programs started on a display, driven
// from outside like a user would (pointer and keys), and screenshots of the
// whole screen to look at them.
//
// - Linux: a virtual X server (Xvfb) on a free display, xdotool to drive it
//   and ImageMagick's import for the screenshots. The fixture skips its test
//   with a message when one of them is missing.
// - Windows: the Win32 window found by its class, driven with SendInput (so
//   clicks go through the window's own hit test, WM_NCHITTEST, and the
//   system's caption handling) and photographed from the screen. Under Wine
//   the screen is read from Wine's X display with import, because a read
//   through GDI shows what Direct3D drew only now and then; and Wine must
//   place its windows itself when no window manager runs (tools/
//   test-windows.sh sets that up).
#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

#include "formats/image_codec.h"
#include "test_process.h"

namespace realwindow {

namespace fs = std::filesystem;

using test_process::sleep_ms;

struct Geometry {
    int x = 0, y = 0, w = 0, h = 0;
};

#ifndef _WIN32
inline bool have(const char* program) {
    std::string cmd = std::string("command -v ") + program + " > /dev/null 2>&1";
    return std::system(cmd.c_str()) == 0;
}

// Runs a shell command line and returns its standard output.
inline std::string run(const std::string& cmd) {
    std::string out;
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return out;
    char buf[512];
    while (size_t n = fread(buf, 1, sizeof buf, p)) out.append(buf, n);
    pclose(p);
    return out;
}
#else
// True under Wine, where the screen is an X display.
inline bool under_wine() { return GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr; }

inline void send_mouse(DWORD flags, LONG dx = 0, LONG dy = 0) {
    INPUT in{};
    in.type = INPUT_MOUSE;
    in.mi.dx = dx;
    in.mi.dy = dy;
    in.mi.dwFlags = flags;
    SendInput(1, &in, sizeof in);
}
#endif

struct RealWindow : ::testing::Test {
    fs::path dir;
    // The virtual screen's size on Linux (a test may set another before
    // SetUp runs, in its fixture's constructor).
    int xvfb_width = 1920, xvfb_height = 1080;
    test_process::Started program;
#ifdef _WIN32
    HWND window = nullptr;
#else
    std::string display;
    test_process::Started xvfb;
    std::string window;
#endif

    void SetUp() override {
        dir = test_process::make_temp_folder("/tmp/kestrome-window-XXXXXX");
        ASSERT_FALSE(dir.empty());
#ifndef _WIN32
        if (!have("Xvfb") || !have("xdotool") || !have("import"))
            GTEST_SKIP() << "Xvfb, xdotool or ImageMagick's import is missing: real-window test skipped";
        // A display number nobody uses.
        int n = 90 + int(getpid() % 500);
        while (fs::exists("/tmp/.X11-unix/X" + std::to_string(n)) || fs::exists("/tmp/.X" + std::to_string(n) + "-lock"))
            ++n;
        display = ":" + std::to_string(n);
        // -noreset: without it the server starts over when its last client
        // goes (a killed program), and a program started in that moment finds
        // no display.
        test_process::ProgramOptions o;
        o.out = o.err = dir / "xvfb.log";
        const std::string screen = std::to_string(xvfb_width) + "x" + std::to_string(xvfb_height) + "x24";
        xvfb = test_process::start_program({"/usr/bin/Xvfb", display, "-screen", "0", screen, "-nolisten", "tcp", "-noreset"}, o);
        for (int i = 0; i < 100 && !fs::exists("/tmp/.X11-unix/X" + std::to_string(n)); ++i) sleep_ms(50);
        ASSERT_TRUE(fs::exists("/tmp/.X11-unix/X" + std::to_string(n))) << "Xvfb did not start";
#endif
    }

    void TearDown() override {
        test_process::kill_program(program);
#ifndef _WIN32
        test_process::kill_program(xvfb);
#endif
        std::error_code ec;
        if (!dir.empty() && !std::getenv("KESTROME_KEEP_SHOTS")) fs::remove_all(dir, ec);
    }

    // The screen's size.
    static int screen_width() {
#ifdef _WIN32
        return GetSystemMetrics(SM_CXSCREEN);
#else
        return 1920;
#endif
    }
    static int screen_height() {
#ifdef _WIN32
        return GetSystemMetrics(SM_CYSCREEN);
#else
        return 1080;
#endif
    }

    // Starts `args` on the display with extra environment entries
    // ("NAME=value"); standard output and error go to `log`.
    void start(const std::vector<std::string>& args, const std::vector<std::string>& env, const fs::path& log) {
        test_process::ProgramOptions o;
        o.set_env = env;
#ifndef _WIN32
        o.set_env.push_back("DISPLAY=" + display);
        o.set_env.push_back("SDL_VIDEODRIVER=x11");
#endif
        o.out = o.err = log;
        program = test_process::start_program(args, o);
    }

    // Waits up to a minute for the program's window (a sanitizer build on a
    // busy machine starts slowly); false when none appeared. The window is
    // found by its class on Windows and by the end of its title on Linux
    // (the title names what is open first: "Courtyard – Kestrome").
    bool find_window() {
#ifdef _WIN32
        window = nullptr;
        for (int i = 0; i < 600 && !window; ++i) {
            HWND w = FindWindowW(L"Kestrome", nullptr);
            if (w && IsWindowVisible(w)) window = w;
            if (!window) sleep_ms(100);
        }
        if (window) SetForegroundWindow(window);
        return window != nullptr;
#else
        window.clear();
        for (int i = 0; i < 600 && window.empty(); ++i) {
            std::string out = x("search --onlyvisible --name 'Kestrome$'");
            if (!out.empty()) window = out.substr(0, out.find('\n'));
            if (window.empty()) sleep_ms(100);
        }
        return !window.empty();
#endif
    }

#ifndef _WIN32
    std::string x(const std::string& args) { return run("DISPLAY=" + display + " xdotool " + args + " 2>/dev/null"); }
#endif

    // The title the system shows for the window, UTF-8.
    std::string title() {
#ifdef _WIN32
        wchar_t text[512] = {};
        int n = GetWindowTextW(window, text, 512);
        int bytes = WideCharToMultiByte(CP_UTF8, 0, text, n, nullptr, 0, nullptr, nullptr);
        std::string out(size_t(bytes > 0 ? bytes : 0), '\0');
        if (bytes > 0) WideCharToMultiByte(CP_UTF8, 0, text, n, out.data(), bytes, nullptr, nullptr);
        return out;
#else
        std::string out = x("getwindowname " + window);
        while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
        return out;
#endif
    }

    // Waits up to `seconds` for the title to read `wanted`; the last title read.
    std::string wait_title(const std::string& wanted, double seconds) {
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(int(seconds * 1000));
        std::string now = title();
        while (now != wanted && std::chrono::steady_clock::now() < end) {
            sleep_ms(200);
            now = title();
        }
        return now;
    }

    // Where the window's content lies on the screen.
    Geometry geometry() {
        Geometry g;
#ifdef _WIN32
        // The client area: all of it is drawn by the program (a maximised
        // window reaches past the screen by its invisible frame).
        RECT r{};
        GetClientRect(window, &r);
        POINT origin{0, 0};
        ClientToScreen(window, &origin);
        g = {origin.x, origin.y, r.right - r.left, r.bottom - r.top};
#else
        std::string out = x("getwindowgeometry --shell " + window);
        std::istringstream in(out);
        std::string line;
        while (std::getline(in, line)) {
            if (line.rfind("X=", 0) == 0) g.x = std::atoi(line.c_str() + 2);
            if (line.rfind("Y=", 0) == 0) g.y = std::atoi(line.c_str() + 2);
            if (line.rfind("WIDTH=", 0) == 0) g.w = std::atoi(line.c_str() + 6);
            if (line.rfind("HEIGHT=", 0) == 0) g.h = std::atoi(line.c_str() + 7);
        }
#endif
        return g;
    }

    // A screenshot of the whole screen.
    Image shot(const std::string& name) {
        Image img;
#ifdef _WIN32
        if (!under_wine()) return screen_through_gdi();
        fs::path png = dir / (name + ".png");
        std::error_code ec;
        fs::remove(png, ec);
        if (test_process::run("/usr/bin/import", {"-window", "root", png.string()}).exit_code != 0) return img;
#else
        fs::path png = dir / (name + ".png");
        run("DISPLAY=" + display + " import -window root " + png.string() + " 2>/dev/null");
#endif
        std::ifstream in(png, std::ios::binary);
        std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (!bytes.empty()) decode_image(bytes.data(), bytes.size(), img);
        return img;
    }

    // Share of the pixels in a screen box that are within 3 of (r, g, b).
    static double share(const Image& img, int x0, int y0, int x1, int y1, int r, int g, int b) {
        int hits = 0, total = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) {
                if (x < 0 || y < 0 || x >= img.width || y >= img.height) continue;
                const uint8_t* p = &img.pixels[(size_t(y) * size_t(img.width) + size_t(x)) * 4];
                ++total;
                if (std::abs(p[0] - r) <= 3 && std::abs(p[1] - g) <= 3 && std::abs(p[2] - b) <= 3) ++hits;
            }
        return total ? double(hits) / total : 0;
    }

    // Takes screenshots until `ok` holds for one, for up to `seconds` (frames
    // are slow under a software renderer on a busy machine). Returns the last.
    template <class Pred>
    Image shot_until(const std::string& name, double seconds, Pred ok) {
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(int(seconds * 1000));
        Image img = shot(name);
        while (!ok(img) && std::chrono::steady_clock::now() < end) {
            sleep_ms(250);
            img = shot(name);
        }
        return img;
    }

    // Moves the pointer to a point of the screen.
    void move_to(int sx, int sy) {
#ifdef _WIN32
        // Absolute coordinates on the primary screen, 0..65535.
        const int w = screen_width(), h = screen_height();
        send_mouse(MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE, LONG((sx * 65535 + w / 2) / (w - 1)),
                   LONG((sy * 65535 + h / 2) / (h - 1)));
#else
        x("mousemove --sync " + std::to_string(sx) + " " + std::to_string(sy));
#endif
    }
    void button(bool down) {
#ifdef _WIN32
        send_mouse(down ? MOUSEEVENTF_LEFTDOWN : MOUSEEVENTF_LEFTUP);
#else
        x(down ? "mousedown 1" : "mouseup 1");
#endif
    }

    // Presses and lets go a key: "Escape", "Return", "F11", "Delete" or
    // "ctrl+s".
    void key(const std::string& name) {
#ifdef _WIN32
        const bool ctrl = name.rfind("ctrl+", 0) == 0;
        const std::string key_name = ctrl ? name.substr(5) : name;
        WORD vk = key_name == "Escape" ? VK_ESCAPE : key_name == "Return" ? VK_RETURN : key_name == "F11" ? VK_F11
                  : key_name == "Delete" ? VK_DELETE : key_name.size() == 1 ? WORD(std::toupper(key_name[0])) : 0;
        INPUT in[4]{};
        int n = 0;
        auto add = [&](WORD k, bool up) {
            in[n].type = INPUT_KEYBOARD;
            in[n].ki.wVk = k;
            in[n].ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
            ++n;
        };
        if (ctrl) add(VK_CONTROL, false);
        add(vk, false);
        add(vk, true);
        if (ctrl) add(VK_CONTROL, true);
        SendInput(UINT(n), in, sizeof in[0]);
        sleep_ms(300);
#else
        x("key --clearmodifiers " + name);
#endif
    }

    // Presses the left button at one point, moves to another in steps and
    // lets go there, with time for frames in between (a drag and drop).
    // `step_ms` between the steps leaves room for several frames even when
    // a sanitizer build on a busy machine draws one or two a second.
    void drag(int x0, int y0, int x1, int y1, int step_ms = 500) {
        move_to(x0, y0);
        sleep_ms(step_ms);
        button(true);
        sleep_ms(step_ms);
        for (int i = 1; i <= 8; ++i) {
            move_to(x0 + (x1 - x0) * i / 8, y0 + (y1 - y0) * i / 8);
            sleep_ms(step_ms / 2);
        }
        sleep_ms(2 * step_ms);
        button(false);
        sleep_ms(2 * step_ms);
    }

    // Ends the program at once (SIGKILL; TerminateProcess on Windows), as a
    // crash or a killed process would.
    // What became of the program, for a failure message: its exit code, or
    // (on Linux, when gdb is at hand) its threads' stacks while it still
    // runs; the windows on the display; and the end of its log.
    std::string program_state(const fs::path& log) {
        std::ostringstream out;
        int code = 0;
        if (!program.started())
            out << "the program was not started\n";
        else if (test_process::finished(program, code))
            out << "the program ended with exit code " << code << " (-1: by a signal)\n";
        else {
            out << "the program is still running\n";
#ifndef _WIN32
            if (have("gdb"))
                out << run("gdb -p " + std::to_string(program.pid) +
                           " -batch -ex 'thread apply all bt 25' 2>/dev/null | grep -E '^(Thread|#)' | head -n 150");
#endif
        }
#ifndef _WIN32
        out << "windows on the display:\n" << x("search --name '.' getwindowname %@");
#endif
        std::string text = test_process::read_text(log);
        if (text.size() > 4000) text = text.substr(text.size() - 4000);
        out << "log:\n" << text;
        return out.str();
    }

    void kill_program() { test_process::kill_program(program); }

    // Waits up to `seconds` for the program to end; false when it still runs.
    bool wait_exit(double seconds, int& code) {
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(int(seconds * 1000));
        while (!test_process::finished(program, code)) {
            if (std::chrono::steady_clock::now() >= end) return false;
            sleep_ms(100);
        }
        return true;
    }

    // A click (or `repeat` quick clicks). A single click holds the button
    // long enough for a frame to see it down, so slow frames do not lose it.
    void click_at(int sx, int sy, int repeat = 1) {
        move_to(sx, sy);
        sleep_ms(400);
        if (repeat == 1) {
            button(true);
            sleep_ms(300);
            button(false);
        } else {
#ifdef _WIN32
            for (int i = 0; i < repeat; ++i) {
                button(true);
                sleep_ms(45);
                button(false);
                sleep_ms(45);
            }
#else
            x("click --repeat " + std::to_string(repeat) + " --delay 90 1");
#endif
        }
        sleep_ms(600);
    }

#ifdef _WIN32
    static Image screen_through_gdi() {
        Image img;
        const int w = screen_width(), h = screen_height();
        HDC screen = GetDC(nullptr);
        HDC memory = CreateCompatibleDC(screen);
        BITMAPINFO info{};
        info.bmiHeader.biSize = sizeof info.bmiHeader;
        info.bmiHeader.biWidth = w;
        info.bmiHeader.biHeight = -h;  // top row first
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;
        info.bmiHeader.biCompression = BI_RGB;
        void* bits = nullptr;
        HBITMAP bitmap = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
        HGDIOBJ old = SelectObject(memory, bitmap);
        BitBlt(memory, 0, 0, w, h, screen, 0, 0, SRCCOPY);
        GdiFlush();
        if (bits) {
            img.resize(w, h);
            const uint8_t* p = static_cast<const uint8_t*>(bits);  // blue, green, red, unused
            for (size_t i = 0; i < size_t(w) * size_t(h); ++i) {
                img.pixels[i * 4 + 0] = p[i * 4 + 2];
                img.pixels[i * 4 + 1] = p[i * 4 + 1];
                img.pixels[i * 4 + 2] = p[i * 4 + 0];
                img.pixels[i * 4 + 3] = 255;
            }
        }
        SelectObject(memory, old);
        DeleteObject(bitmap);
        DeleteDC(memory);
        ReleaseDC(nullptr, screen);
        return img;
    }
#endif
};

}  // namespace realwindow
