// Screenshots of the browser and the viewers from the real binary under
// SDL's offscreen driver, checked by region: --props crate and --textures
// floor draw their rows with thumbnails, a model and a texture fill the
// stage in their viewers.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "app/stage_layout.h"
#include "base/settings.h"
#include "test_process.h"

namespace fs = std::filesystem;

namespace {

using Shot = test_process::Bmp;
using test_process::read_bmp;

bool brown(int r, int g, int b) { return r > 70 && r > g + 12 && g > b + 8; }
bool light_grey(int r, int g, int b) {
    return r > 100 && std::abs(r - g) < 24 && std::abs(g - b) < 24 && std::abs(r - b) < 30;
}

struct BrowserShots : ::testing::Test {
    static fs::path dir;
    static void SetUpTestSuite() {
        dir = test_process::make_temp_folder("/tmp/kestrome-browser-shots-XXXXXX");
    }
    static void TearDownTestSuite() {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    // A batch screenshot; returns the picture (empty when none was written).
    Shot shoot(std::vector<std::string> args, const std::string& name) {
        fs::path file = dir / (name + ".bmp");
        args.insert(args.begin(), {KESTROME_EXE, "--root", std::string(KESTROME_BINARY_DIR) + "/demo"});
        args.insert(args.end(), {"--shot", file.string()});
        last_rc = test_process::run_program(args, test_process::batch_run_options(dir));
        return read_bmp(file);
    }
    // The browser and stage regions of the batch layout for a shot.
    ShellLayout layout(const Shot& s) {
        Settings settings;
        reset_layout(settings);
        return stage_layout(settings.layout, 0, 0, float(s.width), float(s.height), 1.0f);
    }
    int last_rc = 0;
};
fs::path BrowserShots::dir;

}  // namespace

TEST_F(BrowserShots, PropsFilterShowsCrateRowsWithThumbnails) {
    Shot s = shoot({"--open", "TD_Courtyard.dat", "--props", "crate"}, "props");
    ASSERT_GT(s.width, 0);
    EXPECT_EQ(0, last_rc);
    ShellLayout l = layout(s);
    ASSERT_TRUE(l.has_browser);
    const LayoutRect& b = l.browser;
    // The thumbnail column of the first rows holds the crate's wood.
    EXPECT_GT(s.count(b.left, b.top + 150, b.left + 70, b.top + 400, brown), 400);
    // The rest of the panel below the four rows is the plain background.
    EXPECT_EQ(0, s.count(b.left + 4, b.top + 500, b.right - 4, b.bottom - 20,
                         [](int r, int g, int bb) { return r > 40 || g > 40 || bb > 40; }));
}

TEST_F(BrowserShots, TexturesFilterDrawsTheThumbnailInTheRow) {
    Shot s = shoot({"--open", "TD_Courtyard.dat", "--textures", "floor"}, "textures");
    ASSERT_GT(s.width, 0);
    ShellLayout l = layout(s);
    const LayoutRect& b = l.browser;
    // The row's square (34 pixels) shows the concrete, not the placeholder icon.
    EXPECT_GT(s.count(b.left + 10, b.top + 100, b.left + 60, b.top + 220, light_grey), 600);
}

TEST_F(BrowserShots, AModelFillsTheViewer) {
    Shot s = shoot({"--open", "Crate01.ltb"}, "model");
    ASSERT_GT(s.width, 0);
    EXPECT_EQ(0, last_rc);  // the viewer is what --open asked for
    const StageRect& st = layout(s).stage;
    float cx = (st.left + st.right) * 0.5f, cy = (st.top + st.bottom) * 0.5f;
    EXPECT_GT(s.count(cx - 100, cy - 100, cx + 100, cy + 100, brown), 20000);
}

TEST_F(BrowserShots, ATextureFillsTheTextureView) {
    Shot s = shoot({"--open", "Concrete_Floor01.dtx"}, "texture");
    ASSERT_GT(s.width, 0);
    EXPECT_EQ(0, last_rc);
    const StageRect& st = layout(s).stage;
    float cx = (st.left + st.right) * 0.5f, cy = (st.top + st.bottom) * 0.5f;
    EXPECT_GT(s.count(cx - 100, cy - 100, cx + 100, cy + 100, light_grey), 30000);
    // The corners of the stage stay dark: the picture is centred with margins.
    EXPECT_EQ(0, s.count(st.left + 2, st.top + 2, st.left + 20, st.top + 20, light_grey));
}
