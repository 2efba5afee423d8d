// The prop library build over 100 generated maps (loose files in a temporary
// folder), against baselines measured in the same run:
//   - BM_BuildWithWorkers: the wall time of a build on the machine's worker
//     count W, against (sum over the maps of read + parse + build, measured
//     one map after another on one thread) / W. Reports `ratio` (target at
//     most 1.2).
//   - BM_CachedStart: a start that finds its cache, against reading the
//     cache file's bytes. Reports `ratio` (target at most 3).
#include <benchmark/benchmark.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "catalog/prop_library.h"
#include "../tests/test_props_support.h"

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

double seconds_since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

// 100 maps: each a field of crates, barrels and pipe strips (about 3,000
// triangles), with shapes repeated across maps so the merge has work.
struct BenchGame {
    props_test::TempFolder folder{"bench_props"};
    AssetLibrary lib;
    std::string data;

    BenchGame() {
        const fs::path game = folder.path / "game";
        for (int m = 0; m < 100; ++m) {
            RenderNode node;
            for (int i = 0; i < 120; ++i) {
                const float x = float(i % 12) * 300.0f, z = float(i / 12) * 300.0f;
                const std::string tex = "textures/mapobject/crate/crate" + std::to_string((i + m) % 7) + ".dtx";
                fixtures::add_section(node, tex, 4,
                                      props_test::box_tris({x, 0, z}, {x + 40 + float(i % 3) * 8, 60, z + 40}));
            }
            for (int i = 0; i < 20; ++i)
                fixtures::add_section(node, "textures/pipes/pipe" + std::to_string(i % 4) + ".dtx", 4,
                                      props_test::strip_tris({0, 200, 5000.0f + float(i) * 100}, 80 + m % 5, 6, 20));
            fixtures::WorldFileSpec spec;
            spec.world.render_nodes = {node};
            props_test::write_file(game / "worlds" / ("map" + std::to_string(100 + m) + ".dat"),
                                   fixtures::write_world(spec));
        }
        lib = props_test::loose_library(game);
        data = (folder.path / "data").string();
    }
};

BenchGame& game() {
    static BenchGame g;
    return g;
}

void BM_BuildWithWorkers(benchmark::State& state) {
    BenchGame& g = game();
    const int workers = prop_worker_count(std::thread::hardware_concurrency());

    // Each round measures the baseline (every map read and built on this
    // thread, one after another) next to the build, so that both see the
    // same machine load.
    double serial = 0, wall = 0, merge = 0;
    int runs = 0;
    for (auto _ : state) {
        for (const AssetRef& e : g.lib.entries) {
            if (e.category != kCategoryMaps) continue;
            Clock::time_point t = Clock::now();
            std::vector<uint8_t> bytes;
            read(e, bytes);
            MapPropResult r = build_map_props(bytes, e.path, 0);
            benchmark::DoNotOptimize(r.objects.data());
            serial += seconds_since(t);
        }
        PropLibrary props;
        props.worker_override = workers;
        Clock::time_point t = Clock::now();
        start_prop_library(props, g.lib, "");  // no cache: every map is read
        for (;;) {
            Clock::time_point p = Clock::now();
            bool done = poll_prop_library(props, g.lib);
            if (done) {
                merge += seconds_since(p);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));  // a poll every frame or so
        }
        wall += seconds_since(t);
        ++runs;
        benchmark::DoNotOptimize(props.entries.data());
    }
    serial /= runs;
    const double per_run = wall / runs;
    state.counters["workers"] = workers;
    state.counters["wall_ms"] = per_run * 1000;
    state.counters["baseline_ms"] = serial / workers * 1000;
    state.counters["merge_ms"] = merge / runs * 1000;  // the final poll: join, merge
    state.counters["ratio"] = per_run / (serial / workers);
}
BENCHMARK(BM_BuildWithWorkers)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_CachedStart(benchmark::State& state) {
    BenchGame& g = game();
    std::string cache;
    {
        PropLibrary props;
        start_prop_library(props, g.lib, g.data);
        while (!props.ready && !poll_prop_library(props, g.lib))
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        cache = props.cache_path;
    }
    // Baseline: the cache file's bytes read into memory.
    double baseline = 0;
    const int reads = 50;
    for (int i = 0; i < reads; ++i) {
        Clock::time_point t = Clock::now();
        std::ifstream in(cache, std::ios::binary);
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        benchmark::DoNotOptimize(text.data());
        baseline += seconds_since(t);
    }
    baseline /= reads;

    double total = 0;
    int runs = 0;
    size_t entries = 0;
    PropLibrary props;
    for (auto _ : state) {
        Clock::time_point t = Clock::now();
        start_prop_library(props, g.lib, g.data);
        total += seconds_since(t);
        ++runs;
        if (!props.ready) state.SkipWithError("the cache was not used");
        entries = props.entries.size();
    }
    state.counters["entries"] = double(entries);
    state.counters["cache_bytes"] = double(fs::file_size(cache));
    state.counters["start_us"] = total / runs * 1e6;
    state.counters["read_file_us"] = baseline * 1e6;
    state.counters["ratio"] = (total / runs) / baseline;
}
BENCHMARK(BM_CachedStart)->Unit(benchmark::kMicrosecond)->Iterations(50)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
