// The command table, availability, the executor, the menus, the keyboard and
// the palette's list.
//
// [SECTION] Table
// [SECTION] Availability
// [SECTION] Effects
// [SECTION] Menus
// [SECTION] Keyboard
// [SECTION] Palette
#include "ui/commands.h"

#include <imgui.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/browse_flows.h"
#include "app/edit_flows.h"
#include "app/user_assets.h"
#include "base/data_folder.h"
#include "util/file_stem.h"
#include "base/log.h"
#include "base/settings.h"
#include "edit/undo.h"
#include "library/install.h"
#include "platform/dialogs.h"
#include "platform/window.h"
#include "scene/map_open.h"
#include "toolkit/palette.h"
#include "ui/export_dialog.h"
#include "ui/overview_dialog.h"
#include "ui/panels.h"
#include "ui/stage_keys.h"
#include "ui/theme.h"

// ---------------------------------------------------------------------------
// [SECTION] Table
// ---------------------------------------------------------------------------
namespace {

struct CommandRow {
    const char* name;
    const char* shortcut;
};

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
    {"Export overview image...", ""},
};

const float kInterfaceSizes[kInterfaceSizeCount] = {0.85f, 1.0f, 1.15f, 1.3f, 1.5f};
const char* const kInterfaceSizeLabels[kInterfaceSizeCount] = {"85%", "100%", "115%", "130%", "150%"};

}  // namespace

const char* command_name(int n) { return n >= 0 && n < kCommandCount ? kCommands[n].name : ""; }
const char* command_shortcut(int n) { return n >= 0 && n < kCommandCount ? kCommands[n].shortcut : ""; }

float interface_size_scale(int index) {
    return index >= 0 && index < kInterfaceSizeCount ? kInterfaceSizes[index] : 1.0f;
}
const char* interface_size_label(int index) {
    return index >= 0 && index < kInterfaceSizeCount ? kInterfaceSizeLabels[index] : "";
}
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
bool loader_idle(const App& app) { return !app.loader || !app.loader->busy.load(); }
bool map_ready(const App& app) { return app.map.open && app.map.scene.ready; }
bool something_selected(const App& app) { return app.selection.kind != selection_none; }
bool viewing_model(const App& app) { return app.view_state == 2; }
bool viewing_texture(const App& app) { return app.view_state == 3; }

}  // namespace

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
    case cmd_export_overview: return map_ready(app);
    case cmd_rescan: return !s.library_root.empty() && loader_idle(app);
    case cmd_storage: return true;
    case cmd_update_copy: return s.setup_done && !s.source.empty() && loader_idle(app);
    case cmd_exit: return true;
    case cmd_undo: return map_ready(app) && can_undo(app.edit);
    case cmd_redo: return map_ready(app) && can_redo(app.edit);
    case cmd_delete: return map_ready(app) && something_selected(app);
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
    case cmd_frame: return map_ready(app) || viewing_texture(app);
    case cmd_next_spawn: return map_ready(app);
    case cmd_wireframe:
    case cmd_textures: return map_ready(app) || viewing_model(app);
    case cmd_show_props:
    case cmd_show_markers: return map_ready(app);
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

// The save dialog of the web page export, then the export.
void export_web_page_with_dialog(App& app) {
    std::string stem = file_stem(app.edit.file_path.empty() ? app.map.asset_path : app.edit.file_path);
    std::string path = choose_file(true, FileFilter{{"Web page (*.html)", "*.html"}}, "html",
                                   "Export the map as a web page", stem + ".html", [&app](const std::string& chosen) {
                                       if (app.map.open) export_web_page(app, chosen);
                                   });
    if (!path.empty()) export_web_page(app, path);
}

