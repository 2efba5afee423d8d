// The command table, availability and the executor.
//
// [SECTION] Table
// [SECTION] Availability
// [SECTION] Effects
#include "app/commands.h"

#include <cmath>
#include <string>

#include "app/app_state.h"
#include "app/edit_flows.h"
#include "app/library_flow.h"
#include "app/map_exports.h"
#include "app/settings_flows.h"
#include "app/stage_access.h"
#include "app/stage_tools.h"
#include "app/user_assets.h"
#include "app/view_requests.h"
#include "base/log.h"
#include "base/settings.h"
#include "edit/undo.h"
#include "library/install.h"
#include "scene/camera.h"

// ---------------------------------------------------------------------------
// [SECTION] Table
// ---------------------------------------------------------------------------
namespace {

// One row of the command table: the text shown for the command and the shortcut text beside it,
// where an empty shortcut means the command has none.
struct CommandRow {
    const char* name;
    const char* shortcut;
};

// The rows must stay in Command enum order, because command_name and command_shortcut index this
// array by command number. That is why the web page export sits at row 41, after the browse rows,
// rather than beside the other exports. The array is sized by kCommandCount, so the compiler
// rejects extra rows, and any row left out would hold null pointers.
const CommandRow kCommands[kCommandCount] = {
    {"Copy the game files from a CrossFire folder...", "Ctrl+Shift+O"},
    {"Open a map edit (.kst)...", "Ctrl+O"},
    {"New edit of this map (start over)", ""},
    {"Save the map edit", "Ctrl+S"},
    {"Save the map edit as...", "Ctrl+Shift+S"},
    {"Export the map as glTF (.glb)...", "Ctrl+E"},
    {"Export the map as OBJ...", ""},
    {"Rescan the CrossFire folder", "Ctrl+R"},
    {"Storage (the game files copy)...", ""},
    {"Update the game files copy (after a game patch)...", ""},
    {"Exit", ""},
    {"Undo", "Ctrl+Z"},
    {"Redo", "Ctrl+Y"},
    {"Delete or hide the selection", "Delete"},
    {"Duplicate the selected prop or marker", "Ctrl+D"},
    {"Select nothing", "Esc"},
    {"Hide or show the selection", "H"},
    {"Gizmo: move", "1"},
    {"Gizmo: turn", "2"},
    {"Gizmo: scale", "3"},
    {"Add your own model (OBJ)...", ""},
    {"Show or hide the browser", "Ctrl+1"},
    {"Show or hide the inspector", "Ctrl+2"},
    {"Show or hide the console tray", "Ctrl+`"},
    {"Stage only (hide every panel)", "F11"},
    {"Reset the layout", ""},
    {"Show the transform gizmo", "M"},
    {"Frame the selection (or the whole map)", "F"},
    {"Go to a spawn point", "G"},
    {"Wireframe", "Z"},
    {"Textures on or off", "T"},
    {"Show props", ""},
    {"Show markers", ""},
    {"Console", ""},
    {"Issues", ""},
    {"Stats", ""},
    {"Keyboard shortcuts", "F1"},
    {"About Kestrome", ""},
    {"Browse maps", ""},
    {"Browse props", ""},
    {"Browse textures", ""},
    {"Export the map as a web page (.html)...", ""},
    {"Save picture of the view...", ""},
    {"Export overview image...", ""},
    {"Measure (click two points)", "N"},
    {"Sightline (click two points or markers)", "L"},
    {"What can be seen from here (click a spot)", "V"},
};

// Paired by index with the labels on the next line, so both arrays must keep the same order and
// length.
const float kInterfaceSizes[kInterfaceSizeCount] = {0.85f, 1.0f, 1.15f, 1.3f, 1.5f};
const char* const kInterfaceSizeLabels[kInterfaceSizeCount] = {"85%", "100%", "115%", "130%", "150%"};

}  // namespace

