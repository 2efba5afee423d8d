/*
 * Turns the open map and its edit document into a single web page: web_page_content collects the
 * caption, bounds, markers, legend and sampled camera flight in metres, and export_web_page
 * produces the page's embedded GLB and writes the result. All positions go through to_metres, the
 * same mapping the GLB geometry uses (x, y, -z times kExportScale), so markers and the flight line
 * up with the model. export_web_page must run after a map is open and its scene ready; it first
 * drains texture streaming, then gathers the model, optionally bakes lightmaps onto the second UV
 * set, and builds the page before writing.
 */
#include "export/web_export.h"

#include <algorithm>
#include <cmath>

#include "base/log.h"
#include "export/export_lighting.h"
#include "export/gltf_writer.h"
#include "scene/camera.h"
#include "scene/camera_path.h"
#include "scene/map_objects.h"
#include "scene/renderer.h"

namespace {

void to_metres(Vec3 p, float out[3]) {
    out[0] = p.x * kExportScale;
    out[1] = p.y * kExportScale;
    out[2] = -p.z * kExportScale;
}

WebPageMarker page_marker(const std::string& name, const std::string& kind, Vec3 pos, uint32_t colour, bool spawn) {
    WebPageMarker m;
    m.name = name;
    m.kind = kind;
    float p[3];
    to_metres(pos, p);
    m.x = p[0];
    m.y = p[1];
    m.z = p[2];
    m.colour = colour;
    m.spawn = spawn;
    return m;
}

bool is_spawn_kind(const std::string& kind) { return kind == "spawn" || kind == "spawn_bl" || kind == "spawn_gr"; }

}  // namespace

WebPageContent web_page_content(const OpenMap& map, const MapEdit& document) {
    WebPageContent c;
    c.title = document.title;
    c.author = document.author;
    c.description = document.description;
    c.map_name = map.display_name;
    // Negating Z swaps which corner holds the smaller Z, e.g. z from -10 to 20 becomes 10s and
    // -20s, so min and max are taken per axis again.
    float a[3], b[3];
    to_metres(map.scene.bounds_min, a);
    to_metres(map.scene.bounds_max, b);
    for (int i = 0; i < 3; ++i) {
        c.bounds_min[i] = std::min(a[i], b[i]);
        c.bounds_max[i] = std::max(a[i], b[i]);
    }
    // The negated comparison also catches NaN bounds, not only an inverted box.
    if (!(map.scene.bounds_min.x <= map.scene.bounds_max.x)) {
        // An empty map: a small box around the origin.
        for (int i = 0; i < 3; ++i) {
            c.bounds_min[i] = -1;
            c.bounds_max[i] = 1;
        }
    }
    c.eye_height = kSpawnEyeHeight * kExportScale;

    const EditSet& edits = document.edits;
    for (const MapObject& o : map.objects) {
        const ObjectClass k = classify_object(o.name);
        if (k == ObjectClass::other) continue;
        bool hidden = false;
        // Object positions are read through the edits, which may move an object or mark it hidden;
        // hidden ones get no marker.
        const Vec3 pos = object_position(o, &edits, &hidden);
        if (hidden) continue;
        const bool spawn = k == ObjectClass::spawn;
        c.markers.push_back(page_marker(o.name, spawn ? "spawn" : "camera", pos,
                                        spawn ? spawn_colour(spawn_team(o.name)) : kCameraColour,
                                        is_spawn_point(o.name)));
    }
    for (const Marker& m : edits.markers)
        c.markers.push_back(page_marker(m.name, m.kind, m.pos, marker_colour(m.kind), is_spawn_kind(m.kind)));

    // The camera path, flown here with the program's own curve so the page
    // plays exactly the flight the program shows.
    if (edits.path.size() >= 2) {
        const double length = path_seconds(edits.path);
        // One sample per path_step seconds, at least 1 and at most 200000 steps; e.g. a 10 s path
        // with a 0.05 step gives 200 steps and 201 poses of 6 floats each.
        const int steps = std::clamp(int(std::ceil(length / c.path_step)), 1, 200000);
        c.path.reserve(std::size_t(steps + 1) * 6);
        for (int i = 0; i <= steps; ++i) {
            // The last sample is clamped to the path's length, so rounding up the step count never
            // samples past its end.
            const PathPose pose = path_pose(edits.path, std::min(length, double(i) * c.path_step));
            float eye[3];
            to_metres(pose.position, eye);
            const float cp = std::cos(pose.pitch);
            // Unit view direction from yaw and pitch; yaw 0 and pitch 0 give (0, 0, -1).
            const float dir[3] = {std::sin(pose.yaw) * cp, std::sin(pose.pitch), -std::cos(pose.yaw) * cp};
            c.path.insert(c.path.end(), {eye[0], eye[1], eye[2], dir[0], dir[1], dir[2]});
        }
    }

    c.legend = {{"spawn", kSpawnColour},
                {"camera", kCameraColour},
                {"BL", marker_colour("spawn_bl")},
                {"GR", marker_colour("spawn_gr")}};
    return c;
}

bool export_web_page(const OpenMap& map, const MapEdit& document, const ExportServices& services,
                     const std::string& path, const WebViewer& viewer) {
    if (!map.open || !map.scene.ready) {
        report(log_warning, "Open a map first.");
        return false;
    }
    if (path.empty()) return false;
    if (!viewer.available) {
        report(log_error, std::string("Export failed: ") + kWebViewerMissing);
        return false;
    }

    // Each call streams for up to the budget; the loop repeats until the streamer returns false.
    if (services.stream_textures)
        while (services.stream_textures(kExportStreamBudgetMs)) {
        }
    // The page's viewer reads the lightmaps through the second set of texture
    // coordinates, so the map's baked lighting travels as glTF lightmaps.
    const bool lit = !map.scene.lightmaps.empty();
    ExportModel model = gather_export_model(map, document.edits, services.load_texture, services.prop_model, lit);
    if (lit) {
        ExportLightingOptions light;
        light.mode = ExportLightingMode::uv2;
        light.overbright = map.scene.options.overbright;
        const ExportLightingSummary summary = apply_export_lighting(model, map.scene.lightmaps, light);
        log_message(log_info, "%s", summary.text.c_str());
    }
    // glb_file_bytes returns an empty vector to signal failure, which is reported as the size
    // limit below.
    const std::vector<uint8_t> glb = glb_file_bytes(build_glb(model, kExportScale));
    std::string error;
    bool ok = false;
    if (glb.empty()) {
        error = "the map is too large for one glTF binary (over 4 GiB)";
    } else {
        const std::string page = build_web_page(glb, web_page_content(map, document), viewer);
        ok = write_web_page(page, path, error);
    }
    if (ok)
        report(log_success, export_success_message(path, model));
    else
        report(log_error, "Export failed: " + error);
    return ok;
}