// "Rescan the CrossFire folder": once the unsaved-edits prompt agrees, the
// open map closes, nothing is shown, no browser row stays selected, and the
// stored root is indexed again from scratch.
void rescan_library(App& app) {
    if (!confirm_discard(app)) return;
    close_everything(app);
    browser_clear_selection(app);
    if (!app.loader) app.loader = std::make_unique<LibraryLoader>(LoaderConfig{data_folder(), builtin_archive_cipher()});
    LibraryOpenHooks hooks;
    hooks.release_dependents = [&app] {
        stop_prop_library(app.props);
        app.prop_library_ready = false;
        clear_prop_models(app.prop_models);
    };
    hooks.store_root = [&app](const std::string& root) {
        app.settings.library_root = root;
        save_settings(app.settings);
    };
    hooks.set_status = [](const std::string& text) { set_status_line(text); };
    hooks.log_info = [](const std::string& text) { log_message(log_info, "%s", text.c_str()); };
    if (rescan(*app.loader, app.settings.library_root, hooks)) app.library = LibraryState::loading;
}

// Hides or shows the selected piece or object by its state in the document.
void toggle_hidden(App& app) {
    const EditSet& edits = app.edit.document.edits;
    const Selection sel = app.selection;
    bool hidden = false;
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
    set_hidden(ops, !hidden);
}

void set_gizmo(App& app, int mode) {
    app.ui.shell.gizmo_mode = mode;
    app.ui.shell.gizmo_shown = true;
}

void browse(App& app, int category) {
    browser_show_category(app, category);
    app.settings.layout.stage_only = false;
}

void open_tray(App& app, int tab) {
    app.settings.layout.tray_open = true;
    app.settings.layout.tray_tab = tab;
}

}  // namespace

bool run_command(App& app, int n) {
    if (n < 0 || n >= kCommandCount || !command_available(app, n)) return false;
    Settings& s = app.settings;
    LayoutSettings& l = s.layout;
    switch (n) {
    case cmd_copy_game_files:
        open_copy_dialog(app, s.source.empty() ? guess_install() : s.source, false);
        break;
    case cmd_open_map_edit: open_map_edit_dialog(app); break;
    case cmd_new_edit: new_edit_command(app); break;
    case cmd_save: save_map_edit(app, false); break;
    case cmd_save_as: save_map_edit(app, true); break;
    case cmd_export_glb: request_export_dialog(app, true); break;
    case cmd_export_obj: request_export_dialog(app, false); break;
    case cmd_export_html: export_web_page_with_dialog(app); break;
    case cmd_export_overview: request_overview_dialog(app); break;
    case cmd_rescan: rescan_library(app); break;
    case cmd_storage: open_storage_dialog(app); break;
    case cmd_update_copy: open_copy_dialog(app, s.source, true); break;
    case cmd_exit: window_request_close(); break;
    case cmd_undo:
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
    case cmd_reset_layout:
        l.browser_open = true;
        l.inspect_open = true;
        l.tray_open = false;
        l.stage_only = false;
        l.browser_w = 340;
        l.inspect_w = 360;
        l.tray_h = 240;
        l.tray_tab = 0;
        l.inspect_tab = 0;
        break;
    case cmd_show_gizmo: app.ui.shell.gizmo_shown = !app.ui.shell.gizmo_shown; break;
    case cmd_frame:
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
    default: return false;
    }
    return true;
}

// ---------------------------------------------------------------------------
// [SECTION] Menus
// ---------------------------------------------------------------------------
bool menu_item(App& app, int n, bool ticked) {
    if (n < 0 || n >= kCommandCount) return false;
    const char* shortcut = command_shortcut(n);
    bool clicked = ImGui::MenuItem(command_name(n), shortcut[0] ? shortcut : nullptr, ticked,
                                   command_available(app, n));
    return clicked && run_command(app, n);
}

