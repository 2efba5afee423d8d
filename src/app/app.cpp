// [SECTION] Start-up
// [SECTION] Hooks for parts built elsewhere
// [SECTION] Stage
// [SECTION] Per-frame hooks
// [SECTION] Batch steps
// [SECTION] Screenshot
#include "app/app.h"
#include "app/analysis_steps.h"
#include "platform/files.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "base/log.h"
#include "app/asset_export.h"
#include "app/browse_flows.h"
#include "app/edit_flows.h"
#include "export/export_map.h"
#include "export/web_export.h"
#include "library/archive_report.h"
#include "scene/texture_stream.h"
#include "library/install.h"
#include "library/library_list.h"
#include "app/stage_layout.h"
#include "scene/map_open.h"
#include "scene/texture_loading.h"
#include "app/picker_requests.h"
#include "app/map_open_flow.h"
#include "platform/dialogs.h"

namespace fs = std::filesystem;

// ---------------------------------------------------------------------------
// [SECTION] Start-up
// ---------------------------------------------------------------------------
void app_init(App& app, const CommandLineOptions& options) {
    app.options = options;
    app.batch = is_batch_run(options);
    set_batch_run(app.batch);
    set_dialog_warning([](const std::string& text) { report(log_warning, text); });
}

bool app_wants_multisample(const App& app) { return !app.batch; }

void app_load_settings(App& app) { load_settings(app.settings); }

void choose_root(App& app) {
    const CommandLineOptions& o = app.options;
    Settings& s = app.settings;
    std::error_code ec;
    if (!o.root.empty()) {
        app.root = o.root;
        s.root_from_command_line = true;
    } else if (s.setup_done && !s.data.empty() && fs::is_directory(utf8_path(s.data), ec)) {
        app.root = s.data;
    } else {
        app.root.clear();
    }
    s.library_root = app.root.empty() ? s.stored_root : app.root;

    if (app.root.empty() || o.first_run) {
        // The copy dialog opens only in interactive runs or with --first-run.
        if (!app.batch || o.first_run) {
            app.open_copy_dialog = true;
            if (!s.stored_root.empty() && !is_own_storage(s.stored_root) && has_server_dll(s.stored_root))
                app.copy_dialog_source = s.stored_root;
            else
                app.copy_dialog_source = guess_install();  // empty: the dialog uses the stored source
        }
    }
}

namespace {
void start_library_loader(App& app);
}

int app_begin(App& app) {
    if (app.batch) reset_layout(app.settings);
    log_message(log_info, "Kestrome started");
    if (!app.root.empty()) {
        start_library_loader(app);
        set_status_line("Opening your CrossFire library...");
    } else if (app.batch && (!app.options.first_run || batch_steps_asked(app.options))) {
        // With --first-run and no folder only a screenshot of the copy dialog
        // can be taken: steps that need the library end the run here.
        std::fputs("No CrossFire folder: pass --root <folder>, or copy the game files once\n", stderr);
        return result_no_library;
    }
    app.pending_open = !app.options.open.empty() || !app.options.load.empty();
    // --first-run skips the steps only when a screenshot is all that was
    // asked for (a picture of the copy dialog); any other step runs as in
    // every batch run, which also ends the run once they are done.
    app.steps_done = !app.batch || (app.options.first_run && !batch_steps_asked(app.options));
    recovery_start(app.recovery, utf8_text(utf8_path(data_folder()) / "recovery"), app.batch);
    return -1;
}

void app_record_frame_time(App& app, double dt) {
    app.frame_ms[app.frame_index] = float(std::min(dt, 0.1) * 1000.0);  // a stall plots as 100 ms
    app.frame_index = (app.frame_index + 1) % App::frame_ring;
}

void app_finish(App& app) {
    if (!app.batch) save_settings(app.settings);
    // Closing cleanly: the prompt has saved or let go of any unsaved edits,
    // so their recovery copy goes; edits still unsaved keep it.
    if (!app.edit.dirty) recovery_forget(app);
    recovery_wait(app.recovery);
}

