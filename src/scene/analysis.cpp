/*
 * Answers three questions about the map by casting rays through the ray tree: the distance between
 * two points, what blocks the line between them, and which floor an eye can see. measure and
 * sightline feed the text helpers. The viewshed builds in order: viewshed_grid sets up an empty
 * grid over the map's bounds, compute_viewshed or viewshed_rows fills it with floor heights and
 * seen or hidden states, and shade_viewshed paints the filled grid over a picture through a
 * PictureTransform. The ray tree and view are only read, and worker threads share the grid but
 * each writes only its own rows.
 */
#include "scene/analysis.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <thread>

namespace {

// Formats with one decimal; a small negative such as -0.04 prints as "-0.0" and is shown as "0.0".
std::string one_decimal(double v) {
    char text[64];
    std::snprintf(text, sizeof text, "%.1f", v);
    std::string s = text;
    if (s == "-0.0") s = "0.0";  // a tiny negative difference is no difference
    return s;
}

bool point_is_finite(Vec3 p) { return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z); }

}  // namespace

Measurement measure(Vec3 a, Vec3 b) {
    // Differences are taken in double, so large coordinates lose less to float rounding. Example:
    // a (0,0,0), b (300,400,0) gives horizontal 300, distance 500 and height 400, signed as b
    // minus a.
    double dx = double(b.x) - a.x, dy = double(b.y) - a.y, dz = double(b.z) - a.z;
    Measurement m;
    m.horizontal = std::sqrt(dx * dx + dz * dz);
    m.distance = std::sqrt(dx * dx + dy * dy + dz * dz);
    m.height = dy;
    return m;
}

std::string measurement_text(const Measurement& m) {
    // Only the straight-line distance is also given in metres: 500 units prints as "5.0 m".
    return "distance " + one_decimal(m.distance) + " units (" + one_decimal(m.distance * kMetresPerUnit) +
           " m), horizontal " + one_decimal(m.horizontal) + " units, height " + one_decimal(m.height) + " units";
}

RayHit sightline(const RayTree& tree, const MapView& view, const std::vector<uint8_t>& hittable, bool props,
                 Vec3 from, Vec3 to) {
    Vec3 d = to - from;
    float len = length(d);
    // The negated test also rejects a NaN length; coinciding or non-finite points return a default
    // RayHit without casting.
    if (!(len > 0) || !point_is_finite(from) || !point_is_finite(to)) return RayHit{};
    // The direction is normalised and the cast is limited to the points' distance, so nothing
    // beyond `to` counts.
    Ray ray{from, d * (1.0f / len)};
    return cast_ray(tree, view, hittable, props, ray, len);
}

std::string sightline_text(const MapView& view, const RayHit& hit) {
    if (hit.kind == RayHitKind::none) return "clear";
    std::string at = " at " + one_decimal(hit.point.x) + "," + one_decimal(hit.point.y) + "," + one_decimal(hit.point.z);
    if (hit.kind == RayHitKind::prop) {
        std::string name;
        // The name stays empty when the view has no edits or the prop index is outside its list.
        if (view.edits && hit.prop >= 0 && std::size_t(hit.prop) < view.edits->props.size())
            name = view.edits->props[std::size_t(hit.prop)].name;
        return "blocked by prop " + name + at;
    }
    return "blocked by piece " + std::to_string(hit.piece) + at;
}

Viewshed viewshed_grid(const MapScene& scene, Vec3 eye, int columns, int rows) {
    Viewshed shed;
    shed.eye = eye;
    // At least one column and one row, so the steps below never divide by zero.
    shed.columns = std::max(columns, 1);
    shed.rows = std::max(rows, 1);
    float x0 = scene.bounds_min.x, x1 = scene.bounds_max.x, z0 = scene.bounds_min.z, z1 = scene.bounds_max.z;
    // Empty or inverted bounds (or NaN) fall back to a 2 by 2 square around the origin. Example: x
    // from 0 to 100 over 10 columns gives step_x 10, with column 0 sampled at x 5.
    if (!(x1 > x0) || !(z1 > z0)) x0 = z0 = -1, x1 = z1 = 1;
    shed.min_x = x0;
    shed.min_z = z0;
    shed.step_x = (x1 - x0) / float(shed.columns);
    shed.step_z = (z1 - z0) / float(shed.rows);
    shed.state.assign(std::size_t(shed.columns) * std::size_t(shed.rows), viewshed_no_floor);
    shed.floor_y.assign(shed.state.size(), 0.0f);
    return shed;
}

