// Applying the edit document on a generated map of about 1,000,000 triangles
// (null gpu backend, so the upload is a memcpy into the backend's copy):
// - the full apply with 1,000 piece edits, against a memcpy of the vertex
//   list measured in the same run (ratio "x_memcpy");
// - refresh_piece of one small piece, against the same memcpy: it costs in
//   proportion to the piece (its triangles are reported), not to the map.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "base/log.h"
#include "bench_big_map.h"
#include "scene/apply_edits.h"
#include "fixtures/world_writer.h"
#include "formats/world.h"
#include "platform/gpu.h"

namespace {

struct BigMap {
    OpenMap map;
    EditState edit;
    EditContext ctx;
    int32_t smallest = -1;

    BigMap() {
        open_big_grid_map(map);
        add_big_map_piece_edits(map, edit.document.edits, true);
        const std::vector<Piece>& pieces = map.lists.pieces;
        int32_t best = -1;
        for (size_t i = 0; i < pieces.size(); ++i)
            if (best < 0 || pieces[i].triangle_count < pieces[size_t(best)].triangle_count) best = int32_t(i);
        smallest = best;
        ctx.map = &map;
        ctx.edit = &edit;
    }
};

BigMap& big() {
    static BigMap m;
    return m;
}

void BM_MemcpyVertices(benchmark::State& state) {
    BigMap& b = big();
    std::vector<SceneVertex> dst(b.map.scene.vertices.size());
    for (auto _ : state) {
        std::memcpy(dst.data(), b.map.scene.vertices.data(), dst.size() * sizeof(SceneVertex));
        benchmark::DoNotOptimize(dst.data());
        benchmark::ClobberMemory();
    }
    state.counters["triangles"] = double(b.map.scene.triangle_count);
}

void BM_ApplyEdits1000Pieces(benchmark::State& state) {
    BigMap& b = big();
    for (auto _ : state) {
        apply_edits(b.ctx);
        benchmark::ClobberMemory();
    }
    state.counters["piece_edits"] = double(b.edit.document.edits.pieces.size());
    state.counters["issues"] = double(issues().size());
}

void BM_RefreshSmallPiece(benchmark::State& state) {
    BigMap& b = big();
    int32_t n = b.smallest;
    for (auto _ : state) {
        refresh_piece(b.ctx, n);
        benchmark::ClobberMemory();
    }
    state.counters["piece_triangles"] = double(b.map.lists.pieces[size_t(n)].triangle_count);
    state.counters["map_triangles"] = double(b.map.scene.triangle_count);
}

}  // namespace

BENCHMARK(BM_MemcpyVertices)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ApplyEdits1000Pieces)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RefreshSmallPiece)->Unit(benchmark::kMicrosecond);

// Prints the ratios the targets are set on after the usual report.
int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    struct Ratios : benchmark::ConsoleReporter {
        double memcpy_ms = 0, apply_ms = 0, refresh_us = 0;
        void ReportRuns(const std::vector<Run>& runs) override {
            ConsoleReporter::ReportRuns(runs);
            for (const Run& r : runs) {
                double t = r.GetAdjustedRealTime();
                std::string name = r.benchmark_name();
                if (name.find("Memcpy") != std::string::npos) memcpy_ms = t;
                if (name.find("ApplyEdits") != std::string::npos) apply_ms = t;
                if (name.find("Refresh") != std::string::npos) refresh_us = t;
            }
        }
    } reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    if (reporter.memcpy_ms > 0) {
        std::printf("apply_edits / memcpy of the vertex list: %.2fx (target <= 4x)\n",
                    reporter.apply_ms / reporter.memcpy_ms);
        std::printf("refresh_piece of the smallest piece / memcpy of the vertex list: %.5fx\n",
                    reporter.refresh_us / 1000.0 / reporter.memcpy_ms);
    }
    benchmark::Shutdown();
    return 0;
}
