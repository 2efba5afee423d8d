/*
 * Turns a screen point on the map view into a world ray and resolves it against map triangles,
 * prop meshes and point-like items. Clicks go through pick_at: markers and objects are tried first
 * by their distance on screen, and only when none lies within the pick radius is the ray cast at
 * the map and then at the props. Every ray test takes `best` in and out, so one float carries the
 * nearest distance from one call to the next and a later call only accepts hits nearer than
 * earlier ones. Hits are also kept to the view's height slice by the world height of the hit
 * point.
 */
#include "scene/picking.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "scene/map_objects.h"
#include "scene/raycast.h"

// A negative index clears the whole selection, so no kind is left paired with a stale or negative
// index.
void set_selection(Selection& s, int32_t kind, int32_t index) {
    if (index < 0) {
        s = Selection{};
        return;
    }
    s.kind = kind;
    s.index = index;
}

// The pixel becomes device coordinates from -1 to 1 with y pointing up. The right vector (f.z, 0,
// -f.x) is forward's horizontal perpendicular, so the basis has no roll. The half-fov tangent
// scales the vertical offset and the aspect ratio the horizontal one: the stage centre gives nx =
// ny = 0 and the ray runs straight along forward. The size is clamped to 1 so an empty stage
// cannot divide by zero.
Ray ray_from_screen(const FlyCamera& c, const StageRect& stage, float x, float y) {
    float w = std::max(stage.right - stage.left, 1.0f), h = std::max(stage.bottom - stage.top, 1.0f);
    float nx = (x - stage.left) / w * 2 - 1;
    float ny = 1 - (y - stage.top) / h * 2;
    Vec3 f = normalised(fly_forward(c));
    Vec3 r = normalised(Vec3{f.z, 0, -f.x});
    Vec3 u = cross(f, r);
    float t = std::tan(c.fov * 0.5f);
    Vec3 d = normalised(f + r * (nx * t * (w / h)) + u * (ny * t));
    return {c.position, d};
}

// This uses the same perspective and near/far planes as the map view. `!(w > 0.0001)` rejects
// points behind or on the camera plane, and NaN as well.
bool project_to_screen(const FlyCamera& c, const StageRect& stage, Vec3 p, float& x, float& y) {
    float w = std::max(stage.right - stage.left, 1.0f), h = std::max(stage.bottom - stage.top, 1.0f);
    Mat4 vp = mul(perspective_lh(c.fov, w / h, kMapNear, kMapFar), fly_view(c));
    float clip[4];
    transform_clip(vp, p, clip);
    if (!(clip[3] > 0.0001f)) return false;
    x = (clip[0] / clip[3] * 0.5f + 0.5f) * (stage.right - stage.left) + stage.left;
    y = (0.5f - clip[1] / clip[3] * 0.5f) * (stage.bottom - stage.top) + stage.top;
    return true;
}

// Callers treat a non-positive result as a miss and a positive one as the distance along `d`.
float ray_hits_triangle(Vec3 o, Vec3 d, Vec3 p0, Vec3 p1, Vec3 p2) {
    return ray_hits_edges(o, d, p0, p1 - p0, p2 - p0);
}

// The result is a triangle number in the whole edited vertex array (vertex index / 3). `best` is
// only lowered, to the nearest accepted hit.
int32_t pick_map_triangle(const MapView& view, const Ray& ray, float& best) {
    if (!view.scene || !view.edited_vertices) return -1;
    const MapScene& scene = *view.scene;
    const std::vector<SceneVertex>& v = *view.edited_vertices;
    // What may be hit (no sky, no blank material unless a swap gives it a
    // picture, doors only while shown) is decided in one place for both ways.
    const std::vector<uint8_t> hittable = hittable_ranges(view);
    // The tree finds the nearest hit only; under a height slice the nearest
    // hit in the band may lie behind a cut one, so the walk below decides.
    if (view.rays && !view.slice.on && view.rays->triangle_total == v.size() / 3)
        return cast_map_triangle(*view.rays, v, hittable, ray, best);
    int32_t answer = -1;
    for (std::size_t r = 0; r < scene.ranges.size(); ++r) {
        if (!hittable[r]) continue;
        const DrawRange& range = scene.ranges[r];
        // The range end is clamped to the edited vertices, and `i + 2 < end` drops a trailing
        // partial triangle, so neither can read past the array.
        uint64_t end = uint64_t(range.first_vertex) + range.vertex_count;
        if (end > v.size()) end = v.size();
        for (uint64_t i = range.first_vertex; i + 2 < end; i += 3) {
            float t = ray_hits_triangle(ray.origin, ray.direction, v[i].position, v[i + 1].position,
                                        v[i + 2].position);
            // The slice is tested on the hit point's height, so a cut-away nearer triangle does
            // not hide one inside the band.
            if (t > 0 && t < best && view.slice.holds(ray.origin.y + ray.direction.y * t)) {
                best = t;
                answer = int32_t(i / 3);
            }
        }
    }
    return answer;
}

