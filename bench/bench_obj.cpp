// read_obj on a generated OBJ text of one million triangles, measured next
// to a plain split of the same text into lines (the least any reader must
// do). Reports triangles per second and the ratio of the two times.
#include "formats/obj.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <string>

namespace {

// A 1000 x 500 grid of quads, each written as two triangles with texture
// coordinates: exactly 1,000,000 triangles.
const std::string& million_triangle_obj() {
    // Built once by the lambda on the first call and kept in a function-local static, so
    // generating the text never falls inside a timed iteration.
    static const std::string text = [] {
        const int nx = 1000, ny = 500;
        std::string s;
        s.reserve(40u * 1000000u);
        char line[96];
        // Vertex grid of 1001 x 501 = 501,501 positions; the height x*y%7 adds small bumps, e.g.
        // x=3, y=5 gives 15%7=1, so 0.001.
        for (int y = 0; y <= ny; ++y)
            for (int x = 0; x <= nx; ++x) {
                std::snprintf(line, sizeof line, "v %.4f %.4f %.4f\n", x * 0.01, (x * y % 7) * 0.001, y * 0.01);
                s += line;
            }
        // Texture coordinates follow the same order and count as the positions, so one index names
        // both, which is why each face corner repeats its index as a/a.
        for (int y = 0; y <= ny; ++y)
            for (int x = 0; x <= nx; ++x) {
                std::snprintf(line, sizeof line, "vt %.5f %.5f\n", x / double(nx), y / double(ny));
                s += line;
            }
        for (int y = 0; y < ny; ++y)
            for (int x = 0; x < nx; ++x) {
                // OBJ indices start at 1: for x=0, y=0 this gives a=1, b=2, c=1002, d=1003, and
                // the quad splits into (a,b,d) and (a,d,c).
                const int a = y * (nx + 1) + x + 1, b = a + 1, c = a + nx + 1, d = c + 1;
                // Two face lines with the largest index, 501,501, take 44 bytes each, so 88 plus
                // the terminator fits the 96-byte buffer.
                std::snprintf(line, sizeof line, "f %d/%d %d/%d %d/%d\nf %d/%d %d/%d %d/%d\n", a, a, b, b, d, d,
                              a, a, d, d, c, c);
                s += line;
            }
        return s;
    }();
    return text;
}

// Finds each newline with memchr and counts lines; the generated text ends in a newline, so no
// empty last line is counted.
size_t split_lines(const std::string& text) {
    size_t lines = 0, chars = 0;
    const char* p = text.data();
    const char* end = p + text.size();
    while (p < end) {
        const char* nl = static_cast<const char*>(std::memchr(p, '\n', size_t(end - p)));
        const char* e = nl ? nl : end;
        chars += size_t(e - p) >= 2 ? 1 : 0;
        ++lines;
        p = nl ? nl + 1 : end;
    }
    benchmark::DoNotOptimize(chars);
    return lines;
}

void BM_ReadObjVsLineSplit(benchmark::State& state) {
    const std::string& text = million_triangle_obj();
    using clock = std::chrono::steady_clock;
    double split_s = 0, read_s = 0;
    size_t triangles = 0;
    for (auto _ : state) {
        const auto t0 = clock::now();
        benchmark::DoNotOptimize(split_lines(text));
        const auto t1 = clock::now();
        ObjMesh m = read_obj(reinterpret_cast<const uint8_t*>(text.data()), text.size(), 100.0f);
        const auto t2 = clock::now();
        if (!m.error.empty()) {
            state.SkipWithError(m.error.c_str());
            return;
        }
        triangles = m.indices.size() / 3;
        benchmark::DoNotOptimize(m.positions.data());
        split_s += std::chrono::duration<double>(t1 - t0).count();
        read_s += std::chrono::duration<double>(t2 - t1).count();
        // With UseManualTime the reported time is read_obj alone; the split is timed in the same
        // iteration only for the ratio counters.
        state.SetIterationTime(std::chrono::duration<double>(t2 - t1).count());
    }
    const double n = double(state.iterations());
    state.counters["triangles"] = double(triangles);
    // Totals over all iterations: with 5 runs and read_s = 2.5 s, 1,000,000 x 5 / 2.5 = 2,000,000
    // triangles per second.
    state.counters["read_tri_per_s"] = double(triangles) * n / read_s;
    state.counters["split_tri_per_s"] = double(triangles) * n / split_s;
    state.counters["read_over_split"] = read_s / split_s;
    state.SetBytesProcessed(int64_t(text.size()) * state.iterations());
}
BENCHMARK(BM_ReadObjVsLineSplit)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
