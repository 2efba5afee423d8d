// The map exports with baked lighting against the unlit export of the same
// map, in the same run: a generated map of about 1,000,000 triangles with
// lightmaps (a 32 x 32 lightmap per render node, 400 nodes) and 100 textures
// of 512 x 512, exported as GLB with lighting none, uv2 (lightmap pages and a
// second UV set) and baked (texture x lighting pictures, at most 64 M texels).
// Each iteration runs the three back to back, so a busy neighbour slows them
// alike. Counters: seconds and MB of each, and "x_time" / "x_size", the
// lit export's time and size divided by the unlit one's.

#include <benchmark/benchmark.h>

#include "bench_export_support.h"
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>

#include "base/log.h"
#include "export/export_map.h"
#include "scene/map_scene.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace bench_export;
using Bench = BenchMap;

const std::filesystem::path& bench_dir() {
    static const BenchDir dir("export-lighting");
    return dir.path;
}

Bench& bench() { return bench_map(true); }

// One lit mode against the unlit export, each written to its own file.
void run_mode(benchmark::State& state, ExportLightingMode mode) {
    Bench& b = bench();
    const std::string lit_path = (bench_dir() / "lit.glb").string();
    const std::string plain_path = (bench_dir() / "plain.glb").string();
    ExportLightingOptions lit;
    lit.mode = mode;
    double lit_s = 0, plain_s = 0;
    for (auto _ : state) {
        auto t0 = Clock::now();
        if (!export_map(b.map, {}, b.services, lit_path, lit)) state.SkipWithError("lit export failed");
        auto t1 = Clock::now();
        if (!export_map(b.map, {}, b.services, plain_path)) state.SkipWithError("plain export failed");
        auto t2 = Clock::now();
        lit_s += std::chrono::duration<double>(t1 - t0).count();
        plain_s += std::chrono::duration<double>(t2 - t1).count();
    }
    const auto n = static_cast<double>(state.iterations());
    const double lit_mb = static_cast<double>(std::filesystem::file_size(lit_path)) / 1e6;
    const double plain_mb = static_cast<double>(std::filesystem::file_size(plain_path)) / 1e6;
    state.counters["triangles"] = static_cast<double>(b.map.scene.triangle_count);
    state.counters["lit_s"] = lit_s / n;
    state.counters["unlit_s"] = plain_s / n;
    state.counters["lit_MB"] = lit_mb;
    state.counters["unlit_MB"] = plain_mb;
    state.counters["x_time"] = lit_s / plain_s;
    state.counters["x_size"] = lit_mb / plain_mb;
    // The lighting step's own line ("Lighting: ..."), for the record.
    for (size_t i = 0; i < log_count(); ++i)
        if (log_entry(i).text.rfind("Lighting:", 0) == 0) state.SetLabel(log_entry(i).text);
    clear_log();
}

void BM_ExportLightingUv2(benchmark::State& state) { run_mode(state, ExportLightingMode::uv2); }
void BM_ExportLightingBaked(benchmark::State& state) { run_mode(state, ExportLightingMode::baked); }

}  // namespace

BENCHMARK(BM_ExportLightingUv2)->Unit(benchmark::kSecond)->Iterations(2)->UseRealTime();
BENCHMARK(BM_ExportLightingBaked)->Unit(benchmark::kSecond)->Iterations(2)->UseRealTime();

BENCHMARK_MAIN();
