// The shell on a real window: the kestrome binary on the demo map, driven
// from outside and looked at with screenshots: the File menu opens on a
// click, F11 takes the side regions away, a double-click on the deck's free
// area maximises the window (or restores it), and the close button ends the
// program with code 0.
//
// On Linux the program runs under a virtual X server (Xvfb), driven with
// xdotool and photographed with ImageMagick's import; skipped with a
// message when one of them is missing. On Windows the Win32 window is found
// by its class, driven with SendInput (so the clicks go through the
// window's own hit test, WM_NCHITTEST, and the system's caption handling)
// and photographed from the screen (under Wine from its X display; Wine
// must place windows itself, as tools/test-windows.sh sets it up, when no
// window manager runs).
#include <gtest/gtest.h>

#ifndef _WIN32
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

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

#include "formats/image_codec.h"

namespace fs = std::filesystem;

#ifndef _WIN32
namespace {

bool have(const char* program) {
    std::string cmd = std::string("command -v ") + program + " > /dev/null 2>&1";
    return std::system(cmd.c_str()) == 0;
}

void sleep_ms(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// Starts `args` with extra environment entries; standard output and error
// go to `log`.
pid_t spawn(const std::vector<std::string>& args, const std::vector<std::string>& env, const std::string& log) {
    pid_t pid = fork();
    if (pid != 0) return pid;
    int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd >= 0) {
        dup2(fd, 1);
        dup2(fd, 2);
        close(fd);
    }
    for (const std::string& e : env) putenv(strdup(e.c_str()));
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    _exit(127);
}

// Runs a shell command line and returns its standard output.
std::string run(const std::string& cmd) {
    std::string out;
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return out;
    char buf[512];
    while (size_t n = fread(buf, 1, sizeof buf, p)) out.append(buf, n);
    pclose(p);
    return out;
}

struct Geometry {
    int x = 0, y = 0, w = 0, h = 0;
};

struct RealWindow : ::testing::Test {
    fs::path dir;
    std::string display;
    pid_t xvfb = -1, program = -1;
    std::string window;

    void SetUp() override {
        if (!have("Xvfb") || !have("xdotool") || !have("import"))
            GTEST_SKIP() << "Xvfb, xdotool or ImageMagick's import is missing: real-window test skipped";
        char tmpl[] = "/tmp/kestrome-window-XXXXXX";
        dir = mkdtemp(tmpl);
        // A display number nobody uses.
        int n = 90 + int(getpid() % 500);
        while (fs::exists("/tmp/.X11-unix/X" + std::to_string(n)) || fs::exists("/tmp/.X" + std::to_string(n) + "-lock"))
            ++n;
        display = ":" + std::to_string(n);
        xvfb = spawn({"Xvfb", display, "-screen", "0", "1920x1080x24", "-nolisten", "tcp"}, {},
                     (dir / "xvfb.log").string());
        for (int i = 0; i < 100 && !fs::exists("/tmp/.X11-unix/X" + std::to_string(n)); ++i) sleep_ms(50);
        ASSERT_TRUE(fs::exists("/tmp/.X11-unix/X" + std::to_string(n))) << "Xvfb did not start";
    }

    void TearDown() override {
        if (program > 0) {
            kill(program, SIGKILL);
            waitpid(program, nullptr, 0);
        }
        if (xvfb > 0) {
            kill(xvfb, SIGTERM);
            waitpid(xvfb, nullptr, 0);
        }
        std::error_code ec;
        if (!dir.empty() && !std::getenv("KESTROME_KEEP_SHOTS")) fs::remove_all(dir, ec);
    }

    std::string x(const std::string& args) { return run("DISPLAY=" + display + " xdotool " + args + " 2>/dev/null"); }

    Geometry geometry() {
        Geometry g;
        std::string out = x("getwindowgeometry --shell " + window);
        std::istringstream in(out);
        std::string line;
        while (std::getline(in, line)) {
            if (line.rfind("X=", 0) == 0) g.x = std::atoi(line.c_str() + 2);
            if (line.rfind("Y=", 0) == 0) g.y = std::atoi(line.c_str() + 2);
            if (line.rfind("WIDTH=", 0) == 0) g.w = std::atoi(line.c_str() + 6);
            if (line.rfind("HEIGHT=", 0) == 0) g.h = std::atoi(line.c_str() + 7);
        }
        return g;
    }

