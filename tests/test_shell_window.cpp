// The shell on a real window (real_window.h): the kestrome binary on the
// demo map, driven from outside and looked at with screenshots: the File
// menu opens on a click, F11 takes the side regions away, a double-click on
// the deck's free area maximises the window or restores it, and the close
// button ends the program with code 0.
//
// Skipped with a message when the tools real_window.h needs are missing.
#include <gtest/gtest.h>

#include "real_window.h"

namespace {

using realwindow::Geometry;
using realwindow::RealWindow;
using realwindow::sleep_ms;
namespace fs = std::filesystem;

TEST_F(RealWindow, MenusStageOnlyMaximiseAndClose) {
    fs::path demo = fs::path(KESTROME_BINARY_DIR) / "demo";
    ASSERT_TRUE(fs::exists(demo / "Maps.rez")) << "the demo game folder is missing";
    start({KESTROME_EXE, "--root", demo.string(), "--open", "TD_Courtyard.dat"},
          {"LOCALAPPDATA=" + (dir / "local").string(),
           "LSAN_OPTIONS=detect_leaks=0"},  // the GL driver's leaks (see test_cli_run.cpp)
          dir / "kestrome.log");
    ASSERT_TRUE(find_window()) << "no window appeared";
    Geometry g = geometry();
    ASSERT_GT(g.w, 0);
    // The library loads and the map opens: the stage's middle stops showing
    // the clear colour (#0A0A0C).
    auto map_shown = [&](const Image& img) {
        int cx = g.x + g.w / 2, cy = g.y + g.h / 2;
        return img.width > 0 && share(img, cx - 100, cy - 50, cx + 100, cy + 50, 0x0A, 0x0A, 0x0C) < 0.5;
    };
    ASSERT_TRUE(map_shown(shot_until("map", 60, map_shown))) << "the demo map did not appear";
    // An interactive run asks for a maximised window. Windows carries that
    // out; under a bare X server no window manager does, and the window
    // starts at its normal size.
#ifdef _WIN32
    const bool starts_maximised = true;
#else
    const bool starts_maximised = false;
#endif
    EXPECT_EQ(g.w == screen_width(), starts_maximised) << "width " << g.w;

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
    key("Escape");
    shot_until("closed", 15, [&](const Image& img) { return popup_share(img) < 0.2; });

    // F11: the rail (deck colour #0F0F12 down the left edge) goes away.
    auto rail_share = [&](const Image& img) {
        return share(img, g.x + 2, g.y + 300, g.x + 6, g.y + 700, 0x0F, 0x0F, 0x12);
    };
    Image full = shot("full");
    EXPECT_GT(rail_share(full), 0.9);
    key("F11");
    Image stage = shot_until("stage", 15, [&](const Image& img) { return rail_share(img) < 0.5; });
    EXPECT_LT(rail_share(stage), 0.5) << "F11 left the rail in place";

    // Double-click on the deck's free area (between the menus and the
    // title): a maximised window is restored first, and a second
    // double-click maximises it.
    auto wait_width = [&](auto ok) {
        Geometry now = geometry();
        for (int i = 0; i < 400 && !ok(now); ++i) {  // frames are slow under a software renderer
            sleep_ms(100);
            now = geometry();
        }
        return now;
    };
    if (starts_maximised) {
        click_at(g.x + 520, g.y + 20, 2);
        Geometry restored = wait_width([&](const Geometry& now) { return now.w < screen_width(); });
        EXPECT_LT(restored.w, screen_width()) << "a double-click on the deck did not restore the window";
        sleep_ms(1500);  // a frame or two on the new size
        g = restored;
    }
    click_at(g.x + 520, g.y + 20, 2);
    Geometry m = wait_width([&](const Geometry& now) { return now.w == screen_width(); });
    sleep_ms(1500);  // a frame or two on the new size before the close button is clicked
    EXPECT_EQ(m.w, screen_width()) << "a double-click on the deck did not maximise the window";
    EXPECT_EQ(m.h, screen_height());

    // The close button at the top-right corner ends the program with 0.
    click_at(m.x + m.w - 22, m.y + 20);
    int code = -1;
    ASSERT_TRUE(wait_exit(30, code)) << "the program did not end after the close button";
    EXPECT_EQ(code, 0);
}

}  // namespace

