// Map scene, CPU side: the drawable form of one opened map.
//
// build_map_scene turns a parsed World into one list of triangle vertices
// (every three consecutive vertices are one triangle), grouped into draw
// ranges by material and lightmap, plus the material list (one per distinct
// texture name), the decoded lightmaps and the bounds. group_pieces splits the
// triangles into the user-visible pieces that edits move and hide, and
// derive_map_lists builds the per-triangle lookups the open map keeps.
//
// Everything here is pure: no GPU, no globals, no shared state. The builder
// runs on the GUI thread when a map opens (then on every core, see
// build_map_scene) and on the prop library's worker threads, several at once.
//
// The GPU side (vertex buffer, lightmap textures, material texture slots,
// swap overrides) is filled by upload_map_scene (scene/map_scene_gpu.h) on
// the GUI thread and released by clear_map_scene; the builder leaves those
// fields empty. The records are laid out so that upload copies them as they
// are (SceneVertex is the vertex buffer's layout, Lightmap::pixels is RGBA rows).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "formats/math_types.h"
#include "formats/world.h"
#include "platform/gpu.h"

// One vertex of the scene's vertex buffer (32 bytes: position, diffuse
// colour, two texture coordinate pairs; vertex format 0x242).
struct SceneVertex {
    Vec3 position;          // game units
    uint32_t colour = 0;    // 0xAARRGGBB, alpha always 0xFF
    float u = 0, v = 0;     // texture coordinates
    float lu = 0, lv = 0;   // lightmap coordinates; 0, 0 without a lightmap
};
static_assert(sizeof(SceneVertex) == 32, "SceneVertex is the vertex buffer layout");
constexpr uint32_t kSceneVertexFormat = 0x242;

// One run of triangles sharing a material and a lightmap.
struct DrawRange {
    int32_t material = 0;        // index into MapScene::materials
    int32_t lightmap = -1;       // index into MapScene::lightmaps, or -1
    uint32_t first_vertex = 0;   // index of its first vertex in MapScene::vertices
    uint32_t vertex_count = 0;   // a multiple of 3
    uint8_t world_model = 0;     // 1: from a world model ("Doors, glass and movers")
    uint8_t sky = 0;             // 1: the material lies in a sky folder ("Sky box")
};

// A decoded lightmap: width x height RGBA pixels, alpha 255. The pixels stay
// after the upload: the exports bake them (export/export_lighting.h).
struct Lightmap {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint8_t> pixels;
};

// One distinct texture name. The texture streamer fills the status fields.
struct Material {
    std::string texture_name;  // as the world file stores it (first spelling met)
    bool attempted = false;    // the streamer has reached this material
    bool loaded = false;       // its picture decoded (also when blank)
    bool has_alpha = false;    // cut-out pixels; drawn in the alpha-tested pass
    bool blank = false;        // entirely transparent or nearly all white; not drawn
    std::string status;        // "not in index", "read failed", "decode failed", "ok" or empty
    std::string label;         // "<asset path> @ <archive or loose file>"
    GpuTexture texture;        // the streamed texture; none before streaming, when blank or on failure
};

// A texture swap's replacement for one material (filled when texture swaps
// are applied). An entry with no texture does not override.
struct SwapOverride {
    GpuTexture texture;
    bool has_alpha = false;  // the replacement is drawn in the alpha-tested pass
};

// The user-visible unit of editing ("Piece %d").
struct Piece {
    int32_t triangle_count = 0;
    Vec3 min{1e30f, 1e30f, 1e30f};
    Vec3 max{-1e30f, -1e30f, -1e30f};
};

// View switches, kept across maps.
struct ViewOptions {
    bool textures = true;        // "Textures"
    bool baked_lighting = true;  // "Baked lighting"
    bool world_models = true;    // "Doors, glass and movers"
    bool wireframe = false;      // "Wireframe"
    bool overbright = false;     // "Brighter lighting (x2)"
    bool sky_box = true;         // "Sky box"
};

struct TextureDecodes;  // scene/texture_stream.cpp: the streamer's decodes in flight

// The drawable map (CPU side). Invariants after a build: the ranges cover
// `vertices` exactly, in vertex order; triangle_count * 3 == vertices.size();
// every range's lightmap is -1 or a valid index.
struct MapScene {
    std::vector<SceneVertex> vertices;
    std::vector<DrawRange> ranges;      // build order
    std::vector<Material> materials;    // order of first use
    std::vector<Lightmap> lightmaps;
    Vec3 bounds_min{1e30f, 1e30f, 1e30f};
    Vec3 bounds_max{-1e30f, -1e30f, -1e30f};
    uint64_t triangle_count = 0;
    uint64_t next = 0;          // next material for the texture streamer
    uint64_t loaded_count = 0;  // materials with `loaded` set
    bool ready = false;         // set by a successful upload
    std::string status;         // upload summary or the last failure message
    ViewOptions options;        // kept across maps (clear_map_scene leaves it)