uint64_t viewshed_rows(Viewshed& shed, const RayTree& tree, const MapView& view,
                       const std::vector<uint8_t>& hittable, bool props, int first, int last,
                       const std::atomic<bool>* cancel) {
    // Without the scene or its edited vertices no floor normal can be read, so nothing is filled
    // and no rays are counted.
    if (!view.scene || !view.edited_vertices) return 0;
    const std::vector<SceneVertex>& v = *view.edited_vertices;
    // One unit above the highest point, so the dropped ray starts above every surface.
    const float top = view.scene->bounds_max.y + 1.0f;
    uint64_t rays = 0;
    for (int r = std::max(first, 0); r < std::min(last, shed.rows); ++r) {
        // Cancellation is checked once per row; rows already written stay filled.
        if (cancel && cancel->load(std::memory_order_relaxed)) break;
        for (int c = 0; c < shed.columns; ++c) {
            std::size_t at = std::size_t(r) * std::size_t(shed.columns) + std::size_t(c);
            float x = shed.min_x + (float(c) + 0.5f) * shed.step_x;
            float z = shed.min_z + (float(r) + 0.5f) * shed.step_z;
            Ray drop{{x, top, z}, {0, -1, 0}};
            uint8_t state = viewshed_no_floor;
            float floor_y = 0;
            for (int layer = 0; layer < 4; ++layer) {
                // Props are not passed to the drop: only map pieces can be floor.
                RayHit hit = cast_ray(tree, view, hittable, false, drop);
                ++rays;
                if (hit.kind != RayHitKind::piece) break;
                // The next layer's drop starts from this hit point, reaching the floors below it.
                drop.origin = hit.point;
                std::size_t k = std::size_t(hit.triangle) * 3;
                // The hit triangle's three vertices sit at triangle * 3 in the edited vertex list;
                // an index past its end ends the column.
                if (k + 2 >= v.size()) break;
                Vec3 n = cross(v[k + 1].position - v[k].position, v[k + 2].position - v[k].position);
                float nl = length(n);
                // The absolute value accepts either winding. A surface counts as floor when its
                // normal is within about 45 degrees of vertical (|n.y| at least 0.7 of |n|).
                if (!(nl > 0) || std::fabs(n.y) < 0.7f * nl) continue;  // a wall or a slope too steep to walk
                // The first floor found is recorded as hidden with its height, so a column with no
                // seen floor keeps its top floor.
                if (state == viewshed_no_floor) {
                    state = viewshed_hidden;
                    floor_y = hit.point.y;
                }
                Vec3 to = hit.point - shed.eye;
                float dist = length(to);
                ++rays;
                // A floor within 0.5 of the eye is seen without a test, though the ray is still
                // counted.
                if (dist <= 0.5f ||
                    !ray_blocked(tree, view, hittable, props, Ray{shed.eye, to * (1.0f / dist)}, dist - 0.5f)) {
                    state = viewshed_seen;
                    floor_y = hit.point.y;
                    break;
                }
            }
            shed.state[at] = state;
            shed.floor_y[at] = floor_y;
        }
    }
    return rays;
}

uint64_t compute_viewshed(Viewshed& shed, const RayTree& tree, const MapView& view,
                          const std::vector<uint8_t>& hittable, bool props, int threads) {
    // One to 64 threads; a single thread fills every row on the caller's thread.
    threads = std::clamp(threads, 1, 64);
    if (threads == 1) return viewshed_rows(shed, tree, view, hittable, props, 0, shed.rows);
    std::vector<uint64_t> counts(std::size_t(threads), 0);
    std::vector<std::thread> workers;
    // Bands of rows; each thread writes only its own rows.
    int band = (shed.rows + threads - 1) / threads;
    for (int t = 0; t < threads; ++t)
        workers.emplace_back([&, t] {
            counts[std::size_t(t)] =
                viewshed_rows(shed, tree, view, hittable, props, t * band, std::min(shed.rows, (t + 1) * band));
        });
    uint64_t total = 0;
    for (int t = 0; t < threads; ++t) {
        workers[std::size_t(t)].join();
        total += counts[std::size_t(t)];
    }
    return total;
}

