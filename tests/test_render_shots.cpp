// Pixels of the real renderer: the kestrome binary under SDL's offscreen
// driver (Mesa's software renderer) opens the demo courtyard, takes BMP
// screenshots that ImageMagick reads, and the pictures are checked region by
// region and against small reference shots in tests/render_refs/.
// Also --test-pick after --select-piece.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "test_process.h"

namespace fs = std::filesystem;

namespace {

struct Picture {
    int width = 0, height = 0;
    std::vector<uint8_t> rgb;
    // Mean colour of the (2r+1)^2 block around (x, y).
    void mean(int x, int y, int r, double out[3]) const {
        out[0] = out[1] = out[2] = 0;
        int n = 0;
        for (int yy = y - r; yy <= y + r; ++yy)
            for (int xx = x - r; xx <= x + r; ++xx, ++n)
                for (int c = 0; c < 3; ++c) out[c] += rgb[(size_t(yy) * size_t(width) + size_t(xx)) * 3 + size_t(c)];
        for (int c = 0; c < 3; ++c) out[c] /= n;
    }
    double brightness(int x, int y, int r = 6) const {
        double m[3];
        mean(x, y, r, m);
        return (m[0] + m[1] + m[2]) / 3;
    }
};

std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

struct RenderShots : ::testing::Test {
    static fs::path dir;
    static fs::path demo;

    static void SetUpTestSuite() {
        dir = test_process::make_temp_folder("/tmp/kestrome-shots-XXXXXX");
        demo = dir / "demo";
        test_process::ProgramOptions o;
        o.cwd = dir;
        o.err = dir / "demo.err";
        int rc = test_process::run_program({KESTROME_MAKE_DEMO, demo.string()}, o);
        ASSERT_EQ(rc, 0) << slurp(dir / "demo.err");
    }
    static void TearDownTestSuite() {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }

    int kestrome(std::vector<std::string> args, std::string* err = nullptr) {
        args.insert(args.begin(), {KESTROME_EXE, "--root", demo.string(), "--open", "TD_Courtyard.dat"});
        // Under the sanitizer build, memory errors are still caught, but leak
        // reports are off for these runs: the software renderer's shader
        // compiler keeps allocations inside a driver that is unloaded before
        // the leak check, so its reports cannot be told apart from ours. Our
        // own drawing code is leak-checked by the null-device tests.
        test_process::ProgramOptions o = test_process::batch_run_options(dir);
        o.err = dir / "run.err";
        int rc = test_process::run_program(args, o);
        if (err) *err = test_process::read_text(dir / "run.err");
        return rc;
    }

    // Reads a picture through ImageMagick (binary PPM), optionally scaled.
    static Picture read_picture(const fs::path& file, const char* scale = nullptr) {
        fs::path out = dir / "picture.ppm";
        std::vector<std::string> args = {file.string()};
        if (scale) args.insert(args.end(), {"-scale", scale});
        args.push_back(out.string());
        Picture p;
        if (test_process::run("/usr/bin/convert", args).exit_code != 0) return p;
        std::string bytes = slurp(out);
        std::istringstream head(bytes);
        std::string magic;
        int maxval = 0;
        head >> magic >> p.width >> p.height >> maxval;
        if (magic != "P6" || maxval != 255) return Picture{};
        size_t start = size_t(head.tellg()) + 1;
        size_t n = size_t(p.width) * size_t(p.height) * 3;
        if (bytes.size() < start + n) return Picture{};
        p.rgb.assign(bytes.begin() + long(start), bytes.begin() + long(start + n));
        return p;
    }

