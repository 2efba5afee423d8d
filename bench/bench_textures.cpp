// Block decoding speed: DXT1 and DXT5 of a 2048 x 2048 texture, each next to
// a memcpy of the same number of output bytes measured in the same run. The
// counter "vs_memcpy" is memcpy time / decode time (1 = as fast as memcpy).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>

#include "fixtures/dtx_writer.h"
#include "formats/dtx.h"

namespace {

constexpr int kSide = 2048;

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Best of a few memcpy runs of n bytes between two buffers already touched.
double memcpy_seconds(size_t n) {
    std::vector<uint8_t> a(n, 1), b(n, 2);
    double best = 1e9;
    for (int i = 0; i < 8; ++i) {
        const auto start = std::chrono::steady_clock::now();
        std::memcpy(b.data(), a.data(), n);
        benchmark::DoNotOptimize(b.data());
        benchmark::ClobberMemory();
        best = std::min(best, seconds_since(start));
    }
    return best;
}

void decode_blocks(benchmark::State& state, uint8_t format) {
    const Image source = fixtures::make_test_image(kSide, kSide, 5);
    const std::vector<uint8_t> blocks = fixtures::encode_dxt_blocks(source, format);
    Image out;
    out.resize(kSide, kSide);
    const double baseline = memcpy_seconds(out.pixels.size());
    double best = 1e9;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        decode_dxt_blocks(blocks.data(), kSide, kSide, format, out);
        benchmark::DoNotOptimize(out.pixels.data());
        benchmark::ClobberMemory();
        best = std::min(best, seconds_since(start));
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(out.pixels.size()));
    state.counters["memcpy_ms"] = baseline * 1e3;
    state.counters["vs_memcpy"] = baseline / best;
}

void BM_Memcpy2048(benchmark::State& state) {
    const size_t n = size_t(kSide) * kSide * 4;
    std::vector<uint8_t> a(n, 1), b(n, 2);
    for (auto _ : state) {
        std::memcpy(b.data(), a.data(), n);
        benchmark::DoNotOptimize(b.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(n));
}

void BM_DecodeDxt1_2048(benchmark::State& state) { decode_blocks(state, kDtxDxt1); }
void BM_DecodeDxt5_2048(benchmark::State& state) { decode_blocks(state, kDtxDxt5); }

// The whole file path, output allocation included.
void BM_DecodeDtxFileDxt5_2048(benchmark::State& state) {
    const std::vector<uint8_t> file =
        fixtures::write_dtx(fixtures::make_test_image(kSide, kSide, 5), {kDtxDxt5, false});
    for (auto _ : state) {
        Image out;
        benchmark::DoNotOptimize(decode_dtx(file.data(), file.size(), out));
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kSide * kSide * 4);
}

}  // namespace

BENCHMARK(BM_Memcpy2048)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeDxt1_2048)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeDxt5_2048)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeDtxFileDxt5_2048)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
