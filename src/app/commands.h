// The numbered commands: every action the menus, the keyboard, the deck's
// buttons and the command palette can trigger.
//
// The table (47 commands, numbers 0 to 46) gives each command its name and
// shortcut text; command_available says whether it can run in the app's
// present state and run_command runs it. The menus, the keyboard and the
// palette that trigger them are drawn by ui/commands.h. GUI thread only; no
// GUI frame needed.
#pragma once

struct App;

inline constexpr int kCommandCount = 47;

// The command numbers the program refers to by name.
enum Command : int {
    cmd_copy_game_files = 0,
    cmd_open_map_edit = 1,
    cmd_new_edit = 2,
    cmd_save = 3,
    cmd_save_as = 4,
    cmd_export_glb = 5,
    cmd_export_obj = 6,
    cmd_rescan = 7,
    cmd_storage = 8,
    cmd_update_copy = 9,
    cmd_exit = 10,
    cmd_undo = 11,
    cmd_redo = 12,
    cmd_delete = 13,
    cmd_duplicate = 14,
    cmd_select_nothing = 15,
    cmd_hide_show = 16,
    cmd_gizmo_move = 17,
    cmd_gizmo_turn = 18,
    cmd_gizmo_scale = 19,
    cmd_add_user_model = 20,
    cmd_toggle_browser = 21,
    cmd_toggle_inspector = 22,
    cmd_toggle_tray = 23,
    cmd_stage_only = 24,
    cmd_reset_layout = 25,
    cmd_show_gizmo = 26,
    cmd_frame = 27,
    cmd_next_spawn = 28,
    cmd_wireframe = 29,
    cmd_textures = 30,
    cmd_show_props = 31,
    cmd_show_markers = 32,
    cmd_console = 33,
    cmd_issues = 34,
    cmd_stats = 35,
    cmd_shortcuts = 36,
    cmd_about = 37,
    cmd_browse_maps = 38,
    cmd_browse_props = 39,
    cmd_browse_textures = 40,
    cmd_export_html = 41,
    cmd_save_picture = 42,
    cmd_export_overview = 43,
    cmd_measure_tool = 44,
    cmd_sightline_tool = 45,
    cmd_viewshed_tool = 46,
};

// The table's name and shortcut columns; "" for numbers outside 0..46 and
// for commands without a shortcut.
const char* command_name(int n);
const char* command_shortcut(int n);

// The availability column, read from the app's state now. False outside
// 0..46.
bool command_available(const App& app, int n);

// Runs command n when it is in the table and available; otherwise nothing.
// Returns whether it ran.
bool run_command(App& app, int n);

// The interface sizes offered by the View menu and the one ticked for a
// scale (within 0.01), -1 when none is.
inline constexpr int kInterfaceSizeCount = 5;
float interface_size_scale(int index);
const char* interface_size_label(int index);
int interface_size_index(float ui_scale);
