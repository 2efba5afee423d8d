// The overview picture of a generated map of about 1,000,000 triangles (with
// lightmaps) on the real device (Mesa's software renderer under SDL's
// offscreen driver): floors found, the map drawn straight down in tiles with
// its transparent background, the items, scale bar and arrow drawn, and the
// PNG encoded; against a plain render of the same map at the same size (one
// off-screen picture, the stage's own draw, no coverage) plus the PNG encode
// of that picture, measured in the same run. At 2048 x 2048 and at
// 8192 x 8192 (tiles of at most 4096). The ratio is printed at the end; the
// goal is at most 2x.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench_export_support.h"
#include "formats/image_codec.h"
#include "platform/gpu.h"
#include "platform/system.h"
#include "platform/window.h"
#include "scene/map_scene_gpu.h"
#include "scene/offscreen_render.h"
#include "scene/overview.h"
#include "scene/renderer.h"

namespace {

struct Device {
    bool ok = false;
    std::string why;
    bench_export::BenchMap* map = nullptr;
    Device() {
        setenv("SDL_VIDEODRIVER", "offscreen", 1);
        unsetenv("DISPLAY");
        unsetenv("WAYLAND_DISPLAY");
        WindowRequest request;
        request.show = WindowShow::minimised;
        request.batch = true;
        if (!window_create(request, why)) return;
        if (!gpu_init_window(window_gpu_surface())) {
            why = "the OpenGL 3.3 backend did not start";
            return;
        }
        map = &bench_export::bench_map(true);
        ok = upload_built_scene(map->map.scene);
        if (!ok) why = map->map.scene.status;
    }
    MapView view() const {
        MapView v;
        v.scene = &map->map.scene;
        v.edited_vertices = &shown_vertices(map->map.scene, map->map.lists);
        v.pieces = &map->map.lists.pieces;
        return v;
    }
};

Device& device() {
    static Device* d = new Device;
    return *d;
}

size_t g_png_bytes = 0;

void BM_PlainRenderAndPng(benchmark::State& state) {
    Device& d = device();
    if (!d.ok) {
        state.SkipWithError(("no GL device: " + d.why).c_str());
        return;
    }
    const int size = int(state.range(0));
    const MapScene& scene = d.map->map.scene;
    const OverviewTransform t = overview_transform(scene.bounds_min, scene.bounds_max, size);
    OffscreenJob job;
    job.width = t.width;
    job.height = t.height;
    job.projection = overview_projection(t, scene.bounds_min.y - 16, scene.bounds_max.y + 16);
    StageFrame frame;
    frame.mode = StageMode::map;
    frame.map = d.view();
    for (auto _ : state) {
        Image out;
        std::string error;
        if (!render_offscreen(job, [&](const Mat4& v, const Mat4& p, int, int) { draw_map_picture(frame, v, p); }, out,
                              error)) {
            state.SkipWithError(error.c_str());
            return;
        }
        std::vector<uint8_t> png = encode_png(out);
        g_png_bytes = png.size();
        benchmark::DoNotOptimize(png.data());
    }
    state.counters["png_MB"] = double(g_png_bytes) / 1e6;
    state.counters["triangles"] = double(scene.triangle_count);
}

void BM_Overview(benchmark::State& state) {
    Device& d = device();
    if (!d.ok) {
        state.SkipWithError(("no GL device: " + d.why).c_str());
        return;
    }
    OverviewRequest rq;
    rq.size = int(state.range(0));
    for (const std::string& f : label_font_files())
        if (std::FILE* file = std::fopen(f.c_str(), "rb")) {
            std::fclose(file);
            rq.font_file = f;
            break;
        }
    for (auto _ : state) {
        MapView view = d.view();
        const std::vector<FloorLevel> floors = find_floors(view);
        rq.slice = default_overview_slice(view, floors);
        Image out;
        OverviewResult result;
        std::string error;
        if (!render_overview_picture(view, false, rq, out, result, error)) {
            state.SkipWithError(error.c_str());
            return;
        }
        std::vector<uint8_t> png = encode_png(out);
        g_png_bytes = png.size();
        benchmark::DoNotOptimize(png.data());
    }
    state.counters["png_MB"] = double(g_png_bytes) / 1e6;
}

}  // namespace

BENCHMARK(BM_PlainRenderAndPng)->Arg(2048)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Overview)->Arg(2048)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainRenderAndPng)->Arg(8192)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Overview)->Arg(8192)->Iterations(1)->Unit(benchmark::kMillisecond);

// Prints the ratios after the usual report.
int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    struct Ratios : benchmark::ConsoleReporter {
        double plain[2] = {0, 0}, overview[2] = {0, 0};
        void ReportRuns(const std::vector<Run>& runs) override {
            ConsoleReporter::ReportRuns(runs);
            for (const Run& r : runs) {
                const std::string name = r.benchmark_name();
                const int k = name.find("8192") != std::string::npos ? 1 : 0;
                if (name.find("Plain") != std::string::npos) plain[k] = r.GetAdjustedRealTime();
                if (name.find("BM_Overview") != std::string::npos) overview[k] = r.GetAdjustedRealTime();
            }
        }
    } reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    for (int k = 0; k < 2; ++k)
        if (reporter.plain[k] > 0)
            std::printf("overview %d: %.2fx a plain render of the same size plus its PNG encode\n", k ? 8192 : 2048,
                        reporter.overview[k] / reporter.plain[k]);
    benchmark::Shutdown();
    return 0;
}
