/*
 * Builds, from the app's state, the StageFrame the renderer draws: the mode, the cameras, the map
 * view, the overlays, the tool and path lines, and the viewed model's switches.
 */
#include "app/stage_frame.h"

#include "app/app_state.h"
#include "app/stage_access.h"
#include "app/stage_tools.h"

StageMode app_stage_mode(const App& app) {
    if (app.map.open && app.map.scene.ready) return StageMode::map;
    // A map that is open but whose scene is not ready falls through to the viewer test.
    return app.view_state == 2 ? StageMode::viewer : StageMode::none;
}

StageFrame app_stage_frame(const App& app, double gui_time) {
    StageFrame f;
    f.mode = app_stage_mode(app);
    f.stage = app.stage;
    f.fly = &app.fly;
    f.orbit = &app.orbit;
    f.map = app_map_view(app);
    f.overlay = app.overlay;
    f.selection = app.selection;
    // The camera path's line while the View tab's Path section is open, and
    // the measuring and sightline tools' lines.
    static std::vector<LineVertex> path_lines, tool_lines;
    // The vectors are static, so extra_lines still points at them after the call returns. The next
    // call refills them, and stage_tool_lines clears tool_lines first.
    path_line(app, path_lines);
    stage_tool_lines(app, tool_lines);
    // The path lines follow the tool lines in one list, and extra_lines stays null when the list
    // is empty.
    tool_lines.insert(tool_lines.end(), path_lines.begin(), path_lines.end());
    if (!tool_lines.empty()) f.extra_lines = &tool_lines;
    f.extra_triangles = viewshed_overlay(app);
    f.viewer.batches = app.viewer.model.draws.data();
    f.viewer.batch_count = app.viewer.model.draws.size();
    f.viewer.wireframe = app.viewer.model.wireframe;
    f.viewer.textured = app.viewer.model.textured;
    f.viewer.lit = app.viewer.model.lit;
    f.viewer.turntable = app.orbit.turntable;
    f.viewer.gui_time = gui_time;
    return f;
}
