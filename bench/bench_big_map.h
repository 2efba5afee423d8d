// What the benchmarks of edits on a large map share: a generated map of
// about 1,000,000 triangles in 4,096 pieces, opened on the CPU side with its
// vertices uploaded to the GPU (the null backend: a memcpy into its copy),
// and 1,000 of its pieces moved up by 64 units.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "edit/edit_document.h"
#include "fixtures/world_writer.h"
#include "formats/world.h"
#include "platform/gpu.h"
#include "scene/map_open.h"
#include "scene/map_scene.h"

// Opens the generated map into `map` (the null GPU backend started first).
inline void open_big_grid_map(OpenMap& map) {
    gpu_init_null();
    std::vector<uint8_t> bytes = fixtures::write_world(fixtures::make_grid_world(1000000, 4096, false));
    World world;
    read_world(bytes.data(), bytes.size(), world, nullptr);
    map.scene = build_map_scene(world, true, false);
    map.lists = derive_map_lists(map.scene);
    GpuBufferDesc desc;
    desc.data = map.scene.vertices.data();
    desc.size = map.scene.vertices.size() * sizeof(SceneVertex);
    map.scene.vertex_buffer = gpu_make_buffer(desc);
    map.scene.ready = true;
    map.open = true;
}

// 1,000 piece edits spread evenly over the map's pieces, each moving its
// piece up by 64 units (and, with `half_width`, halving its x scale).
inline void add_big_map_piece_edits(const OpenMap& map, EditSet& edits, bool half_width) {
    const std::vector<Piece>& pieces = map.lists.pieces;
    const size_t step = std::max<size_t>(1, pieces.size() / 1000);
    for (size_t i = 0, n = 0; i < pieces.size() && n < 1000; i += step, ++n) {
        const Vec3 c = box_centre(pieces[i].min, pieces[i].max);
        PieceEdit& e = piece_edit_for(edits, int32_t(i), uint32_t(pieces[i].triangle_count), c);
        e.matrix = translation(c + Vec3{0, 64, 0});
        if (half_width) e.matrix.m[0] = 0.5f;
    }
}