namespace {

void file_menu(App& app) {
    menu_item(app, cmd_open_map_edit);
    menu_item(app, cmd_new_edit);
    menu_item(app, cmd_save);
    menu_item(app, cmd_save_as);
    ImGui::Separator();
    menu_item(app, cmd_export_glb);
    menu_item(app, cmd_export_obj);
    menu_item(app, cmd_export_html);
    menu_item(app, cmd_export_overview);
    ImGui::Separator();
    menu_item(app, cmd_storage);
    menu_item(app, cmd_update_copy);
    menu_item(app, cmd_copy_game_files);
    menu_item(app, cmd_rescan);
    if (!app.settings.recent.empty() && app.assets.loaded) {
        ImGui::Separator();
        if (ImGui::BeginMenu("Open recent")) {
            // Copied: opening one reorders the list.
            std::vector<std::string> recent = app.settings.recent;
            for (size_t i = 0; i < recent.size(); ++i) {
                ImGui::PushID(recent[i].c_str());
                bool chosen = ImGui::MenuItem(file_name(recent[i]).c_str());
                ImGui::PopID();
                if (chosen) {
                    open_recent(app, recent[i]);
                    break;
                }
            }
            ImGui::EndMenu();
        }
    }
    ImGui::Separator();
    menu_item(app, cmd_exit);
}

void edit_menu(App& app) {
    menu_item(app, cmd_undo);
    menu_item(app, cmd_redo);
    ImGui::Separator();
    int mode = app.ui.shell.gizmo_mode < 0 ? 0 : app.ui.shell.gizmo_mode;
    menu_item(app, cmd_gizmo_move, mode == 0);
    menu_item(app, cmd_gizmo_turn, mode == 1);
    menu_item(app, cmd_gizmo_scale, mode == 2);
    ImGui::Separator();
    menu_item(app, cmd_hide_show);
    menu_item(app, cmd_duplicate);
    menu_item(app, cmd_delete);
    menu_item(app, cmd_select_nothing);
    ImGui::Separator();
    menu_item(app, cmd_add_user_model);
}

void view_menu(App& app) {
    LayoutSettings& l = app.settings.layout;
    menu_item(app, cmd_toggle_browser, l.browser_open);
    menu_item(app, cmd_toggle_inspector, l.inspect_open);
    menu_item(app, cmd_toggle_tray, l.tray_open);
    menu_item(app, cmd_stage_only, l.stage_only);
    menu_item(app, cmd_reset_layout);
    ImGui::Separator();
    menu_item(app, cmd_show_gizmo, app.ui.shell.gizmo_shown);
    menu_item(app, cmd_frame);
    menu_item(app, cmd_next_spawn);
    const ViewOptions& view = app.map.scene.options;
    bool map = app.map.open;
    menu_item(app, cmd_wireframe, map ? view.wireframe : viewer_wireframe(app));
    menu_item(app, cmd_textures, map ? view.textures : viewer_textures(app));
    menu_item(app, cmd_show_props, app.overlay.props);
    menu_item(app, cmd_show_markers, app.overlay.markers);
    ImGui::Separator();
    if (ImGui::BeginMenu("Accent colour")) {
        for (int i = 0; i < 6; ++i) {
            ImGui::PushID(i);
            if (ImGui::MenuItem(accent_name(i), nullptr, l.accent == i)) l.accent = i;
            ImGui::PopID();
        }
        ImGui::EndMenu();
    }
    if (ImGui::BeginMenu("Interface size")) {
        int current = interface_size_index(l.ui_scale);
        for (int i = 0; i < kInterfaceSizeCount; ++i)
            if (ImGui::MenuItem(interface_size_label(i), nullptr, current == i)) l.ui_scale = interface_size_scale(i);
        ImGui::EndMenu();
    }
}

void help_menu(App& app) {
    menu_item(app, cmd_shortcuts);
    menu_item(app, cmd_console);
    menu_item(app, cmd_issues);
    menu_item(app, cmd_stats);
    ImGui::Separator();
    menu_item(app, cmd_about);
}

}  // namespace

