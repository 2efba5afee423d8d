// The numbered commands: every action the menus, the keyboard, the deck's
// buttons and the command palette can trigger.
//
// The table (43 commands, numbers 0 to 42) gives each command its name and
// shortcut text; command_available says whether it can run in the app's
// present state, run_command runs it, menu_item draws it as a menu entry,
// handle_shortcuts maps the keyboard to commands once per frame, and
// fill_command_palette lists every command in the palette.
//
// GUI thread only. menu_item, draw_deck_menu and handle_shortcuts need a GUI
// frame; the others do not.
#pragma once

struct App;

inline constexpr int kCommandCount = 43;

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
    cmd_export_overview = 42,
};

// The table's name and shortcut columns; "" for numbers outside 0..42 and
// for commands without a shortcut.
const char* command_name(int n);
const char* command_shortcut(int n);

// The availability column, read from the app's state now. False outside
// 0..42.
bool command_available(const App& app, int n);

// Runs command n when it is in the table and available; otherwise nothing.
// Returns whether it ran.
bool run_command(App& app, int n);

// A menu entry with the command's name and shortcut, greyed out when not
// available, ticked when asked; runs the command when clicked. Returns true
// when the command ran. Inside an open menu or pop-up only.
bool menu_item(App& app, int n, bool ticked = false);

// The contents of the deck's menu `menu` (0 File, 1 Edit, 2 View, 3 Help),
// inside its open pop-up.
void draw_deck_menu(App& app, int menu);

// The keyboard shortcuts of this frame (before the panels are drawn).
void handle_shortcuts(App& app);

// Lists every command in the command palette, in number order, as
// "name   (shortcut)" or the name alone; choosing one runs it on `app`,
// which must outlive the palette's use.
void fill_command_palette(App& app);

// The interface sizes offered by the View menu and the one ticked for a
// scale (within 0.01), -1 when none is.
inline constexpr int kInterfaceSizeCount = 5;
float interface_size_scale(int index);
const char* interface_size_label(int index);
int interface_size_index(float ui_scale);
