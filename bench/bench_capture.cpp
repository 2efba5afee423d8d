// Captures on the ~1,000,000-triangle generated map (bench_export_support.h),
// drawn by the real renderer on the GL device of SDL's offscreen driver:
//
// - BM_Render8KTiled: one 7680 x 4320 picture with 4 samples (a 15360 x 8640
//   sample grid, drawn in tiles), against the baseline of 16 pictures of
//   1920 x 1080 with 4 samples (the same number of samples, each a single
//   tile): "vs_16_hd" is the ratio (goal: at most 1.3).
// - BM_FlythroughFrames: 30 frames of 640 x 360 along a path written as
//   numbered PNG frames into a folder (encoding on the second thread), against
//   the same frames drawn without writing: "frames_per_second",
//   "drawn_only_fps" and "write_vs_draw_only" (time with writing over time
//   without).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <thread>

#include "bench_export_support.h"
#include "platform/gpu.h"
#include "platform/window.h"
#include "scene/camera_path.h"
#include "scene/map_scene_gpu.h"
#include "scene/offscreen_render.h"
#include "scene/renderer.h"
#include "formats/image_codec.h"

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

// The generated map on the GPU, with its 100 textures made directly from
// their pictures (what streaming would do).
struct GpuMap {
    bool ready = false;
    std::string error;
    StageFrame frame;
    FlyCamera camera;
};

GpuMap& gpu_map() {
    static GpuMap* m = [] {
        auto* g = new GpuMap;
        WindowRequest request;
        request.show = WindowShow::minimised;
        request.batch = true;
        if (!window_create(request, g->error)) return g;
        bench_export::BenchMap& bm = bench_export::bench_map(false);
        MapScene& scene = bm.map.scene;
        if (!upload_built_scene(scene)) {
            g->error = "the scene did not upload";
            return g;
        }
        for (Material& mat : scene.materials) {
            auto it = bm.pictures.find(mat.texture_name);
            if (it == bm.pictures.end()) continue;
            mat.texture = create_rgba_texture(it->second.width, it->second.height, it->second.pixels.data(), true);
            mat.attempted = mat.loaded = true;
        }
        scene.next = scene.materials.size();
        g->frame.mode = StageMode::map;
        g->frame.map.scene = &scene;
        // Looking over the whole grid from one corner, a little above it.
        Vec3 lo = scene.bounds_min, hi = scene.bounds_max;
        g->camera.position = {lo.x, hi.y + (hi.y - lo.y) * 0.5f + 200, lo.z};
        g->camera.yaw = float(std::atan2(hi.x - lo.x, hi.z - lo.z));
        g->camera.pitch = -0.45f;
        g->frame.fly = &g->camera;
        g->ready = true;
        return g;
    }();
    return *m;
}

bool render(GpuMap& m, const FlyCamera& camera, int w, int h, int samples, Image& out) {
    OffscreenJob job;
    job.width = w, job.height = h, job.samples = samples;
    job.view = fly_view(camera);
    job.projection = perspective_lh(camera.fov, float(w) / float(h), kMapNear, kMapFar);
    std::string error;
    return render_offscreen(
        job, [&](const Mat4& v, const Mat4& p, int, int) { draw_map_picture(m.frame, v, p); }, out, error);
}

void BM_Render8KTiled(benchmark::State& state) {
    GpuMap& m = gpu_map();
    if (!m.ready) {
        state.SkipWithError(("no GL device: " + m.error).c_str());
        return;
    }
    double big_s = 0, small_s = 0;
    int n = 0;
    Image out;
    for (auto _ : state) {
        auto t0 = Clock::now();
        for (int i = 0; i < 16; ++i)
            if (!render(m, m.camera, 1920, 1080, 4, out)) state.SkipWithError("HD render failed");
        small_s += seconds_since(t0);
        auto t1 = Clock::now();
        if (!render(m, m.camera, 7680, 4320, 4, out)) state.SkipWithError("8K render failed");
        double s = seconds_since(t1);
        big_s += s;
        state.SetIterationTime(s);
        ++n;
    }
    state.counters["render_8k_s"] = big_s / n;
    state.counters["sixteen_hd_s"] = small_s / n;
    state.counters["vs_16_hd"] = big_s / small_s;
    state.counters["tile_side"] = std::min(gpu_max_target_size(), kDefaultMaxTile);
}
BENCHMARK(BM_Render8KTiled)->UseManualTime()->Unit(benchmark::kSecond)->Iterations(2);

void BM_FlythroughFrames(benchmark::State& state) {
    GpuMap& m = gpu_map();
    if (!m.ready) {
        state.SkipWithError(("no GL device: " + m.error).c_str());
        return;
    }
    bench_export::BenchDir dir("capture");
    const MapScene& scene = *m.frame.map.scene;
    Vec3 lo = scene.bounds_min, hi = scene.bounds_max;
    float y = hi.y + 300;
    std::vector<PathKey> path = {PathKey{{lo.x, y, lo.z}, 45, -25, 1}, PathKey{{hi.x, y, lo.z}, -45, -25, 1},
                                 PathKey{{hi.x, y, hi.z}, -135, -25, 1}};
    constexpr int kFrames = 30, kW = 640, kH = 360;
    auto camera_at = [&](int k) {
        PathPose p = path_pose(path, double(k) / kFrames * path_seconds(path));
        FlyCamera c = m.camera;
        c.position = p.position, c.yaw = p.yaw, c.pitch = p.pitch;
        return c;
    };
    double write_s = 0, draw_s = 0;
    int n = 0;
    for (auto _ : state) {
        // Drawn only.
        auto t0 = Clock::now();
        Image frame;
        for (int k = 0; k < kFrames; ++k) render(m, camera_at(k), kW, kH, 1, frame);
        draw_s += seconds_since(t0);
        // Drawn and written: PNG encoding and the file on a second thread,
        // one frame behind the drawing (what --flythrough does).
        auto t1 = Clock::now();
        std::thread writer;
        for (int k = 0; k <= kFrames; ++k) {
            Image next;
            if (k < kFrames) render(m, camera_at(k), kW, kH, 1, next);
            if (writer.joinable()) writer.join();
            if (k < kFrames)
                writer = std::thread([img = std::move(next), k, &dir] {
                    std::vector<uint8_t> png = encode_png(img);
                    char name[32];
                    std::snprintf(name, sizeof name, "frame_%05d.png", k + 1);
                    if (std::FILE* f = std::fopen((dir.path / name).c_str(), "wb")) {
                        std::fwrite(png.data(), 1, png.size(), f);
                        std::fclose(f);
                    }
                });
        }
        if (writer.joinable()) writer.join();
        double s = seconds_since(t1);
        write_s += s;
        state.SetIterationTime(s);
        ++n;
    }
    state.counters["frames_per_second"] = kFrames * n / write_s;
    state.counters["drawn_only_fps"] = kFrames * n / draw_s;
    state.counters["write_vs_draw_only"] = write_s / draw_s;
}
BENCHMARK(BM_FlythroughFrames)->UseManualTime()->Unit(benchmark::kSecond)->Iterations(2);

}  // namespace

BENCHMARK_MAIN();
