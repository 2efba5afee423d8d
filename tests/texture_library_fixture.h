// Loose DTX files listed as texture entries of a library, solid test
// pictures, and a scene with only materials: what the texture streamer's
// tests need, without a map.
#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <string>
#include <vector>

#include "fixtures/rez_writer.h"
#include "formats/image.h"
#include "library/asset_library.h"
#include "scene/map_scene.h"
#include "temp_dir.h"

namespace texture_fixture {

struct TextureLibrary {
    TempDir dir;
    AssetLibrary library;
    void add(const std::string& path, const std::vector<uint8_t>& bytes) {
        // Each source file is named after the entry count at the time, so successive adds write
        // "0.bin", "1.bin" and never overwrite one another.
        std::string source = dir.file(std::to_string(library.entries.size()) + ".bin");
        // ASSERT_TRUE returns from add on a failed write, so no entry is listed for it.
        ASSERT_TRUE(fixtures::write_bytes(source, bytes));
        add_entry(path, source);
    }
    void add_entry(const std::string& path, const std::string& source) {
        AssetRef e;
        e.path = path;
        // The type code is the text after the last dot, upper-cased: "Tex/Wall.dtx" gives "DTX";
        // with no dot, npos + 1 wraps to 0 and the whole path is used.
        std::string ext = path.substr(path.rfind('.') + 1);
        for (char& c : ext) c = char(std::toupper(static_cast<unsigned char>(c)));
        e.ext = ext;
        e.source = source;
        e.loose = true;
        e.category = kCategoryTextures;
        library.entries.push_back(e);
    }
    // Call once after the last add, so the indexes cover every entry.
    void done() {
        rebuild_indexes(library);
        library.loaded = true;
    }
};

inline Image solid(int w, int h, uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
    Image img;
    img.resize(w, h);
    // Steps four bytes per pixel, writing r, g, b, a in that order.
    for (size_t i = 0; i < img.pixels.size(); i += 4) {
        img.pixels[i] = r;
        img.pixels[i + 1] = g;
        img.pixels[i + 2] = b;
        img.pixels[i + 3] = a;
    }
    return img;
}

inline MapScene scene_with_materials(const std::vector<std::string>& names) {
    MapScene scene;
    for (const std::string& n : names) scene.materials.emplace_back().texture_name = n;
    // One override slot per material, kept the same length as materials.
    scene.swap_overrides.resize(names.size());
    return scene;
}

}  // namespace texture_fixture