uint64_t shade_viewshed(Image& picture, const Viewshed& shed, const PictureTransform& transform,
                        const RayTree& tree, const MapView& view, const std::vector<uint8_t>& hittable,
                        bool props) {
    // A picture whose buffer is not 4 bytes per pixel is left untouched and nothing is drawn.
    if (!transform.project || picture.width <= 0 || picture.height <= 0 ||
        picture.pixels.size() != std::size_t(picture.width) * std::size_t(picture.height) * 4)
        return 0;
    uint64_t drawn = 0;
    for (int r = 0; r < shed.rows; ++r)
        for (int c = 0; c < shed.columns; ++c) {
            std::size_t at = std::size_t(r) * std::size_t(shed.columns) + std::size_t(c);
            uint8_t state = shed.state[at];
            if (state == viewshed_no_floor) continue;
            float y = shed.floor_y[at];
            float x0 = shed.min_x + float(c) * shed.step_x, z0 = shed.min_z + float(r) * shed.step_z;
            Vec3 centre{x0 + 0.5f * shed.step_x, y, z0 + 0.5f * shed.step_z};
            // An orthographic picture skips this test: every filled cell is shaded.
            if (!transform.orthographic) {
                // Only floor the picture shows: nothing between its eye and the cell.
                Vec3 to = centre - transform.eye;
                float dist = length(to);
                if (dist > 0.5f && ray_blocked(tree, view, hittable, props, Ray{transform.eye, to * (1.0f / dist)},
                                               dist - 0.5f))
                    continue;
            }
            // The cell's four ground corners at its floor height are projected; if any corner has
            // no finite pixel, the cell is skipped.
            Vec3 corners[4] = {{x0, y, z0}, {x0 + shed.step_x, y, z0}, {x0 + shed.step_x, y, z0 + shed.step_z},
                               {x0, y, z0 + shed.step_z}};
            float px[4], py[4];
            bool ok = true;
            for (int k = 0; k < 4 && ok; ++k)
                ok = transform.project(transform.context, corners[k], px[k], py[k]) && std::isfinite(px[k]) &&
                     std::isfinite(py[k]);
            if (!ok) continue;
            float lo_x = std::min({px[0], px[1], px[2], px[3]}), hi_x = std::max({px[0], px[1], px[2], px[3]});
            float lo_y = std::min({py[0], py[1], py[2], py[3]}), hi_y = std::max({py[0], py[1], py[2], py[3]});
            // Cells whose projected bounding box lies wholly outside the clip rectangle are
            // skipped.
            if (hi_x < transform.clip_left || lo_x > transform.clip_right || hi_y < transform.clip_top ||
                lo_y > transform.clip_bottom)
                continue;
            // Bounded by the picture as floats first, so only whole pixel
            // numbers inside it (never a huge or not-a-number clip) become ints.
            float fx0 = std::max({0.0f, std::floor(lo_x), std::ceil(transform.clip_left)});
            // The clip's right and bottom edges are exclusive: a clip_right of 800 allows columns
            // up to 799.
            float fx1 = std::min({float(picture.width - 1), std::ceil(hi_x), std::floor(transform.clip_right) - 1});
            float fy0 = std::max({0.0f, std::floor(lo_y), std::ceil(transform.clip_top)});
            float fy1 = std::min({float(picture.height - 1), std::ceil(hi_y), std::floor(transform.clip_bottom) - 1});
            // A cell spanning more than 4096 pixels is skipped.
            if (!(fx0 <= fx1) || !(fy0 <= fy1) || hi_x - lo_x > 4096 || hi_y - lo_y > 4096) continue;
            int ix0 = int(fx0), ix1 = int(fx1), iy0 = int(fy0), iy1 = int(fy1);
            // The projected cell is a convex quadrilateral: a pixel centre is
            // inside when it lies on one side of all four edges.
            float area = 0;
            // Twice the signed area by the shoelace sum gives the corners' winding. Example:
            // (0,0), (2,0), (2,2), (0,2) sums to 8, a positive sign.
            for (int k = 0; k < 4; ++k) area += px[k] * py[(k + 1) % 4] - px[(k + 1) % 4] * py[k];
            float sign = area < 0 ? -1.0f : 1.0f;
            bool any = false;
            for (int iy = iy0; iy <= iy1; ++iy)
                for (int ix = ix0; ix <= ix1; ++ix) {
                    float fx = float(ix) + 0.5f, fy = float(iy) + 0.5f;
                    bool inside = true;
                    for (int k = 0; k < 4 && inside; ++k) {
                        int n = (k + 1) % 4;
                        // Edge function at the pixel centre; multiplied by the winding sign it is
                        // non-negative on the inner side of each edge.
                        float e = (px[n] - px[k]) * (fy - py[k]) - (py[n] - py[k]) * (fx - px[k]);
                        inside = e * sign >= 0;
                    }
                    if (!inside) continue;
                    uint8_t* p = &picture.pixels[(std::size_t(iy) * std::size_t(picture.width) + std::size_t(ix)) * 4];
                    if (state == viewshed_seen) {
                        // Green over the floor, two fifths strong.
                        p[0] = uint8_t(p[0] * 0.6f + 40 * 0.4f);
                        p[1] = uint8_t(p[1] * 0.6f + 230 * 0.4f);
                        p[2] = uint8_t(p[2] * 0.6f + 90 * 0.4f);
                    } else {
                        // Hidden floor is darkened to 55 percent of each colour channel; alpha is
                        // kept.
                        for (int k = 0; k < 3; ++k) p[k] = uint8_t(p[k] * 0.55f);
                    }
                    any = true;
                }
            // A cell counts as drawn only if at least one pixel centre fell inside it.
            if (any) ++drawn;
        }
    return drawn;
}
