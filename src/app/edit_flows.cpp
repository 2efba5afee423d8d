// [SECTION] The app's edit context
// [SECTION] Opening
// [SECTION] Saving and the save-first prompt
// [SECTION] Recent files and new edit
// [SECTION] Batch --place and --drop
#include "app/edit_flows.h"
#include "app/browse_flows.h"
#include "app/map_open_flow.h"
#include "app/stage_access.h"
#include "app/recovery.h"

#include <cmath>
#include <cstdio>
#include <memory>

#include "base/log.h"
#include "base/settings.h"
#include "edit/map_edit_file.h"
#include "edit/undo.h"
#include "library/asset_library.h"
#include "platform/dialogs.h"
#include "scene/camera.h"
#include "scene/map_open.h"
#include "scene/map_scene.h"
#include "scene/model_loading.h"
#include "scene/texture_loading.h"

// ---------------------------------------------------------------------------
// [SECTION] The app's edit context
// ---------------------------------------------------------------------------
EditOps app_edit_ops(App& app) {
    // Every pointer in the bundle points into app, so edits made through it change the app's own
    // map, document, model cache and selection. The texture loader captures app by reference, so
    // the bundle must not outlive app. Prop entries are passed only once the props list is ready,
    // and are null before that.
    EditOps ops;
    ops.ctx.map = &app.map;
    ops.ctx.edit = &app.edit;
    ops.ctx.cache = &app.prop_models;
    ops.selection = &app.selection;
    bind_selection(ops);
    ops.ctx.load_texture = [&app](const std::string& name, Image& out) {
        return load_named_texture(app.assets, app.edit.document.assets, name, out);
    };
    ops.ctx.load_model = prop_model_loader(app_model_sources(app));
    ops.camera = &app.fly;
    ops.stage = app.stage;
    ops.view = app_map_view(app);
    ops.overlay = app.overlay;
    ops.prop_entries = app.props.ready ? &app.props.entries : nullptr;
    return ops;
}

void app_apply_edits(App& app) {
    // Used after the edit document changes as a whole (undo, redo, opening, new edit) to apply its
    // edits to the open map.
    EditOps ops = app_edit_ops(app);
    apply_edits(ops.ctx);
}

namespace {

// The map-open flow on a library entry, then the camera over the whole map.
bool open_map_entry(App& app, const AssetRef& entry) {
    // The whole file is read into memory first; a failed read is reported with the file's name and
    // opens nothing.
    std::vector<uint8_t> bytes;
    if (!read(entry, bytes)) {
        report(log_error, file_name(entry.path) + ": could not read the file");
        return false;
    }
    bool ok = open_map_bytes(app, std::move(bytes), entry.path);
    // The result is true only when the open succeeded and also left a map open with its scene
    // ready.
    return ok && app.map.open && app.map.scene.ready;
}

}  // namespace

// ---------------------------------------------------------------------------
// [SECTION] Opening
// ---------------------------------------------------------------------------
namespace {

bool open_map_edit_file(App& app, const std::string& path, bool recovered) {
    MapEdit read_doc;
    std::string message;
    // The steps are ordered so that the user is asked to give up unsaved edits only after the file
    // has loaded, the library is ready and the map has been found; a file that cannot be opened
    // never costs the current edits.
    if (!load_map_edit_file(path, read_doc, message)) {
        report(log_error, message);
        return false;
    }
    if (app.library != LibraryState::loaded) {
        report(log_warning, "The CrossFire folder is still being read; try again in a moment.");
        return false;
    }
    // Only DAT entries are candidates. world_entries records each candidate's position in
    // app.assets.entries, so the index find_map_entry returns into world_paths can be turned back
    // into a library entry.
    std::vector<std::string> world_paths;
    std::vector<size_t> world_entries;
    for (size_t i = 0; i < app.assets.entries.size(); ++i)
        if (app.assets.entries[i].ext == "DAT") {
            world_paths.push_back(app.assets.entries[i].path);
            world_entries.push_back(i);
        }
    int found = find_map_entry(read_doc.map.path, world_paths);
    if (found < 0) {
        report(log_error, map_missing_message(path, read_doc.map.path));
        return false;
    }
    if (!confirm_discard(app)) return false;
    // The user has already agreed to let the current edits go, so they are marked clean before the
    // new map replaces them.
    app.edit.dirty = false;
    const AssetRef& entry = app.assets.entries[world_entries[size_t(found)]];
    app.browser_category = entry.category;
    if (!open_map_entry(app, entry)) return false;
    // A true result only adds the kMapDiffersMessage warning; the read document is adopted either
    // way.
    if (adopt_opened_edit(app.edit, std::move(read_doc), path)) log_message(log_warning, "%s", kMapDiffersMessage);
    if (recovered) {
        // A recovered copy comes back as unsaved edits with no file of its
        // own: the user chooses where to save them.
        app.edit.file_path.clear();
        app.edit.dirty = true;
        recovery_adopt(app, path);
    } else {
        add_recent(app.settings, path);
    }
    app_apply_edits(app);
    // Issues are counted after the edits are applied, so any raised by that step are included, and
    // any issue turns the report into a warning.
    size_t issue_count = issues().size();
    const size_t edits = edit_count(app.edit.document.edits);
    std::string text;
    if (recovered) {
        // The copy's own file name means nothing to the user: name the map.
        text = "Restored " + std::to_string(edits) + " unsaved edits of " + map_display_name(app.edit.document.map.path);
        if (issue_count > 0) text += ", " + std::to_string(issue_count) + " left out (see Issues)";
    } else {
        text = opened_message(path, edits, issue_count);
    }
    report(issue_count ? log_warning : log_success, text);
    return true;
}

}  // namespace

