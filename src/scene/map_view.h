// What the stage reads of the open map each frame: a view of records owned
// elsewhere (the map scene and its GPU resources, the open map's lists, the
// edit document, the placed props), gathered by the app without copying.
// The renderer (renderer.h) and picking (picking.h) take it as it is.
//
// Nothing here owns anything: every pointer names a record that outlives
// the frame, and a null pointer or an empty list means "none".
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "edit/edit_document.h"
#include "formats/math_types.h"
#include "formats/world.h"
#include "platform/gpu.h"
#include "scene/map_scene.h"

// The overlay switches of the View panel.
struct OverlayOptions {
    bool props = true;           // "Props"
    bool markers = true;         // "Markers"
    bool spawns_cameras = true;  // "Spawns and cameras"
    bool other_objects = false;  // "Other objects"
};

// The View tab's height slice: with `on`, only what lies at heights
// min_y <= y <= max_y (game units, after edits) is drawn and can be picked.
// The renderer cuts per pixel; picking tests the hit point, so what is cut
// away cannot be picked either.
struct HeightSlice {
    bool on = false;
    float min_y = 0, max_y = 0;
    bool holds(float y) const { return !on || (y >= min_y && y <= max_y); }
};

// One mesh of a loaded model, ready to draw: vertices of the model layout
// (position, normal, uv; 32 bytes), indexed triangles.
struct ModelBatchDraw {
    GpuBuffer vertices;
    GpuBuffer indices;
    GpuIndexType index_type = GpuIndexType::u32;
    uint32_t vertex_count = 0;
    uint32_t triangle_count = 0;
    GpuTexture texture;  // none: white
};

// One mesh of a loaded model as picking sees it: positions (the first three
// floats of each vertex, `stride` bytes apart) and triangle indices.
struct PickMesh {
    const uint8_t* vertices = nullptr;
    std::size_t stride = 32;
    uint32_t vertex_count = 0;
    const uint32_t* indices = nullptr;
    uint32_t index_count = 0;
};

// One placed prop whose model has loaded.
struct PropView {
    Mat4 matrix;  // model space to map space
    const ModelBatchDraw* batches = nullptr;
    std::size_t batch_count = 0;
    const PickMesh* meshes = nullptr;
    std::size_t mesh_count = 0;
    // Model space, around every vertex of the meshes; left as they are
    // (min above max) when not known, and picking then tests every triangle.
    Vec3 bounds_min{1, 1, 1}, bounds_max{0, 0, 0};
};

// The placed props, asked one at a time so that nothing is gathered per
// frame. `lookup` fills `out` for prop `index` (its position in the edit
// document's list) and returns false when that prop's model is not loaded.
struct PropSource {
    std::size_t count = 0;
    const void* context = nullptr;
    bool (*lookup)(const void* context, std::size_t index, PropView& out) = nullptr;
};

// The scene carries its own GPU side (vertex buffer, material textures,
// lightmap textures, swap overrides); the rest comes from the open map and
// the edit document.
struct RayTree;

struct MapView {
    const MapScene* scene = nullptr;
    const std::vector<SceneVertex>* edited_vertices = nullptr;  // picking's triangles
    const std::vector<int32_t>* piece_of_triangle = nullptr;
    const std::vector<Piece>* pieces = nullptr;
    const std::vector<MapObject>* objects = nullptr;
    const EditSet* edits = nullptr;
    PropSource props;
    HeightSlice slice;
    // The map as built: texture swaps are not drawn (the caller leaves out
    // the edits and props and points edited_vertices at the built ones).
    bool original = false;
    // The ray tree over edited_vertices when it is built and its corners are
    // the ones shown; picking then walks it instead of every triangle.
    const RayTree* rays = nullptr;
};

// The material's swap override when it counts (it has a texture), else null.
inline const SwapOverride* material_override(const MapScene& scene, std::size_t material) {
    if (material >= scene.swap_overrides.size()) return nullptr;
    const SwapOverride& o = scene.swap_overrides[material];
    return o.texture.id != 0 ? &o : nullptr;
}
