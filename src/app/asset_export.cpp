// Exporting what a viewer shows, and the batch steps of a viewer run.
#include "app/asset_export.h"

#include "app/browse_flows.h"
#include "app/map_exports.h"
#include "app/edit_flows.h"
#include "base/log.h"
#include "catalog/browse.h"
#include "catalog/prop_library.h"
#include "export/export_asset.h"
#include "platform/dialogs.h"
#include "scene/texture_loading.h"

// Counts as open only in view state 2 with a model that loaded; a viewer left in state 2 after a
// failed load has nothing to export.
bool model_viewer_open(const App& app) { return app.view_state == 2 && app.viewer.model.model.ok; }

// Needs view state 3, a decoded picture of positive width and a non-negative asset index, which
// viewed_texture_picture relies on before casting the index to size_t.
bool texture_viewer_open(const App& app) {
    return app.view_state == 3 && app.viewer.texture.width > 0 && app.viewer.asset >= 0;
}

std::string viewed_asset_stem(const App& app) { return file_stem(app.viewer.asset_path); }

bool export_viewed_model(App& app, const std::string& path) {
    if (!model_viewer_open(app)) {
        report(log_warning, "Open a model first.");
        return false;
    }
    return export_model_file(app.viewer.model.model, viewed_asset_stem(app), path);
}

// out is cleared first so a false return never leaves an old picture behind; the index is checked
// against the current library's entries, and a decode that gives width 0 counts as a failure.
bool viewed_texture_picture(const App& app, Image& out) {
    out = Image{};
    if (!texture_viewer_open(app) || app.library != LibraryState::loaded ||
        size_t(app.viewer.asset) >= app.assets.entries.size())
        return false;
    return decode_texture_asset(app.assets, app.assets.entries[size_t(app.viewer.asset)], out) && out.width > 0;
}

bool export_viewed_texture(App& app, const std::string& path) {
    Image picture;
    if (!viewed_texture_picture(app, picture)) {
        report(log_warning, "Open a texture first.");
        return false;
    }
    return export_png_file(picture, path);
}

// Builds the same key the prop library uses: the map's asset path, the piece's triangle count and
// the centre of its box. A closed map, an index out of range or a piece with no triangles gives an
// empty key, which callers treat as "no piece".
std::string open_map_piece_key(const App& app, int piece) {
    const std::vector<Piece>& pieces = app.map.lists.pieces;
    if (!app.map.open || piece < 0 || size_t(piece) >= pieces.size()) return {};
    const Piece& p = pieces[size_t(piece)];
    if (p.triangle_count <= 0) return {};
    return piece_key(app.map.asset_path, uint32_t(p.triangle_count), box_centre(p.min, p.max));
}

bool export_map_piece(App& app, int piece, const std::string& path) {
    const std::string key = open_map_piece_key(app, piece);
    if (key.empty()) {
        report(log_warning, "Select a piece of the map first.");
        return false;
    }
    // An empty path is a quiet false with no report.
    if (path.empty()) return false;
    LoadedModel model;
    // The piece is loaded again through the model loader by its key rather than copied from the
    // open scene, so the file holds the piece as built, without edits.
    if (!load_model(key, "", model, app_model_sources(app))) {
        report(log_error, "Export failed: " + model.error);
        return false;
    }
    // For piece 12 of a map, the model is named "<map stem>_piece12".
    return export_model_file(model, file_stem(app.map.asset_path) + "_piece" + std::to_string(piece), path);
}

namespace {

const FileFilter kModelFilter = {{"glTF binary (*.glb)", "*.glb"}, {"Wavefront OBJ (*.obj)", "*.obj"}};

}  // namespace

