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

struct Shot {
    int width = 0, height = 0;
    std::vector<uint8_t> rgb;  // top row first
    // How many pixels of the rectangle satisfy `test`.
    int count(float x0, float y0, float x1, float y1, const std::function<bool(int, int, int)>& test) const {
        int n = 0;
        for (int y = std::max(int(y0), 0); y < std::min(int(y1), height); ++y)
            for (int x = std::max(int(x0), 0); x < std::min(int(x1), width); ++x) {
                const uint8_t* p = &rgb[(size_t(y) * size_t(width) + size_t(x)) * 3];
                if (test(p[0], p[1], p[2])) ++n;
            }
        return n;
    }
};

// The 24-bit bottom-up BMP the program writes.
Shot read_bmp(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::vector<uint8_t> b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    Shot s;
    if (b.size() < 54 || b[0] != 'B' || b[1] != 'M') return s;
    auto u32 = [&](size_t at) { return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24; };
    s.width = int(u32(18));
    s.height = int(u32(22));
    size_t row = (size_t(s.width) * 3 + 3) & ~size_t(3);
    if (b.size() < 54 + row * size_t(s.height)) return Shot{};
    s.rgb.resize(size_t(s.width) * size_t(s.height) * 3);
    for (int y = 0; y < s.height; ++y)
        for (int x = 0; x < s.width; ++x) {
            const uint8_t* p = &b[54 + size_t(s.height - 1 - y) * row + size_t(x) * 3];
            uint8_t* o = &s.rgb[(size_t(y) * size_t(s.width) + size_t(x)) * 3];
            o[0] = p[2], o[1] = p[1], o[2] = p[0];
        }
    return s;
}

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
