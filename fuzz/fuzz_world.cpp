// Reads arbitrary bytes as a world file, then builds a scene from whatever parsed.
#include <cstddef>
#include <cstdint>
#include <string>

#include "formats/world.h"
#include "scene/map_scene.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    World world;
    std::string error;
    if (!read_world(data, size, world, &error)) return 0;
    MapScene scene = build_map_scene(world, true, true);
    MapSceneLists lists = derive_map_lists(scene);
    volatile size_t touched = lists.pieces.size() + scene.materials.size() + lists.range_of_triangle.size();
    (void)touched;
    return 0;
}
