// Picking and the selection: what lies under a point of the stage.
//
// Points (markers, map objects) are picked on screen within 14 pixels;
// geometry (map triangles from either side, placed props) with a ray from
// the fly camera. Sky triangles are never picked, and neither is anything
// the map view's height slice cuts away (a hit point or a point outside it). Pure functions over the
// map view (map_view.h); GUI thread only.
#pragma once

#include <cmath>
#include <cstdint>

#include "scene/camera.h"
#include "scene/map_view.h"
#include "scene/view_math.h"

enum SelectionKind : int32_t {
    selection_none = 0,
    selection_piece = 1,
    selection_object = 2,  // position in the open map's object list
    selection_prop = 3,    // position in the edit document's props
    selection_marker = 4,  // position in the edit document's markers
};

struct Selection {
    int32_t kind = selection_none;
    int32_t index = -1;
};

// Stores (kind, index), or (none, -1) when index is negative.
void set_selection(Selection& selection, int32_t kind, int32_t index);

struct Ray {
    Vec3 origin;
    Vec3 direction;  // unit length
};

inline constexpr float kPickRadiusSquared = 196.0f;  // 14 pixels
inline constexpr float kMinHitDistance = 0.5f;

Ray ray_from_screen(const FlyCamera& camera, const StageRect& stage, float x, float y);
// False when the point is behind or too close to the camera.
bool project_to_screen(const FlyCamera& camera, const StageRect& stage, Vec3 point, float& x, float& y);
// Distance along the ray to the triangle (either side), or -1 for a miss or
// a hit no further than 0.5.
float ray_hits_triangle(Vec3 origin, Vec3 direction, Vec3 p0, Vec3 p1, Vec3 p2);
// The same test given the first corner and the edges p1 - p0 and p2 - p0
// (ray_hits_triangle is this after the two subtractions). The ray tree
// runs these very operations four lanes at a time, so a change here must
// be made there as well (tests/test_raycast.cpp compares the two).
inline float ray_hits_edges(Vec3 o, Vec3 d, Vec3 p0, Vec3 e1, Vec3 e2) {
    Vec3 q = cross(d, e2);
    float det = dot(e1, q);
    if (std::fabs(det) < 1e-9f) return -1;
    Vec3 s = o - p0;
    // Written so that a quotient that is not a number (products that
    // overflow on a triangle with corners near the float limit) is a miss.
    float u = dot(s, q) / det;
    if (!(u >= 0 && u <= 1)) return -1;
    Vec3 r = cross(s, e1);
    float v = dot(d, r) / det;
    if (!(v >= 0 && u + v <= 1)) return -1;
    float t = dot(e2, r) / det;
    return t > kMinHitDistance ? t : -1;
}

// The nearest drawable map triangle hit closer than `best` (its number), or
// -1; lowers `best` to the hit distance.
int32_t pick_map_triangle(const MapView& view, const Ray& ray, float& best);
// The same for placed props (the prop's index), only while "Props" is on.
int32_t pick_prop(const MapView& view, const OverlayOptions& overlay, const Ray& ray, float& best);
// The nearest placed prop hit closer than `best` (its index in the edit
// document's props, lowering `best`), or -1, whatever the overlay says;
// `slice` keeps only hits inside the view's height slice. Each prop is
// tested in its model's own space, after a box test there.
int32_t nearest_prop_hit(const MapView& view, const Ray& ray, float& best, bool slice);

// Selects what is under (x, y): a marker, then a map object (within 14
// pixels, nearest wins, a marker wins a tie), else a prop or the piece of a
// map triangle, else nothing. Does nothing without a scene.
void pick_at(Selection& selection, const MapView& view, const OverlayOptions& overlay, const FlyCamera& camera,
             const StageRect& stage, float x, float y);
// The nearest point of map geometry or a prop under (x, y).
bool surface_point_at(const MapView& view, const OverlayOptions& overlay, const FlyCamera& camera,
                      const StageRect& stage, float x, float y, Vec3& out);
