// The two vector icon sets, drawn with a draw list.
//
// Program icons 1 ... 92 (draw_icon): short fixed pen drawings on a square
// of `size`, in units u = size ÷ 2 around the centre. The names below give
// each number's shape; 0, numbers outside 1 ... 92, a size ≤ 0 or a null
// draw list draw nothing.
//
// Toolkit icons 0 ... 255 (draw_toolkit_icon): outlines on a 24-unit grid
// stroked 2 units wide, cubic curves flattened to 0.15 px, tessellated once
// per (number, size, stroke, anti-aliasing) and replayed from a cache in any
// colour. Numbers with a drawing are listed in toolkit_icon_defined(); every
// other number in 0 ... 255 draws nothing (no generic glyph), as do numbers
// outside the range.
// GUI thread only.
#pragma once

#include <imgui.h>

enum ProgramIcon : int {
    icon_none = 0,
    icon_folder = 1,
    icon_folder_open = 2,
    icon_file = 3,
    icon_map = 4,
    icon_model = 5,          // cube
    icon_sound = 6,
    icon_image = 7,
    icon_archive = 8,
    icon_save = 9,
    icon_export = 10,
    icon_import = 11,
    icon_undo = 12,
    icon_redo = 13,
    icon_plus = 14,
    icon_minus = 15,
    icon_trash = 16,
    icon_cross = 17,
    icon_copy = 18,
    icon_paste = 19,
    icon_eye = 20,
    icon_eye_off = 21,
    icon_lock = 22,
    icon_unlock = 23,
    icon_gear = 24,
    icon_info = 25,
    icon_frame = 26,         // framing corners ("Frame")
    icon_view = 27,          // the "View" tab: a monitor
    icon_camera = 28,
    icon_light = 29,         // bulb
    icon_sun = 30,
    icon_grid = 31,
    icon_layers = 32,
    icon_list = 33,
    icon_tiles = 34,
    icon_filter = 35,
    icon_other = 36,         // kind of entry: other (a blank page with corner)
    icon_box = 37,           // prop / bounding box
    icon_tag = 38,
    icon_spawn = 39,         // spawn ("Go to a spawn"): map pin
    icon_flag = 40,
    icon_target = 41,
    icon_move = 42,
    icon_object = 43,        // kind of entry: placed object
    icon_rotate = 44,
    icon_texture = 45,       // kind of entry: texture; thumbnail placeholder
    icon_scale = 46,
    icon_brush = 47,
    icon_pencil = 48,
    icon_link = 49,
    icon_home = 50,
    icon_refresh = 51,
    icon_download = 52,
    icon_upload = 53,
    icon_star = 54,
    icon_edit = 55,          // the "Edit" / "Properties" tab: sliders
    icon_play = 56,
    icon_search = 57,        // magnifier
    icon_pause = 58,
    icon_stop = 59,
    icon_clock = 60,
    icon_database = 61,      // storage
    icon_disk = 62,
    icon_cpu = 63,
    icon_globe = 64,
    icon_wand = 65,
    icon_warning = 66,       // triangle with "!" (the "Issues" tab)
    icon_error = 67,         // circle with a cross
    icon_check = 68,         // check mark ("Done")
    icon_check_circle = 69,
    icon_question = 70,
    icon_dot = 71,
    icon_help = 72,          // the tray's "Help" tab: circle with "?"
    icon_bookmark = 73,
    icon_console = 74,       // the tray's "Console" tab: prompt
    icon_stats = 75,         // the tray's "Stats" tab: bars
    icon_chart = 76,
    icon_keyboard = 77,      // "Keyboard shortcuts"
    icon_mouse = 78,
    icon_maximise = 79,
    icon_restore = 80,
    icon_minimise = 81,
    icon_menu = 82,          // three lines
    icon_chevron_down = 83,
    icon_chevron_right = 84,
    icon_chevron_left = 85,
    icon_chevron_up = 86,
    icon_arrow_up = 87,
    icon_arrow_down = 88,
    icon_arrow_left = 89,
    icon_arrow_right = 90,
    icon_palette = 91,       // accent colours
    icon_command = 92,       // the command palette
    program_icon_count = 92,
};

// Program icon `number` centred on `centre` (rounded to whole pixels);
// stroke 0: max(0.088 × size, 1).
void draw_icon(ImDrawList* draw_list, int number, ImVec2 centre, float size, ImU32 colour, float stroke = 0);
// The icon centred in a size × size square at the cursor, reserved as an item.
void icon_item(int number, float size, ImU32 colour);

enum ToolkitIcon : int {
    ticon_move = 161,
    ticon_rotate = 162,
    ticon_bounds = 163,
    ticon_scale = 164,
    ticon_snap = 167,
    ticon_all = 205,
    ticon_world = 220,
    ticon_local = 221,
};

// Toolkit icon `number` (0 ... 255) centred on `centre`, size × size.
void draw_toolkit_icon(ImDrawList* draw_list, int number, ImVec2 centre, float size, ImU32 colour);
// Whether `number` has a drawing.
bool toolkit_icon_defined(int number);
// Cached tessellations, for tests and benchmarks.
int toolkit_icon_cache_size();
void toolkit_icon_cache_clear();
// A square button (side = frame height) with the icon; `active` tints it.
// True when clicked.
bool toolkit_icon_button(const char* id, int number, const char* tooltip, bool active);
