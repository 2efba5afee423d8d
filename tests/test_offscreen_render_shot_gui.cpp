// Off-screen pictures on a real device (Mesa's software renderer under SDL's
// offscreen driver): tiles put together give the picture one target gives,
// a large picture box-filtered down equals a small one drawn with samples,
// samples smooth edges, and a transparent background leaves uncovered pixels
// at alpha 0. Crop matrices and the tile walk on their own are in
// test_offscreen_render.cpp.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "test_process.h"
#include "platform/gpu.h"
#include "platform/window.h"
#include "scene/offscreen_render.h"
#include "scene/view_math.h"

// Leak reports are off for this executable (the GL driver's, see
// CMakeLists.txt); memory errors are still caught.

namespace {

struct Vertex {
    Vec3 p;
    uint32_t colour;
};

// A little scene: a floor of coloured squares in perspective, a slanted
// white triangle crossing many tiles, and a far wall behind it, so depth,
// colour and edges all show up.
std::vector<Vertex> scene_triangles() {
    std::vector<Vertex> v;
    auto quad = [&](Vec3 a, Vec3 b, Vec3 c, Vec3 d, uint32_t colour) {
        v.push_back({a, colour}), v.push_back({b, colour}), v.push_back({c, colour});
        v.push_back({a, colour}), v.push_back({c, colour}), v.push_back({d, colour});
    };
    for (int z = 0; z < 8; ++z)
        for (int x = -4; x < 4; ++x) {
            uint32_t colour = 0xFF000000u | uint32_t((x + 4) * 30) << 16 | uint32_t(z * 30) << 8 |
                              uint32_t(((x + z) & 1) ? 0xE0 : 0x20);
            float x0 = float(x) * 10, z0 = float(z) * 10 + 20;
            quad({x0, -10, z0}, {x0, -10, z0 + 10}, {x0 + 10, -10, z0 + 10}, {x0 + 10, -10, z0}, colour);
        }
    v.push_back({{-25, -8, 40}, 0xFFFFFFFF});
    v.push_back({{3, 22, 55}, 0xFFFFFFFF});
    v.push_back({{31, -2, 45}, 0xFFFFFFFF});
    quad({-60, -10, 100}, {-60, 40, 100}, {60, 40, 100}, {60, -10, 100}, 0xFF3050A0);
    return v;
}

struct OffscreenRender : ::testing::Test {
    static bool ready;
    static std::string why;
    static void SetUpTestSuite() {
#ifndef _WIN32
        test_process::set_env("SDL_VIDEODRIVER", "offscreen");
        test_process::unset_env("DISPLAY");
        test_process::unset_env("WAYLAND_DISPLAY");
#endif
        WindowRequest request;
        request.show = WindowShow::minimised;
        request.batch = true;
        ready = window_create(request, why);
        // The window makes the context; the frame loop (here the suite)
        // joins the GPU to it.
        if (ready && !gpu_init_window(window_gpu_surface())) {
            why = "the GPU could not start on the window";
            window_destroy();
            ready = false;
        }
    }
    static void TearDownTestSuite() {
        if (!ready) return;
        gpu_shutdown();
        window_destroy();
    }
    void SetUp() override {
        if (!ready) GTEST_SKIP() << "no GL device: " << why;
    }

    std::vector<Vertex> tris = scene_triangles();

    OffscreenJob job(int w, int h, int samples, int max_tile) const {
        OffscreenJob j;
        j.width = w, j.height = h, j.samples = samples, j.max_tile = max_tile;
        j.view = look_at_lh({0, 8, -5}, {0, 0, 50}, {0, 1, 0});
        j.projection = perspective_lh(0.9f, float(w) / float(h), 1.0f, 500.0f);
        return j;
    }

