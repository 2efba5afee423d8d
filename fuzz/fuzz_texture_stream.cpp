// Fuzz target: map texture streaming of a hostile DTX. The input is the one
// texture file of a small library that a map's materials name (by its exact
// path, by another case and separators, and by a bare file name); the
// streamer reads, decodes, judges and uploads it to the null device, and a
// missing texture beside it stays "not in index".
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_support.h"
#include "library/asset_library.h"
#include "scene/texture_stream.h"
#include "platform/gpu.h"
#include "scene/map_scene.h"

namespace {
AssetLibrary library;
std::string texture_file;
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    gpu_init_null();
    texture_file = fuzz::scratch_folder() + "/wall.dtx";
    AssetRef e;
    e.path = "MapTex/Walls/Wall01.dtx";
    e.ext = "DTX";
    e.source = texture_file;
    e.loose = true;
    library.entries.push_back(e);
    rebuild_indexes(library);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::write_whole_file(texture_file, data, size);
    MapScene scene;
    for (const char* name : {"MapTex/Walls/Wall01.dtx", "maptex\\walls\\WALL01.DTX", "Wall01.dtx", "maptex/none.dtx"})
        scene.materials.emplace_back().texture_name = name;
    while (stream_textures(scene, library, 1000.0)) {
    }
    if (scene.next != scene.materials.size() || scene.materials[3].status != "not in index") __builtin_trap();
    for (Material& m : scene.materials) {
        if (m.loaded != (m.status == "ok")) __builtin_trap();
        if (m.blank && m.texture.id) __builtin_trap();
        gpu_destroy_texture(m.texture);
    }
    // The null device records every call; forget them, so that memory stays
    // flat from one input to the next (and the leak check stays quiet).
    gpu_null_clear_calls();
    return 0;
}
