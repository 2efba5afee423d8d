// The prop library build over 100 generated maps (loose files in a temporary
// folder), against baselines measured in the same run:
//   - BM_BuildWithWorkers: the wall time of a build on the machine's worker
//     count W, against (sum over the maps of read + parse + build, measured
//     one map after another on one thread) / W. Reports `ratio` (target at
//     most 1.2). Also reports `read_ms`, reading the same maps' bytes one
//     after another, and the build's wall time against it (`wall_vs_read`).
//   - BM_CachedStart: a start that finds its cache, against reading the
//     cache file's bytes in one piece, measured alternately in the same
//     loop. Reports `ratio` (target at most 3).
#include <benchmark/benchmark.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <thread>

#include "catalog/prop_library.h"
#include "../tests/test_props_support.h"

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

double seconds_since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

// 100 maps and 2000 textures: each map a field of crates, barrels and pipe strips (about 3,000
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
        // 2000 textures (never read while building): a cache of realistic size.
        for (int t = 0; t < 2000; ++t)
            props_test::write_file(game / "textures" / ("set" + std::to_string(t % 40)) /
                                       ("wall_panel_" + std::to_string(t) + ".dtx"),
                                   {0});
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
    double serial = 0, wall = 0, merge = 0, reading = 0;
    int runs = 0;
    for (auto _ : state) {
        for (const AssetRef& e : g.lib.entries) {
            if (e.category != kCategoryMaps) continue;
            Clock::time_point t = Clock::now();
            std::vector<uint8_t> bytes;
            read(e, bytes);
            reading += seconds_since(t);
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
    state.counters["read_ms"] = reading / runs * 1000;
    state.counters["wall_vs_read"] = per_run / (reading / runs);
}
BENCHMARK(BM_BuildWithWorkers)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// The cache file's bytes read into memory in one piece, the least any start
// from the cache must do.
size_t read_whole_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    const std::streamoff size = in.tellg();
    std::string text(size_t(size > 0 ? size : 0), '\0');
    in.seekg(0);
    in.read(text.data(), std::streamsize(text.size()));
    benchmark::DoNotOptimize(text.data());
    return text.size();
}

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
    // Each round reads the file's bytes (the baseline) right next to a start
    // from the cache, so that both see the same machine load. The start runs
    // on a fresh library, as at program start; `restart_us` is a start on a
    // library that already holds the entries (it frees them first).
    double baseline = 0, total = 0, restart = 0;
    int runs = 0;
    size_t entries = 0;
    PropLibrary reused;
    start_prop_library(reused, g.lib, g.data);
    for (auto _ : state) {
        Clock::time_point t = Clock::now();
        benchmark::DoNotOptimize(read_whole_file(cache));
        baseline += seconds_since(t);

        auto props = std::make_unique<PropLibrary>();
        t = Clock::now();
        start_prop_library(*props, g.lib, g.data);
        total += seconds_since(t);
        if (!props->ready) state.SkipWithError("the cache was not used");
        entries = props->entries.size();
        props.reset();

        t = Clock::now();
        start_prop_library(reused, g.lib, g.data);
        restart += seconds_since(t);
        ++runs;
    }
    state.counters["entries"] = double(entries);
    state.counters["cache_bytes"] = double(fs::file_size(cache));
    state.counters["start_us"] = total / runs * 1e6;
    state.counters["restart_us"] = restart / runs * 1e6;
    state.counters["read_file_us"] = baseline / runs * 1e6;
    state.counters["ratio"] = total / baseline;
}
BENCHMARK(BM_CachedStart)->Unit(benchmark::kMicrosecond)->Iterations(50)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