// ---------------------------------------------------------------------------
// [SECTION] Calls into the rest of the program
// ---------------------------------------------------------------------------
// Each function below is where the run calls another part of the program:
// the library loader, the prop library, opening a map or map-edit file.
namespace {

// Library loader: start LibraryLoader on app.root (one worker thread),
// keeping the index cache in the program's data folder.
void start_library_loader(App& app) {
    if (!app.loader) app.loader = std::make_unique<LibraryLoader>(LoaderConfig{data_folder(), builtin_archive_cipher()});
    start(*app.loader, app.root);
    app.library = LibraryState::loading;
}

// Library loader poll: returns true on the frame on which the loader has
// finished, with `ok` and its final message. The loader also tells whether
// it found server.dll. The caller logs what installed_messages lists: the
// summary (success or error) and the missing server.dll warning.
// Only called while the library is loading, which start_library_loader
// begins after making the loader.
bool poll_library_loader(App& app, bool& ok, std::string& message, bool& found_server_dll) {
    if (!poll(*app.loader, app.assets)) return false;
    ok = app.assets.loaded;
    message = app.assets.summary;
    found_server_dll = !app.assets.server_dll.empty();
    return true;
}

// Prop library: start the builder once the library is installed, and give
// its status text. A library read from its cache is ready at once.
std::string start_prop_library(App& app) {
    ::start_prop_library(app.props, app.assets, data_folder());
    app.prop_library_ready = app.props.ready;
    return app.props.status;
}
// Prop library poll: true on the frame on which it completes, with its status.
bool poll_prop_library(App& app, std::string& status) {
    bool done = ::poll_prop_library(app.props, app.assets);
    status = app.props.status;
    return done;
}

// Opening: a map-edit file (--load) and a library entry by file name (--open).
bool open_map_edit_file(App& app, const std::string& path) { return open_map_edit(app, path); }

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
    open_map_bytes(app, bytes, entry.path);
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
// system's reason, on standard error and in the log; the run ends with
// result_write_failed.
bool list_written(App& app, const char* option, const std::string& path, bool ok, const std::string& reason) {
    if (ok) return true;
    std::fprintf(stderr, "%s: could not write %s: %s\n", option, path.c_str(), reason.c_str());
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
    return n < 0 || (app.selection.kind == selection_piece && app.selection.index == n);
}
// --save: the given path becomes the document's file and it is saved
// without a dialog.
bool save_map_edit(App& app, const std::string& path) {
    app.edit.file_path = path;
    return ::save_map_edit(app, false);
}
}  // namespace

// --export-glb / --export-obj (and the interface's export commands): every
// material texture is loaded first, then the map and its props are written.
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
    return ::export_map(app.map, app.edit.document.edits, services, path, export_lighting_options(app));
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
    return ::export_web_page(app.map, app.edit.document, services, path);
}

// ---------------------------------------------------------------------------
// [SECTION] Stage
// ---------------------------------------------------------------------------
namespace {
// The placed props as the renderer and picking see them: each prop of the
// edit document whose (model, skin) has loaded in the prop model cache.
// Nothing is gathered per frame; the lookup answers one prop at a time.
bool lookup_prop(const void* context, std::size_t index, PropView& out) {
    const App& app = *static_cast<const App*>(context);
    const std::vector<Prop>& props = app.edit.document.edits.props;
    if (index >= props.size()) return false;
    const Prop& prop = props[index];
    for (const PropModel& m : app.prop_models.entries) {
        if (m.model != prop.model || m.skin != prop.skin) continue;
        if (!m.loaded) return false;
        out.matrix = prop.matrix;
        out.batches = m.draws.data();
        out.batch_count = m.draws.size();
        out.meshes = m.picks.data();
        out.mesh_count = m.picks.size();
        out.bounds_min = m.bounds_min;
        out.bounds_max = m.bounds_max;
        return true;
    }
    return false;
}

PropSource prop_source(const App& app) {
    PropSource source;
    source.count = app.edit.document.edits.props.size();
    source.context = &app;
    source.lookup = &lookup_prop;
    return source;
}
}  // namespace

void app_update_stage(App& app, int width, int height, float dpi_scale) {
    float s = std::clamp(dpi_scale * app.settings.layout.ui_scale, 0.6f, 3.0f);
    ShellLayout layout = stage_layout(app.settings.layout, 0, 0, float(width), float(height), s);
    app.stage = layout.stage;
    DeckHitTest& deck = deck_hit_test();
    deck.deck = layout.deck;
}

MapView app_map_view(const App& app) {
    MapView v;
    if (!app.map.open) return v;
    v.scene = &app.map.scene;
    v.edited_vertices = &app.map.lists.edited_vertices;
    v.piece_of_triangle = &app.map.lists.piece_of_triangle;
    v.pieces = &app.map.lists.pieces;
    v.objects = &app.map.objects;
    v.edits = &app.edit.document.edits;
    v.props = prop_source(app);
    v.rays = map_rays_shown(app.rays, app.map);
    if (app.map.showing_original) {
        // The map as built: no piece, object or marker edits, no props, no
        // swaps; picking meets the triangles where they were built.
        v.edited_vertices = &app.map.scene.vertices;
        v.edits = nullptr;
        v.props = PropSource{};
        v.original = true;
        v.rays = nullptr;
    }
    return v;
}