    // A screenshot of the whole screen.
    Image shot(const std::string& name) {
        fs::path png = dir / (name + ".png");
        run("DISPLAY=" + display + " import -window root " + png.string() + " 2>/dev/null");
        std::ifstream in(png, std::ios::binary);
        std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        Image img;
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

    void click_at(int sx, int sy, int repeat = 1) {
        x("mousemove --sync " + std::to_string(sx) + " " + std::to_string(sy));
        sleep_ms(150);
        x("click --repeat " + std::to_string(repeat) + " --delay 90 1");
        sleep_ms(600);
    }
};

TEST_F(RealWindow, MenusStageOnlyMaximiseAndClose) {
    fs::path demo = fs::path(KESTROME_BINARY_DIR) / "demo";
    ASSERT_TRUE(fs::exists(demo / "Maps.rez")) << "the demo game folder is missing";
    program = spawn({KESTROME_EXE, "--root", demo.string(), "--open", "TD_Courtyard.dat"},
                    {"DISPLAY=" + display, "LOCALAPPDATA=" + (dir / "local").string(), "SDL_VIDEODRIVER=x11"},
                    (dir / "kestrome.log").string());
    for (int i = 0; i < 100 && window.empty(); ++i) {
        std::string out = x("search --onlyvisible --name '^Kestrome$'");
        if (!out.empty()) window = out.substr(0, out.find('\n'));
        if (window.empty()) sleep_ms(100);
    }
    ASSERT_FALSE(window.empty()) << "no window appeared";
    Geometry g = geometry();
    ASSERT_GT(g.w, 0);
    // The library loads and the map opens: the stage's middle stops showing
    // the clear colour (#0A0A0C).
    auto map_shown = [&](const Image& img) {
        int cx = g.x + g.w / 2, cy = g.y + g.h / 2;
        return img.width > 0 && share(img, cx - 100, cy - 50, cx + 100, cy + 50, 0x0A, 0x0A, 0x0C) < 0.5;
    };
    ASSERT_TRUE(map_shown(shot_until("map", 60, map_shown))) << "the demo map did not appear";
    EXPECT_LT(g.w, 1920) << "without a window manager the window starts at its normal size";

    // The File menu: the first title right of the program name. Its pop-up
    // (#14171D) opens below the deck where the browser was.
    auto popup_share = [&](const Image& img) {
        return share(img, g.x + 160, g.y + 70, g.x + 300, g.y + 120, 0x14, 0x17, 0x1D);
    };
    Image before = shot("before");
    ASSERT_GT(before.width, 0);
    EXPECT_LT(popup_share(before), 0.2);
    click_at(g.x + 160, g.y + 23);
    Image menu = shot_until("menu", 15, [&](const Image& img) { return popup_share(img) > 0.5; });
    EXPECT_GT(popup_share(menu), 0.5) << "the File menu did not open";
    x("key --clearmodifiers Escape");
    shot_until("closed", 15, [&](const Image& img) { return popup_share(img) < 0.2; });

    // F11: the rail (deck colour #0F0F12 down the left edge) goes away.
    auto rail_share = [&](const Image& img) {
        return share(img, g.x + 2, g.y + 300, g.x + 6, g.y + 700, 0x0F, 0x0F, 0x12);
    };
    Image full = shot("full");
    EXPECT_GT(rail_share(full), 0.9);
    x("key --clearmodifiers F11");
    Image stage = shot_until("stage", 15, [&](const Image& img) { return rail_share(img) < 0.5; });
    EXPECT_LT(rail_share(stage), 0.5) << "F11 left the rail in place";

    // Double-click on the deck's free area (between the menus and the title).
    click_at(g.x + 520, g.y + 20, 2);
    Geometry m = geometry();
    for (int i = 0; i < 150 && m.w != 1920; ++i) {  // frames are slow under a software renderer
        sleep_ms(100);
        m = geometry();
    }
    sleep_ms(1500);  // a frame or two on the new size before the close button is clicked
    EXPECT_EQ(m.w, 1920) << "a double-click on the deck did not maximise the window";
    EXPECT_EQ(m.h, 1080);

    // The close button at the top-right corner ends the program with 0.
    click_at(m.x + m.w - 22, m.y + 20);
    int status = -1;
    for (int i = 0; i < 300; ++i) {
        pid_t r = waitpid(program, &status, WNOHANG);
        if (r == program) {
            program = -1;
            break;
        }
        sleep_ms(100);
    }
    ASSERT_EQ(program, -1) << "the program did not end after the close button";
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
#endif  // !_WIN32

#ifdef _WIN32
#include <windows.h>

#include "test_process.h"

namespace {

struct Box {
    int x = 0, y = 0, w = 0, h = 0;
};

// True under Wine, where the screen is an X display.
bool under_wine() {
    return GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
}

// The screen as it is now, top row first, RGBA. Under Wine a read through
// GDI (BitBlt from the screen) shows what Direct3D drew only now and then,
// so the X display itself is photographed there (ImageMagick's import);
// on Windows, BitBlt.
Image screen_image(const fs::path& dir) {
    Image img;
    if (under_wine()) {
        const fs::path png = dir / "screen.png";
        std::error_code ec;
        fs::remove(png, ec);
        if (test_process::run("/usr/bin/import", {"-window", "root", png.string()}).exit_code != 0) return img;
        std::ifstream in(png, std::ios::binary);
        std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (!bytes.empty()) decode_image(bytes.data(), bytes.size(), img);
        return img;
    }
    const int w = GetSystemMetrics(SM_CXSCREEN), h = GetSystemMetrics(SM_CYSCREEN);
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

// Share of the pixels in a box of the picture within 3 of (r, g, b).
double share(const Image& img, int x0, int y0, int x1, int y1, int r, int g, int b) {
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

template <class Pred>
bool wait_until(double seconds, Pred ok) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(int(seconds * 1000));
    while (!ok()) {
        if (std::chrono::steady_clock::now() >= end) return false;
        test_process::sleep_ms(200);
    }
    return true;
}

void mouse_to(int x, int y) {
    // Absolute coordinates on the primary screen, 0..65535.
    INPUT in{};
    in.type = INPUT_MOUSE;
    in.mi.dx = LONG((x * 65535 + GetSystemMetrics(SM_CXSCREEN) / 2) / (GetSystemMetrics(SM_CXSCREEN) - 1));
    in.mi.dy = LONG((y * 65535 + GetSystemMetrics(SM_CYSCREEN) / 2) / (GetSystemMetrics(SM_CYSCREEN) - 1));
    in.mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE;
    SendInput(1, &in, sizeof in);
}

void mouse_button(DWORD flags) {
    INPUT in{};
    in.type = INPUT_MOUSE;
    in.mi.dwFlags = flags;
    SendInput(1, &in, sizeof in);
}

// A click, or a double-click (repeat 2, within the system's double-click
// time). A single click holds the button for a moment, so that a slow frame
// sees it down.
void click_at(int x, int y, int repeat = 1) {
    mouse_to(x, y);
    test_process::sleep_ms(300);
    for (int i = 0; i < repeat; ++i) {
        mouse_button(MOUSEEVENTF_LEFTDOWN);
        test_process::sleep_ms(repeat == 1 ? 400 : 60);
        mouse_button(MOUSEEVENTF_LEFTUP);
        test_process::sleep_ms(60);
    }
    test_process::sleep_ms(600);
}

void key(WORD vk) {
    INPUT in[2]{};
    in[0].type = in[1].type = INPUT_KEYBOARD;
    in[0].ki.wVk = in[1].ki.wVk = vk;
    in[1].ki.dwFlags = KEYEVENTF_KEYUP;
    SendInput(2, in, sizeof in[0]);
    test_process::sleep_ms(300);
}

// The client area on the screen: the whole window the program draws (a
// maximised window reaches past the screen by its invisible frame).
Box window_box(HWND w) {
    RECT r{};
    GetClientRect(w, &r);
    POINT origin{0, 0};
    ClientToScreen(w, &origin);
    return {origin.x, origin.y, r.right - r.left, r.bottom - r.top};
}

struct RealWindow : ::testing::Test {
    fs::path dir;
    test_process::Started program;
    void SetUp() override { dir = test_process::make_temp_folder("/tmp/kestrome-window-XXXXXX"); }
    void TearDown() override {
        test_process::kill_program(program);
        std::error_code ec;
        if (!dir.empty()) fs::remove_all(dir, ec);
    }
};

TEST_F(RealWindow, MenusStageOnlyMaximiseAndClose) {
    fs::path demo = fs::path(KESTROME_BINARY_DIR) / "demo";
    ASSERT_TRUE(fs::exists(demo / "Maps.rez")) << "the demo game folder is missing";
    test_process::ProgramOptions o;
    o.cwd = dir;
    o.set_env = {"LOCALAPPDATA=" + (dir / "local").string()};
    o.out = o.err = dir / "kestrome.log";
    program = test_process::start_program({KESTROME_EXE, "--root", demo.string(), "--open", "TD_Courtyard.dat"}, o);
    ASSERT_TRUE(program.started());
    HWND window = nullptr;
    ASSERT_TRUE(wait_until(30, [&] { return (window = FindWindowW(L"Kestrome", L"Kestrome")) && IsWindowVisible(window); }))
        << "no window appeared";
    SetForegroundWindow(window);
    // An interactive run starts maximised.
    Box g = window_box(window);
    EXPECT_EQ(g.w, GetSystemMetrics(SM_CXSCREEN));
    // The library loads and the map opens: the stage's middle stops showing
    // the clear colour (#0A0A0C).
    ASSERT_TRUE(wait_until(60, [&] {
        int cx = g.x + g.w / 2, cy = g.y + g.h / 2;
        return share(screen_image(dir), cx - 100, cy - 50, cx + 100, cy + 50, 0x0A, 0x0A, 0x0C) < 0.5;
    })) << "the demo map did not appear";

    // The File menu: the first title right of the program name. Its pop-up
    // (#14171D) opens below the deck where the browser was.
    auto popup_share = [&] { return share(screen_image(dir), g.x + 160, g.y + 70, g.x + 300, g.y + 120, 0x14, 0x17, 0x1D); };
    EXPECT_LT(popup_share(), 0.2);
    click_at(g.x + 160, g.y + 23);
    EXPECT_TRUE(wait_until(15, [&] { return popup_share() > 0.5; })) << "the File menu did not open";
    key(VK_ESCAPE);
    EXPECT_TRUE(wait_until(15, [&] { return popup_share() < 0.2; }));

    // F11: the rail (deck colour #0F0F12 down the left edge) goes away.
    auto rail_share = [&] { return share(screen_image(dir), g.x + 2, g.y + 300, g.x + 6, g.y + 700, 0x0F, 0x0F, 0x12); };
    EXPECT_GT(rail_share(), 0.9);
    key(VK_F11);
    EXPECT_TRUE(wait_until(15, [&] { return rail_share() < 0.5; })) << "F11 left the rail in place";

    // Double-click on the deck's free area (between the menus and the title):
    // the system's caption behaviour restores the maximised window, and a
    // second double-click maximises it again.
    click_at(g.x + 520, g.y + 20, 2);
    EXPECT_TRUE(wait_until(15, [&] { return !IsZoomed(window); })) << "a double-click on the deck did not restore";
    Box normal = window_box(window);
    EXPECT_LT(normal.w, g.w);
    test_process::sleep_ms(1500);  // a frame or two on the new size
    click_at(normal.x + 520, normal.y + 20, 2);
    EXPECT_TRUE(wait_until(15, [&] { return IsZoomed(window) != 0; })) << "a double-click on the deck did not maximise";
    test_process::sleep_ms(1500);
    Box m = window_box(window);
    EXPECT_EQ(m.w, g.w);

    // The close button at the top-right corner ends the program with 0.
    click_at(m.x + m.w - 22, m.y + 20);
    int code = -1;
    bool ended = wait_until(30, [&] { return test_process::finished(program, code); });
    ASSERT_TRUE(ended) << "the program did not end after the close button";
    EXPECT_EQ(code, 0) << test_process::read_text(dir / "kestrome.log");
}

}  // namespace
#endif  // _WIN32
