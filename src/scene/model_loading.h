// Model loading: the one loader that turns a model name into meshes in game
// units with their textures, ready to draw and to export.
//
// Three forms of name:
//   - "piece:<map path>#<triangles>@<x>,<y>,<z>": one piece of a map (the
//     prop library's map objects). The map is read once and kept in a
//     KeptPieceMap for the next such name.
//   - "asset:<id>": a user's OBJ model embedded in the edit document (the
//     caller passes its assets); an id that matches nothing falls through to
//     the library lookup below.
//   - anything else: an LTB model of the asset library, dressed by the skin
//     rules (library/skin_rules.h) or wearing the one skin asked for.
// Textures are read with load_named_texture / decode_texture_asset
// (scene/texture_loading.h). Every mesh then gets a ModelDrawBatch (vertex and index buffer, texture)
// through the gpu module when a backend is installed.
//
// Threading: GUI thread (it touches the gpu module and the kept map).
// Ownership: a LoadedModel owns its GPU resources and releases them when it
// is destroyed or cleared; it can be moved, not copied.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "formats/image.h"
#include "formats/math_types.h"
#include "platform/gpu.h"
#include "scene/map_scene.h"

struct AssetLibrary;
struct AssetRef;
struct EmbeddedAsset;
struct ModelBatchDraw;

struct ModelMesh {
    std::string name;
    int32_t texture = -1;             // index into LoadedModel::textures, -1 for none
    std::vector<float> positions;     // x, y, z per vertex, game units
    std::vector<float> normals;       // x, y, z per vertex
    std::vector<float> uvs;           // u, v per vertex
    std::vector<uint32_t> indices;    // three per triangle
};

// The drawable form of one mesh. Vertices are ModelVertex (32 bytes).
struct ModelDrawBatch {
    GpuBuffer vertex_buffer;
    GpuBuffer index_buffer;   // 32-bit indices
    GpuTexture texture;       // may be none
    uint32_t vertex_count = 0;
    uint32_t triangle_count = 0;
    Vec3 bounds_min, bounds_max;
};

// Position, normal, one texture coordinate set (vertex format 0x112).
struct ModelVertex {
    float position[3];
    float normal[3];
    float uv[2];
};
static_assert(sizeof(ModelVertex) == 32, "ModelVertex is the vertex buffer layout");
constexpr uint32_t kModelVertexFormat = 0x112;

struct LoadedModel {
    std::string name;   // the name it was loaded by
    std::string skin;   // the skin asked for (may be empty)
    std::vector<ModelDrawBatch> batches;  // one per mesh when a gpu backend is installed
    std::vector<ModelMesh> meshes;
    std::vector<Image> textures;          // width 0: a texture that could not be found
    Vec3 bounds_min{1e9f, 1e9f, 1e9f};
    Vec3 bounds_max{-1e9f, -1e9f, -1e9f};
    bool ok = false;
    std::string error;  // empty when ok

    LoadedModel() = default;
    LoadedModel(const LoadedModel&) = delete;
    LoadedModel& operator=(const LoadedModel&) = delete;
    LoadedModel(LoadedModel&& other) noexcept;
    LoadedModel& operator=(LoadedModel&& other) noexcept;
    ~LoadedModel();
};

// Releases the batches' GPU resources and empties the model.
void clear_model(LoadedModel& model);

// The map kept for "piece:" names: the last map read, built without
// lightmaps (with world models) and grouped into pieces.
struct KeptPieceMap {
    std::string map_path;    // normalised; empty when nothing is kept
    std::string source;      // the asset it came from (source, offset, size),
    uint32_t offset = 0;     // so a replaced library is noticed
    uint32_t size = 0;
    MapScene scene;
    std::vector<Piece> pieces;
    std::vector<std::vector<uint32_t>> piece_triangles;
    std::vector<int32_t> range_of_triangle;
};
void clear_kept_map(KeptPieceMap& kept);

// What load_model reads from. The caller keeps them alive during the call.
struct ModelSources {
    const AssetLibrary* library = nullptr;              // may be null: nothing is found in it
    const std::vector<EmbeddedAsset>* assets = nullptr;  // the edit document's embedded assets; may be null
    KeptPieceMap* kept_map = nullptr;                   // may be null: a map is read for every piece name
};

// Loads `name` into `out` (replacing what it held). Returns out.ok. Errors:
//   "<name> is not in this CrossFire folder", "could not read <name>",
//   "<name>: no geometry decoded (<reader message>)", "<name>: <OBJ message>",
//   "not a map object: <name>", "that object is no longer in <map file>
//   (the map changed)", "that object has nothing drawable", "<name>: too
//   large to load (out of memory)" (no allocation failure escapes).
bool load_model(const std::string& name, const std::string& skin, LoadedModel& out, const ModelSources& sources);

// Builds the batches of every mesh (existing ones are released first).
void build_model_batches(LoadedModel& model);

// What the renderer is given to draw a batch (scene/map_view.h): the same
// GPU resources, not owned.
ModelBatchDraw batch_draw(const ModelDrawBatch& batch);
// The draw records of every batch of `model`, in order.
std::vector<ModelBatchDraw> batch_draws(const LoadedModel& model);
