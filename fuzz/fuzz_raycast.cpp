// Fuzz target: a hostile map and map edit through the ray casts. The input
// is laid out as fuzz_map_open's (a 4-byte little-endian length L, L bytes
// of world file, then the .kst text). The map is opened and the edit applied
// as the program does it; the ray tree is built (and refitted to the edited
// vertices) as the program's queries get it; then rays are cast from points
// across the map's bounds and from its objects, sightlines drawn between the
// objects, and a small viewshed computed. Every hit the tree gives must be a
// triangle picking itself would hit, at the same distance.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>

#include "app/map_rays.h"
#include "app/stage_access.h"
#include "platform/gpu.h"
#include "scene/analysis.h"
#include "scene/map_open.h"
#include "scene/raycast.h"

#include "fuzz_app_map.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::init_map_target();
    return 0;
}

namespace {

Vec3 mix(Vec3 a, Vec3 b, float t) { return {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t}; }

bool unit_ray(Vec3 from, Vec3 towards, Ray& ray) {
    const Vec3 d{towards.x - from.x, towards.y - from.y, towards.z - from.z};
    const float length = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    if (!(length > 1e-3f) || !std::isfinite(length)) return false;
    ray.origin = from;
    ray.direction = {d.x / length, d.y / length, d.z / length};
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::MapInput input;
    if (!fuzz::split_map_input(data, size, input)) return 0;
    App app;
    fuzz::GlobalsReset reset;
    if (!fuzz::open_app_map(app, input)) return 0;
    const RayTree* tree = map_rays_current(app.rays, app.map, true);
    if (!tree) {
        close_open_map(app.map);
        return 0;
    }
    MapView view = app_map_view(app);
    const std::vector<uint8_t> hittable = hittable_ranges(view);
    const std::vector<SceneVertex>& vertices = *view.edited_vertices;
    const MapScene& scene = app.map.scene;

    // Points: the corners and the centre of the map's box, and its objects.
    std::vector<Vec3> points;
    const Vec3 lo = scene.bounds_min, hi = scene.bounds_max;
    for (int corner = 0; corner < 8; ++corner)
        points.push_back({corner & 1 ? hi.x : lo.x, corner & 2 ? hi.y : lo.y, corner & 4 ? hi.z : lo.z});
    points.push_back(mix(lo, hi, 0.5f));
    points.push_back(mix(lo, hi, 0.25f));
    for (std::size_t i = 0; i < app.map.objects.size() && i < 6; ++i) points.push_back(app.map.objects[i].position);

    for (std::size_t a = 0; a < points.size(); ++a) {
        for (std::size_t b = 0; b < points.size(); ++b) {
            if (a == b) continue;
            Ray ray;
            if (!unit_ray(points[a], points[b], ray)) continue;
            const RayHit hit = cast_ray(*tree, view, hittable, true, ray);
            const bool blocked = ray_blocked(*tree, view, hittable, true, ray, 1e30f);
            if (blocked != (hit.kind != RayHitKind::none)) __builtin_trap();
            // The tree's nearest map triangle is picking's own, wherever a
            // float still holds whole units (2^24): further out, distances
            // are rounded by more than a triangle's size, and a grazing ray
            // can "hit" several at one rounded distance, so there the tree's
            // answer need only be a real hit of a hittable triangle.
            float tree_best = 1e30f, walk_best = 1e30f;
            const int32_t by_tree = cast_map_triangle(*tree, vertices, hittable, ray, tree_best);
            MapView walk = view;
            walk.rays = nullptr;
            const int32_t by_walk = pick_map_triangle(walk, ray, walk_best);
            const float whole_units = 16777216.0f;
            const bool in_range = std::fabs(ray.origin.x) < whole_units && std::fabs(ray.origin.y) < whole_units &&
                                  std::fabs(ray.origin.z) < whole_units && walk_best < whole_units &&
                                  tree_best < whole_units;
            if (in_range) {
                if (by_tree != by_walk || (by_tree >= 0 && tree_best != walk_best)) __builtin_trap();
            } else if (by_tree >= 0) {
                const std::size_t t = std::size_t(by_tree) * 3;
                if (t + 2 >= vertices.size() ||
                    ray_hits_triangle(ray.origin, ray.direction, vertices[t].position, vertices[t + 1].position,
                                      vertices[t + 2].position) != tree_best)
                    __builtin_trap();
            }
        }
        const RayHit line = sightline(*tree, view, hittable, true, points[a], points[(a + 1) % points.size()]);
        (void)sightline_text(view, line);
    }

    Viewshed shed = viewshed_grid(scene, mix(lo, hi, 0.5f), 12, 10);
    (void)compute_viewshed(shed, *tree, view, hittable, true, 1);
    if (shed.state.size() != std::size_t(shed.columns) * std::size_t(shed.rows)) __builtin_trap();
    close_open_map(app.map);
    return 0;
}
