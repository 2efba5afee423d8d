// JSON reader and writer speed on a 10 MB map-edit-like text, each against a
// plain byte scan of the same text measured in the same run. Counters: MB/s
// and "x_scan" (time per byte divided by the scan's time per byte).

#include <benchmark/benchmark.h>

#include <ctime>
#include <algorithm>
#include <cstdint>
#include <string>

#include "edit/json.h"

namespace {

// Thread CPU time: the machines are shared, so wall time mostly measures
// the neighbours.
double cpu_now() {
    timespec ts{};
    // CLOCK_THREAD_CPUTIME_ID counts only the CPU time of the calling thread, so time this thread
    // spends waiting or descheduled adds nothing to a measurement.
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    // Seconds as a double: 3 s and 250,000,000 ns give 3 + 0.25 = 3.25.
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// A map-edit-like document: header, many piece edits with matrices, object
// edits, markers, texture swaps and a few large embedded pictures as text.
const std::string& sample_text() {
    // The lambda runs once, on the first call, and every later call returns the same string, so
    // all four benchmarks measure identical text.
    static const std::string text = [] {
        JsonValue root = JsonValue::object();
        root.set_member("format", "Kestrome map edit");
        root.set_member("version", 1);
        root.set_member("map", "worlds/release/multi/td_hall.dat");
        JsonValue pieces = JsonValue::array();
        uint32_t seed = 1;
        // A 32-bit linear congruential step: unsigned arithmetic wraps modulo 2^32, and the fixed
        // seed of 1 makes the generated text the same on every run.
        auto next = [&seed] {
            seed = seed * 1664525u + 1013904223u;
            return seed;
        };
        JsonValue assets = JsonValue::array();
        // Eight assets of 250,000 characters each, drawn from a 64-character alphabet, add
        // 2,000,000 bytes of long string values.
        for (int a = 0; a < 8; ++a) {
            std::string data;
            for (int i = 0; i < 250000; ++i) data.push_back("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/"[next() % 64]);
            JsonValue asset = JsonValue::object();
            asset.set_member("id", "a" + std::to_string(a + 1));
            asset.set_member("kind", "png");
            asset.set_member("data", std::move(data));
            assets.push_back(std::move(asset));
        }
        std::string out;
        int i = 0;
        // Pieces are added until the rendered text reaches 10 MiB (10,485,760 bytes). Each check
        // renders the whole document, so it is done only every 2,000 pieces, and the result can
        // exceed the limit by up to that many pieces.
        while (true) {
            JsonValue p = JsonValue::object();
            p.set_member("key", "piece:worlds/release/multi/td_hall.dat#" + std::to_string(next() % 5000) + "@" +
                                    std::to_string(static_cast<int>(next() % 20000) - 10000));
            p.set_member("hidden", (next() & 1) != 0);
            Mat4 m;
            for (float& f : m.m) f = static_cast<float>(static_cast<int32_t>(next() % 200000) - 100000) / 77.0f;
            p.set_member("matrix", JsonValue(m));
            p.set_member("at", JsonValue(Vec3{static_cast<float>(next() % 9000) * 0.37f, 12.5f, -3.25f}));
            // The quotes and the tab must be escaped in JSON, so every piece gives the writer and
            // the reader escape sequences to handle.
            p.set_member("note", "moved by hand \"twice\"\tand checked");
            pieces.push_back(std::move(p));
            if (++i % 2000 == 0) {
                // Each check builds a document from the header, all pieces so far and the assets;
                // only the last render is kept and returned.
                JsonValue probe = root;
                probe.set_member("pieces", pieces);
                probe.set_member("assets", assets);
                out = to_json_text(probe, 2);
                if (out.size() >= 10u * 1024 * 1024) break;
            }
        }
        return out;
    }();
    return text;
}

// The baseline: one pass over every byte, counting structural characters.
size_t byte_scan(const std::string& s) {
    size_t n = 0;
    // The bitwise | of two bools is 0 or 1 and does not short-circuit, so every byte gets the same
    // two comparisons.
    for (char c : s) n += (c == '{') | (c == '"');
    return n;
}

double scan_seconds(const std::string& s) {
    double best = 1e9;
    // The fastest of five runs is taken as the scan's time, the least disturbed one, and serves as
    // the yardstick for the whole benchmark.
    for (int r = 0; r < 5; ++r) {
        const double t0 = cpu_now();
        benchmark::DoNotOptimize(byte_scan(s));
        best = std::min(best, cpu_now() - t0);
    }
    return best;
}

template <typename Fn>
void run_against_scan(benchmark::State& state, const std::string& text, Fn&& fn) {
    // The scan is timed once, before the loop, so its cost stays out of the per-iteration totals.
    const double scan = scan_seconds(text);
    double total = 0;
    for (auto _ : state) {
        const double t0 = cpu_now();
        fn();
        total += cpu_now() - t0;
    }
    // Example: 10,500,000 bytes taking 0.05 s per iteration give MB/s = 210; with a scan of 0.002
    // s, x_scan = 0.05 / 0.002 = 25.
    const double per = total / static_cast<double>(state.iterations());
    // With the byte count set, the library also prints a bytes-per-second figure from its own
    // timer, next to these CPU-time counters.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
    state.counters["MB/s"] = static_cast<double>(text.size()) / per / 1e6;
    state.counters["scan_MB/s"] = static_cast<double>(text.size()) / scan / 1e6;
    state.counters["x_scan"] = per / scan;
}

void BM_ByteScan(benchmark::State& state) {
    const std::string& text = sample_text();
    run_against_scan(state, text, [&] { benchmark::DoNotOptimize(byte_scan(text)); });
}

void BM_ParseJson(benchmark::State& state) {
    const std::string& text = sample_text();
    run_against_scan(state, text, [&] {
        JsonValue v;
        bool ok = parse_json(text, v);
        benchmark::DoNotOptimize(ok);
        // A failed parse marks the run as failed, so a broken reader cannot report a fast time on
        // a sample it did not read.
        if (!ok) state.SkipWithError("the sample did not parse");
    });
}

void BM_WriteJsonIndented(benchmark::State& state) {
    const std::string& text = sample_text();
    // The document is parsed before timing starts, so only the writer's work is measured.
    JsonValue v;
    parse_json(text, v);
    run_against_scan(state, text, [&] { benchmark::DoNotOptimize(to_json_text(v, 2)); });
}

void BM_WriteJsonCompact(benchmark::State& state) {
    const std::string& text = sample_text();
    JsonValue v;
    parse_json(text, v);
    run_against_scan(state, text, [&] { benchmark::DoNotOptimize(to_json_text(v, -1)); });
}

}  // namespace

BENCHMARK(BM_ByteScan)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseJson)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteJsonIndented)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteJsonCompact)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
