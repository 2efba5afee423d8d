/*
 * Turns commands into state that the panels read on the next frame, mostly fields in app.ui, with
 * a few settings and viewer options. Dialog presets come from the settings, and the texel density
 * and the overview size are snapped to the nearest offered value. The viewer functions act only on
 * view_state: 2 is the model viewer and 3 the texture viewer, and a file path is reported for
 * states 2 through 4.
 */
#include "app/view_requests.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "app/app_state.h"
#include "library/copy_jobs.h"
#include "library/install.h"
#include "scene/camera.h"

// The index order is the order the dialog offers them; index 0, the texture's own density, is the
// starting guess in export_density_index.
const float kExportDensities[kExportDensityCount] = {1.0f, 0.5f, 0.25f, 2.0f};
const char* const kExportDensityLabels[kExportDensityCount] = {"Texture's own", "Half", "Quarter", "Double"};

// Picks the nearest offered density by absolute difference. Only a strictly smaller difference
// replaces best, so a tie keeps the lower index. For example, 0.375 is 0.125 away from both Half
// and Quarter, so Half (1) is kept; 3.0 gives Double (3).
int export_density_index(float scale) {
    int best = 0;
    for (int i = 1; i < kExportDensityCount; ++i)
        if (std::fabs(kExportDensities[i] - scale) < std::fabs(kExportDensities[best] - scale)) best = i;
    return best;
}

void open_copy_dialog(App& app, const std::string& source, bool update) {
    CopyDialogState& c = app.ui.dialogs.copy;
    c.open = true;
    // While a copy job runs, the dialog is only shown again: its page, paths and estimate are left
    // untouched.
    if (c.job.running.load()) return;  // back on its copying page
    c.update = update;
    c.page = 0;
    c.error.clear();
    c.source = source.empty() ? app.settings.source : source;
    // The stored data folder is used when set; otherwise default_storage_folder() is used.
    c.destination = !app.settings.data.empty() ? app.settings.data : default_storage_folder();
    // When no source is known, no estimate starts.
    if (!c.source.empty()) start_estimate(c.estimate, c.source, c.destination);
}

void open_storage_dialog(App& app) {
    app.ui.dialogs.storage.open = true;
    // Each opening clears measured, so a measurement from an earlier opening is not reused.
    app.ui.dialogs.storage.measured = false;
}

void show_shortcuts_window(App& app) { app.ui.dialogs.shortcuts_requested = true; }
void show_about_window(App& app) { app.ui.dialogs.about_requested = true; }

void request_export_dialog(App& app, bool glb) {
    ExportDialogState& d = app.ui.export_dialog;
    d.open = true;
    d.glb = glb;
    // A stored value outside 0..2 is pulled to the nearest end.
    d.lighting = std::clamp(app.settings.export_lighting, 0, 2);
    // OBJ has one set of texture coordinates: lightmaps through a second set
    // are not offered there.
    if (!glb && d.lighting == 1) d.lighting = 0;
    d.density = export_density_index(app.settings.export_texel_scale);
}


void request_picture_dialog(App& app) {
    PictureDialogState& d = app.ui.picture_dialog;
    if (!app.map.open || !app.map.scene.ready) return;
    d.open = true;
    d.drawing = false;
    d.error.clear();
}

// Every offered size is checked, starting from index 1 as the guess. Ties keep the earlier index,
// except that index 1 wins over an equally near index 0.
int overview_size_index(int size) {
    int best = 1;
    for (int i = 0; i < kOverviewSizeCount; ++i)
        if (std::abs(kOverviewSizes[i] - size) < std::abs(kOverviewSizes[best] - size)) best = i;
    return best;
}

void request_overview_dialog(App& app) {
    OverviewDialogState& d = app.ui.overview_dialog;
    const Settings& s = app.settings;
    d.open = true;
    d.size = kOverviewSizes[overview_size_index(s.overview_size)];
    // Any stored style other than 1 is treated as 0, textured.
    d.style = s.overview_style == 1 ? 1 : 0;
    d.floors = s.overview_floors;
    // Bit i of the stored mask turns layer i on, so 15 turns on all four layers.
    for (int i = 0; i < 4; ++i) d.layers[i] = (s.overview_layers >> i) & 1;
}

void browser_show_category(App& app, int category) {
    app.browser_category = category;
    // A zero first byte empties the search text.
    app.ui.browser.search[0] = 0;
    app.settings.layout.browser_open = true;
}

void browser_clear_selection(App& app) {
    // The library is about to be replaced: forget what was computed from it.
    app.ui.browser.open_entry = -1;
    // Both caches are reset to their default values, so nothing computed from the old library
    // survives.
    app.ui.browser.search_cache = CatalogSearchCache{};
    app.ui.browser.prop_cache = PropFilterCache{};
    app.ui.browser.dragged = -1;
}

void viewer_toggle_wireframe(App& app) {
    if (app.view_state == 2) app.viewer.model.wireframe = !app.viewer.model.wireframe;
}
void viewer_toggle_textures(App& app) {
    if (app.view_state == 2) app.viewer.model.textured = !app.viewer.model.textured;
}
void viewer_frame(App& app) {
    // In the model viewer, the orbit camera is fitted to the model's bounds, but only if the model
    // loaded. In the texture viewer, the zoom is set back to 0.
    if (app.view_state == 2 && app.viewer.model.model.ok)
        frame_model(app.orbit, app.viewer.model.model.bounds_min, app.viewer.model.model.bounds_max);
    else if (app.view_state == 3)
        app.viewer.texture.zoom = 0;
}
bool viewer_wireframe(const App& app) { return app.view_state == 2 && app.viewer.model.wireframe; }
// Outside the model viewer, textures count as on.
bool viewer_textures(const App& app) { return app.view_state != 2 || app.viewer.model.textured; }
std::string viewer_file_path(const App& app) {
    return app.view_state >= 2 && app.view_state <= 4 ? app.viewer.asset_path : std::string();
}
