// The original-map view.
#include "app/original_view.h"

#include "base/log.h"
#include "platform/gpu.h"

bool original_map_wanted(const App& app, bool key_held) {
    if (app.batch) return app.options.original && app.steps_done;
    return key_held;
}

void show_original_map(App& app, bool on) {
    OpenMap& map = app.map;
    if (!map.open || !map.scene.ready) on = false;
    if (on != map.showing_original) {
        map.showing_original = on;
        const std::vector<SceneVertex>& shown = on ? map.scene.vertices : shown_vertices(map.scene, map.lists);
        if (map.scene.vertex_buffer.id != 0 && !shown.empty())
            gpu_update_buffer(map.scene.vertex_buffer, 0, shown.data(), shown.size() * sizeof(SceneVertex));
    }
    // The status line: said while the view is on, and put back after it
    // unless something else has written it since.
    const char* text = app.batch ? kOriginalMapBatchStatus : kOriginalMapStatus;
    if (on && status_line() != text) {
        app.status_before_original = status_line();
        set_status_line(text);
    } else if (!on && status_line() == text) {
        set_status_line(app.status_before_original);
    }
}
