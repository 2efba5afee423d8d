// The CPU work of opening a map (read_world, build_map_scene with lightmaps
// and world models, group_pieces) on a generated map of about 1,000,000
// triangles, against baselines measured in the same run: a memcpy of the
// world bytes, and one pass reading every vertex position of the parsed
// world. Also reports the peak heap use of the open against the world file
// size plus the scene's vertex list.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "fixtures/world_writer.h"
#include "formats/world.h"
#include "scene/map_scene.h"

// GCC flags the free() inside the replaced operator delete as a mismatch with
// new; these operators own both sides, so the pairing is right.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif

// ---- heap accounting: live and peak bytes through operator new ------------

namespace {
std::atomic<int64_t> g_live{0};
std::atomic<int64_t> g_peak{0};

void note_alloc(void* p) {
    if (!p) return;
    const int64_t now = g_live.fetch_add(static_cast<int64_t>(malloc_usable_size(p))) +
                        static_cast<int64_t>(malloc_usable_size(p));
    int64_t peak = g_peak.load();
    while (now > peak && !g_peak.compare_exchange_weak(peak, now)) {
    }
}
void note_free(void* p) {
    if (p) g_live.fetch_sub(static_cast<int64_t>(malloc_usable_size(p)));
}
}  // namespace

void* operator new(size_t n) {
    void* p = std::malloc(n ? n : 1);
    if (!p) throw std::bad_alloc();
    note_alloc(p);
    return p;
}
void* operator new[](size_t n) { return operator new(n); }
void operator delete(void* p) noexcept {
    note_free(p);
    std::free(p);
}
void operator delete[](void* p) noexcept { operator delete(p); }
void operator delete(void* p, size_t) noexcept { operator delete(p); }
void operator delete[](void* p, size_t) noexcept { operator delete(p); }

namespace {

using Clock = std::chrono::steady_clock;

const std::vector<uint8_t>& world_bytes() {
    static const std::vector<uint8_t> bytes = fixtures::write_world(fixtures::make_grid_world(1000000, 817, true));
    return bytes;
}

double seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

void BM_MapOpenCpu(benchmark::State& state) {
    const std::vector<uint8_t>& bytes = world_bytes();
    std::vector<uint8_t> copy(bytes.size());
    World parsed;
    read_world(bytes.data(), bytes.size(), parsed, nullptr);

    double memcpy_s = 0, pass_s = 0, open_s = 0, read_s = 0, build_s = 0, pieces_s = 0;
    int64_t peak_over_start = 0;
    size_t scene_vertex_bytes = 0, pieces = 0, lightmaps = 0, triangles = 0;
    for (auto _ : state) {
        auto t0 = Clock::now();
        std::memcpy(copy.data(), bytes.data(), bytes.size());
        benchmark::DoNotOptimize(copy.data());
        benchmark::ClobberMemory();
        auto t1 = Clock::now();
        float sum = 0;
        for (const RenderNode& n : parsed.render_nodes)
            for (const WorldVertex& v : n.vertices) sum += v.position.x + v.position.y + v.position.z;
        for (const WorldModel& m : parsed.world_models)
            for (const RenderNode& n : m.render_nodes)
                for (const WorldVertex& v : n.vertices) sum += v.position.x + v.position.y + v.position.z;
        benchmark::DoNotOptimize(sum);
        auto t2 = Clock::now();

        const int64_t start = g_live.load();
        g_peak.store(start);
        MapScene scene;
        {
            World w;
            std::string error;
            if (!read_world(bytes.data(), bytes.size(), w, &error)) state.SkipWithError(error.c_str());
            const auto read_done = Clock::now();
            scene = build_map_scene(w, true, true);
            const auto build_done = Clock::now();
            read_s += seconds(t2, read_done);
            build_s += seconds(read_done, build_done);
        }
        const auto pieces_start = Clock::now();
        PieceGrouping g = group_pieces(scene);
        auto t3 = Clock::now();
        pieces_s += seconds(pieces_start, t3);
        peak_over_start = g_peak.load() - start;
        scene_vertex_bytes = scene.vertices.size() * sizeof(SceneVertex);
        pieces = g.pieces.size();
        lightmaps = scene.lightmaps.size();
        triangles = scene.triangle_count;
        benchmark::DoNotOptimize(g);

        memcpy_s += seconds(t0, t1);
        pass_s += seconds(t1, t2);
        open_s += seconds(t2, t3);
        state.SetIterationTime(seconds(t2, t3));
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["file_MB"] = bytes.size() / 1e6;
    state.counters["scene_triangles"] = static_cast<double>(triangles);
    state.counters["pieces"] = static_cast<double>(pieces);
    state.counters["lightmaps"] = static_cast<double>(lightmaps);
    state.counters["memcpy_ms"] = memcpy_s / n * 1e3;
    state.counters["position_pass_ms"] = pass_s / n * 1e3;
    state.counters["open_ms"] = open_s / n * 1e3;
    // Where the open's time goes (the rest is freeing the parsed world).
    state.counters["read_ms"] = read_s / n * 1e3;
    state.counters["build_ms"] = build_s / n * 1e3;
    state.counters["group_ms"] = pieces_s / n * 1e3;
    // Target: at most 35.
    state.counters["open_vs_memcpy"] = open_s / memcpy_s;
    state.counters["open_vs_memcpy_plus_pass"] = open_s / (memcpy_s + pass_s);
    // Peak heap during the open, counting the file bytes the caller holds,
    // against the file size plus the scene's vertex list. Target: at most 3.
    const double held = static_cast<double>(bytes.size());
    state.counters["peak_MB"] = (peak_over_start + held) / 1e6;
    state.counters["peak_vs_file_plus_vertices"] = (peak_over_start + held) / (held + scene_vertex_bytes);
}
BENCHMARK(BM_MapOpenCpu)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(3.0);

}  // namespace

BENCHMARK_MAIN();
