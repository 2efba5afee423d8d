// Export writers against plain baselines measured in the same run:
//   - OBJ text of a 1,000,000-triangle model vs fprintf of the same lines;
//   - GLB with 100 textures of 512 x 512 vs encoding the same PNGs and
//     writing their bytes to a file (the target is at most 1.3x).
// Counter "x_base" is the writer's time divided by the baseline's. Both
// include writing the file, so both are timed in wall time, back to back in
// each iteration, so that a busy neighbour slows both alike.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include "bench_export_support.h"
#include "export/gltf_writer.h"
#include "export/obj_writer.h"
#include "formats/image_codec.h"

namespace {

using Clock = std::chrono::steady_clock;

// One folder per process under the system temp directory, named with the process id so parallel
// runs stay apart; the static lambda creates it once, on first use.
std::filesystem::path bench_dir() {
    static const std::filesystem::path dir = [] {
        auto d = std::filesystem::temp_directory_path() / ("kestrome-bench-export-" + std::to_string(getpid()));
        std::filesystem::create_directories(d);
        return d;
    }();
    return dir;
}

// A global whose destructor removes the folder and all in it at program exit; the error_code form
// keeps a failed removal from throwing.
struct CleanUp {
    ~CleanUp() {
        std::error_code ec;
        std::filesystem::remove_all(bench_dir(), ec);
    }
} clean_up;

// Corners not shared between triangles, as the map gathering makes them.
ExportModel triangle_model(size_t triangles) {
    ExportModel model;
    // Texture 0 is an empty picture named untextured, and the mesh refers to it by index 0.
    model.textures.push_back({"untextured", Image{}, false});
    ExportMesh mesh;
    mesh.name = "map";
    mesh.texture = 0;
    // Three corners of its own per triangle: 9 position floats, 6 uv floats and 3 indices each, so
    // 1,000,000 triangles reserve 9,000,000, 6,000,000 and 3,000,000.
    mesh.positions.reserve(triangles * 9);
    mesh.uvs.reserve(triangles * 6);
    mesh.indices.reserve(triangles * 3);
    uint32_t seed = 7;
    for (size_t t = 0; t < triangles; ++t) {
        for (int c = 0; c < 3; ++c) {
            // A 32-bit linear congruential step from seed 7, so every run makes the same model;
            // the first corner gets seed 1025555898 and x = 55898 * 0.37 - 18000 = 2682.26.
            seed = seed * 1664525u + 1013904223u;
            // x spans -18000 to about 18999.6, y 0 to 1999.5 and z about -20999.8 to 0; uvs fall
            // in 0 to 3.996.
            mesh.positions.push_back(static_cast<float>(seed % 100000) * 0.37f - 18000.0f);
            mesh.positions.push_back(static_cast<float>((seed >> 8) % 4000) * 0.5f);
            mesh.positions.push_back(static_cast<float>((seed >> 4) % 100000) * -0.21f);
            mesh.uvs.push_back(static_cast<float>(seed % 1000) / 250.0f);
            mesh.uvs.push_back(static_cast<float>((seed >> 10) % 1000) / 250.0f);
            // Indices simply count 0, 1, 2, 3 and on, since no corner is shared.
            mesh.indices.push_back(static_cast<uint32_t>(t * 3 + static_cast<size_t>(c)));
        }
    }
    model.meshes.push_back(std::move(mesh));
    return model;
}

// The same lines the OBJ writer produces, through fprintf.
bool plain_obj(const ExportModel& model, const std::string& path, float s) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    // A 1 MiB full buffer so the baseline's many small writes are batched.
    std::setvbuf(f, nullptr, _IOFBF, 1 << 20);
    std::fprintf(f, "# header\nmtllib x.mtl\n");
    size_t base = 1;
    for (const auto& m : model.meshes) {
        const size_t n = m.positions.size() / 3;
        std::fprintf(f, "\no %s\n", m.name.c_str());
        for (size_t i = 0; i < n; ++i)
            std::fprintf(f, "v %.5f %.5f %.5f\n", m.positions[i * 3] * s, m.positions[i * 3 + 1] * s,
                         -m.positions[i * 3 + 2] * s);
        // v is written as 1 - v, flipping the texture vertically.
        for (size_t i = 0; i < n; ++i) std::fprintf(f, "vt %.6f %.6f\n", m.uvs[i * 2], 1.0f - m.uvs[i * 2 + 1]);
        std::fprintf(f, "usemtl 0_untextured\n");
        // OBJ indices are 1-based and count across the file, so base starts at 1 and grows by each
        // mesh's vertex count; the first triangle is written "f 1/1 3/3 2/2".
        for (size_t t = 0; t + 2 < m.indices.size(); t += 3)
            std::fprintf(f, "f %zu/%zu %zu/%zu %zu/%zu\n", base + m.indices[t], base + m.indices[t],
                         base + m.indices[t + 2], base + m.indices[t + 2], base + m.indices[t + 1],
                         base + m.indices[t + 1]);
        base += n;
    }
    // fclose's result also catches a failure of the final flush.
    return std::fclose(f) == 0;
}