namespace {

// Whether the ray meets the box closer than `limit`. Boxes are widened first
// (a hundredth of their size and a little more), so the test only turns away
// props no triangle of which the exact test could hit.
bool ray_meets_box(Vec3 o, Vec3 d, Vec3 lo, Vec3 hi, float limit) {
    // The growth is 1% of the box's size plus a fixed 0.01, and pad adds a bound that scales with
    // each coordinate's magnitude. Together they absorb float rounding in the slab test.
    Vec3 grow = (hi - lo) * 0.01f + Vec3{0.01f, 0.01f, 0.01f};
    auto pad = [](float v) { return 1e-5f * std::fabs(v) + 1e-4f; };
    lo = lo - grow;
    hi = hi + grow;
    float near = 0, far = limit;
    const float o3[3] = {o.x, o.y, o.z}, d3[3] = {d.x, d.y, d.z};
    const float lo3[3] = {lo.x - pad(lo.x), lo.y - pad(lo.y), lo.z - pad(lo.z)};
    const float hi3[3] = {hi.x + pad(hi.x), hi.y + pad(hi.y), hi.z + pad(hi.z)};
    for (int a = 0; a < 3; ++a) {
        // A ray parallel to this axis never crosses the slab, so it meets the box only if its
        // origin already lies between the slab faces.
        if (std::fabs(d3[a]) < 1e-30f) {
            if (!(o3[a] >= lo3[a] && o3[a] <= hi3[a])) return false;
            continue;
        }
        float inv = 1.0f / d3[a];
        float t0 = (lo3[a] - o3[a]) * inv, t1 = (hi3[a] - o3[a]) * inv;
        if (inv < 0) std::swap(t0, t1);
        near = std::max(near, t0);
        // `far` is nudged up slightly to absorb rounding. `near` starts at 0, so boxes wholly
        // behind the origin fail, while an origin inside the box passes.
        far = std::min(far, t1 * 1.0000004f);
    }
    return near <= far;
}

}  // namespace

// The ray is moved into the prop's local space, and `k` is how much the inverse matrix scales a
// world unit. Local distances divided by `k` are world distances: a prop scaled 2x gives k = 0.5,
// so a local hit at t = 3 lies at world distance 6.
int32_t nearest_prop_hit(const MapView& view, const Ray& ray, float& best, bool slice) {
    if (!view.props.lookup) return -1;
    int32_t answer = -1;
    for (std::size_t p = 0; p < view.props.count; ++p) {
        PropView prop;
        if (!view.props.lookup(view.props.context, p, prop)) continue;
        Mat4 inv;
        if (!invert(prop.matrix, inv)) continue;
        Vec3 o = transform_point(inv, ray.origin);
        Vec3 d = transform_point(inv, ray.origin + ray.direction) - o;
        float k = length(d);
        if (!(k >= 1e-9f)) continue;
        d = d * (1.0f / k);
        // Bounds may be loose, never too tight; a prop without any (or with
        // broken ones) is tested triangle by triangle.
        Vec3 lo = prop.bounds_min, hi = prop.bounds_max;
        bool boxed = lo.x <= hi.x && lo.y <= hi.y && lo.z <= hi.z && std::isfinite(lo.x) && std::isfinite(lo.y) &&
                     std::isfinite(lo.z) && std::isfinite(hi.x) && std::isfinite(hi.y) && std::isfinite(hi.z);
        // The box limit is `best` converted to local units, with 0.1% and 1 unit to spare.
        if (boxed && !ray_meets_box(o, d, lo, hi, best * k * 1.001f + 1.0f)) continue;
        for (std::size_t mi = 0; mi < prop.mesh_count; ++mi) {
            const PickMesh& mesh = prop.meshes[mi];
            if (mesh.index_count < 3 || !mesh.vertices || !mesh.indices) continue;
            // Indices past vertex_count are skipped. The position is the first Vec3 of each
            // `stride`-byte vertex, and memcpy reads it whatever the buffer's alignment.
            auto at = [&](uint32_t index, Vec3& out) {
                if (index >= mesh.vertex_count) return false;
                std::memcpy(&out, mesh.vertices + std::size_t(index) * mesh.stride, sizeof(Vec3));
                return true;
            };
            for (uint32_t i = 0; i + 2 < mesh.index_count; i += 3) {
                Vec3 a, b, c;
                if (!at(mesh.indices[i], a) || !at(mesh.indices[i + 1], b) || !at(mesh.indices[i + 2], c))
                    continue;
                float t = ray_hits_triangle(o, d, a, b, c);
                if (t < 0) continue;
                float world = t / k;
                if (world < best && (!slice || view.slice.holds(ray.origin.y + ray.direction.y * world))) {
                    best = world;
                    answer = int32_t(p);
                }
            }
        }
    }
    return answer;
}

