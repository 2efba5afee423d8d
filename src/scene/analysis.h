// Questions asked of the map through the ray tree (raycast.h): how far
// apart two points are, whether one point can see another, and which floor
// a spot can see.
//
// Pure functions over a tree and a map view; the viewshed may be split
// over threads by rows (viewshed_rows) and cancelled between rows.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "formats/image.h"
#include "formats/math_types.h"
#include "scene/map_view.h"
#include "scene/raycast.h"

// Metres per game unit, the exports' scale.
inline constexpr float kMetresPerUnit = 0.01f;
// The eye above the floor when standing (the camera's height above a
// spawn) and when crouching.
inline constexpr float kStandingEyeHeight = 110.0f;
inline constexpr float kCrouchingEyeHeight = 70.0f;

struct Measurement {
    double distance = 0;    // straight line, game units
    double horizontal = 0;  // over the ground plane (x and z)
    double height = 0;      // second point's y minus the first's
};
Measurement measure(Vec3 a, Vec3 b);
// "distance D units (M m), horizontal H units, height V units", one decimal each.
std::string measurement_text(const Measurement& m);

// What stands between two points: the first hit from `from` towards `to`
// closer than their distance, or kind none when the line is clear.
RayHit sightline(const RayTree& tree, const MapView& view, const std::vector<uint8_t>& hittable, bool props,
                 Vec3 from, Vec3 to);
// "clear", "blocked by piece N at x,y,z" or "blocked by prop NAME at x,y,z"
// (one decimal); a prop's name comes from the view's edit document.
std::string sightline_text(const MapView& view, const RayHit& hit);

// A grid of floor samples over the ground plane (x, z) and whether the eye
// sees each. A column's floor is every upward-facing map surface met by a
// ray dropped from above the map (up to four layers); a column is seen when
// any of its floors is seen.
enum : uint8_t { viewshed_no_floor = 0, viewshed_hidden = 1, viewshed_seen = 2 };
struct Viewshed {
    Vec3 eye;
    int columns = 0, rows = 0;      // samples along x and along z
    float min_x = 0, min_z = 0;     // the grid's corner
    float step_x = 0, step_z = 0;   // sample spacing; sample (c, r) lies at min + (c + 0.5, r + 0.5) * step
    std::vector<uint8_t> state;     // rows * columns, row-major
    std::vector<float> floor_y;     // the seen floor's height (or the top floor's), per sample
};
// Sets up the grid over the map's bounds (x and z) at columns x rows.
Viewshed viewshed_grid(const MapScene& scene, Vec3 eye, int columns, int rows);
// Fills rows [first, last) of the grid; a ray aimed at a floor point stops
// 0.5 units short of it, so the floor it aims at does not hide it. Stops
// early when `cancel` becomes true. Returns the number of rays cast.
uint64_t viewshed_rows(Viewshed& shed, const RayTree& tree, const MapView& view,
                       const std::vector<uint8_t>& hittable, bool props, int first, int last,
                       const std::atomic<bool>* cancel = nullptr);
// The whole grid on `threads` threads.
uint64_t compute_viewshed(Viewshed& shed, const RayTree& tree, const MapView& view,
                          const std::vector<uint8_t>& hittable, bool props, int threads);

// A picture's place in the world: `project` gives a world point's pixel
// (false when it has none, e.g. behind a camera); `eye` is where the
// picture is seen from (a camera; for a picture from straight above, a
// point high above the floor), so floor the picture does not show is left
// alone.
struct PictureTransform {
    bool (*project)(const void* context, Vec3 world, float& x, float& y) = nullptr;
    const void* context = nullptr;
    Vec3 eye;
    bool orthographic = false;  // eye rays go straight down instead of from `eye`
    // The part of the picture that shows the world (a screenshot's stage);
    // pixels outside are left alone.
    float clip_left = 0, clip_top = 0, clip_right = 1e9f, clip_bottom = 1e9f;
};
// Tints every seen sample's cell green and every hidden one red where the
// picture shows that floor (checked with the tree); returns the cells drawn.
uint64_t shade_viewshed(Image& picture, const Viewshed& shed, const PictureTransform& transform,
                        const RayTree& tree, const MapView& view, const std::vector<uint8_t>& hittable,
                        bool props);
