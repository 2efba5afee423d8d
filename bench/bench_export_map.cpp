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
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>

#include "base/log.h"
#include "export/export_map.h"
#include "fixtures/world_writer.h"
#include "formats/image_codec.h"
#include "scene/map_scene.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kTextures = 100;

// A private folder, removed when the program ends.
struct BenchDir {
    std::filesystem::path path;
    BenchDir() {
        path = std::filesystem::temp_directory_path() / ("kestrome-bench-export-map-" + std::to_string(getpid()));
        std::filesystem::create_directories(path);
    }
    ~BenchDir() {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
};

const std::filesystem::path& bench_dir() {
    static const BenchDir dir;
    return dir.path;
}

// A 512 x 512 picture with gradients and a little noise, as map textures go.
Image bench_picture(int seed) {
    Image img;
    img.resize(512, 512);
    uint32_t s = static_cast<uint32_t>(seed) * 2654435761u;
    for (int y = 0; y < 512; ++y)
        for (int x = 0; x < 512; ++x) {
            uint8_t* p = &img.pixels[(static_cast<size_t>(y) * 512 + static_cast<size_t>(x)) * 4];
            s = s * 1664525u + 1013904223u;
            p[0] = static_cast<uint8_t>((x ^ y) + seed);
            p[1] = static_cast<uint8_t>(y * 2 + (s >> 29));
            p[2] = static_cast<uint8_t>(x + seed * 5);
            p[3] = 255;
        }
    return img;
}

std::string texture_name(int i) {
    char name[32];
    std::snprintf(name, sizeof name, "maptex/bench/t%03d.dtx", i);
    return name;
}

struct Bench {
    OpenMap map;
    std::map<std::string, Image> pictures;
    ExportServices services;
};

// The generated map, opened as the program opens one (CPU side; the gathering
// reads nothing else), with its textures spread over 100 names.
Bench& bench() {
    static Bench* b = [] {
        auto* out = new Bench;
        fixtures::WorldFileSpec spec = fixtures::make_grid_world(1000000, 400, false);
        int next = 0;
        for (RenderNode& node : spec.world.render_nodes)
            for (RenderSection& s : node.sections)
                if (s.shader == 4) s.texture = texture_name(next++ % kTextures);
        out->map.scene = build_map_scene(spec.world, true, false);
        out->map.lists = derive_map_lists(out->map.scene);
        out->map.scene.ready = true;
        out->map.open = true;
        for (int i = 0; i < kTextures; ++i) out->pictures[texture_name(i)] = bench_picture(i);
        out->services.load_texture = [out](const std::string& name, Image& img) {
            auto it = out->pictures.find(name);
            if (it == out->pictures.end()) return false;
            img = it->second;
            return true;
        };
        return out;
    }();
    return *b;
}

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