// Any number outside 0..kCommandCount-1, including a negative one, gives "" rather than reading
// past the table, so callers can show the result without checking it.
const char* command_name(int n) { return n >= 0 && n < kCommandCount ? kCommands[n].name : ""; }
const char* command_shortcut(int n) { return n >= 0 && n < kCommandCount ? kCommands[n].shortcut : ""; }

// An out-of-range index falls back to 1.0, the 100% entry, so a bad index leaves the interface at
// its normal size.
float interface_size_scale(int index) {
    return index >= 0 && index < kInterfaceSizeCount ? kInterfaceSizes[index] : 1.0f;
}
const char* interface_size_label(int index) {
    return index >= 0 && index < kInterfaceSizeCount ? kInterfaceSizeLabels[index] : "";
}
// The match allows a tolerance of 0.01 rather than requiring exact equality, because a stored or
// computed float may differ slightly from the literal. For example, 1.149 gives index 2 (115%),
// while 1.2 matches no entry and gives -1, so no size is ticked.
int interface_size_index(float ui_scale) {
    for (int i = 0; i < kInterfaceSizeCount; ++i)
        if (std::fabs(kInterfaceSizes[i] - ui_scale) <= 0.01f) return i;
    return -1;
}

// ---------------------------------------------------------------------------
// [SECTION] Availability
// ---------------------------------------------------------------------------
namespace {

bool library_loaded(const App& app) { return app.assets.loaded; }
// Having no loader at all counts as idle. The busy flag is read with an atomic load.
bool loader_idle(const App& app) { return !app.loader || !app.loader->busy.load(); }
// Both conditions are needed: a map that is open but whose scene is not ready yet leaves every map
// command unavailable.
bool map_ready(const App& app) { return app.map.open && app.map.scene.ready; }
bool something_selected(const App& app) { return app.selection.kind != selection_none; }
bool viewing_model(const App& app) { return app.view_state == 2; }
bool viewing_texture(const App& app) { return app.view_state == 3; }

}  // namespace

// run_command calls this before acting, so a command that is unavailable here never runs, whether
// it comes from a menu, a shortcut or the palette. The checks read the app's state on each call.
// Any number without a case falls to the default and is false.
bool command_available(const App& app, int n) {
    const Settings& s = app.settings;
    switch (n) {
    case cmd_copy_game_files: return true;
    case cmd_open_map_edit: return library_loaded(app);
    case cmd_new_edit:
    case cmd_save:
    case cmd_save_as:
    case cmd_export_glb:
    case cmd_export_obj:
    case cmd_export_html:
    case cmd_save_picture:
    case cmd_export_overview: return map_ready(app);
    // A rescan needs a library root that is set and a loader that is idle, so this command cannot
    // start a read while the loader is still busy.
    case cmd_rescan: return !s.library_root.empty() && loader_idle(app);
    case cmd_storage: return true;
    // An update needs setup to be finished and a source folder to be known, because run_command
    // passes s.source straight to the copy dialog.
    case cmd_update_copy: return s.setup_done && !s.source.empty() && loader_idle(app);
    case cmd_exit: return true;
    case cmd_undo: return map_ready(app) && can_undo(app.edit);
    case cmd_redo: return map_ready(app) && can_redo(app.edit);
    case cmd_delete: return map_ready(app) && something_selected(app);
    // Only props and markers can be duplicated; with a piece or an object selected, the command is
    // unavailable.
    case cmd_duplicate:
        return map_ready(app) &&
               (app.selection.kind == selection_prop || app.selection.kind == selection_marker);
    case cmd_select_nothing:
    case cmd_hide_show: return map_ready(app) && something_selected(app);
    case cmd_gizmo_move:
    case cmd_gizmo_turn:
    case cmd_gizmo_scale:
    case cmd_add_user_model: return map_ready(app);
    case cmd_toggle_browser:
    case cmd_toggle_inspector:
    case cmd_toggle_tray:
    case cmd_stage_only:
    case cmd_reset_layout: return true;
    case cmd_show_gizmo: return map_ready(app);
    // Framing also works with no map while a texture is being viewed; in that case run_command
    // frames the viewer instead.
    case cmd_frame: return map_ready(app) || viewing_texture(app);
    case cmd_next_spawn: return map_ready(app);
    case cmd_wireframe:
    // These two commands also work while a model is viewed without a map, and run_command then
    // flips the viewer's own settings.
    case cmd_textures: return map_ready(app) || viewing_model(app);
    case cmd_show_props:
    case cmd_show_markers:
    case cmd_measure_tool:
    case cmd_sightline_tool:
    case cmd_viewshed_tool: return map_ready(app);
    case cmd_console:
    case cmd_issues:
    case cmd_stats:
    case cmd_shortcuts:
    case cmd_about: return true;
    case cmd_browse_maps:
    case cmd_browse_props:
    case cmd_browse_textures: return library_loaded(app);
    default: return false;
    }
}

