#include "app/map_exports.h"

#include <algorithm>

#include "app/edit_flows.h"
#include "base/settings.h"
#include "platform/dialogs.h"
#include "platform/memory.h"
#include "util/file_stem.h"
#include "export/export_map.h"
#include "export/web_export.h"
#include "scene/texture_stream.h"

// --export-glb / --export-obj (and the interface's export commands): every
// material texture is loaded first, then the map and its props are written.
// The export's buffers (a copy of the geometry, the encoded pictures, the
// file's bytes) are freed by then and handed back to the system.
bool export_map(App& app, const std::string& path) {
    ExportServices services;
    // Textures and props come through the app's edit context: the same
    // texture loader and prop model cache the stage uses.
    EditOps ops = app_edit_ops(app);
    services.load_texture = ops.ctx.load_texture;
    services.stream_textures = [&app](double budget_ms) {
        return stream_textures(app.map.scene, app.assets, budget_ms);
    };
    services.prop_model = export_props_from_cache(ops.ctx);
    const bool ok = ::export_map(app.map, app.edit.document.edits, services, path, export_lighting_options(app));
    release_free_memory();
    return ok;
}

ExportLightingOptions export_lighting_options(const App& app) {
    ExportLightingOptions lighting;
    const int stored = std::clamp(app.settings.export_lighting, 0, 2);
    lighting.mode = static_cast<ExportLightingMode>(stored);
    lighting.texel_scale = app.settings.export_texel_scale;
    // The command line, when given, wins over the stored choice.
    if (!app.options.export_lighting.empty()) parse_export_lighting(app.options.export_lighting, lighting.mode);
    if (app.options.export_texel_scale > 0) lighting.texel_scale = app.options.export_texel_scale;
    return lighting;
}

// --export-html (and the interface's web page command): the same gathering,
// written as one web page with the viewer built into the program.
bool export_web_page(App& app, const std::string& path) {
    EditOps ops = app_edit_ops(app);
    ExportServices services;
    services.load_texture = ops.ctx.load_texture;
    services.stream_textures = [&app](double budget_ms) {
        return stream_textures(app.map.scene, app.assets, budget_ms);
    };
    services.prop_model = export_props_from_cache(ops.ctx);
    const bool ok = ::export_web_page(app.map, app.edit.document, services, path);
    release_free_memory();
    return ok;
}

void export_with_file_dialog(App& app, bool glb) {
    std::string stem =
        file_stem(app.edit.file_path.empty() ? app.map.asset_path : app.edit.file_path, LeadingDot::name);
    FileFilter filter = glb ? FileFilter{{"glTF binary (*.glb)", "*.glb"}}
                            : FileFilter{{"Wavefront OBJ (*.obj)", "*.obj"}};
    std::string path = choose_file(true, filter, glb ? "glb" : "obj",
                                   glb ? "Export the map as glTF" : "Export the map as OBJ",
                                   stem + (glb ? ".glb" : ".obj"), [&app](const std::string& chosen) {
                                       if (app.map.open) export_map(app, chosen);
                                   });
    if (!path.empty()) export_map(app, path);
}

void export_web_page_with_dialog(App& app) {
    std::string stem = file_stem(app.edit.file_path.empty() ? app.map.asset_path : app.edit.file_path);
    std::string path = choose_file(true, FileFilter{{"Web page (*.html)", "*.html"}}, "html",
                                   "Export the map as a web page", stem + ".html", [&app](const std::string& chosen) {
                                       if (app.map.open) export_web_page(app, chosen);
                                   });
    if (!path.empty()) export_web_page(app, path);
}

void remember_export_lighting(App& app, int lighting, float texel_scale) {
    Settings& s = app.settings;
    if (s.export_lighting == lighting && s.export_texel_scale == texel_scale) return;
    s.export_lighting = lighting;
    s.export_texel_scale = texel_scale;
    save_settings(s);
}