namespace {

// A display smaller than the program's normal window (1600 x 940), without a
// window manager on Linux.
struct SmallScreen : RealWindow {
    SmallScreen() {
        xvfb_width = 1600;
        xvfb_height = 900;
    }
};

}  // namespace

TEST_F(SmallScreen, WindowFitsTheScreenAndItsTitleFollowsTheEdits) {
    fs::path demo = fs::path(KESTROME_BINARY_DIR) / "demo";
    ASSERT_TRUE(fs::exists(demo / "Maps.rez")) << "the demo game folder is missing";
    // A map-edit file of the demo map, so that Ctrl+S saves without a dialog.
    fs::path kst = dir / "title.kst";
    test_process::ProgramOptions batch = test_process::batch_run_options(dir);
    ASSERT_EQ(test_process::run_program({KESTROME_EXE, "--root", demo.string(), "--open", "TD_Courtyard.dat", "--save",
                                         kst.string()},
                                        batch),
              0);
    start({KESTROME_EXE, "--root", demo.string(), "--load", kst.string(), "--select-piece", "0"},
          {"LOCALAPPDATA=" + (dir / "local").string(), "LSAN_OPTIONS=detect_leaks=0"}, dir / "kestrome.log");
    ASSERT_TRUE(find_window()) << "no window appeared\n" << program_state(dir / "kestrome.log");

    // The title names the map once it is open; nothing is edited yet.
    const std::string dash = " \xE2\x80\x93 ";
    EXPECT_EQ(wait_title("Courtyard" + dash + "Kestrome", 60), "Courtyard" + dash + "Kestrome")
        << program_state(dir / "kestrome.log");

    // The whole window lies inside the screen's usable area: where the window
    // system does not maximise it, it is fitted to it.
    Geometry g = geometry();
#ifdef _WIN32
    RECT work{};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    const Geometry usable{work.left, work.top, work.right - work.left, work.bottom - work.top};
#else
    const Geometry usable{0, 0, xvfb_width, xvfb_height};
#endif
    EXPECT_GE(g.x, usable.x);
    EXPECT_GE(g.y, usable.y);
    EXPECT_LE(g.x + g.w, usable.x + usable.w) << "the window reaches past the right edge: " << g.x << "+" << g.w;
    EXPECT_LE(g.y + g.h, usable.y + usable.h) << "the window reaches past the bottom edge: " << g.y << "+" << g.h;
    EXPECT_GE(g.w, 1100);
    // The status line (the deck's colour #0F0F12) is on the screen, along the
    // window's bottom edge.
    auto status_shown = [&](const Image& img) {
        return share(img, g.x + g.w / 2, g.y + g.h - 20, g.x + g.w / 2 + 300, g.y + g.h - 4, 0x0F, 0x0F, 0x12) > 0.8;
    };
    EXPECT_TRUE(status_shown(shot_until("status", 30, status_shown))) << "no status line at the bottom";

    // An edit (piece 0 is selected: Delete) marks the title; saving clears it.
    click_at(g.x + g.w / 2 + 150, g.y + g.h - 12);  // the status line's empty middle: focus, nothing else
    key("Delete");
    EXPECT_EQ(wait_title("Courtyard *" + dash + "Kestrome", 30), "Courtyard *" + dash + "Kestrome");
    // The chord is sent again when the title has not followed within 10 s:
    // on a loaded machine the window system has been seen to lose it.
    std::string title;
    for (int attempt = 0; attempt < 3 && title != "Courtyard" + dash + "Kestrome"; ++attempt) {
        key("ctrl+s");
        title = wait_title("Courtyard" + dash + "Kestrome", 10);
    }
    EXPECT_EQ(title, "Courtyard" + dash + "Kestrome");
    // The saved file holds the hidden piece.
    std::string saved = test_process::read_text(kst);
    EXPECT_NE(saved.find("\"hidden\": true"), std::string::npos) << saved;
    kill_program();
}
