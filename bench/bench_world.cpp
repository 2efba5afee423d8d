// read_world over a generated map of about 1,000,000 triangles, against a
// memcpy of the same bytes measured in the same run: into a buffer already
// in use (the target's baseline) and into freshly allocated memory.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "fixtures/world_writer.h"
#include "formats/world.h"

namespace {

const std::vector<uint8_t>& world_bytes() {
    static const std::vector<uint8_t> bytes = fixtures::write_world(fixtures::make_grid_world(1000000, 817, true));
    return bytes;
}

using Clock = std::chrono::steady_clock;

void BM_ReadWorldVsMemcpy(benchmark::State& state) {
    const std::vector<uint8_t>& bytes = world_bytes();
    std::vector<uint8_t> copy(bytes.size());
    double memcpy_s = 0, fresh_s = 0, read_s = 0;
    uint64_t triangles = 0;
    for (auto _ : state) {
        auto t0 = Clock::now();
        std::memcpy(copy.data(), bytes.data(), bytes.size());
        benchmark::DoNotOptimize(copy.data());
        benchmark::ClobberMemory();
        auto t1 = Clock::now();
        {
            // The same copy into memory the process has not touched yet, as a
            // reader's output is: this pays the page faults the reader pays.
            std::unique_ptr<uint8_t[]> fresh(new uint8_t[bytes.size()]);
            std::memcpy(fresh.get(), bytes.data(), bytes.size());
            benchmark::DoNotOptimize(fresh.get());
            benchmark::ClobberMemory();
        }
        auto t2 = Clock::now();
        World w;
        std::string error;
        if (!read_world(bytes.data(), bytes.size(), w, &error)) state.SkipWithError(error.c_str());
        triangles = 0;
        for (const RenderNode& n : w.render_nodes) triangles += n.triangles.size();
        benchmark::DoNotOptimize(w);
        // Freeing is part of what a reader costs its caller.
        w = World{};
        auto t3 = Clock::now();
        memcpy_s += std::chrono::duration<double>(t1 - t0).count();
        fresh_s += std::chrono::duration<double>(t2 - t1).count();
        read_s += std::chrono::duration<double>(t3 - t2).count();
        state.SetIterationTime(std::chrono::duration<double>(t3 - t0).count());
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["file_MB"] = bytes.size() / 1e6;
    state.counters["triangles"] = static_cast<double>(triangles);
    state.counters["memcpy_ms"] = memcpy_s / n * 1e3;
    state.counters["fresh_memcpy_ms"] = fresh_s / n * 1e3;
    state.counters["read_ms"] = read_s / n * 1e3;
    state.counters["memcpy_GBps"] = bytes.size() / (memcpy_s / n) / 1e9;
    state.counters["read_GBps"] = bytes.size() / (read_s / n) / 1e9;
    // Target: at least 0.333 (a third of memcpy bandwidth).
    state.counters["read_vs_memcpy_bandwidth"] = memcpy_s / read_s;
    state.counters["read_vs_fresh_memcpy_bandwidth"] = fresh_s / read_s;
}
BENCHMARK(BM_ReadWorldVsMemcpy)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