    Image render(const OffscreenJob& j, int* tiles = nullptr) {
        GpuDrawState state;
        state.stage[0].colour_op = GpuOp::select_arg2;
        state.stage[0].colour_arg2 = GpuArg::diffuse;
        state.stage[0].alpha_op = GpuOp::select_arg2;
        state.stage[0].alpha_arg2 = GpuArg::diffuse;
        int drawn = 0;
        auto draw = [&](const Mat4& view, const Mat4& projection, int, int) {
            ++drawn;
            GpuDrawState s = state;
            s.view = view, s.projection = projection;
            gpu_set_state(s);
            gpu_draw_memory(tris.data(), uint32_t(tris.size()), GpuVertexFormat::coloured, GpuPrimitive::triangles);
        };
        Image out;
        std::string error;
        EXPECT_TRUE(render_offscreen(j, draw, out, error)) << error;
        if (tiles) *tiles = drawn;
        return out;
    }
};
bool OffscreenRender::ready = false;
std::string OffscreenRender::why;

// Pixels (of all) whose channels differ by more than `tol`.
int differing(const Image& a, const Image& b, int tol) {
    int n = 0;
    for (std::size_t i = 0; i < a.pixels.size(); i += 4)
        for (int c = 0; c < 4; ++c)
            if (std::abs(int(a.pixels[i + c]) - int(b.pixels[i + c])) > tol) {
                ++n;
                break;
            }
    return n;
}

int distinct_colours(const Image& im) {
    std::vector<uint32_t> seen;
    for (std::size_t i = 0; i < im.pixels.size(); i += 4)
        seen.push_back(uint32_t(im.pixels[i]) << 16 | uint32_t(im.pixels[i + 1]) << 8 | im.pixels[i + 2]);
    std::sort(seen.begin(), seen.end());
    return int(std::unique(seen.begin(), seen.end()) - seen.begin());
}

TEST_F(OffscreenRender, TilesPutTogetherMatchOneTarget) {
    // 173 x 97: tiles of 16 leave ragged last columns and rows.
    int one_tiles = 0, many_tiles = 0;
    Image whole = render(job(173, 97, 1, 0), &one_tiles);
    Image tiled = render(job(173, 97, 1, 16), &many_tiles);
    ASSERT_EQ(whole.width, 173);
    ASSERT_EQ(tiled.width, 173);
    ASSERT_EQ(tiled.height, 97);
    EXPECT_EQ(one_tiles, 1);
    EXPECT_EQ(many_tiles, 11 * 7);
    // The picture is not blank: the floor's colours and the wall show.
    EXPECT_GT(distinct_colours(whole), 20);
    // Edge pixels may round the other way under the cropped matrix; a seam
    // (a tile drawn shifted or clipped) would differ along whole rows and
    // columns, hundreds of pixels.
    EXPECT_LE(differing(whole, tiled, 24), 173 * 97 / 200);
    for (std::size_t i = 3; i < tiled.pixels.size(); i += 4) ASSERT_EQ(tiled.pixels[i], 255);
}

TEST_F(OffscreenRender, LargePictureBoxFilteredDownEqualsSmallPictureWithSamples) {
    Image large = render(job(256, 192, 1, 48));  // 6 x 4 tiles
    ASSERT_EQ(large.width, 256);
    Image down;
    down.resize(64, 48);
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 64; ++x)
            for (int c = 0; c < 4; ++c) {
                unsigned s = 0;
                for (int sy = 0; sy < 4; ++sy)
                    for (int sx = 0; sx < 4; ++sx)
                        s += large.pixels[(std::size_t(y * 4 + sy) * 256 + std::size_t(x * 4 + sx)) * 4 + c];
                down.pixels[(std::size_t(y) * 64 + std::size_t(x)) * 4 + c] = uint8_t((s + 8) / 16);
            }
    for (int max_tile : {0, 24}) {  // one tile, or 16-sample tiles of 6 pixels
        Image small = render(job(64, 48, 16, max_tile));
        ASSERT_EQ(small.width, 64);
        ASSERT_EQ(small.height, 48);
        EXPECT_LE(differing(down, small, 12), 64 * 48 / 100) << "max_tile " << max_tile;
    }
}

TEST_F(OffscreenRender, SamplesSmoothEdges) {
    Image one = render(job(120, 80, 1, 0)), four = render(job(120, 80, 4, 0)), sixteen = render(job(120, 80, 16, 0));
    // The scene has a few dozen flat colours; box filtering adds mixed ones
    // along every edge.
    int c1 = distinct_colours(one), c4 = distinct_colours(four), c16 = distinct_colours(sixteen);
    EXPECT_LE(c1, 66);  // 64 floor squares, the triangle, the wall (and the background)
    EXPECT_GT(c4, c1 * 2);
    EXPECT_GT(c16, c4);
}

TEST_F(OffscreenRender, TransparentBackgroundLeavesUncoveredPixelsClear) {
#ifdef _WIN32
    GTEST_SKIP() << "Direct3D 9 cannot read back the coverage of a transparent picture";
#endif
    OffscreenJob j = job(90, 60, 4, 20);
    j.transparent = true;
    Image im = render(j);
    ASSERT_EQ(im.width, 90);
    int clear = 0, solid = 0, edge = 0;
    for (std::size_t i = 3; i < im.pixels.size(); i += 4) {
        uint8_t a = im.pixels[i];
        if (a == 0) {
            ++clear;
            EXPECT_EQ(im.pixels[i - 3] | im.pixels[i - 2] | im.pixels[i - 1], 0);
        } else if (a == 255) {
            ++solid;
        } else {
            ++edge;
        }
    }
    // The top of the picture is above the wall (nothing covers it), the
    // bottom is floor; the wall's top edge is part covered.
    EXPECT_GT(clear, 90 * 5);
    EXPECT_GT(solid, 90 * 30);
    EXPECT_GT(edge, 20);
    EXPECT_EQ(im.pixels[3], 0);                                     // top-left corner: sky
    EXPECT_EQ(im.pixels[(std::size_t(59) * 90 + 45) * 4 + 3], 255);  // bottom middle: floor
    // Opaque runs keep their colour: the floor is not darkened towards black.
    const uint8_t* p = &im.pixels[(std::size_t(59) * 90 + 45) * 4];
    EXPECT_GT(int(p[0]) + p[1] + p[2], 60);
}

}  // namespace