void frame_selection(App& app) {
    if (!app.map.open) return;
    const std::vector<Piece>& pieces = app.map.lists.pieces;
    const Selection& sel = app.selection;
    if (sel.kind == selection_piece && sel.index >= 0 && size_t(sel.index) < pieces.size()) {
        const Piece& p = pieces[size_t(sel.index)];
        const auto& edits = app.edit.document.edits.pieces;
        auto it = edits.find(sel.index);
        frame_piece(app.fly, it == edits.end() ? nullptr : &it->second.matrix, p.min, p.max);
        return;
    }
    frame_map_bounds(app.fly, app.map.scene.bounds_min, app.map.scene.bounds_max, app.map.scene.options);
}

// ---------------------------------------------------------------------------
// [SECTION] Per-frame hooks
// ---------------------------------------------------------------------------
void app_frame_hooks(App& app) {
    // 1. The library loader.
    if (app.library == LibraryState::loading) {
        bool ok = false, found_server_dll = false;
        std::string message;
        if (poll_library_loader(app, ok, message, found_server_dll)) {
            app.library = ok ? LibraryState::loaded : LibraryState::failed;
            app.library_message = message;
            set_status_line(message);
            if (app.loader) {
                // The summary, then the warnings: no server.dll, archives that could not be read.
                for (const LoaderMessage& m : installed_messages(app.assets))
                    log_message(m.level, "%s", m.text.c_str());
            } else {
                log_message(ok ? log_success : log_error, "%s", message.c_str());
                if (ok && !found_server_dll)
                    log_message(log_warning, "No server.dll in this folder: encrypted archives were skipped.");
            }
            if (ok) log_message(log_info, "Prop library: %s", start_prop_library(app).c_str());
            if (!ok && app.batch) {
                std::fprintf(stderr, "%s\n", message.c_str());
                app.result = result_no_library;
                app.quit = true;
                return;
            }
        }
    }
    // Recovery copies left by an earlier run, listed once the library can
    // tell which maps are still there.
    if (app.recovery.enabled && !app.recovery.scanned && app.library == LibraryState::loaded) {
        app.recovery.scanned = true;
        app.recovery.found = recovery_list(app, app.recovery.folder);
        app.recovery.dialog_open = !app.recovery.found.empty();
        if (!app.recovery.found.empty())
            log_message(log_info, "%zu recovery cop%s of unsaved edits found", app.recovery.found.size(),
                        app.recovery.found.size() == 1 ? "y" : "ies");
    }
    // 2. What the command line asked to open.
    if (app.pending_open && app.library == LibraryState::loaded) {
        app.pending_open = false;
        if (!app.options.load.empty()) {
            if (!open_map_edit_file(app, app.options.load)) app.result = result_no_map;
        } else {
            std::string upper = app.options.open;
            for (char& c : upper)
                if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
            const bool not_a_map = open_library_entry_by_file_name(app, upper);
            // A model or texture opened in its viewer is what was asked for.
            if (!app.map_open && !model_viewer_open(app) && !texture_viewer_open(app)) {
                if (!not_a_map) log_message(log_error, "--open: no map named %s", app.options.open.c_str());
                app.result = result_no_map;
            }
        }
        if (app.map_open) apply_view_options(app);
    }
    // 3. The prop library.
    if (app.library == LibraryState::loaded && !app.prop_library_ready) {
        std::string status;
        if (poll_prop_library(app, status)) {
            app.prop_library_ready = true;
            for (const std::string& skipped : app.props.skipped)
                log_message(log_warning, "Prop library: skipped %s", skipped.c_str());
            log_message(log_success, "Prop library: %s", status.c_str());
        }
    }
    poll_map_rays(app.rays);
    // 4. The batch steps, once.
    if (batch_steps_ready(app)) run_batch_steps(app);
}

bool batch_steps_ready(const App& app) {
    const CommandLineOptions& o = app.options;
    if (!app.batch || app.steps_done || app.pending_open || app.library != LibraryState::loaded)
        return false;
    bool needs_props = !o.list_catalog.empty() || !o.props.empty() || o.pick_texture || !o.drops.empty();
    return !needs_props || app.prop_library_ready;
}