// ---------------------------------------------------------------------------
// [SECTION] Effects
// ---------------------------------------------------------------------------
namespace {

// Hides or shows the selected piece or object by its state in the document.
void toggle_hidden(App& app) {
    const EditSet& edits = app.edit.document.edits;
    const Selection sel = app.selection;
    bool hidden = false;
    // Only pieces and objects are handled here; any other selection returns without touching the
    // edits. A piece or object with no entry in the edit set counts as shown, so the first toggle
    // hides it.
    if (sel.kind == selection_piece) {
        auto it = edits.pieces.find(sel.index);
        hidden = it != edits.pieces.end() && it->second.hidden;
    } else if (sel.kind == selection_object) {
        auto it = edits.objects.find(sel.index);
        hidden = it != edits.objects.end() && it->second.hidden;
    } else {
        return;
    }
    EditOps ops = app_edit_ops(app);
    // The new state is the opposite of the current one, so pressing H twice returns the selection
    // to where it started.
    set_hidden(ops, !hidden);
}

// Choosing a mode also shows the gizmo, so pressing 1, 2 or 3 while the gizmo is hidden brings it
// back in that mode. The callers pass 0 for move, 1 for turn and 2 for scale.
void set_gizmo(App& app, int mode) {
    app.ui.shell.gizmo_mode = mode;
    app.ui.shell.gizmo_shown = true;
}

void browse(App& app, int category) {
    browser_show_category(app, category);
    // Stage-only mode is cleared so that the panels are not all kept hidden.
    app.settings.layout.stage_only = false;
}

// The callers pass tab 0 for the console, 1 for issues and 2 for stats.
void open_tray(App& app, int tab) {
    app.settings.layout.tray_open = true;
    app.settings.layout.tray_tab = tab;
}

}  // namespace

