// Cost of snapshot undo on a large document: 1,000 edits (600 piece edits,
// 200 object edits, 100 markers, 80 props, 20 texture swaps), recorded 300
// times so the history is full. Baseline in the same run: a memcpy of as many
// bytes as the edits' records hold, which is the least a snapshot can cost.
// Reported counters: time per step (the benchmark's own time), the bytes the
// full history holds (glibc's heap statistics) and the ratio to the
// baseline.
#include <benchmark/benchmark.h>

#include <malloc.h>

#include <chrono>
#include <cstring>
#include <vector>

#include "edit/undo.h"

namespace {

// Bytes in use on the heap (glibc's allocator statistics).
long long heap_in_use() { return static_cast<long long>(mallinfo2().uordblks); }

EditState big_document() {
    EditState s;
    const float bounds[6] = {-4096, -512, -4096, 4096, 1024, 4096};
    reset_for_map(s, "worlds/bench/dm_big.dat", "Big", 500000, 5000, bounds);
    EditSet& e = s.document.edits;
    for (int i = 0; i < 600; ++i) {
        PieceEdit& p = piece_edit_for(e, i * 7, 100 + i, Vec3{float(i), 2.0f * i, -float(i)});
        p.matrix.m[12] += 64;
    }
    for (int i = 0; i < 200; ++i) {
        ObjectEdit& o = object_edit_for(e, ObjectFacts{i * 3, "GameStartPoint" + std::to_string(i),
                                                       Vec3{float(i), 0, 0}});
        o.to.y = 32;
    }
    for (int i = 0; i < 100; ++i) {
        Marker m;
        m.kind = "spawn_bl";
        m.name = "spawn_bl " + std::to_string(i + 1);
        m.note = "cover by the crates on the east side";
        e.markers.push_back(m);
    }
    for (int i = 0; i < 80; ++i) {
        Prop p;
        p.name = "Barrel " + std::to_string(i);
        p.model = "models/props/industrial/barrel_large_01.ltb";
        p.skin = "textures/props/barrel_rust_02.dtx";
        e.props.push_back(p);
    }
    for (int i = 0; i < 20; ++i)
        e.textures.push_back({"tex/walls/concrete_" + std::to_string(i) + ".dtx", "asset:a" + std::to_string(i + 1)});
    return s;
}

size_t record_bytes(const EditSet& e) {
    return e.pieces.size() * (sizeof(int32_t) + sizeof(PieceEdit)) +
           e.objects.size() * (sizeof(int32_t) + sizeof(ObjectEdit)) + e.markers.size() * sizeof(Marker) +
           e.props.size() * sizeof(Prop) + e.textures.size() * sizeof(TextureSwap);
}

// Seconds one memcpy of n bytes per step takes over a full history, measured
// here so the ratio compares like with like in one run.
double memcpy_history_seconds(size_t n) {
    std::vector<char> src(n, 1);
    std::vector<std::vector<char>> dst(kUndoLimit, std::vector<char>(n));
    double best = 1e30;
    for (int rep = 0; rep < 20; ++rep) {
        const auto t0 = std::chrono::steady_clock::now();
        for (size_t i = 0; i < kUndoLimit; ++i) {
            std::memcpy(dst[i].data(), src.data(), n);
            benchmark::DoNotOptimize(dst[i].data());
        }
        best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    }
    return best;
}

void BM_RecordUndo(benchmark::State& st) {
    EditState s = big_document();
    const double baseline = memcpy_history_seconds(record_bytes(s.document.edits));
    long long history_bytes = 0;
    double best = 1e30;
    for (auto _ : st) {
        st.PauseTiming();
        clear_history(s);
        const long long before = heap_in_use();
        st.ResumeTiming();
        const auto t0 = std::chrono::steady_clock::now();
        for (size_t i = 0; i < kUndoLimit; ++i) record_undo(s);
        best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
        st.PauseTiming();
        history_bytes = heap_in_use() - before;
        st.ResumeTiming();
    }
    st.counters["steps"] = double(kUndoLimit);
    st.counters["best_us_per_step"] = best / kUndoLimit * 1e6;
    st.counters["history_MB"] = double(history_bytes) / (1024.0 * 1024.0);
    st.counters["edits"] = double(edit_count(s.document.edits));
    st.counters["bytes_vs_records"] = double(history_bytes) / double(record_bytes(s.document.edits) * kUndoLimit);
    st.counters["time_vs_memcpy"] = best / baseline;
}
BENCHMARK(BM_RecordUndo)->Unit(benchmark::kMillisecond);

void BM_BaselineMemcpy(benchmark::State& st) {
    EditState s = big_document();
    const size_t n = record_bytes(s.document.edits);
    std::vector<char> src(n, 1);
    std::vector<std::vector<char>> dst(kUndoLimit, std::vector<char>(n));
    for (auto _ : st) {
        for (size_t i = 0; i < kUndoLimit; ++i) {
            std::memcpy(dst[i].data(), src.data(), n);
            benchmark::DoNotOptimize(dst[i].data());
        }
    }
    st.counters["history_MB"] = double(n) * kUndoLimit / (1024.0 * 1024.0);
}
BENCHMARK(BM_BaselineMemcpy)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