    // GPU side, owned by the scene: made by upload_map_scene, the texture
    // streamer and texture swaps; released by clear_map_scene.
    GpuBuffer vertex_buffer;                   // the vertices (later: edited vertices)
    std::vector<GpuTexture> lightmap_textures; // one per lightmap, same index; an entry may be none
    std::vector<SwapOverride> swap_overrides;  // one per material after upload

    // The texture streamer's decodes on the decode pool; dropping it (a
    // cleared or replaced scene) cancels those not yet begun.
    std::shared_ptr<TextureDecodes> decodes;
};

// Builds the CPU side of a scene from a parsed world. Top-level render nodes
// come first; then, when include_world_models, every world model whose
// upper-cased name does not hold "SKY" (names of 3 bytes or more), "HELPER" or
// "VOLUME". With with_lightmaps, sections of shader 2 are decoded and textured
// sections of shader 4 get lightmap coordinates by a geometric lookup.
// `options`, `next`, `loaded_count`, `ready` and `status` keep their defaults.
// With `threads` above 1 the render nodes of a large map are worked on that
// many threads at once (the calling thread one of them); the scene is the
// same, bit for bit, on any number of threads.
MapScene build_map_scene(const World& world, bool include_world_models, bool with_lightmaps, unsigned threads = 1);

// Decodes a section's run-length lightmap into width * height * 4 RGBA bytes
// (alpha 255). Returns an empty list when the data is empty, the size is zero,
// or the data does not decode to exactly the section's size.
std::vector<uint8_t> decode_lightmap(const RenderSection& section);

// Pieces: triangles that share a corner position (each coordinate rounded to
// the nearest quarter unit) belong together. Sky triangles get piece -1.
// Pieces are numbered in the order of their lowest triangle.
struct PieceGrouping {
    std::vector<int32_t> piece_of_triangle;  // one per triangle; -1 for sky
    std::vector<Piece> pieces;
};
// With `threads` above 1 the first step is shared out to that many threads;
// the grouping is the same on any number.
PieceGrouping group_pieces(const MapScene& scene, unsigned threads = 1);

// The lists kept beside the scene for the open map, rebuilt on every open.
struct MapSceneLists {
    std::vector<int32_t> piece_of_triangle;
    std::vector<Piece> pieces;
    std::vector<std::vector<uint32_t>> piece_triangles;  // per piece, ascending triangle numbers
    std::vector<int32_t> range_of_triangle;              // per triangle, its DrawRange index
    // The vertices as shown once an edit has moved pieces; empty while none
    // has, and the scene's own vertices are shown (a map opens without a
    // second copy of its vertices). Read through shown_vertices, written
    // through vertices_to_edit.
    std::vector<SceneVertex> edited_vertices;
    // Counts changes of edited_vertices (apply_edits, refresh_piece), so a
    // ray tree can tell whether its corners are the ones shown.
    uint64_t vertices_version = 0;
};

// For each piece the triangles that belong to it, ascending; -1 entries are skipped.
std::vector<std::vector<uint32_t>> piece_triangle_lists(const std::vector<int32_t>& piece_of_triangle,
                                                        size_t piece_count);
// For each triangle of the scene, the index of the range that holds it.
std::vector<int32_t> range_of_triangles(const MapScene& scene);
// group_pieces, piece_triangle_lists and range_of_triangles; no edited copy.
MapSceneLists derive_map_lists(const MapScene& scene, unsigned threads = 1);

// The vertices as shown: the edited copy when one exists, else the scene's.
inline const std::vector<SceneVertex>& shown_vertices(const MapScene& scene, const MapSceneLists& lists) {
    return lists.edited_vertices.empty() ? scene.vertices : lists.edited_vertices;
}
// The edited copy for changing, made from the scene's vertices when there is none yet.
std::vector<SceneVertex>& vertices_to_edit(const MapScene& scene, MapSceneLists& lists);

// The name the interface shows for a map path: the file name without folders
// and cut at its first '.', lower-cased, without its first game-mode prefix
// ("tm_", "td_", "tmdm_", "tdem_", "em_", "esc_", "gm_", "cfs_", "dm_"),
// with '_' as spaces and each word's first letter upper-cased.
std::string map_display_name(std::string_view path);
