// The menus, the keyboard and the palette's list of the commands.
//
// [SECTION] Menus
// [SECTION] Keyboard
// [SECTION] Palette
#include "ui/commands.h"

#include <imgui.h>

#include <cstdio>
#include <string>
#include <vector>

#include "app/app_state.h"
#include "app/edit_flows.h"
#include "app/settings_flows.h"
#include "app/view_requests.h"
#include "base/settings.h"
#include "toolkit/palette.h"
#include "ui/panels.h"
#include "ui/stage_keys.h"
#include "ui/theme.h"

// ---------------------------------------------------------------------------
// [SECTION] Menus
// ---------------------------------------------------------------------------
bool menu_item(App& app, int n, bool ticked) {
    // Numbers outside 0..kCommandCount-1 draw nothing and return false, so a caller may pass any
    // int without a check of its own.
    if (n < 0 || n >= kCommandCount) return false;
    const char* shortcut = command_shortcut(n);
    // An empty shortcut string is passed as nullptr, so the entry shows no shortcut text; the last
    // argument greys the entry out while command_available is false.
    bool clicked = ImGui::MenuItem(command_name(n), shortcut[0] ? shortcut : nullptr, ticked,
                                   command_available(app, n));
    // run_command is called only on a click and checks availability again, so the result is true
    // only when the command really ran, not merely when the entry was clicked.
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
    menu_item(app, cmd_save_picture);
    ImGui::Separator();
    menu_item(app, cmd_storage);
    menu_item(app, cmd_update_copy);
    menu_item(app, cmd_copy_game_files);
    menu_item(app, cmd_rescan);
    // The submenu appears only when the settings hold at least one recent path and the game assets
    // are loaded.
    if (!app.settings.recent.empty() && app.assets.loaded) {
        ImGui::Separator();
        if (ImGui::BeginMenu("Open recent")) {
            // Copied: opening one reorders the list.
            std::vector<std::string> recent = app.settings.recent;
            for (size_t i = 0; i < recent.size(); ++i) {
                // The full path is the ID, so two entries whose file names match still get
                // distinct IDs.
                ImGui::PushID(recent[i].c_str());
                bool chosen = ImGui::MenuItem(file_name(recent[i]).c_str());
                ImGui::PopID();
                if (chosen) {
                    open_recent(app, recent[i]);
                    // One recent entry is opened per frame; the loop stops as soon as one is
                    // chosen.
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
    // A negative gizmo_mode ticks Move, as mode 0 does (e.g. -1 becomes 0); a value above 2 would
    // tick none of the three.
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
    const LayoutSettings& l = app.settings.layout;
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
    // With a map open, the ticks follow the scene's view options; otherwise they follow the
    // viewer's own wireframe and texture state.
    menu_item(app, cmd_wireframe, map ? view.wireframe : viewer_wireframe(app));
    menu_item(app, cmd_textures, map ? view.textures : viewer_textures(app));
    menu_item(app, cmd_show_props, app.overlay.props);
    menu_item(app, cmd_show_markers, app.overlay.markers);
    ImGui::Separator();
    menu_item(app, cmd_measure_tool, app.tools.tool == StageTool::measure);
    menu_item(app, cmd_sightline_tool, app.tools.tool == StageTool::sightline);
    menu_item(app, cmd_viewshed_tool, app.tools.tool == StageTool::viewshed);
    ImGui::Separator();
    if (ImGui::BeginMenu("Accent colour")) {
        // Accents are numbered 0 to 5; PushID(i) keeps the six items apart even when labels
        // repeat.
        for (int i = 0; i < 6; ++i) {
            ImGui::PushID(i);
            if (ImGui::MenuItem(accent_name(i), nullptr, l.accent == i)) set_accent(app, i);
            ImGui::PopID();
        }
        ImGui::EndMenu();
    }
    if (ImGui::BeginMenu("Interface size")) {
        // interface_size_index returns -1 when the scale matches no offered size within 0.01, and
        // then no entry is ticked.
        int current = interface_size_index(l.ui_scale);
        for (int i = 0; i < kInterfaceSizeCount; ++i)
            if (ImGui::MenuItem(interface_size_label(i), nullptr, current == i))
                set_interface_size(app, interface_size_scale(i));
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
    // Menu numbers outside 0..3 draw nothing.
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
    // F1 and F11 are checked before the keyboard-taken test, so they still work while a text field
    // or modal has the keyboard.
    if (pressed(ImGuiKey_F1)) run_command(app, cmd_shortcuts);
    if (pressed(ImGuiKey_F11)) run_command(app, cmd_stage_only);
    // A text field, a modal window or a pop-up has the keyboard.
    if (io.WantTextInput || keyboard_taken(app)) return;
    // While Ctrl is held only the Ctrl shortcuts run; the return keeps plain keys from also firing
    // (Ctrl+Z undoes, whereas Z alone toggles wireframe).
    if (io.KeyCtrl) {
        if (pressed(ImGuiKey_O)) run_command(app, io.KeyShift ? cmd_copy_game_files : cmd_open_map_edit);
        if (pressed(ImGuiKey_S)) run_command(app, io.KeyShift ? cmd_save_as : cmd_save);
        if (pressed(ImGuiKey_E)) run_command(app, cmd_export_glb);
        // Z and Y accept key repeat, so holding them steps through undo or redo repeatedly; Shift
        // turns Ctrl+Z into redo.
        if (pressed(ImGuiKey_Z, true)) run_command(app, io.KeyShift ? cmd_redo : cmd_undo);
        if (pressed(ImGuiKey_Y, true)) run_command(app, cmd_redo);
        if (pressed(ImGuiKey_D)) run_command(app, cmd_duplicate);
        if (pressed(ImGuiKey_R)) run_command(app, cmd_rescan);
        if (pressed(ImGuiKey_1)) run_command(app, cmd_toggle_browser);
        if (pressed(ImGuiKey_2)) run_command(app, cmd_toggle_inspector);
        if (pressed(ImGuiKey_GraveAccent)) run_command(app, cmd_toggle_tray);
        return;
    }
    // Any Alt combination runs no command.
    if (io.KeyAlt) return;
    if (pressed(ImGuiKey_Delete)) run_command(app, cmd_delete);
    // Escape clears a stage tool's line first, then turns the tool off,
    // then selects nothing.
    if (pressed(ImGuiKey_Escape) && !gizmo_in_use(app) && app.ui.shell.open_menu < 0 && !escape_stage_tool(app))
        run_command(app, cmd_select_nothing);
    if (pressed(ImGuiKey_H)) run_command(app, cmd_hide_show);
    // Plain 1, 2 and 3 pick the gizmo mode; with Ctrl, 1 and 2 toggle the panels instead.
    if (pressed(ImGuiKey_1)) run_command(app, cmd_gizmo_move);
    if (pressed(ImGuiKey_2)) run_command(app, cmd_gizmo_turn);
    if (pressed(ImGuiKey_3)) run_command(app, cmd_gizmo_scale);
    if (pressed(ImGuiKey_M)) run_command(app, cmd_show_gizmo);
    if (pressed(ImGuiKey_F)) run_command(app, cmd_frame);
    if (pressed(ImGuiKey_G)) run_command(app, cmd_next_spawn);
    if (pressed(ImGuiKey_Z)) run_command(app, cmd_wireframe);
    if (pressed(ImGuiKey_T)) run_command(app, cmd_textures);
    if (pressed(ImGuiKey_N)) run_command(app, cmd_measure_tool);
    if (pressed(ImGuiKey_L)) run_command(app, cmd_sightline_tool);
    if (pressed(ImGuiKey_V)) run_command(app, cmd_viewshed_tool);
}

// ---------------------------------------------------------------------------
// [SECTION] Palette
// ---------------------------------------------------------------------------
namespace {

// The palette callback receives only a uint64_t, so the app is reached through this pointer, which
// fill_command_palette sets.
App* g_palette_app = nullptr;
// Labels longer than 159 characters are cut off by snprintf.
char g_palette_labels[kCommandCount][160];  // the palette keeps pointers to these

void run_from_palette(uint64_t n) {
    // Does nothing before fill_command_palette has set the app pointer.
    if (g_palette_app) run_command(*g_palette_app, int(n));
}

}  // namespace

void fill_command_palette(App& app) {
    g_palette_app = &app;
    // Clearing first makes each call rebuild the list rather than add a second copy of every
    // command.
    palette_clear();
    for (int n = 0; n < kCommandCount; ++n) {
        const char* shortcut = command_shortcut(n);
        // For example, the name Save with the shortcut Ctrl+S gives "Save   (Ctrl+S)".
        if (shortcut[0])
            std::snprintf(g_palette_labels[n], sizeof g_palette_labels[n], "%s   (%s)", command_name(n), shortcut);
        else
            std::snprintf(g_palette_labels[n], sizeof g_palette_labels[n], "%s", command_name(n));
        // The command number itself is the callback's value, so run_from_palette runs exactly the
        // command that was listed.
        palette_add(g_palette_labels[n], run_from_palette, uint64_t(n));
    }
}
