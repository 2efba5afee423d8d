// The interface thread's frame while pictures are decoded, on a generated
// installation (make_demo_game --full at KESTROME_STREAM_SCALE, default 0.05,
// written under the build folder and removed after; or an already written
// folder named by KESTROME_FULL_DIR). Each benchmark runs the one-thread path
// as its baseline in the same run, frame by frame at a 60 Hz pace, and
// reports the CPU time of this thread per frame (the GPU is the null backend,
// which copies each texture's pixels as a driver's upload does; the mipmaps a
// real device makes are not counted, on either side):
//   BM_MapTextureStream   every texture of the map with the most materials:
//                         `worst_frame_ms` / `p99_frame_ms` of the pooled
//                         streamer, `before_worst_frame_ms` /
//                         `before_p99_frame_ms` of the one-thread streamer
//                         (stream_textures_here, 10 ms a frame), the wall time
//                         until every texture is in (`all_loaded_ms`,
//                         `before_all_loaded_ms`) and the ratios
//                         `worst_vs_before`, `loaded_vs_before`.
//   BM_InstallTextureStream  the same on 240 slots naming textures spread
//                         over the installation's texture entries (every
//                         size from 64 to 2048 a side): the generated maps
//                         name few textures each, a real large map hundreds.
//   BM_ThumbnailPage      the thumbnails of the Textures browser's first page
//                         (the first 60 texture entries): the same counters,
//                         against the thumbnails decoded on this thread within
//                         6 ms a frame as they were before the pool.
#include <benchmark/benchmark.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <thread>

#include "library/loader.h"
#include "platform/gpu.h"
#include "scene/decode_pool.h"
#include "scene/map_scene_gpu.h"
#include "scene/renderer.h"
#include "scene/texture_loading.h"
#include "scene/texture_stream.h"
#include "scene/thumbnails.h"

extern char** environ;
namespace fs = std::filesystem;

