// A real window for end-to-end tests: a virtual X server (Xvfb) on a free
// display, programs started on it, xdotool to drive them from outside and
// screenshots of the whole screen to look at them.
//
// The fixture skips its test with a message when Xvfb, xdotool or
// ImageMagick's import is missing.
#pragma once

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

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

namespace realwindow {

namespace fs = std::filesystem;


inline bool have(const char* program) {
    std::string cmd = std::string("command -v ") + program + " > /dev/null 2>&1";
    return std::system(cmd.c_str()) == 0;
}

inline void sleep_ms(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// Starts `args` with extra environment entries; standard output and error
// go to `log`.
inline pid_t spawn(const std::vector<std::string>& args, const std::vector<std::string>& env, const std::string& log) {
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
inline std::string run(const std::string& cmd) {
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

    // Waits up to a minute for the program's window; empty when none
    // appeared.
    std::string find_window(const char* title = "^Kestrome$") {
        window.clear();
        for (int i = 0; i < 600 && window.empty(); ++i) {
            std::string out = x(std::string("search --onlyvisible --name '") + title + "'");
            if (!out.empty()) window = out.substr(0, out.find('\n'));
            if (window.empty()) sleep_ms(100);
        }
        return window;
    }

    // Presses the left button at one point, moves to another in steps and
    // lets go there, with time for frames in between (a drag and drop).
    // `step_ms` between the steps leaves room for several frames even when
    // a sanitizer build on a busy machine draws one or two a second.
    void drag(int x0, int y0, int x1, int y1, int step_ms = 500) {
        x("mousemove --sync " + std::to_string(x0) + " " + std::to_string(y0));
        sleep_ms(step_ms);
        x("mousedown 1");
        sleep_ms(step_ms);
        for (int i = 1; i <= 8; ++i) {
            x("mousemove --sync " + std::to_string(x0 + (x1 - x0) * i / 8) + " " + std::to_string(y0 + (y1 - y0) * i / 8));
            sleep_ms(step_ms / 2);
        }
        sleep_ms(2 * step_ms);
        x("mouseup 1");
        sleep_ms(2 * step_ms);
    }

    // Ends the program with SIGKILL (as a crash or a killed process would).
    void kill_program() {
        if (program <= 0) return;
        kill(program, SIGKILL);
        waitpid(program, nullptr, 0);
        program = -1;
    }

    // A click (or `repeat` quick clicks). A single click holds the button
    // long enough for a frame to see it down, so slow frames do not lose it.
    void click_at(int sx, int sy, int repeat = 1) {
        x("mousemove --sync " + std::to_string(sx) + " " + std::to_string(sy));
        sleep_ms(400);
        if (repeat == 1) {
            x("mousedown 1");
            sleep_ms(300);
            x("mouseup 1");
        } else {
            x("click --repeat " + std::to_string(repeat) + " --delay 90 1");
        }
        sleep_ms(600);
    }
};

}  // namespace realwindow
