// A picture of the toolkit over the demo map: the real frame loop runs in
// this process under SDL's offscreen driver (Mesa's software renderer), with
// the command palette opened and a toast queued before the run starts, and
// the batch screenshot is checked region by region.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "test_process.h"
#include "app/command_line.h"
#include "app/run_app.h"
#include "toolkit/kiln.h"
#include "ui/theme.h"

// Leak reports are off for this executable (the GL driver's, see
// CMakeLists.txt); memory errors are still caught.

namespace fs = std::filesystem;

namespace {

using test_process::Bmp;
using test_process::read_bmp;

bool close_to(const uint8_t* p, int r, int g, int b, int tol) {
    return std::abs(p[0] - r) <= tol && std::abs(p[1] - g) <= tol && std::abs(p[2] - b) <= tol;
}

int count_near(const Bmp& b, int x0, int y0, int x1, int y1, int r, int g, int bl, int tol) {
    int n = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) n += close_to(b.at(x, y), r, g, bl, tol) ? 1 : 0;
    return n;
}

void noop(uint64_t) {}

TEST(ToolkitShot, ToastAndPaletteOverTheDemoMap) {
    fs::path demo = fs::path(KESTROME_BINARY_DIR) / "demo";
    ASSERT_TRUE(fs::exists(demo / "Maps.rez")) << demo;
    fs::path dir = test_process::make_temp_folder("/tmp/kestrome-toolkit-shot-XXXXXX");
    test_process::set_env("LOCALAPPDATA", (dir / "local").string());
    test_process::set_env("HOME", dir.string());
#ifndef _WIN32
    // Headless: SDL's offscreen driver. (Under Wine the window needs the display.)
    test_process::set_env("SDL_VIDEODRIVER", "offscreen");
    test_process::unset_env("DISPLAY");
    test_process::unset_env("WAYLAND_DISPLAY");
#endif

    static const char* const labels[] = {"Browse maps", "Open a map edit (.kst)...   (Ctrl+O)",
                                         "Keyboard shortcuts", "Export the map as glTF..."};
    palette_clear();
    for (const char* l : labels) palette_add(l, noop, 0);
    palette_open();
    notify(ToastType::warning, 600000, "Prop: crate_02.ltb could not be read, left out");

    fs::path shot = dir / "toolkit.bmp";
    std::string demo_s = demo.string(), shot_s = shot.string();
    const char* argv[] = {"kestrome", "--root", demo_s.c_str(), "--open", "TD_Courtyard.dat", "--shot", shot_s.c_str()};
    CommandLineOptions options = parse_command_line(7, argv);
    ASSERT_TRUE(options.error.empty()) << options.error;
    ASSERT_EQ(run_app(options), 0);

    Bmp b = read_bmp(shot);
    ASSERT_EQ(b.width, 1600);
    ASSERT_EQ(b.height, 940);
    const char* keep = std::getenv("KESTROME_KEEP_SHOT");
    if (keep && *keep) fs::copy_file(shot, keep, fs::copy_options::overwrite_existing);

    // The toast in the bottom-right corner: its amber accent bar and icon.
    int amber = count_near(b, 1100, 780, 1600, 940, 0xFB, 0xBC, 0x04, 40);
    EXPECT_GT(amber, 120) << "toast accent";
    // Its background is the window colour #0F0F12 (at 94 % over the stage),
    // bright text on it, and nothing amber in the top-left corner.
    EXPECT_GT(count_near(b, 1250, 860, 1560, 920, 0x0F, 0x0F, 0x12, 8), 3000) << "toast background";
    EXPECT_GT(count_near(b, 1250, 860, 1560, 920, 0xEC, 0xEC, 0xEF, 40), 40) << "toast text";
    EXPECT_EQ(count_near(b, 0, 0, 400, 300, 0xFB, 0xBC, 0x04, 40), 0);

    // The palette, 580 wide and centred: its pop-up colour #14171D fills the
    // margins left and right of the list, and its border is a faint line.
    int popup_left = count_near(b, 511, 400, 519, 700, 0x14, 0x17, 0x1D, 6);
    int popup_right = count_near(b, 1081, 400, 1089, 700, 0x14, 0x17, 0x1D, 6);
    EXPECT_GT(popup_left, 1500) << "palette left margin";
    EXPECT_GT(popup_right, 1500) << "palette right margin";
    // The selected first row is tinted by the accent (Emberline, soft).
    int tinted = 0;
    for (int y = 380; y < 460; ++y)
        for (int x = 530; x < 1070; ++x) {
            const uint8_t* p = b.at(x, y);
            if (p[0] > p[1] + 10 && p[0] > p[2] && p[0] < 90) ++tinted;
        }
    EXPECT_GT(tinted, 3000) << "selected row";
    // The search field's frame #0A0A0C at the top of the pop-up.
    EXPECT_GT(count_near(b, 530, 340, 1070, 420, 0x0A, 0x0A, 0x0C, 3), 2000) << "search field";
    fs::remove_all(dir);
}

}  // namespace