void draw_deck_menu(App& app, int menu) {
    switch (menu) {
    case 0: file_menu(app); break;
    case 1: edit_menu(app); break;
    case 2: view_menu(app); break;
    case 3: help_menu(app); break;
    default: break;
    }
}

// ---------------------------------------------------------------------------
// [SECTION] Keyboard
// ---------------------------------------------------------------------------
void handle_shortcuts(App& app) {
    const ImGuiIO& io = ImGui::GetIO();
    auto pressed = [](ImGuiKey key, bool repeat = false) { return ImGui::IsKeyPressed(key, repeat); };
    if (pressed(ImGuiKey_F1)) run_command(app, cmd_shortcuts);
    if (pressed(ImGuiKey_F11)) run_command(app, cmd_stage_only);
    // A text field, a modal window or a pop-up has the keyboard.
    if (io.WantTextInput || keyboard_taken(app)) return;
    if (io.KeyCtrl) {
        if (pressed(ImGuiKey_O)) run_command(app, io.KeyShift ? cmd_copy_game_files : cmd_open_map_edit);
        if (pressed(ImGuiKey_S)) run_command(app, io.KeyShift ? cmd_save_as : cmd_save);
        if (pressed(ImGuiKey_E)) run_command(app, cmd_export_glb);
        if (pressed(ImGuiKey_Z, true)) run_command(app, io.KeyShift ? cmd_redo : cmd_undo);
        if (pressed(ImGuiKey_Y, true)) run_command(app, cmd_redo);
        if (pressed(ImGuiKey_D)) run_command(app, cmd_duplicate);
        if (pressed(ImGuiKey_R)) run_command(app, cmd_rescan);
        if (pressed(ImGuiKey_1)) run_command(app, cmd_toggle_browser);
        if (pressed(ImGuiKey_2)) run_command(app, cmd_toggle_inspector);
        if (pressed(ImGuiKey_GraveAccent)) run_command(app, cmd_toggle_tray);
        return;
    }
    if (io.KeyAlt) return;
    if (pressed(ImGuiKey_Delete)) run_command(app, cmd_delete);
    if (pressed(ImGuiKey_Escape) && !gizmo_in_use(app) && app.ui.shell.open_menu < 0)
        run_command(app, cmd_select_nothing);
    if (pressed(ImGuiKey_H)) run_command(app, cmd_hide_show);
    if (pressed(ImGuiKey_1)) run_command(app, cmd_gizmo_move);
    if (pressed(ImGuiKey_2)) run_command(app, cmd_gizmo_turn);
    if (pressed(ImGuiKey_3)) run_command(app, cmd_gizmo_scale);
    if (pressed(ImGuiKey_M)) run_command(app, cmd_show_gizmo);
    if (pressed(ImGuiKey_F)) run_command(app, cmd_frame);
    if (pressed(ImGuiKey_G)) run_command(app, cmd_next_spawn);
    if (pressed(ImGuiKey_Z)) run_command(app, cmd_wireframe);
    if (pressed(ImGuiKey_T)) run_command(app, cmd_textures);
}

// ---------------------------------------------------------------------------
// [SECTION] Palette
// ---------------------------------------------------------------------------
namespace {

App* g_palette_app = nullptr;
char g_palette_labels[kCommandCount][160];  // the palette keeps pointers to these

void run_from_palette(uint64_t n) {
    if (g_palette_app) run_command(*g_palette_app, int(n));
}

}  // namespace

void fill_command_palette(App& app) {
    g_palette_app = &app;
    palette_clear();
    for (int n = 0; n < kCommandCount; ++n) {
        const char* shortcut = command_shortcut(n);
        if (shortcut[0])
            std::snprintf(g_palette_labels[n], sizeof g_palette_labels[n], "%s   (%s)", command_name(n), shortcut);
        else
            std::snprintf(g_palette_labels[n], sizeof g_palette_labels[n], "%s", command_name(n));
        palette_add(g_palette_labels[n], run_from_palette, uint64_t(n));
    }
}
