// Pictures of the inspector and the gizmo on the demo map: the real binary
// in batch runs under SDL's offscreen driver (--select-piece, --place), the
// screenshot checked region by region against a run with nothing selected.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "test_process.h"

namespace fs = std::filesystem;

namespace {

using test_process::Bmp;
using test_process::read_bmp;

struct Box {
    int x0, y0, x1, y1;
};
// Pixels within `tol` of (r, g, b) inside the box; `spread` gets the bounding
// box of those pixels.
int count_near(const Bmp& b, Box box, int r, int g, int bl, int tol, Box* spread = nullptr) {
    int n = 0;
    Box s{box.x1, box.y1, box.x0, box.y0};
    for (int y = box.y0; y < box.y1; ++y)
        for (int x = box.x0; x < box.x1; ++x) {
            const uint8_t* p = b.at(x, y);
            if (std::abs(p[0] - r) <= tol && std::abs(p[1] - g) <= tol && std::abs(p[2] - bl) <= tol) {
                ++n;
                s = {std::min(s.x0, x), std::min(s.y0, y), std::max(s.x1, x), std::max(s.y1, y)};
            }
        }
    if (spread) *spread = s;
    return n;
}

class InspectorShot : public ::testing::Test {
protected:
    fs::path dir;
    void SetUp() override {
        dir = test_process::make_temp_folder("/tmp/kestrome-inspector-shot-XXXXXX");
        fs::create_directories(dir / "home");
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }

    // A batch run of the binary on the demo map with `extra` options; the
    // screenshot it wrote.
    Bmp shot(const std::vector<std::string>& extra, const char* name) {
        fs::path demo = fs::path(KESTROME_BINARY_DIR) / "demo";
        EXPECT_TRUE(fs::exists(demo / "Maps.rez")) << demo;
        fs::path out = dir / name;
        test_process::ProgramOptions o = test_process::batch_run_options(dir, dir / "home");
        std::vector<std::string> args = {KESTROME_EXE, "--root", demo.string(), "--open", "TD_Courtyard.dat"};
        args.insert(args.end(), extra.begin(), extra.end());
        args.push_back("--shot");
        args.push_back(out.string());
        EXPECT_EQ(test_process::run_program(args, o), 0) << name;
        const char* keep = std::getenv("KESTROME_KEEP_SHOT");
        if (keep && *keep && fs::exists(out))
            fs::copy_file(out, fs::path(keep) / name, fs::copy_options::overwrite_existing);
        return read_bmp(out);
    }
};

// The stage and the inspector column of the 1600 x 940 batch window.
const Box kStage{400, 50, 1240, 900};
const Box kInspectorColumn{1240, 50, 1600, 900};

// The gizmo's three axis colours, each drawn somewhere on the stage, all
// within one gizmo's reach of each other.
void expect_gizmo(const Bmp& b, const char* what) {
    const int axes[3][3] = {{0xE8, 0x40, 0x54}, {0x80, 0xCC, 0x30}, {0x34, 0x84, 0xF4}};
    Box all{10000, 10000, -1, -1};
    for (const auto& c : axes) {
        Box s;
        int n = count_near(b, kStage, c[0], c[1], c[2], 10, &s);
        EXPECT_GT(n, 40) << what << ": axis colour " << c[0] << "," << c[1] << "," << c[2];
        all = {std::min(all.x0, s.x0), std::min(all.y0, s.y0), std::max(all.x1, s.x1), std::max(all.y1, s.y1)};
    }
    EXPECT_LT(all.x1 - all.x0, 260) << what;
    EXPECT_LT(all.y1 - all.y0, 260) << what;
}

TEST_F(InspectorShot, SelectedPieceAndSelectedProp) {
    Bmp none = shot({}, "none.bmp");
    ASSERT_EQ(none.width, 1600);
    ASSERT_EQ(none.height, 940);
    // Nothing selected: no gizmo on the stage.
    for (const auto& c : {std::array<int, 3>{0xE8, 0x40, 0x54}, std::array<int, 3>{0x80, 0xCC, 0x30}})
        EXPECT_LT(count_near(none, kStage, c[0], c[1], c[2], 10), 10);

    // A piece: the gizmo, and the piece's texture list with the thumbnail of
    // its white texture in the inspector column.
    Bmp piece = shot({"--select-piece", "3"}, "piece.bmp");
    ASSERT_EQ(piece.width, 1600);
    expect_gizmo(piece, "piece");
    Box white;
    EXPECT_GT(count_near(piece, kInspectorColumn, 255, 255, 255, 2, &white), 3000) << "texture thumbnail";
    EXPECT_LT(white.x1 - white.x0, 80);
    EXPECT_LT(count_near(none, kInspectorColumn, 255, 255, 255, 2), 100);
    // The panel itself is the window colour.
    EXPECT_GT(count_near(piece, kInspectorColumn, 0x0F, 0x0F, 0x12, 2), 200000);

    // A placed prop: the gizmo, the danger-styled "Delete" and the skin's
    // checkerboard thumbnail.
    Bmp prop = shot({"--place", "/Models/Props/Crate01.LTB"}, "prop.bmp");
    ASSERT_EQ(prop.width, 1600);
    expect_gizmo(prop, "prop");
    EXPECT_GT(count_near(prop, kInspectorColumn, 53, 32, 39, 3), 2000) << "Delete in the danger style";
    EXPECT_LT(count_near(piece, kInspectorColumn, 53, 32, 39, 3), 200);
    int checker = count_near(prop, kInspectorColumn, 0x2a, 0x2a, 0x30, 2) +
                  count_near(prop, kInspectorColumn, 0x1e, 0x1e, 0x22, 2);
    EXPECT_GT(checker, 2500) << "skin thumbnail";
}

}  // namespace
