// World files: LithTech world files of version 85 (a CrossFire map's ".dat").
//
// Two independent, pure operations over the whole file's bytes:
//   - read_world turns the render data into a World: the top-level render
//     nodes that hold the map's drawable geometry, and the named world models
//     (sky, helpers, volumes, doors, ...) with their own render nodes.
//   - scan_world_objects finds the map's placed objects (spawns, cameras,
//     lights, ...) by looking for their "Pos" property, and yields them with a
//     name and a position, filtered and sorted by name.
//
// Both take bytes the caller already holds (from the asset library), do no
// file input, keep no state and may run on any thread, several at once.
// Every count and offset is checked against the bytes left before anything is
// allocated; bad input yields a failure (read_world) or an empty list
// (scan_world_objects), never a crash or an out-of-bounds read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "formats/math_types.h"

// One vertex as stored in the file (68 bytes), copied raw.
struct WorldVertex {
    Vec3 position;           // game units
    float u = 0, v = 0;      // texture coordinates
    uint8_t unused_a[8] = {};
    uint32_t colour = 0;     // 0xAARRGGBB
    uint8_t unused_b[36] = {};
};
static_assert(sizeof(WorldVertex) == 68, "WorldVertex must match the file's 68-byte layout");

// One triangle as stored in the file (16 bytes): three indices into the
// node's vertices and a value that is not used.
struct WorldTriangle {
    uint32_t index[3] = {0, 0, 0};
    uint32_t unused = 0;
};
static_assert(sizeof(WorldTriangle) == 16, "WorldTriangle must match the file's 16-byte layout");

// A run of a render node's triangles sharing one texture and one lightmap.
struct RenderSection {
    std::string texture;       // texture path as stored (may be empty)
    std::string second_name;   // kept, not used
    uint8_t shader = 0;        // 2: carries lightmap data, not drawn; 4: textured, looks up lightmap coordinates
    uint32_t triangle_count = 0;
    std::string third_name;    // kept, not used
    uint32_t lightmap_width = 0;
    uint32_t lightmap_height = 0;
    std::vector<uint8_t> lightmap_data;  // run-length encoded RGB (see decode_lightmap), may be empty
};

// One block of geometry. Triangles are grouped by section in section order:
// the first section owns the first triangle_count triangles, and so on.
// read_world guarantees that triangles.size() equals the sum of the sections'
// triangle counts and that every triangle index is below vertices.size().
struct RenderNode {
    std::vector<RenderSection> sections;
    std::vector<WorldVertex> vertices;
    std::vector<WorldTriangle> triangles;
};

// A named world model (for example one whose name holds "SKY", "HELPER" or
// "VOLUME", or a door) with its own render nodes.
struct WorldModel {
    std::string name;  // byte string as stored
    std::vector<RenderNode> render_nodes;
};

// A parsed world, owned by value; movable.
struct World {
    std::vector<RenderNode> render_nodes;  // the main geometry, file order
    std::vector<WorldModel> world_models;  // file order
};

// One object found by scan_world_objects.
struct MapObject {
    std::string name;       // as found, or "?" when no name was found before its position
    std::string base_name;  // name without trailing decimal digits ("?" stays "?")
    Vec3 position;          // game units
    uint32_t index = 0;     // number in scan order, before filtering; kept after sorting
};

// Highest number of render nodes, sections or world models a file may declare.
constexpr uint32_t kWorldMaxCount = 65536;

// Parses the render data of a version-85 world file.
// On success fills `out` and returns true. On failure returns false, `out`
// holds a partial read that must be discarded, and `*error` (when error is
// not null) receives one of these messages:
//   "not a version-85 LithTech world", "render data offset past the end of the file",
//   "render node count", "render node", "world model render nodes",
//   "world model render node count", "world model render node", "render data".
// `bytes` may be null only when size is 0. The caller owns the bytes; `out`
// copies everything it keeps.
bool read_world(const uint8_t* bytes, size_t size, World& out, std::string* error);

// Scans a world file's object data for "Pos" properties and the names before
// them. Never fails: a file that does not qualify yields an empty list. The
// result has objects named "", "Name" or holding "WORLDMODEL" (any case)
// removed and is stably sorted by name (bytes compared unsigned, a prefix first).
std::vector<MapObject> scan_world_objects(const uint8_t* bytes, size_t size);
