// Shared by the model loading and prop library tests (and the prop library
// benchmark): a temporary game folder of loose files indexed into an
// AssetLibrary, and world geometry helpers.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "fixtures/dtx_writer.h"
#include "fixtures/rez_writer.h"
#include "fixtures/world_writer.h"
#include "library/asset_library.h"
#include "test_process.h"

namespace props_test {

namespace fs = std::filesystem;

// A folder under the temporary directory, removed when done.
struct TempFolder {
    fs::path path;
    explicit TempFolder(const std::string& name) {
        path = fs::temp_directory_path() / ("kst_" + name + "_" + std::to_string(test_process::process_id()));
        fs::remove_all(path);
        fs::create_directories(path);
    }
    ~TempFolder() {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
    std::string file(const std::string& rel) const { return (path / rel).string(); }
};

inline void write_file(const fs::path& file, const std::vector<uint8_t>& bytes) {
    fs::create_directories(file.parent_path());
    fixtures::write_bytes(file.string(), bytes);
}

// Indexes every file under `root` as a loose asset (paths relative to the
// root, in sorted order), classified and with rebuilt indexes, the way the
// loader installs a library.
inline AssetLibrary loose_library(const fs::path& root) {
    AssetLibrary lib;
    lib.root = root.string();
    std::vector<fs::path> files;
    for (const auto& f : fs::recursive_directory_iterator(root))
        if (f.is_regular_file()) files.push_back(f.path());
    std::sort(files.begin(), files.end());
    for (const fs::path& f : files) {
        AssetRef e;
        e.path = fs::relative(f, root).generic_string();
        std::string ext = f.extension().string();
        if (!ext.empty()) ext.erase(0, 1);
        for (char& c : ext) c = char(std::toupper(static_cast<unsigned char>(c)));
        e.ext = ext;
        e.source = f.string();
        e.loose = true;
        if (!classify(e)) continue;
        lib.entries.push_back(e);
    }
    rebuild_indexes(lib);
    lib.loaded = true;
    return lib;
}

// A DTX texture of one colour.
inline std::vector<uint8_t> solid_dtx(uint8_t r, uint8_t g, uint8_t b, int side = 4) {
    Image image;
    image.resize(side, side);
    for (size_t i = 0; i < image.pixels.size(); i += 4) {
        image.pixels[i] = r;
        image.pixels[i + 1] = g;
        image.pixels[i + 2] = b;
        image.pixels[i + 3] = 255;
    }
    return fixtures::write_dtx(image);
}

// The twelve triangles of an axis-aligned box.
inline std::vector<fixtures::Tri> box_tris(Vec3 lo, Vec3 hi) {
    using fixtures::quad;
    const Vec3 d = hi - lo;
    std::vector<fixtures::Tri> out;
    auto add = [&](std::vector<fixtures::Tri> q) { out.insert(out.end(), q.begin(), q.end()); };
    add(quad(lo, {d.x, 0, 0}, {0, d.y, 0}));
    add(quad(lo + Vec3{0, 0, d.z}, {d.x, 0, 0}, {0, d.y, 0}));
    add(quad(lo, {0, d.y, 0}, {0, 0, d.z}));
    add(quad(lo + Vec3{d.x, 0, 0}, {0, d.y, 0}, {0, 0, d.z}));
    add(quad(lo, {d.x, 0, 0}, {0, 0, d.z}));
    add(quad(lo + Vec3{0, d.y, 0}, {d.x, 0, 0}, {0, 0, d.z}));
    return out;
}

// A strip of `n` triangles along x, all sharing corners (one piece).
inline std::vector<fixtures::Tri> strip_tris(Vec3 origin, int n, float width, float height) {
    std::vector<fixtures::Tri> out;
    for (int i = 0; i < n; ++i) {
        float x0 = origin.x + float(i / 2) * width;
        Vec3 a{x0, origin.y, origin.z}, b{x0 + width, origin.y, origin.z}, c{x0, origin.y + height, origin.z},
            d{x0 + width, origin.y + height, origin.z};
        out.push_back(i % 2 == 0 ? fixtures::Tri{{a, b, d}} : fixtures::Tri{{a, d, c}});
    }
    return out;
}

}  // namespace props_test
