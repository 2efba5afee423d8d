// What the browser does to the running program.
//
// [SECTION] Helpers
// [SECTION] Opening assets
// [SECTION] Prop library entries
// [SECTION] Batch steps
#include "app/browse_flows.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "app/edit_flows.h"
#include "app/map_open_flow.h"
#include "app/stage_access.h"
#include "base/log.h"
#include "catalog/prop_library.h"
#include "app/operations.h"
#include "scene/map_open.h"
#include "scene/texture_loading.h"

// ---------------------------------------------------------------------------
// [SECTION] Helpers
// ---------------------------------------------------------------------------
bool map_mode(const App& app) { return app.map.open && app.map.scene.ready; }

// The library is offered only once it has loaded. The document's embedded assets and the prop
// library's kept map are always set, so a model can be opened before the library is in.
ModelSources app_model_sources(App& app) {
    ModelSources sources;
    sources.library = app.library == LibraryState::loaded ? &app.assets : nullptr;
    sources.assets = &app.edit.document.assets;
    sources.kept_map = &app.props.kept_map;
    return sources;
}

void open_inspector_edit(App& app) {
    app.settings.layout.inspect_open = true;
    app.settings.layout.inspect_tab = 0;
}

// Leaves room for the terminator. With capacity 4 and text "abcdef", n = min(6, 3) = 3, so "abc"
// and a zero are written. A zero capacity writes nothing, not even the terminator.
void copy_text_field(char* field, std::size_t capacity, const std::string& text) {
    if (capacity == 0) return;
    std::size_t n = std::min(text.size(), capacity - 1);
    std::memcpy(field, text.data(), n);
    field[n] = 0;
}

// Stage tools are reset before the map closes. The selection and the selected piece (-1) are
// cleared so that nothing refers to the closed map, and view_state goes back to 0.
void close_everything(App& app) {
    reset_stage_tools(app);
    close_open_map(app.map);
    app.selection = Selection{};
    app.selected_piece = -1;
    close_viewers(app.viewer);
    app.view_state = 0;
}

namespace {

// Only records the path and name for the inspector, and the map is left unchanged. A prop picked
// earlier stays picked.
void pick_texture(App& app, const std::string& path, const std::string& name) {
    app.ui.browser.picked_texture = path;
    set_status_line("Picked texture " + name + ": select a surface, then swap it from the inspector");
    open_inspector_edit(app);
}

void pick_prop(App& app, const std::string& model, const std::string& name) {
    app.ui.browser.picked_prop = model;
    app.ui.browser.picked_prop_name = name;
    set_status_line("Picked " + name + ": Place it from the inspector");
    open_inspector_edit(app);
}

}  // namespace

// ---------------------------------------------------------------------------
// [SECTION] Opening assets
// ---------------------------------------------------------------------------
bool open_asset(App& app, int index) {
    // A bad index, or a library that has not loaded, returns false before anything is touched, so
    // the open map stays as it was.
    if (app.library != LibraryState::loaded || index < 0 || size_t(index) >= app.assets.entries.size())
        return false;
    // The entry is copied, so its path and ext stay usable through the close and the opens below.
    const AssetRef entry = app.assets.entries[size_t(index)];
    const std::string name = file_name(entry.path);
    const AssetAction action = asset_action(entry.ext);
    // In map mode a map entry falls through and replaces the open map. Models and textures only
    // become picks, and other kinds return false without the save-first prompt.
    if (map_mode(app) && action != AssetAction::map) {
        if (action == AssetAction::model) {
            pick_prop(app, entry.path, name);
            return true;
        }
        if (action == AssetAction::texture) {
            pick_texture(app, entry.path, name);
            return true;
        }
        return false;
    }
    // The prompt and the read both come before close_everything, so a cancel or a read failure
    // leaves the current map open.
    if (!confirm_discard(app)) return false;
    std::vector<uint8_t> bytes;
    if (!read(entry, bytes)) {
        report(log_error, "Could not read " + name);
        return false;
    }
    close_everything(app);
    switch (action) {
    case AssetAction::map:
        return open_map_bytes(app, std::move(bytes), entry.path);
    case AssetAction::model: {
        // The view state, asset index and path are set before the viewer opens, so they stay set
        // even when the open fails.
        app.view_state = 2;
        app.viewer.asset = index;
        app.viewer.asset_path = entry.path;
        return open_model_viewer(app.viewer, app.orbit, entry.path, app_model_sources(app));
    }
    case AssetAction::texture: {
        app.view_state = 3;
        app.viewer.asset = index;
        app.viewer.asset_path = entry.path;
        Image picture;
        // A failed decode, or a picture with zero width, is reported and leaves the texture view
        // state with no picture opened.
        if (!decode_texture_asset(app.assets, entry, picture) || picture.width <= 0) {
            report(log_error, name + ": this texture is not decoded yet.");
            return false;
        }
        return open_texture_viewer(app.viewer, picture);
    }
    case AssetAction::other:
        app.view_state = 4;
        app.viewer.asset = index;
        app.viewer.asset_path = entry.path;
        report(log_warning, "Kestrome opens maps, props and textures; not ." + entry.ext.str());
        return false;
    }
    return false;
}