bool open_map_edit(App& app, const std::string& path) { return open_map_edit_file(app, path, false); }

bool open_recovered_edit(App& app, const std::string& path) { return open_map_edit_file(app, path, true); }

bool recovery_restore(App& app, const RecoveryCopy& copy) {
    // A copy that cannot be read, or whose map is not in the library, is reported with its reason
    // and is not opened.
    if (!copy.readable || !copy.map_found) {
        report(log_warning, std::string(file_name_of(copy.path)) + ": " + copy.reason);
        return false;
    }
    return open_recovered_edit(app, copy.path);
}

bool open_map_edit_dialog(App& app) {
    // Without a system chooser the in-program one answers later.
    std::string path = choose_file(false, {{"Kestrome map edit (*.kst)", "*.kst"}, {"All files", "*.*"}}, "kst",
                                   "Open a map edit", "", [&app](const std::string& chosen) { open_map_edit(app, chosen); });
    // With the in-program chooser, path comes back empty and the callback opens the file later, so
    // a false result here does not always mean failure.
    return !path.empty() && open_map_edit(app, path);
}

// ---------------------------------------------------------------------------
// [SECTION] Saving and the save-first prompt
// ---------------------------------------------------------------------------
namespace {

bool save_map_edit_to(App& app, const std::string& target) {
    if (!app.map.open) {
        report(log_warning, "Open a map first.");
        return false;
    }
    std::string message;
    // If the write fails, nothing else changes: the edit stays unsaved and its recovery copy is
    // kept.
    if (!write_map_edit_file(target, app.edit.document, message)) {
        report(log_error, message);
        return false;
    }
    mark_saved(app.edit, target);
    recovery_forget(app);
    add_recent(app.settings, target);
    report(log_success, saved_message(target, app.edit.document));
    return true;
}

}  // namespace

bool save_map_edit(App& app, bool ask) {
    if (!app.map.open) {
        report(log_warning, "Open a map first.");
        return false;
    }
    std::string target = app.edit.file_path;
    // A name is asked for when the edit has no file yet or for Save As. An empty answer, whether
    // cancelled or left to the in-program chooser, writes nothing now.
    if (target.empty() || ask) {
        // Without a system chooser the in-program one saves once the user
        // confirms a name; until then nothing is written.
        target = choose_file(true, {{"Kestrome map edit (*.kst)", "*.kst"}, {"All files", "*.*"}}, "kst",
                             "Save the map edit", suggested_save_name(app.edit.document.map.path),
                             [&app](const std::string& chosen) { save_map_edit_to(app, chosen); });
        if (target.empty()) return false;
    }
    return save_map_edit_to(app, target);
}