// ---------------------------------------------------------------------------
// [SECTION] Batch steps
// ---------------------------------------------------------------------------
void run_batch_steps(App& app) {
    const CommandLineOptions& o = app.options;
    if (!o.list_library.empty()) write_library_list(app, o.list_library);
    if (!o.list_catalog.empty()) write_prop_library_list(app, o.list_catalog);
    if (!o.props.empty()) show_browser_props(app, o.props == "-" ? std::string() : o.props);
    if (!o.textures.empty()) show_browser_textures(app, o.textures);
    if (app.map_open) {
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
        run_analysis_steps(app);
    } else if (model_viewer_open(app) || texture_viewer_open(app)) {
        run_viewer_batch_steps(app);
    } else if (app.result == result_ok && o.list_library.empty() && o.list_catalog.empty()) {
        app.result = result_no_map;
    }
    if (!o.export_png.empty() && !texture_viewer_open(app)) fail_export_png_without_texture(app);
    app.steps_done = true;
    // The library's own issues (archives it could not read) first, then the edit's.
    for (const std::string& issue : library_issues(app.assets)) std::fprintf(stderr, "issue: %s\n", issue.c_str());
    for (const std::string& issue : issues()) std::fprintf(stderr, "issue: %s\n", issue.c_str());
    if (o.shot.empty()) app.quit = true;
}

// ---------------------------------------------------------------------------
// [SECTION] Screenshot
// ---------------------------------------------------------------------------
bool screenshot_frame(App& app, bool thumbnails_pending, bool copy_dialog_busy, bool textures_settled) {
    if (app.options.shot.empty() || !app.batch) return false;
    if (!app.steps_done || thumbnails_pending || copy_dialog_busy || (app.map_open && !textures_settled))
        return false;
    if (app.shot_countdown < 0) {
        app.shot_countdown = 11;
        app.shot_wait_ms = 0;
        return false;
    }
    if (app.shot_countdown > 0) --app.shot_countdown;
    // The interface's fades (a modal window's dimming, a window appearing)
    // run on frame time, not on frames: on a fast machine eleven frames can
    // pass before a fade ends, so a third of a second of frame time must
    // pass as well.
    app.shot_wait_ms += app.frame_ms[(app.frame_index + App::frame_ring - 1) % App::frame_ring];
    return app.shot_countdown == 0 && app.shot_wait_ms >= 350.0;
}

void finish_screenshot(App& app, const Image& picture, bool captured) {
    Image shaded;
    const bool with_viewshed = captured && shade_shot_viewshed(app, picture, shaded);
    if (!captured || !write_bmp(app.options.shot, with_viewshed ? shaded : picture)) app.result = result_shot_failed;
    app.quit = true;
}

bool write_bmp(const std::string& path, const Image& picture) {
    if (picture.width <= 0 || picture.height <= 0 ||
        picture.pixels.size() != std::size_t(picture.width) * std::size_t(picture.height) * 4)
        return false;
    uint64_t row_size = (uint64_t(picture.width) * 3 + 3) & ~uint64_t(3);
    uint64_t image_size = row_size * uint64_t(picture.height);
    if (image_size > 0xFFFFFFFFull - 54) return false;
    unsigned char header[54] = {};
    auto put16 = [&](int at, uint32_t v) {
        header[at] = uint8_t(v);
        header[at + 1] = uint8_t(v >> 8);
    };
    auto put32 = [&](int at, uint32_t v) {
        for (int i = 0; i < 4; ++i) header[at + i] = uint8_t(v >> (8 * i));
    };
    header[0] = 'B';
    header[1] = 'M';
    put32(2, uint32_t(54 + image_size));
    put32(10, 54);
    put32(14, 40);
    put32(18, uint32_t(picture.width));
    put32(22, uint32_t(picture.height));
    put16(26, 1);
    put16(28, 24);
    put32(34, uint32_t(image_size));
    put32(38, 2835);
    put32(42, 2835);
    std::ofstream out(utf8_path(path), std::ios::binary | std::ios::trunc);
    if (!out) return false;
    out.write(reinterpret_cast<const char*>(header), sizeof header);
    std::vector<uint8_t> row(row_size, 0);
    for (int y = picture.height - 1; y >= 0; --y) {
        const uint8_t* src = &picture.pixels[std::size_t(y) * std::size_t(picture.width) * 4];
        for (int x = 0; x < picture.width; ++x) {
            row[std::size_t(x) * 3 + 0] = src[x * 4 + 2];
            row[std::size_t(x) * 3 + 1] = src[x * 4 + 1];
            row[std::size_t(x) * 3 + 2] = src[x * 4 + 0];
        }
        out.write(reinterpret_cast<const char*>(row.data()), std::streamsize(row.size()));
    }
    out.close();
    return !out.fail();
}