// ---------------------------------------------------------------------------
// [SECTION] Prop library entries
// ---------------------------------------------------------------------------
void activate_prop(App& app, int index) {
    // The entry is copied before anything is opened or closed.
    if (!app.props.ready || index < 0 || size_t(index) >= app.props.entries.size()) return;
    const PropEntry e = app.props.entries[size_t(index)];
    if (map_mode(app)) {
        if (e.kind == kPropTexture)
            pick_texture(app, e.key, e.name);
        else
            pick_prop(app, e.key, e.name);
        return;
    }
    // An object entry's key names a map and a piece. Its map is the first DAT entry whose
    // normalised path equals the key's normalised map path.
    if (e.kind == kPropObject) {
        PieceKey key;
        if (!parse_piece_key(e.key, key)) return;
        const std::string wanted = normalise_path(key.map_path);
        int found = -1;
        for (size_t i = 0; i < app.assets.entries.size(); ++i) {
            const AssetRef& a = app.assets.entries[i];
            if (a.ext == "DAT" && normalise_path(a.path) == wanted) {
                found = int(i);
                break;
            }
        }
        if (found < 0) {
            report(log_warning, key.map_path + " is not in this CrossFire folder");
            return;
        }
        open_asset(app, found);
        // open_asset may have been cancelled or may have failed. Without a ready map there are no
        // pieces to search, so no selection is made.
        if (!map_mode(app)) return;
        app.ui.browser.open_entry = found;
        const std::vector<Piece>& pieces = app.map.lists.pieces;
        for (size_t i = 0; i < pieces.size(); ++i) {
            const Piece& p = pieces[i];
            // A piece matches when its triangle count is equal and its box centre lies within 2
            // units of the key's centre on every axis. For example, centre (10, 0, 5) matches a
            // key at (11.5, 0.3, 4) but not one at (12, 0, 5). The first match wins.
            if (uint32_t(p.triangle_count) != key.triangles) continue;
            Vec3 c = (p.min + p.max) * 0.5f;
            if (std::fabs(c.x - key.centre.x) < 2 && std::fabs(c.y - key.centre.y) < 2 &&
                std::fabs(c.z - key.centre.z) < 2) {
                set_selection(app.selection, selection_piece, int32_t(i));
                // Turns the sky box on and sets the pitch to -0.35 before framing the selected
                // piece.
                app.map.scene.options.sky_box = true;
                app.fly.pitch = -0.35f;
                frame_selection(app);
                break;
            }
        }
        return;
    }
    // Any other entry's key is looked up as an asset path. open_entry changes only when the open
    // succeeds.
    int found = find_index(app.assets, e.key);
    if (found < 0) {
        report(log_warning, e.key + " is not in this CrossFire folder");
        return;
    }
    if (open_asset(app, found)) app.ui.browser.open_entry = found;
}

bool drop_prop_entry(App& app, int index, float x, float y) {
    if (!map_mode(app) || !app.props.ready || index < 0 || size_t(index) >= app.props.entries.size()) return false;
    const StageRect& s = app.stage;
    // The point is tested against a half-open rectangle: the left and top edges are inside, the
    // right and bottom edges outside.
    if (!(x >= s.left && x < s.right && y >= s.top && y < s.bottom)) return false;
    const PropEntry& e = app.props.entries[size_t(index)];
    DropEntry drop;
    drop.texture = e.kind == kPropTexture;
    drop.name = e.name;
    drop.path = e.key;
    EditOps ops = app_edit_ops(app);
    drop_entry(ops, drop, x, y);
    return true;
}

// ---------------------------------------------------------------------------
// [SECTION] Batch steps
// ---------------------------------------------------------------------------
void show_browser_props(App& app, const std::string& filter) {
    app.browser_category = kCategoryProps;
    app.settings.layout.browser_open = true;
    app.settings.layout.stage_only = false;
    // The filter is cut to fit the 128-byte field, so at most 127 characters are kept.
    copy_text_field(app.ui.browser.prop_search, sizeof app.ui.browser.prop_search, filter);
    // -2 limits the prop view to the open map. When no map is open, the map filter is left as it
    // was.
    if (app.map.open) app.ui.browser.map_filter = -2;
}

void show_browser_textures(App& app, const std::string& filter) {
    app.browser_category = kCategoryTextures;
    app.settings.layout.browser_open = true;
    app.settings.layout.stage_only = false;
    copy_text_field(app.ui.browser.search, sizeof app.ui.browser.search, filter);
}
