// Ray casting over the open map as edited: a bounding volume hierarchy of
// the map's triangles, and queries that answer what a ray hits first.
//
// The tree is built by a binned surface-area heuristic as a binary tree and
// then folded into a flat array of four-wide nodes: each node holds its four
// children's boxes side by side, so one SIMD test answers all four, and the
// walk goes nearest child first. The triangles sit in leaf order in packets
// of four (first corner and two edges, lane by lane), so a leaf is a few
// contiguous cache lines and four triangles are tested at once. It is built
// once from the map's triangles (every triangle but the sky's) and refitted
// when the shown vertices change (an edit moves, turns, scales or hides a
// piece: a hidden piece's triangles collapse to a point and are never hit).
// A refit keeps the tree's shape, so the answers stay exact; only the speed
// can suffer after very large moves, and a new build_ray_tree restores it.
//
// A query hits exactly what picking hits (picking.h): either side of a
// triangle, the same intersection test (ray_hits_triangle, so the same
// distances to the last bit), no sky, no blank material unless a texture
// swap gives it a picture, world models only while shown, placed props
// while "Props" is on. Between equally near triangles the lowest triangle
// number wins, so the answer does not depend on the tree's shape; a prop
// wins over the map only when strictly nearer.
//
// Building is pure and may run on any thread (build_ray_tree takes its own
// copy of the positions); the queries read the tree and the map view and may
// run on several threads at once as long as nothing changes them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "formats/math_types.h"
#include "scene/map_scene.h"
#include "scene/map_view.h"
#include "scene/picking.h"

// One node: the boxes of up to four children, axis by axis (slots past
// `used` hold an empty box). A child is either another node (`packets` 0:
// `child` is its index, always after this node) or a leaf of `packets`
// packets starting at packet `child`.
struct alignas(64) RayTreeNode {
    float min_x[4], min_y[4], min_z[4];
    float max_x[4], max_y[4], max_z[4];
    uint32_t child[4];
    uint16_t packets[4];
    uint32_t used;
};
static_assert(sizeof(RayTreeNode) == 128, "two cache lines a node");

// Four triangles, lane by lane: the first corner and the two edges from it
// (exactly as the intersection test computes them). An empty lane is all
// zero, which no ray hits.
struct alignas(16) RayTreePacket {
    float p0[3][4];
    float e1[3][4];
    float e2[3][4];
};

struct RayTree {
    std::vector<RayTreeNode> nodes;      // node 0 is the root (none when no triangle counts)
    std::vector<RayTreePacket> packets;  // leaf order
    std::vector<uint32_t> triangles;     // per packet lane, its triangle number (UINT32_MAX: empty lane)
    std::vector<int32_t> ranges;         // per packet lane, its draw range (-1: empty lane)
    std::size_t triangle_total = 0;      // triangles of the scene the tree was built for
    uint64_t vertices_version = 0;       // MapSceneLists::vertices_version its corners come from
};

// Builds the tree over `positions` (three per triangle, triangle number =
// position / 3) for the triangles whose `range_of_triangle` entry names a
// range of `ranges` that is not sky. `threads` (1 or more) split the upper levels.
RayTree build_ray_tree(const std::vector<Vec3>& positions, const std::vector<DrawRange>& ranges,
                       const std::vector<int32_t>& range_of_triangle, int threads = 1);
// The positions of a list of vertices (three per triangle).
std::vector<Vec3> vertex_positions(const std::vector<SceneVertex>& vertices);
// Takes the shown vertices' new corners into the tree and recomputes every
// box bottom up. The vertex list must be the one the tree was built for
// (same triangle count); false (tree left as it was) otherwise.
bool refit_ray_tree(RayTree& tree, const std::vector<SceneVertex>& vertices);

// What a ray hit.
enum class RayHitKind : int32_t { none = 0, piece = 1, prop = 2 };
struct RayHit {
    RayHitKind kind = RayHitKind::none;
    int32_t triangle = -1;  // the map triangle (piece hits)
    int32_t piece = -1;     // its piece number, -1 when the triangle has none
    int32_t prop = -1;      // position in the edit document's props (prop hits)
    bool world_model = false;  // the triangle belongs to a world model (a door, glass, a mover)
    float distance = 0;     // along the ray's unit direction
    Vec3 point;
};

// Which draw ranges a query may hit, worked out once from the view:
// 1 for a range picking would test, 0 otherwise.
std::vector<uint8_t> hittable_ranges(const MapView& view);

// The nearest hit along `ray` (unit direction) closer than `max_distance`,
// or kind none. `props` says whether placed props count. `hittable` comes
// from hittable_ranges(view). A tree built for another triangle count
// answers none for the map.
RayHit cast_ray(const RayTree& tree, const MapView& view, const std::vector<uint8_t>& hittable, bool props,
                const Ray& ray, float max_distance = 1e30f);
// True when anything lies on the ray closer than `max_distance` (any hit,
// the first one found; faster than cast_ray when only "blocked" matters).
bool ray_blocked(const RayTree& tree, const MapView& view, const std::vector<uint8_t>& hittable, bool props,
                 const Ray& ray, float max_distance);

// The nearest map triangle as pick_map_triangle answers it (same number,
// same distance), through the tree: lowers `best` and returns the triangle,
// or -1.
int32_t cast_map_triangle(const RayTree& tree, const std::vector<SceneVertex>& vertices,
                          const std::vector<uint8_t>& hittable, const Ray& ray, float& best);
