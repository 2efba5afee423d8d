/*
 * Answers the batch --sightline and --viewshed questions against the open map's ray tree, and
 * shades a worked-out viewshed onto pictures. run_analysis_steps has to run first: it stores the
 * grid in app.shot_viewshed, which shade_shot_viewshed and the layer from overview_viewshed_layer
 * both read. Both shading paths fill a PictureTransform whose project callback gets an untyped
 * context pointer: the fly camera and stage for screenshots, the overview transform for overview
 * pictures. Each call fetches the ray tree and map view again, and does nothing when either is
 * unavailable.
 */
#include "app/analysis_steps.h"

#include <chrono>
#include <cstdio>

#include "app/app_state.h"
#include "app/stage_access.h"
#include "base/log.h"
#include "export/export_map.h"
#include "scene/analysis.h"

// The build stops if the measuring scale and the export scale ever differ.
static_assert(kMetresPerUnit == kExportScale, "measurements use the exports' scale");

namespace {

Vec3 point_of(const float (&p)[3]) { return {p[0], p[1], p[2]}; }

// The grid of a batch viewshed: fine enough that a crate (64 units) covers
// several samples on the largest maps.
constexpr int kViewshedSamples = 512;

// Lets project_shot reach both the camera and the stage through one context pointer.
struct ShotProjection {
    const FlyCamera* camera;
    const StageRect* stage;
};

bool project_shot(const void* context, Vec3 world, float& x, float& y) {
    const ShotProjection& p = *static_cast<const ShotProjection*>(context);
    return project_to_screen(*p.camera, *p.stage, world, x, y);
}

// Where a world point lies on an overview picture, in shade_viewshed's
// pixel coordinates: the overview places a pixel's centre at whole numbers,
// shade_viewshed at half ones, hence the half pixel. Points outside the
// picture's height band have no place on it.
bool project_overview(const void* context, Vec3 world, float& x, float& y) {
    const OverviewTransform& t = *static_cast<const OverviewTransform*>(context);
    // The band is inclusive, so a point exactly at min_y or max_y still maps; with the slice off,
    // every point maps.
    if (t.slice.on && (world.y < t.slice.min_y || world.y > t.slice.max_y)) return false;
    double px = 0, py = 0;
    t.pixel(double(world.x), double(world.z), px, py);
    // For example, a point the overview puts at (3, 7) comes out as (3.5, 7.5).
    x = float(px + 0.5);
    y = float(py + 0.5);
    return true;
}

}  // namespace

void run_analysis_steps(App& app) {
    const CommandLineOptions& o = app.options;
    // With neither step asked for, it returns without touching app.result.
    if (o.sightline.empty() && o.viewshed.empty()) return;
    const RayTree* tree = map_rays_current(app.rays, app.map, true);
    // The message names --sightline whenever that step was asked for, and this failure skips both
    // steps.
    if (!tree) {
        std::fprintf(stderr, "%s: the open map has no ray tree\n", o.sightline.empty() ? "--viewshed" : "--sightline");
        app.result = result_no_map;
        return;
    }
    MapView view = app_map_view(app);
    // One hittable list, built from the same view, serves both steps.
    const std::vector<uint8_t> hittable = hittable_ranges(view);
    if (!o.sightline.empty()) {
        float a[3], b[3];
        parse_point_pair(o.sightline, a, b);  // checked when the command line was read
        RayHit hit = sightline(*tree, view, hittable, app.overlay.props, point_of(a), point_of(b));
        std::string line = sightline_text(view, hit);
        std::printf("%s\n", line.c_str());
        std::fflush(stdout);
        log_message(log_info, "Sightline: %s", line.c_str());
    }
    if (!o.viewshed.empty()) {
        float eye[3];
        parse_point(o.viewshed, eye);
        // Shared so that app.shot_viewshed keeps the grid after this returns, for the screenshot
        // and overview shading.
        auto shed = std::make_shared<Viewshed>(viewshed_grid(app.map.scene, point_of(eye), kViewshedSamples,
                                                             kViewshedSamples));
        // The timer covers only the ray casting, not building the grid.
        auto start = std::chrono::steady_clock::now();
        uint64_t rays = compute_viewshed(*shed, *tree, view, hittable, app.overlay.props, 2);
        double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        uint64_t floor = 0, seen = 0;
        // floor counts every sample not marked viewshed_no_floor, and seen counts those marked
        // viewshed_seen.
        for (uint8_t s : shed->state) {
            floor += s != viewshed_no_floor;
            seen += s == viewshed_seen;
        }
        std::printf("viewshed: %llu of %llu floor samples in sight\n", (unsigned long long)seen,
                    (unsigned long long)floor);
        std::fflush(stdout);
        log_message(log_info, "Viewshed: %llu rays in %.0f ms", (unsigned long long)rays, ms);
        // Stored last, so the shading paths only ever see a grid that has been fully computed.
        app.shot_viewshed = shed;
    }
}

bool shade_shot_viewshed(App& app, const Image& picture, Image& out) {
    if (!app.shot_viewshed || !app.map.open) return false;
    const RayTree* tree = map_rays_current(app.rays, app.map, true);
    if (!tree) return false;
    MapView view = app_map_view(app);
    ShotProjection projection{&app.fly, &app.stage};
    PictureTransform transform;
    transform.project = &project_shot;
    transform.context = &projection;
    transform.eye = app.fly.position;
    transform.clip_left = app.stage.left;
    transform.clip_top = app.stage.top;
    transform.clip_right = app.stage.right;
    transform.clip_bottom = app.stage.bottom;
    // out is written only after every check has passed, so a false return leaves it untouched.
    out = picture;
    shade_viewshed(out, *app.shot_viewshed, transform, *tree, view, hittable_ranges(view), app.overlay.props);
    return true;
}

OverviewLayer overview_viewshed_layer(App& app) {
    if (!app.shot_viewshed) return {};
    // The lambda holds app by reference, so the layer must not outlive the App. It checks the
    // tree, the grid and the open map again at draw time, since any of them can change after the
    // layer is made.
    return [&app](Image& picture, const OverviewTransform& t) {
        const RayTree* tree = map_rays_current(app.rays, app.map, true);
        if (!tree || !app.shot_viewshed || !app.map.open) return;
        MapView view = app_map_view(app);
        PictureTransform transform;
        transform.project = &project_overview;
        transform.context = &t;
        // Orthographic, so unlike the screenshot path no eye position or clip rectangle is set.
        transform.orthographic = true;
        shade_viewshed(picture, *app.shot_viewshed, transform, *tree, view, hittable_ranges(view), app.overlay.props);
    };
}