namespace {

using Wall = std::chrono::steady_clock;
double since(Wall::time_point t) { return std::chrono::duration<double>(Wall::now() - t).count(); }
double thread_cpu() {
    timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

struct Install {
    fs::path root;
    bool owned = false;
    AssetLibrary library;

    Install() {
        const char* dir = std::getenv("KESTROME_FULL_DIR");
        if (dir && *dir) {
            root = dir;
        } else {
            root = fs::path(KESTROME_EXE).parent_path() / ("bench_stream_install_" + std::to_string(::getpid()));
            owned = true;
            const char* scale = std::getenv("KESTROME_STREAM_SCALE");
            const std::string generator = (fs::path(KESTROME_EXE).parent_path() / "make_demo_game").string();
            std::vector<std::string> args = {generator, "--full", root.string(), "--scale",
                                             scale && *scale ? scale : "0.05"};
            std::vector<char*> argv;
            for (std::string& a : args) argv.push_back(a.data());
            argv.push_back(nullptr);
            pid_t pid = 0;
            int status = 1;
            const Wall::time_point t = Wall::now();
            if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) == 0) waitpid(pid, &status, 0);
            std::fprintf(stderr, "generated %s in %.1f s\n", root.string().c_str(), since(t));
        }
        LibraryLoader loader{LoaderConfig{}};
        start(loader, root.string());
        while (!poll(loader, library)) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ~Install() {
        std::error_code ec;
        if (owned) fs::remove_all(root, ec);
    }
};

Install& install() {
    static Install in;
    return in;
}

// Per-frame CPU times of this thread, and what they add up to.
struct FrameTimes {
    std::vector<double> cpu;
    double wall = 0;
    double worst() const { return cpu.empty() ? 0 : *std::max_element(cpu.begin(), cpu.end()); }
    double p99() const {
        if (cpu.empty()) return 0;
        std::vector<double> sorted = cpu;
        std::sort(sorted.begin(), sorted.end());
        return sorted[std::min(sorted.size() - 1, size_t(double(sorted.size()) * 0.99))];
    }
};

// Runs `frame` (true while work remains) at a 60 Hz pace until it is done.
template <class Frame> FrameTimes run_frames(Frame frame) {
    FrameTimes times;
    const Wall::time_point start = Wall::now();
    for (;;) {
        const Wall::time_point fw = Wall::now();
        const double c = thread_cpu();
        const bool more = frame();
        times.cpu.push_back(thread_cpu() - c);
        if (!more || since(start) > 600) break;
        const double spent = since(fw);
        if (spent < 1.0 / 60) std::this_thread::sleep_for(std::chrono::duration<double>(1.0 / 60 - spent));
    }
    times.wall = since(start);
    return times;
}

void report(benchmark::State& state, const FrameTimes& after, const FrameTimes& before) {
    state.counters["worst_frame_ms"] = after.worst() * 1000;
    state.counters["p99_frame_ms"] = after.p99() * 1000;
    state.counters["before_worst_frame_ms"] = before.worst() * 1000;
    state.counters["before_p99_frame_ms"] = before.p99() * 1000;
    state.counters["all_loaded_ms"] = after.wall * 1000;
    state.counters["before_all_loaded_ms"] = before.wall * 1000;
    state.counters["frames"] = double(after.cpu.size());
    state.counters["before_frames"] = double(before.cpu.size());
    state.counters["worst_vs_before"] = before.worst() > 0 ? after.worst() / before.worst() : 0;
    state.counters["loaded_vs_before"] = before.wall > 0 ? after.wall / before.wall : 0;
    state.counters["workers"] = double(decode_pool_workers());
}

// The map whose scene has the most materials (read and built once).
MapScene& busiest_map() {
    static MapScene* scene = [] {
        AssetLibrary& lib = install().library;
        auto* best = new MapScene;
        for (const AssetRef& e : lib.entries) {
            if (e.category != kCategoryMaps) continue;
            std::vector<uint8_t> bytes;
            if (!read(e, bytes)) continue;
            World world;
            if (!read_world(bytes.data(), bytes.size(), world, nullptr)) continue;
            MapScene s = build_map_scene(world, true, false);
            if (s.materials.size() > best->materials.size()) *best = std::move(s);
        }
        return best;
    }();
    return *scene;
}

// A fresh copy of the map's texture slots, none attempted.
MapScene fresh_slots() {
    MapScene s;
    for (const Material& m : busiest_map().materials) s.materials.emplace_back().texture_name = m.texture_name;
    s.swap_overrides.resize(s.materials.size());
    return s;
}

// 240 slots naming texture entries spread evenly over the library.
MapScene spread_slots() {
    const AssetLibrary& lib = install().library;
    std::vector<const AssetRef*> textures;
    for (const AssetRef& e : lib.entries)
        if (e.ext == "DTX") textures.push_back(&e);
    MapScene s;
    const size_t count = std::min<size_t>(240, textures.size());
    for (size_t i = 0; i < count; ++i)
        s.materials.emplace_back().texture_name = textures[i * textures.size() / count]->path;
    s.swap_overrides.resize(s.materials.size());
    return s;
}

void stream_both_ways(benchmark::State& state, MapScene (*slots)()) {
    AssetLibrary& lib = install().library;
    gpu_init_null();
    const size_t materials = slots().materials.size();
    if (materials == 0) {
        state.SkipWithError("no textures");
        return;
    }
    FrameTimes before, after;
    uint64_t loaded = 0;
    for (auto _ : state) {
        MapScene one = slots();
        before = run_frames([&] { return stream_textures_here(one, lib, kStreamFrameBudgetMs); });
        MapScene pooled = slots();
        after = run_frames([&] { return stream_textures(pooled, lib, kStreamFrameBudgetMs, StreamWait::frame); });
        loaded = pooled.loaded_count;
        if (loaded != one.loaded_count) state.SkipWithError("the pooled streamer loaded other textures");
        clear_map_scene(one);
        clear_map_scene(pooled);
    }
    report(state, after, before);
    state.counters["materials"] = double(materials);
    state.counters["loaded"] = double(loaded);
    gpu_shutdown();
}

void BM_MapTextureStream(benchmark::State& state) { stream_both_ways(state, fresh_slots); }
BENCHMARK(BM_MapTextureStream)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

void BM_InstallTextureStream(benchmark::State& state) { stream_both_ways(state, spread_slots); }
BENCHMARK(BM_InstallTextureStream)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

void BM_ThumbnailPage(benchmark::State& state) {
    AssetLibrary& lib = install().library;
    std::vector<std::string> page;
    for (const AssetRef& e : lib.entries)
        if (e.category == kCategoryTextures && page.size() < 60) page.push_back(e.path);
    gpu_init_null();
    ModelSources sources;
    sources.library = &lib;
    FrameTimes before, after;
    size_t made = 0;
    for (auto _ : state) {
        // Before: each frame decodes and shrinks textures on this thread
        // until 6 ms are spent (at least one a frame).
        std::vector<GpuTexture> kept;
        size_t at = 0;
        before = run_frames([&] {
            const Wall::time_point start = Wall::now();
            while (at < page.size()) {
                if (!kept.empty() && std::chrono::duration<double, std::milli>(Wall::now() - start).count() >= kThumbnailBudgetMs)
                    break;
                Image picture;
                GpuTexture t;
                if (load_named_texture(lib, {}, page[at], picture)) {
                    Image small = shrink_picture(picture);
                    t = create_rgba_texture(small.width, small.height, small.pixels.data(), false);
                }
                kept.push_back(t);
                ++at;
            }
            return at < page.size();
        });
        for (GpuTexture& t : kept) gpu_destroy_texture(t);

        ThumbnailCache cache;
        after = run_frames([&] {
            for (const std::string& name : page) get_thumbnail(cache, kThumbnailTexture, name);
            process_thumbnails(cache, sources, kThumbnailBudgetMs);
            return thumbnails_pending(cache) || cache.entries.size() < page.size();
        });
        made = cache.entries.size();
        clear_thumbnails(cache);
    }
    report(state, after, before);
    state.counters["thumbnails"] = double(made);
    gpu_shutdown();
}
BENCHMARK(BM_ThumbnailPage)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
