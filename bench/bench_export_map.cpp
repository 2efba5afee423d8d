// The whole export of an open map (gathering from the scene, then writing)
// against plain baselines measured in the same run, on a generated map of
// about 1,000,000 triangles with 100 textures of 512 x 512:
//   - GLB: export_map vs encoding the same 100 PNGs and writing as many bytes
//     as the GLB holds (the target is at most 1.3x);
//   - OBJ: export_map vs fprintf of the same OBJ lines, and vs those lines
//     plus the 100 PNGs (the OBJ export writes the pictures too).
// Counters "x_base" (and "x_lines_png" for OBJ) are the export's time divided
// by the baseline's. Everything writes files, so times are wall time, taken
// back to back in each iteration so that a busy neighbour slows both alike.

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
#include "formats/image_codec.h"
#include "scene/map_scene.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace bench_export;
using Bench = BenchMap;

const std::filesystem::path& bench_dir() {
    static const BenchDir dir("export-map");
    return dir.path;
}

Bench& bench() { return bench_map(false); }

template <typename Fn>
double seconds(Fn&& fn) {
    auto t0 = Clock::now();
    fn();
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

// Encodes every picture; returns the bytes encoded.
size_t encode_all(const Bench& b, std::FILE* f) {
    size_t total = 0;
    for (const auto& [name, picture] : b.pictures) {
        std::vector<uint8_t> png = encode_png(picture);
        if (f) std::fwrite(png.data(), 1, png.size(), f);
        total += png.size();
    }
    return total;
}

void BM_ExportMapGlb(benchmark::State& state) {
    Bench& b = bench();
    const std::string path = (bench_dir() / "map.glb").string();
    const std::string plain = (bench_dir() / "plain.bin").string();
    std::vector<uint8_t> filler;
    double mine = 0, base = 0;
    for (auto _ : state) {
        mine += seconds([&] {
            if (!export_map(b.map, {}, b.services, path)) state.SkipWithError("export failed");
        });
        const size_t glb_size = static_cast<size_t>(std::filesystem::file_size(path));
        base += seconds([&] {
            std::FILE* f = std::fopen(plain.c_str(), "wb");
            const size_t png_bytes = encode_all(b, f);
            // The geometry part of the file: as many bytes again as the GLB holds beyond its pictures.
            if (glb_size > png_bytes) {
                filler.resize(glb_size - png_bytes, 0x5A);
                std::fwrite(filler.data(), 1, filler.size(), f);
            }
            std::fclose(f);
        });
    }
    state.counters["glb_MB"] = static_cast<double>(std::filesystem::file_size(path)) / 1e6;
    state.counters["export_s"] = mine / static_cast<double>(state.iterations());
    state.counters["png_and_write_s"] = base / static_cast<double>(state.iterations());
    state.counters["x_base"] = mine / base;
    clear_log();
}

// The OBJ lines of a gathered model through fprintf, as the writer lays them out.
void plain_obj(const ExportModel& model, const std::string& path, float s) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return;
    std::setvbuf(f, nullptr, _IOFBF, 1 << 20);
    std::fprintf(f, "# header\nmtllib x.mtl\n");
    size_t base = 1;
    for (const auto& m : model.meshes) {
        const size_t n = m.positions.size() / 3;
        std::fprintf(f, "\no %s\n", m.name.c_str());
        for (size_t i = 0; i < n; ++i)
            std::fprintf(f, "v %.5f %.5f %.5f\n", m.positions[i * 3] * s, m.positions[i * 3 + 1] * s,
                         -m.positions[i * 3 + 2] * s);
        for (size_t i = 0; i < n; ++i) std::fprintf(f, "vt %.6f %.6f\n", m.uvs[i * 2], 1.0f - m.uvs[i * 2 + 1]);
        std::fprintf(f, "usemtl %s\n", m.name.c_str());
        for (size_t t = 0; t + 2 < m.indices.size(); t += 3)
            std::fprintf(f, "f %zu/%zu %zu/%zu %zu/%zu\n", base + m.indices[t], base + m.indices[t],
                         base + m.indices[t + 2], base + m.indices[t + 2], base + m.indices[t + 1],
                         base + m.indices[t + 1]);
        base += n;
    }
    std::fclose(f);
}

void BM_ExportMapObj(benchmark::State& state) {
    Bench& b = bench();
    const std::string path = (bench_dir() / "map.obj").string();
    const std::string plain = (bench_dir() / "plain.obj").string();
    const ExportModel gathered = gather_export_model(b.map, {}, b.services.load_texture, {});
    double mine = 0, lines = 0, pngs = 0;
    for (auto _ : state) {
        mine += seconds([&] {
            if (!export_map(b.map, {}, b.services, path)) state.SkipWithError("export failed");
        });
        lines += seconds([&] { plain_obj(gathered, plain, 0.01f); });
        pngs += seconds([&] { encode_all(b, nullptr); });
    }
    const auto n = static_cast<double>(state.iterations());
    state.counters["triangles"] = static_cast<double>(export_triangle_count(gathered));
    state.counters["export_s"] = mine / n;
    state.counters["fprintf_s"] = lines / n;
    state.counters["png_s"] = pngs / n;
    state.counters["x_base"] = mine / lines;
    state.counters["x_lines_png"] = mine / (lines + pngs);
    clear_log();
}

}  // namespace

BENCHMARK(BM_ExportMapGlb)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_ExportMapObj)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK_MAIN();
