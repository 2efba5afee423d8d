// The original-map key on a generated map of about 1,000,000 triangles with
// 1,000 piece edits applied (null gpu backend, so each upload is a memcpy
// into the backend's copy): one press and release of the key (the as-built
// vertices uploaded, then the edited ones back), against a memcpy of the
// vertex list measured in the same run. The view keeps no second scene: the
// memory counter reports the bytes the open map holds either way.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/original_view.h"
#include "bench_big_map.h"
#include "scene/apply_edits.h"
#include "fixtures/world_writer.h"
#include "formats/world.h"
#include "platform/gpu.h"

namespace {

struct BigMap {
    std::unique_ptr<App> app = std::make_unique<App>();

    BigMap() {
        OpenMap& map = app->map;
        open_big_grid_map(map);
        add_big_map_piece_edits(map, app->edit.document.edits, false);
        EditContext ctx;
        ctx.map = &map;
        ctx.edit = &app->edit;
        apply_edits(ctx);
    }
    size_t map_bytes() const {
        const OpenMap& m = app->map;
        return (m.scene.vertices.capacity() + m.lists.edited_vertices.capacity()) * sizeof(SceneVertex);
    }
};

BigMap& big() {
    static BigMap m;
    return m;
}

void BM_MemcpyVertices(benchmark::State& state) {
    BigMap& b = big();
    const std::vector<SceneVertex>& v = b.app->map.scene.vertices;
    std::vector<SceneVertex> dst(v.size());
    for (auto _ : state) {
        std::memcpy(dst.data(), v.data(), dst.size() * sizeof(SceneVertex));
        benchmark::DoNotOptimize(dst.data());
        benchmark::ClobberMemory();
    }
    state.counters["triangles"] = double(b.app->map.scene.triangle_count);
}

void BM_OriginalKeyPressAndRelease(benchmark::State& state) {
    BigMap& b = big();
    const size_t before = b.map_bytes();
    for (auto _ : state) {
        show_original_map(*b.app, true);
        show_original_map(*b.app, false);
        benchmark::ClobberMemory();
    }
    state.counters["extra_bytes"] = double(b.map_bytes() - before);
    state.counters["buffer_MB"] = double(b.app->map.scene.vertices.size() * sizeof(SceneVertex)) / 1e6;
}

}  // namespace

BENCHMARK(BM_MemcpyVertices)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OriginalKeyPressAndRelease)->Unit(benchmark::kMillisecond);

// Prints the ratio after the usual report.
int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    struct Ratios : benchmark::ConsoleReporter {
        double memcpy_ms = 0, toggle_ms = 0;
        void ReportRuns(const std::vector<Run>& runs) override {
            ConsoleReporter::ReportRuns(runs);
            for (const Run& r : runs) {
                const std::string name = r.benchmark_name();
                if (name.find("Memcpy") != std::string::npos) memcpy_ms = r.GetAdjustedRealTime();
                if (name.find("OriginalKey") != std::string::npos) toggle_ms = r.GetAdjustedRealTime();
            }
        }
    } reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    if (reporter.memcpy_ms > 0)
        std::printf("original-map key press and release / memcpy of the vertex list: %.2fx\n",
                    reporter.toggle_ms / reporter.memcpy_ms);
    benchmark::Shutdown();
    return 0;
}
