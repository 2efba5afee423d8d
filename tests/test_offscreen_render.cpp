// Off-screen pictures without a display: the crop matrix of a tile, and the
// walk over tiles on the null device (tile count and sizes, progress and
// cancelling, refused jobs). Pixels on a real device are checked in
// test_offscreen_render_shot_gui.cpp.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "platform/gpu.h"
#include "scene/offscreen_render.h"
#include "scene/view_math.h"

namespace {

// The pixel (top-left origin) a point lands on in a w x h picture.
bool to_pixel(const Mat4& view_projection, Vec3 p, int w, int h, double& px, double& py) {
    float c[4];
    transform_clip(view_projection, p, c);
    // A clip w of zero or less puts the point at or behind the eye, where the divide below has no
    // meaning; the test then fails its ASSERT rather than comparing garbage.
    if (c[3] <= 0) return false;
    px = (c[0] / c[3] + 1.0) * 0.5 * w;
    // Y is flipped because clip +1 is the top row: y/w = 1 gives 0, and y/w = -1 gives h.
    py = (1.0 - c[1] / c[3]) * 0.5 * h;
    return true;
}

TEST(CropProjection, TilePixelsPlusTheirOffsetAreThePicturePixels) {
    Mat4 view = look_at_lh({10, 40, -80}, {0, 0, 0}, {0, 1, 0});
    struct Case {
        const char* name;
        Mat4 projection;
    } cases[] = {{"perspective", perspective_lh(1.1f, 1920.0f / 1080.0f, 1.0f, 1000.0f)}, {"orthographic", {}}};
    // An orthographic box 400 x 225 units, depth 0..1 over 1..1000.
    Mat4& o = cases[1].projection;
    // x/200 and y/112.5 map the box to -1..1, and z gives (z - 1) / 999, so z = 1 maps to 0 and z
    // = 1000 maps to 1.
    o.m[0] = 2.0f / 400, o.m[5] = 2.0f / 225, o.m[10] = 1.0f / 999, o.m[14] = -1.0f / 999;
    const int W = 1920, H = 1080;
    struct Tile {
        // x and y are the tile's top-left pixel in the 1920 x 1080 picture. The cases are the
        // whole picture, a corner tile, one ending exactly on the right and bottom edges (1536 +
        // 384 = 1920, 1024 + 56 = 1080), and an odd-sized inner tile.
        int x, y, w, h;
    } tiles[] = {{0, 0, 1920, 1080}, {0, 0, 512, 512}, {1536, 1024, 384, 56}, {700, 300, 33, 17}};
    const Vec3 points[] = {{0, 0, 0}, {30, -5, 20}, {-45, 12, 60}, {5, 25, -10}};
    for (const Case& c : cases)
        for (const Tile& t : tiles) {
            Mat4 whole = mul(c.projection, view);
            Mat4 part = mul(crop_projection(c.projection, t.x, t.y, t.w, t.h, W, H), view);
            for (Vec3 p : points) {
                double fx, fy, tx, ty;
                ASSERT_TRUE(to_pixel(whole, p, W, H, fx, fy));
                // The tile's pixel is measured in the tile's own w x h, so adding its offset must
                // give the whole picture's pixel.
                ASSERT_TRUE(to_pixel(part, p, t.w, t.h, tx, ty));
                EXPECT_NEAR(tx + t.x, fx, 1e-2) << c.name << " tile at " << t.x << "," << t.y;
                EXPECT_NEAR(ty + t.y, fy, 1e-2) << c.name << " tile at " << t.x << "," << t.y;
                // Depth is untouched.
                float a[4], b[4];
                transform_clip(whole, p, a);
                transform_clip(part, p, b);
                // Depth is compared after the divide by w, so the crop may only scale and shift x
                // and y.
                EXPECT_NEAR(a[2] / a[3], b[2] / b[3], 1e-5);
            }
        }
}

struct OffscreenWalk : ::testing::Test {
    void SetUp() override { ASSERT_TRUE(gpu_init_null()); }
    void TearDown() override { gpu_shutdown(); }
};

TEST_F(OffscreenWalk, TilesCoverThePictureOnceAtTheRightSizes) {
    struct Case {
        // The cases read samples as a square grid per pixel (4 is 2x2, 16 is 4x4), so a tile of
        // max_tile rendered pixels covers fewer picture pixels. At 16 samples and 32, tiles are 8
        // pixels: 13 x 7 = 91 draws. The last holds 100 - 96 = 4 by 50 - 48 = 2 pixels, drawn at
        // 16 by 8.
        int w, h, samples, max_tile;
        int tiles;                    // expected draws
        int first_w, first_h;         // rendered size of the first tile
        int last_w, last_h;           // and of the last
    } cases[] = {
        {100, 50, 1, 0, 1, 100, 50, 100, 50},
        {100, 50, 1, 32, 4 * 2, 32, 32, 4, 18},
        {100, 50, 4, 32, 7 * 4, 32, 32, 8, 4},      // 16-pixel tiles, 2x2 samples each
        {100, 50, 16, 32, 13 * 7, 32, 32, 16, 8},   // 8-pixel tiles
        {16384, 3, 1, 0, 4, 4096, 3, 4096, 3},       // the default tile side
    };
    for (const Case& c : cases) {
        OffscreenJob job;
        job.width = c.w, job.height = c.h, job.samples = c.samples, job.max_tile = c.max_tile;
        std::vector<std::pair<int, int>> sizes;
        std::vector<std::pair<int, int>> reports;
        Image out;
        std::string error;
        bool ok = render_offscreen(
            job, [&](const Mat4&, const Mat4&, int tw, int th) { sizes.push_back({tw, th}); }, out, error,
            [&](int done, int total) {
                // One report comes before the first draw, (0, total), and one after each tile,
                // hence tiles + 1.
                reports.push_back({done, total});
                return true;
            });
        ASSERT_TRUE(ok) << error;
        ASSERT_EQ(int(sizes.size()), c.tiles) << c.w << "x" << c.h << " samples " << c.samples;
        EXPECT_EQ(sizes.front(), std::make_pair(c.first_w, c.first_h));
        EXPECT_EQ(sizes.back(), std::make_pair(c.last_w, c.last_h));
        EXPECT_EQ(out.width, c.w);
        EXPECT_EQ(out.height, c.h);
        ASSERT_EQ(int(reports.size()), c.tiles + 1);
        EXPECT_EQ(reports.front(), std::make_pair(0, c.tiles));
        EXPECT_EQ(reports.back(), std::make_pair(c.tiles, c.tiles));
    }
    // Every target made was released, and the back buffer is bound again.
    int made = 0, destroyed = 0;
    for (const std::string& call : gpu_null_calls()) {
        // rfind with position 0 is a starts-with test on the recorded call name.
        made += call.rfind("make_target", 0) == 0;
        destroyed += call.rfind("destroy_target", 0) == 0;
    }
    // Five jobs ran, so this expects one target per job, however many tiles each drew.
    EXPECT_EQ(made, 5);
    EXPECT_EQ(destroyed, 5);
    // The walk must end by restoring the viewport; otherwise later frames would draw with the last
    // tile's size.
    EXPECT_EQ(gpu_null_calls().back().rfind("viewport", 0), 0u);
}

TEST_F(OffscreenWalk, CancellingStopsAndLeavesNoPicture) {
    OffscreenJob job;
    job.width = 64, job.height = 64, job.max_tile = 16;
    int draws = 0;
    Image out;
    std::string error;
    bool ok = render_offscreen(
        job, [&](const Mat4&, const Mat4&, int, int) { ++draws; }, out, error,
        [](int done, int) { return done < 3; });
    EXPECT_FALSE(ok);
    EXPECT_EQ(error, "cancelled");
    EXPECT_EQ(draws, 3);
    EXPECT_TRUE(out.empty());
}

TEST_F(OffscreenWalk, RefusesBadJobs) {
    struct Case {
        int w, h, samples;
        const char* error;
    } cases[] = {
        {0, 10, 1, "the picture's size must be 1 to 16384 pixels a side"},
        {10, 16385, 1, "the picture's size must be 1 to 16384 pixels a side"},
        {10, 10, 2, "samples must be 1, 4 or 16"},
        {10, 10, 9, "samples must be 1, 4 or 16"},
    };
    for (const Case& c : cases) {
        OffscreenJob job;
        job.width = c.w, job.height = c.h, job.samples = c.samples;
        int draws = 0;
        Image out;
        std::string error;
        // The progress callback is left out here. Draws must stay 0, so bad jobs are refused
        // before any drawing.
        EXPECT_FALSE(render_offscreen(job, [&](const Mat4&, const Mat4&, int, int) { ++draws; }, out, error));
        EXPECT_EQ(error, c.error);
        EXPECT_EQ(draws, 0);
    }
}

TEST_F(OffscreenWalk, CoverageMarkingIsOnlyOnDuringATransparentJob) {
    OffscreenJob job;
    job.width = 8, job.height = 8, job.transparent = true;
    std::vector<bool> marked;
    Image out;
    std::string error;
    ASSERT_TRUE(render_offscreen(
        job,
        [&](const Mat4&, const Mat4&, int, int) {
            // A default state leaves coverage marking off, so a marked draw can only come from
            // render_offscreen switching it on for a transparent job.
            gpu_set_state(GpuDrawState{});
            // The 16 bytes are drawn as one coloured point; only the state the null device records
            // for it is checked.
            gpu_draw_memory("0123456789abcdef", 1, GpuVertexFormat::coloured, GpuPrimitive::points);
        },
        out, error))
        << error;
    // The same draw after the job returns must not be marked: the walk has to switch marking off
    // again.
    gpu_set_state(GpuDrawState{});
    gpu_draw_memory("0123456789abcdef", 1, GpuVertexFormat::coloured, GpuPrimitive::points);
    const std::vector<GpuNullDraw>& draws = gpu_null_draws();
    ASSERT_EQ(draws.size(), 2u);
    EXPECT_TRUE(draws[0].state.mark_coverage);
    EXPECT_FALSE(draws[1].state.mark_coverage);
    // Nothing was drawn on the null device: every pixel is clear.
    for (std::size_t i = 3; i < out.pixels.size(); i += 4) EXPECT_EQ(out.pixels[i], 0);
}

}  // namespace