void export_model_with_dialog(App& app) {
    if (!model_viewer_open(app)) return;
    // A dialog that answers later calls the lambda after this frame, so it captures the App
    // pointer and the asset index and exports only when the viewer still shows that asset; the App
    // must outlive the pending dialog.
    App* a = &app;
    const int asset = app.viewer.asset;
    std::string path = choose_file(true, kModelFilter, "glb", "Export the model", viewed_asset_stem(app) + ".glb",
                                   [a, asset](const std::string& chosen) {
                                       if (a->viewer.asset == asset) export_viewed_model(*a, chosen);
                                   });
    // A dialog that answers at once returns the path here; an empty result means cancelled or
    // still pending, and nothing is written now.
    if (!path.empty()) export_viewed_model(app, path);
}

void export_texture_with_dialog(App& app) {
    if (!texture_viewer_open(app)) return;
    App* a = &app;
    const int asset = app.viewer.asset;
    std::string path = choose_file(true, {{"PNG picture (*.png)", "*.png"}}, "png", "Save the texture as PNG",
                                   viewed_asset_stem(app) + ".png", [a, asset](const std::string& chosen) {
                                       if (a->viewer.asset == asset) export_viewed_texture(*a, chosen);
                                   });
    if (!path.empty()) export_viewed_texture(app, path);
}

void export_piece_with_dialog(App& app, int piece) {
    const std::string key = open_map_piece_key(app, piece);
    if (key.empty()) return;
    App* a = &app;
    std::string path =
        choose_file(true, kModelFilter, "glb", "Export the piece as a model",
                    file_stem(app.map.asset_path) + "_piece" + std::to_string(piece) + ".glb",
                    [a, piece, key](const std::string& chosen) {
                        if (open_map_piece_key(*a, piece) == key) export_map_piece(*a, piece, chosen);
                    });
    if (!path.empty()) export_map_piece(app, piece, path);
}

namespace {

// Only logs and sets the code; each failing step below assigns app.result in turn, so the last
// failure decides the exit code.
void needs_map(App& app, const char* option) {
    log_message(log_error, "%s: open a map first", option);
    app.result = result_no_map;
}

}  // namespace

void run_viewer_batch_steps(App& app) {
    const CommandLineOptions& o = app.options;
    if (!o.places.empty()) needs_map(app, "--place");
    if (!o.drops.empty()) needs_map(app, "--drop");
    if (o.pick_texture) needs_map(app, "--pick-texture");
    if (!o.list_pieces.empty()) needs_map(app, "--list-pieces");
    if (o.test_pick) needs_map(app, "--test-pick");
    // An edit file belongs to a map; a viewer has none to save.
    if (!o.save.empty()) {
        log_message(log_error, "--save: open a map first (a model or texture viewer has no edits to save)");
        app.result = result_save_failed;
    }
    // One loop serves both options: the option's name picks which path to read, a model viewer
    // exports to it, and a texture viewer fails each option that was given.
    for (const char* option : {"--export-glb", "--export-obj"}) {
        const std::string& path = std::string(option) == "--export-glb" ? o.export_glb : o.export_obj;
        if (path.empty()) continue;
        if (model_viewer_open(app)) {
            if (!export_viewed_model(app, path)) app.result = result_export_failed;
            continue;
        }
        // A texture has no geometry to export.
        log_message(log_error, "%s: a texture has no geometry; open a map or a model (--export-png writes a texture)",
                    option);
        app.result = result_export_failed;
    }
    // The web page shows a map.
    if (!o.export_html.empty()) {
        log_message(log_error, "--export-html: open a map first (the web page shows a map)");
        app.result = result_export_failed;
    }
    // Without a texture viewer, run_batch_steps fails --export-png itself.
    if (!o.export_png.empty() && texture_viewer_open(app) && !export_viewed_texture(app, o.export_png))
        app.result = result_export_failed;
}

// run_batch_steps calls this whenever --export-png is given without a texture viewer, whether or
// not a map is open.
void fail_export_png_without_texture(App& app) {
    log_message(log_error, "--export-png: open a texture first");
    app.result = result_export_failed;
}
