// What the export benchmarks share: a private folder for their files, and a
// generated map of about 1,000,000 triangles in 400 render nodes whose
// textures are spread over 100 names of 512 x 512 pictures, opened as the
// program opens one (CPU side; the exports read nothing else).
#pragma once

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>

#include "export/export_map.h"
#include "fixtures/world_writer.h"
#include "scene/map_scene.h"

namespace bench_export {

constexpr int kTextures = 100;

// A private folder named after `name` and the process, removed when the
// program ends.
struct BenchDir {
    std::filesystem::path path;
    explicit BenchDir(const std::string& name) {
        path = std::filesystem::temp_directory_path() / ("kestrome-bench-" + name + "-" + std::to_string(getpid()));
        std::filesystem::create_directories(path);
    }
    ~BenchDir() {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
};

// A 512 x 512 picture with gradients and a little noise, as map textures go.
inline Image bench_picture(int seed) {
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

inline std::string texture_name(int i) {
    char name[32];
    std::snprintf(name, sizeof name, "maptex/bench/t%03d.dtx", i);
    return name;
}

struct BenchMap {
    OpenMap map;
    std::map<std::string, Image> pictures;
    ExportServices services;  // load_texture answers from `pictures`
};

// The generated map (with a 32 x 32 lightmap per node when `lightmaps`),
// made once per program and per choice and kept for its whole run.
inline BenchMap& bench_map(bool lightmaps) {
    auto make = [](bool lit) {
        auto* out = new BenchMap;
        fixtures::WorldFileSpec spec = fixtures::make_grid_world(1000000, 400, lit);
        int next = 0;
        for (RenderNode& node : spec.world.render_nodes)
            for (RenderSection& s : node.sections)
                if (s.shader == 4) s.texture = texture_name(next++ % kTextures);
        out->map.scene = build_map_scene(spec.world, true, lit);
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
    };
    if (lightmaps) {
        static BenchMap* lit = make(true);
        return *lit;
    }
    static BenchMap* plain = make(false);
    return *plain;
}

}  // namespace bench_export
