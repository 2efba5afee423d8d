#include "app/batch_steps.h"

#include <cstdio>
#include <string>
#include <vector>

#include "app/asset_export.h"
#include "app/browse_flows.h"
#include "app/edit_flows.h"
#include "app/map_exports.h"
#include "app/map_open_flow.h"
#include "app/picker_requests.h"
#include "app/stage_access.h"
#include "base/log.h"
#include "app/analysis_steps.h"
#include "app/capture_steps.h"
#include "app/overview_steps.h"
#include "library/archive_report.h"
#include "library/library_list.h"
#include "scene/camera.h"
#include "scene/map_open.h"

namespace {

// Opening a library entry by file name (--open).
// Returns true when the entry found is not a map (a model, texture or other
// file, given to open_asset, which reports its own failures).
bool open_library_entry_by_file_name(App& app, const std::string& upper_name) {
    int index = find_by_file_name(app.assets, upper_name);
    if (index < 0) return false;
    const AssetRef& entry = app.assets.entries[size_t(index)];
    app.browser_category = entry.category;
    if (entry.category != kCategoryMaps) {
        // Models, textures and other files open in their viewer.
        open_asset(app, index);
        return true;
    }
    std::vector<uint8_t> bytes;
    if (!read(entry, bytes)) {
        report(log_error, file_name(entry.path) + ": could not read the file");
        return false;
    }
    open_map_bytes(app, std::move(bytes), entry.path);
    return false;
}

// With a map open: --spawn, then --select-piece N (select the piece, sky
// box on, frame it), then --camera (only when all five numbers read).
void apply_view_options(App& app) {
    const CommandLineOptions& o = app.options;
    ViewOptions& view = app.map.scene.options;
    if (o.spawn)
        next_spawn(app.fly, app.map.objects, &app.edit.document.edits, app.map.scene.bounds_min,
                   app.map.scene.bounds_max, view, app.spawn_counter);
    if (o.select_piece >= 0) {
        app.selected_piece = o.select_piece;
        set_selection(app.selection, selection_piece, o.select_piece);
        view.sky_box = true;
        frame_selection(app);
    }
    float pose[5];
    if (!o.camera.empty() && parse_camera(o.camera, pose)) set_camera_pose(app.fly, pose, view);
}

// Batch steps that need the library, the prop library, the map scene, the
// edit document or the exporters. Each returns false when it failed.

// A list file that could not be written: which option, which file and the
// system's reason, in the log (and so on standard error); the run ends with
// result_write_failed.
bool list_written(App& app, const char* option, const std::string& path, bool ok, const std::string& reason) {
    if (ok) return true;
    log_message(log_error, "%s: could not write %s: %s", option, path.c_str(), reason.c_str());
    app.result = result_write_failed;
    return false;
}
void write_library_list(App& app, const std::string& path) {
    std::string reason;
    bool ok = ::write_library_list(path, app.assets, &reason);
    list_written(app, "--list-library", path, ok, reason);
}
void write_prop_library_list(App& app, const std::string& path) {
    std::string reason;
    bool ok = write_prop_catalog_list(app.props, path, &reason);
    list_written(app, "--list-catalog", path, ok, reason);
}
bool place_props(App& app) { return place_props_batch(app, app.options.places); }
bool drop_prop(App& app, const DropRequest& drop) { return drop_prop_batch(app, drop); }
// --pick-texture needs a selected piece with a texture; without one the step
// cannot run, and the run says so.
void open_texture_picker(App& app) {
    if (open_texture_picker_batch(app)) return;
    const char* text = "--pick-texture: no piece with a texture is selected; choose one with --select-piece";
    std::fprintf(stderr, "%s\n", text);
    log_message(log_warning, "%s", text);
    app.result = result_step_not_run;
}
void write_piece_list(App& app, const std::string& path) {
    std::string reason;
    bool ok = ::write_piece_list(app.map, path, &reason);
    list_written(app, "--list-pieces", path, ok, reason);
}
// Picks at the centre of the stage with nothing selected and prints what was
// hit; false when --select-piece N was given and the pick is not piece N.
bool test_pick(App& app) {
    int32_t framed = app.selection.index;
    app.selection = Selection{};
    const StageRect& s = app.stage;
    map_rays_current(app.rays, app.map, true);
    pick_at(app.selection, app_map_view(app), app.overlay, app.fly, s, (s.left + s.right) * 0.5f,
            (s.top + s.bottom) * 0.5f);
    std::fprintf(stderr, "pick: kind %d index %d (framed %d)\n", app.selection.kind, app.selection.index, framed);
    int n = app.options.select_piece;
    const bool hit = n < 0 || (app.selection.kind == selection_piece && app.selection.index == n);
    if (!hit)
        log_message(log_error, "--test-pick: the pick at the stage's centre did not hit piece %d (--select-piece)",
                    n);
    return hit;
}
// --save: the given path becomes the document's file and it is saved
// without a dialog.
bool save_map_edit(App& app, const std::string& path) {
    app.edit.file_path = path;
    return ::save_map_edit(app, false);
}
}  // namespace