// The range and availability are checked again here, so a caller does not need to call
// command_available first. The result is true whenever the switch handled the command, even if the
// action inside it did nothing, such as a save dialog the user cancelled.
bool run_command(App& app, int n) {
    if (n < 0 || n >= kCommandCount || !command_available(app, n)) return false;
    Settings& s = app.settings;
    LayoutSettings& l = s.layout;
    switch (n) {
    case cmd_copy_game_files:
        // With no source folder remembered, the dialog starts from guess_install's answer. The
        // false argument marks a fresh copy, while cmd_update_copy passes true together with the
        // stored source.
        open_copy_dialog(app, s.source.empty() ? guess_install() : s.source, false);
        break;
    case cmd_open_map_edit: open_map_edit_dialog(app); break;
    case cmd_new_edit: new_edit_command(app); break;
    case cmd_save: save_map_edit(app, false); break;
    case cmd_save_as: save_map_edit(app, true); break;
    case cmd_export_glb: request_export_dialog(app, true); break;
    case cmd_export_obj: request_export_dialog(app, false); break;
    case cmd_export_html: export_web_page_with_dialog(app); break;
    case cmd_save_picture: request_picture_dialog(app); break;
    case cmd_export_overview: request_overview_dialog(app); break;
    case cmd_rescan: rescan_library(app); break;
    case cmd_storage: open_storage_dialog(app); break;
    case cmd_update_copy: open_copy_dialog(app, s.source, true); break;
    // The frame loop hands the request to the window, whose close hook asks
    // about unsaved edits.
    case cmd_exit: app.ui.shell.close_requested = true; break;
    case cmd_undo:
        // undo returns false when there is nothing to undo. Only on success are the edits applied
        // to the scene again and the status line set, so the scene follows the restored document.
        if (undo(app.edit)) {
            app_apply_edits(app);
            set_status_line("Undone");
        }
        break;
    case cmd_redo:
        if (redo(app.edit)) {
            app_apply_edits(app);
            set_status_line("Redone");
        }
        break;
    case cmd_delete: {
        // A fresh ops bundle is built for each command from the app's current map, edits,
        // selection, camera and stage.
        EditOps ops = app_edit_ops(app);
        delete_selected(ops);
        break;
    }
    case cmd_duplicate: {
        EditOps ops = app_edit_ops(app);
        duplicate_selected(ops);
        break;
    }
    case cmd_select_nothing: app.selection = Selection{}; break;
    case cmd_hide_show: toggle_hidden(app); break;
    case cmd_gizmo_move: set_gizmo(app, 0); break;
    case cmd_gizmo_turn: set_gizmo(app, 1); break;
    case cmd_gizmo_scale: set_gizmo(app, 2); break;
    case cmd_add_user_model: add_user_model(app); break;
    case cmd_toggle_browser:
        // Each panel toggle also leaves stage-only mode, so that the panel being shown can
        // actually be seen. The stage-only toggle below flips that mode on its own.
        l.browser_open = !l.browser_open;
        l.stage_only = false;
        break;
    case cmd_toggle_inspector:
        l.inspect_open = !l.inspect_open;
        l.stage_only = false;
        break;
    case cmd_toggle_tray:
        l.tray_open = !l.tray_open;
        l.stage_only = false;
        break;
    case cmd_stage_only: l.stage_only = !l.stage_only; break;
    case cmd_reset_layout: reset_window_layout(app); break;
    case cmd_show_gizmo: app.ui.shell.gizmo_shown = !app.ui.shell.gizmo_shown; break;
    case cmd_frame:
        // command_available lets this through only with a map ready or a texture being viewed, so
        // the else branch runs only for the texture viewer.
        if (map_ready(app))
            frame_selection(app);
        else
            viewer_frame(app);
        break;
    case cmd_next_spawn:
        next_spawn(app.fly, app.map.objects, &app.edit.document.edits, app.map.scene.bounds_min,
                   app.map.scene.bounds_max, app.map.scene.options, app.spawn_counter);
        break;
    case cmd_wireframe:
        // This tests map.open rather than map_ready: with a map open, the scene's own option flips
        // even before the scene is ready; otherwise the command was let through for model viewing,
        // and the viewer toggles its setting.
        if (app.map.open)
            app.map.scene.options.wireframe = !app.map.scene.options.wireframe;
        else
            viewer_toggle_wireframe(app);
        break;
    case cmd_textures:
        if (app.map.open)
            app.map.scene.options.textures = !app.map.scene.options.textures;
        else
            viewer_toggle_textures(app);
        break;
    case cmd_show_props: app.overlay.props = !app.overlay.props; break;
    case cmd_show_markers: app.overlay.markers = !app.overlay.markers; break;
    case cmd_console: open_tray(app, 0); break;
    case cmd_issues: open_tray(app, 1); break;
    case cmd_stats: open_tray(app, 2); break;
    case cmd_shortcuts: show_shortcuts_window(app); break;
    case cmd_about: show_about_window(app); break;
    case cmd_browse_maps: browse(app, kCategoryMaps); break;
    case cmd_browse_props: browse(app, kCategoryProps); break;
    case cmd_browse_textures: browse(app, kCategoryTextures); break;
    case cmd_measure_tool: select_stage_tool(app, StageTool::measure); break;
    case cmd_sightline_tool: select_stage_tool(app, StageTool::sightline); break;
    case cmd_viewshed_tool: select_stage_tool(app, StageTool::viewshed); break;
    default: return false;
    }
    return true;
}