template <typename Fn>
double seconds(Fn&& fn) {
    // Wall time of one call to fn, in seconds.
    auto t0 = Clock::now();
    fn();
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

void BM_ObjMillionTriangles(benchmark::State& state) {
    // Static, so the million-triangle model is built once on the first run and never timed.
    static const ExportModel model = triangle_model(1000000);
    const std::string path = (bench_dir() / "million.obj").string();
    const std::string plain = (bench_dir() / "plain.obj").string();
    double mine = 0, base = 0;
    for (auto _ : state) {
        std::string error;
        // Writer and baseline run back to back in every iteration and are summed apart; x_base
        // divides the two sums.
        mine += seconds([&] {
            if (!write_obj(model, path, 0.01f, error)) state.SkipWithError(error.c_str());
        });
        base += seconds([&] { plain_obj(model, plain, 0.01f); });
    }
    // Size of the writer's file after the last iteration, in megabytes of 10^6 bytes.
    const double bytes = static_cast<double>(std::filesystem::file_size(path));
    state.counters["obj_MB"] = bytes / 1e6;
    state.counters["writer_s"] = mine / static_cast<double>(state.iterations());
    state.counters["fprintf_s"] = base / static_cast<double>(state.iterations());
    state.counters["x_base"] = mine / base;
}

using bench_export::bench_picture;

void BM_GlbHundredTextures(benchmark::State& state) {
    static const ExportModel model = [] {
        // The texture list is replaced by 100 pictures, so the mesh's texture index 0 now names
        // tex0.
        ExportModel m = triangle_model(20000);
        m.textures.clear();
        for (int i = 0; i < 100; ++i) m.textures.push_back({"tex" + std::to_string(i), bench_picture(i), false});
        return m;
    }();
    const std::string path = (bench_dir() / "hundred.glb").string();
    const std::string plain = (bench_dir() / "plain.bin").string();
    double mine = 0, base = 0;
    for (auto _ : state) {
        std::string error;
        mine += seconds([&] {
            if (!write_glb(model, path, 0.01f, error)) state.SkipWithError(error.c_str());
        });
        // Baseline: each picture encoded to PNG and appended to one file.
        base += seconds([&] {
            std::FILE* f = std::fopen(plain.c_str(), "wb");
            for (const auto& t : model.textures) {
                std::vector<uint8_t> png = encode_png(t.image);
                std::fwrite(png.data(), 1, png.size(), f);
            }
            std::fclose(f);
        });
    }
    state.counters["glb_MB"] = static_cast<double>(std::filesystem::file_size(path)) / 1e6;
    state.counters["writer_s"] = mine / static_cast<double>(state.iterations());
    state.counters["png_and_write_s"] = base / static_cast<double>(state.iterations());
    state.counters["x_base"] = mine / base;
}

}  // namespace

// Small fixed iteration counts, since each iteration writes large files twice.
BENCHMARK(BM_ObjMillionTriangles)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_GlbHundredTextures)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK_MAIN();