void open_command_line_request(App& app) {
    if (!app.pending_open || app.library != LibraryState::loaded) return;
    app.pending_open = false;
    if (!app.options.load.empty()) {
        if (!open_map_edit(app, app.options.load)) app.result = result_no_map;
    } else {
        std::string upper = app.options.open;
        for (char& c : upper)
            if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
        const bool not_a_map = open_library_entry_by_file_name(app, upper);
        // A model or texture opened in its viewer is what was asked for.
        if (!app.map.open && !model_viewer_open(app) && !texture_viewer_open(app)) {
            if (!not_a_map) log_message(log_error, "--open: no map named %s", app.options.open.c_str());
            app.result = result_no_map;
        }
    }
    if (app.map.open) apply_view_options(app);
}

bool batch_steps_ready(const App& app) {
    const CommandLineOptions& o = app.options;
    if (!app.batch || app.steps_done || app.pending_open || app.library != LibraryState::loaded)
        return false;
    bool needs_props = !o.list_catalog.empty() || !o.props.empty() || o.pick_texture || !o.drops.empty();
    return !needs_props || app.prop_library_ready;
}

void run_batch_steps(App& app) {
    const CommandLineOptions& o = app.options;
    if (!o.list_library.empty()) write_library_list(app, o.list_library);
    if (!o.list_catalog.empty()) write_prop_library_list(app, o.list_catalog);
    if (!o.props.empty()) show_browser_props(app, o.props == "-" ? std::string() : o.props);
    if (!o.textures.empty()) show_browser_textures(app, o.textures);
    if (app.map.open) {
        if (!o.places.empty() && !place_props(app)) app.result = result_place_not_prop;
        for (const std::string& value : o.drops) {
            DropRequest drop;
            parse_drop(value, drop);  // checked when the command line was read
            if (!drop_prop(app, drop)) app.result = result_drop_failed;
        }
        if (o.pick_texture) open_texture_picker(app);
        if (!o.list_pieces.empty()) write_piece_list(app, o.list_pieces);
        if (o.test_pick && !test_pick(app)) app.result = result_pick_missed;
        if (!o.save.empty() && !save_map_edit(app, o.save)) app.result = result_save_failed;
        if (!o.export_glb.empty() && !export_map(app, o.export_glb)) app.result = result_export_failed;
        if (!o.export_obj.empty() && !export_map(app, o.export_obj)) app.result = result_export_failed;
        if (!o.export_html.empty() && !export_web_page(app, o.export_html)) app.result = result_export_failed;
        run_analysis_steps(app);  // before the overview, which shows a --viewshed
        if (!o.export_overview.empty()) run_overview_step(app);
        run_capture_steps(app);
    } else if (model_viewer_open(app) || texture_viewer_open(app)) {
        run_viewer_batch_steps(app);
    } else if (app.result == result_ok && o.list_library.empty() && o.list_catalog.empty()) {
        log_message(log_error, "No map is open for the steps: pass --open <map> or --load <file.kst>");
        app.result = result_no_map;
    }
    if (!o.export_png.empty() && !texture_viewer_open(app)) fail_export_png_without_texture(app);
    app.steps_done = true;
    // The library's own issues (archives it could not read) first, then the edit's.
    for (const std::string& issue : library_issues(app.assets)) std::fprintf(stderr, "issue: %s\n", issue.c_str());
    for (const std::string& issue : issues()) std::fprintf(stderr, "issue: %s\n", issue.c_str());
    if (o.shot.empty()) app.quit = true;
}
