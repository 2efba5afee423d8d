#include "app/map_open_flow.h"

#include "app/app_state.h"
#include "app/stage_tools.h"
#include "base/log.h"
#include "base/settings.h"
#include "edit/undo.h"
#include "library/asset_library.h"
#include "scene/apply_edits.h"
#include "scene/camera.h"
#include "scene/map_open.h"

bool open_map_bytes(App& app, std::vector<uint8_t> bytes, const std::string& asset_path) {
    OpenMap& map = app.map;
    // The open hands the allocator's free memory back itself (the map closed
    // before and the parsed world), once, before its largest allocations.
    const bool ok = open_map(map, std::move(bytes), asset_path);
    app.view_state = map.open ? 1 : 0;
    app.selection = Selection{};
    app.selected_piece = -1;
    // A height slice belongs to one map; --slice holds for the whole run.
    const CommandLineOptions& o = app.options;
    app.slice = o.slice ? HeightSlice{true, o.slice_min, o.slice_max} : HeightSlice{};
    clear_prop_models(app.prop_models);
    reset_stage_tools(app);  // a viewshed of the last map is cancelled
    if (!ok) {
        stop_map_rays(app.rays);
        report(log_error, file_name(asset_path) + ": " + map.scene.status);
        return false;
    }

    const MapScene& scene = map.scene;
    const float bounds[6] = {scene.bounds_min.x, scene.bounds_min.y, scene.bounds_min.z,
                             scene.bounds_max.x, scene.bounds_max.y, scene.bounds_max.z};
    reset_for_map(app.edit, asset_path, map.display_name, uint32_t(scene.triangle_count),
                  uint32_t(map.lists.pieces.size()), bounds);
    clear_history(app.edit);
    start_map_rays(app.rays, map);
    add_recent(app.settings, asset_path);
    frame_map_bounds(app.fly, scene.bounds_min, scene.bounds_max, map.scene.options);

    const std::string line =
        map.display_name + ": " + scene.status + ", " + std::to_string(map.lists.pieces.size()) + " pieces";
    set_status_line(line);
    log_message(log_info, "%s", line.c_str());
    return true;
}