    // Compares a shot with a reference (both reduced to 160 x 94 blocks).
    static void expect_like_reference(const fs::path& shot, const char* reference) {
        Picture a = read_picture(shot, "160x94!");
        Picture b = read_picture(fs::path(KESTROME_SOURCE_DIR) / "tests" / "render_refs" / reference);
        ASSERT_EQ(a.rgb.size(), b.rgb.size());
        ASSERT_FALSE(a.rgb.empty());
        double total = 0;
        size_t far_apart = 0;
        for (size_t i = 0; i < a.rgb.size(); ++i) {
            int d = std::abs(int(a.rgb[i]) - int(b.rgb[i]));
            total += d;
            if (d > 40) ++far_apart;
        }
        EXPECT_LT(total / double(a.rgb.size()), 4.0) << reference;
        EXPECT_LT(far_apart, a.rgb.size() / 100) << reference;
    }
};
fs::path RenderShots::dir;
fs::path RenderShots::demo;

}  // namespace

TEST_F(RenderShots, CourtyardFromAGivenCamera) {
    ASSERT_EQ(kestrome({"--camera", "0,250,-700,0,-15", "--shot", "camera.bmp"}), 0);
    Picture p = read_picture(dir / "camera.bmp");
    ASSERT_EQ(p.width, 1600);
    ASSERT_EQ(p.height, 940);
    double m[3];
    // Outside the stage (rail and browser on the left, inspector on the right):
    // the panels' background, #0F0F12.
    for (int x : {100, 1500}) {
        p.mean(x, 400, 4, m);
        EXPECT_NEAR(m[0], 15, 1);
        EXPECT_NEAR(m[2], 18, 1);
    }
    // The sky box is on with --camera: blue at the top of the stage, the floor at the bottom.
    p.mean(818, 112, 6, m);
    EXPECT_GT(m[2], m[0] + 30) << "sky";
    // The far wall's bricks are red: the texture is applied.
    p.mean(671, 369, 6, m);
    EXPECT_GT(m[0], m[1] + 20) << "bricks";
    // The barrel stands on the left; its mirror image would be plain floor.
    p.mean(560, 445, 2, m);
    EXPECT_GT(m[0], 2 * m[1]) << "barrel";
    p.mean(2 * 819 - 560, 445, 2, m);
    EXPECT_LT(m[0], 2 * m[1]) << "mirrored";
    // The crate's baked shadow is much darker than the lit floor beside it: lightmaps are applied.
    EXPECT_LT(p.brightness(604, 761) * 2, p.brightness(850, 783)) << "shadow";
    expect_like_reference(dir / "camera.bmp", "courtyard_camera.png");
}

TEST_F(RenderShots, OpenFramesTheWholeMapWithoutTheSky) {
    ASSERT_EQ(kestrome({"--shot", "framed.bmp"}), 0);
    Picture p = read_picture(dir / "framed.bmp");
    ASSERT_EQ(p.width, 1600);
    ASSERT_EQ(p.height, 940);
    double m[3];
    // The top of the stage shows the clear colour: no sky after framing the map.
    p.mean(818, 120, 8, m);
    EXPECT_NEAR(m[0], 10, 2);
    EXPECT_NEAR(m[2], 12, 2);
    // The floor in the middle of the stage is lit, textured concrete.
    EXPECT_GT(p.brightness(818, 560), 60);
    expect_like_reference(dir / "framed.bmp", "courtyard_framed.png");
}

TEST_F(RenderShots, TestPickAfterSelectPiece) {
    std::string err;
    EXPECT_EQ(kestrome({"--select-piece", "2", "--test-pick"}, &err), 0);
    EXPECT_EQ(err, "pick: kind 1 index 2 (framed 2)\n");
    // Framing the floor from above lands the centre on the rim in front of it.
    EXPECT_EQ(kestrome({"--select-piece", "0", "--test-pick"}, &err), 7);
    EXPECT_EQ(err.rfind("pick: kind 1 index ", 0), 0u) << err;
    // The line of the pick, then the failure's reason.
    EXPECT_EQ(err.find("(framed 0)\n--test-pick: the pick at the stage's centre did not hit piece 0"),
              err.find("(framed 0)\n"))
        << err;
    EXPECT_NE(err.find("(framed 0)\n"), std::string::npos) << err;
    // Without --select-piece any hit is fine.
    EXPECT_EQ(kestrome({"--test-pick"}, &err), 0);
    EXPECT_EQ(err, "pick: kind 1 index 0 (framed -1)\n");
}