bool confirm_discard(App& app) {
    // Returns true when the caller may discard the current edits. There is no prompt when
    // needs_save_prompt says none is needed, for example in batch runs. Answering Yes returns
    // false if the save fails or is put off to the chooser, so the caller stops.
    if (!needs_save_prompt(app.edit, app.batch || batch_run(), app.map.open)) return true;
    switch (ask_yes_no_cancel("Kestrome", save_prompt_text(app.edit))) {
    case MessageAnswer::cancel:
        return false;
    case MessageAnswer::no:
        recovery_forget(app);  // the user let the edits go
        return true;
    case MessageAnswer::yes:
        return save_map_edit(app, false);
    }
    // An answer outside the three cases is treated as Cancel.
    return false;
}

// ---------------------------------------------------------------------------
// [SECTION] Recent files and new edit
// ---------------------------------------------------------------------------
void open_recent(App& app, const std::string& path) {
    // The recent list holds both edit files and library map paths: .kst paths open as edits, and
    // other paths must exactly match a library entry's path.
    if (is_map_edit_path(path)) {
        open_map_edit(app, path);
        return;
    }
    for (const AssetRef& entry : app.assets.entries)
        if (entry.path == path) {
            if (!confirm_discard(app)) return;
            app.browser_category = entry.category;
            open_map_entry(app, entry);
            return;
        }
    report(log_warning, "Not in this CrossFire folder: " + path);
}

void new_edit_command(App& app) {
    // With no map open, this does nothing and shows no message.
    if (!app.map.open) return;
    if (!confirm_discard(app)) return;
    new_edit(app.edit);
    app_apply_edits(app);
    report(log_info, new_edit_message(app.edit));
}

// ---------------------------------------------------------------------------
// [SECTION] Batch --place and --drop
// ---------------------------------------------------------------------------
bool place_props_batch(App& app, const std::vector<std::string>& models) {
    bool all_props = true;
    size_t n = models.size();
    for (size_t i = 0; i < n; ++i) {
        // Spreads the models 900 units apart along the direction (cos yaw, -sin yaw), centred on
        // the camera: n=3 gives offsets -900, 0 and 900, and n=1 gives 0. The camera is moved
        // there for the placement and then moved back.
        float d = (float(i) - float(n - 1) * 0.5f) * 900.0f;
        float dx = std::cos(app.fly.yaw) * d, dz = -std::sin(app.fly.yaw) * d;
        app.fly.position.x += dx;
        app.fly.position.z += dz;
        EditOps ops = app_edit_ops(app);
        place_prop(ops, models[i], "");
        app.fly.position.x -= dx;
        app.fly.position.z -= dz;
        // place_prop does not return a result, so a selection that is not a prop afterwards is
        // taken to mean the model was not placed.
        if (app.selection.kind != selection_prop) {
            log_message(log_error, "--place %s: no prop was placed (not a model of this CrossFire folder?)",
                        models[i].c_str());
            all_props = false;
        }
    }
    return all_props;
}

bool drop_prop_batch(App& app, const DropRequest& drop) {
    const PropEntry* match = nullptr;
    // The first entry whose search key contains the name as a substring wins, so the entry order
    // decides between several matches.
    for (const PropEntry& e : app.props.entries)
        if (e.search_key.find(drop.name) != std::string::npos) {
            match = &e;
            break;
        }
    if (!match) {
        log_message(log_error, "drop: nothing matches %s", drop.name.c_str());
        return false;
    }
    // A copy of the edits taken before the drop; comparing against it afterwards shows whether the
    // drop changed anything.
    EditSet before = app.edit.document.edits;
    const StageRect& s = app.stage;
    DropEntry entry;
    entry.texture = match->kind == kPropTexture;
    entry.name = match->name;
    entry.path = match->key;
    EditOps ops = app_edit_ops(app);
    // drop.u and drop.v are fractions across the stage rectangle: with left 100, right 900, top 0
    // and bottom 600, u=0.5 and v=0.5 give the point (500, 300).
    drop_entry(ops, entry, s.left + (s.right - s.left) * drop.u, s.top + (s.bottom - s.top) * drop.v);
    std::fprintf(stderr, "drop: %s (%s) -> %zu edits\n", match->name.c_str(), match->key.c_str(),
                 edit_count(app.edit.document.edits));
    if (app.edit.document.edits == before) {
        log_message(log_error, "drop: %s at %g,%g changed nothing (no surface of the map under that point?)",
                    match->name.c_str(), double(drop.u), double(drop.v));
        return false;
    }
    return true;
}