int32_t pick_prop(const MapView& view, const OverlayOptions& overlay, const Ray& ray, float& best) {
    if (!overlay.props) return -1;
    return nearest_prop_hit(view, ray, best, true);
}

// `best` starts as the squared pixel radius, and the strict `<` keeps the earlier candidate on a
// tie, so markers beat objects at equal distance.
void pick_at(Selection& sel, const MapView& view, const OverlayOptions& overlay, const FlyCamera& camera,
             const StageRect& stage, float x, float y) {
    if (!view.scene || !view.scene->ready) return;
    int32_t kind = selection_none, index = -1;
    float best = kPickRadiusSquared;
    auto consider = [&](Vec3 p, int32_t k, int32_t i) {
        if (!view.slice.holds(p.y)) return;
        float sx = 0, sy = 0;
        if (!project_to_screen(camera, stage, p, sx, sy)) return;
        float d2 = (sx - x) * (sx - x) + (sy - y) * (sy - y);
        if (d2 < best) {
            best = d2;
            kind = k;
            index = i;
        }
    };
    if (overlay.markers && view.edits)
        for (std::size_t i = 0; i < view.edits->markers.size(); ++i)
            consider(view.edits->markers[i].pos, selection_marker, int32_t(i));
    if (view.objects)
        for (std::size_t i = 0; i < view.objects->size(); ++i) {
            const MapObject& o = (*view.objects)[i];
            bool shown = classify_object(o.name) == ObjectClass::other ? overlay.other_objects
                                                                       : overlay.spawns_cameras;
            if (shown) consider(object_position(o, view.edits), selection_object, int32_t(i));
        }
    if (kind != selection_none) {
        set_selection(sel, kind, index);
        return;
    }
    Ray ray = ray_from_screen(camera, stage, x, y);
    float far = 1e30f;
    // The map is tested first so that `far` holds its distance and a prop is chosen only when it
    // is nearer. Otherwise the triangle's piece is selected, and a triangle without a piece clears
    // the selection.
    int32_t tri = pick_map_triangle(view, ray, far);
    int32_t prop = pick_prop(view, overlay, ray, far);
    if (prop >= 0) {
        set_selection(sel, selection_prop, prop);
        return;
    }
    if (tri >= 0 && view.piece_of_triangle && std::size_t(tri) < view.piece_of_triangle->size()) {
        int32_t piece = (*view.piece_of_triangle)[std::size_t(tri)];
        if (piece >= 0) {
            set_selection(sel, selection_piece, piece);
            return;
        }
    }
    sel = Selection{};
}

// After both calls `best` is the distance to the nearer of the two hits, so the point lies on
// whichever surface was hit first.
bool surface_point_at(const MapView& view, const OverlayOptions& overlay, const FlyCamera& camera,
                      const StageRect& stage, float x, float y, Vec3& out) {
    Ray ray = ray_from_screen(camera, stage, x, y);
    float best = 1e30f;
    int32_t tri = pick_map_triangle(view, ray, best);
    int32_t prop = pick_prop(view, overlay, ray, best);
    if (tri < 0 && prop < 0) return false;
    out = ray.origin + ray.direction * best;
    return true;
}
