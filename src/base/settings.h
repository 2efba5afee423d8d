// settings.ini: what the program remembers between runs.
//
// Key=value lines in the data folder: the game folder last used, the game
// files copy (done, source, data), up to ten recent files, and the window
// layout. Read once at start-up; written whenever one of these changes, but
// never in a batch run (set_batch_run(true) turns every write off).
//
// The game folder is special: when this run's root came from --root, the
// value read at start-up is written back, so a one-off --root does not
// replace the remembered folder.
//
// Writes go to "settings.ini.tmp" beside the file and are renamed over it. A
// file that cannot be read leaves the defaults; one that cannot be written is
// skipped.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/system.h"  // batch_run

// The window layout; reset_layout() puts back these start-up values.
struct LayoutSettings {
    bool browser_open = true;
    bool inspect_open = true;
    bool tray_open = false;
    float browser_w = 340;  // unscaled pixels, 240..620
    float inspect_w = 360;  // 260..620
    float tray_h = 240;     // 120..700
    int tray_tab = 0;       // 0..3
    int accent = 0;         // 0..5
    float ui_scale = 1.0f;  // 0.75..2.0
    // Kept beside the layout and reset with it, but not stored.
    bool stage_only = false;
    int inspect_tab = 0;
};

bool operator==(const LayoutSettings& a, const LayoutSettings& b);

struct Settings {
    std::string stored_root;     // game_folder as read from the file
    std::string library_root;    // the root in use (set to stored_root on load)
    bool root_from_command_line = false;  // this run's root came from --root
    bool setup_done = false;     // the game files copy has been completed once
    std::string source;          // the folder the copy was made from
    std::string data;            // the folder holding the copy
    std::vector<std::string> recent;  // newest first
    LayoutSettings layout;
    int category = 0;            // browser category; only 4 and 6 are restored
    // The exports' lighting choice: 0 none, 1 glTF lightmaps ("uv2"), 2 baked
    // into textures ("baked"); stored as that name. Written when changed in
    // an export dialog.
    int export_lighting = 0;
    // Texel density of baked pictures relative to the textures' own, 1/8..4.
    float export_texel_scale = 1.0f;
    // File > "Export overview image...": the longer side (256..16384), the
    // style (0 textured, 1 plan), one picture per floor, and the layers
    // (bits 1 spawns, 2 cameras, 4 markers, 8 scale).
    int overview_size = 2048;
    int overview_style = 0;
    bool overview_floors = false;
    int overview_layers = 15;
    // The sightline tools' eye above the floor, standing and crouching
    // (game units, 1..1000); standing is the camera's height above a spawn.
    float eye_height = 110.0f;
    float crouch_height = 70.0f;
};

// The stored names of the export lighting choices, by value 0..2.
extern const char* const kExportLightingNames[3];

// No settings are written while the process-wide batch flag is set
// (set_batch_run, platform/system.h).

// Applies the lines of a settings file to `s` (missing keys keep their value).
void apply_settings_text(Settings& s, std::string_view text);
// The file content for `s`.
std::string settings_text(const Settings& s);

// Reads `path` into `s`; a missing or unreadable file leaves `s` unchanged.
void load_settings_file(Settings& s, const std::string& path);
// Writes `s` to `path` through a temporary file. Returns false when nothing
// was written (batch run, or a write error).
bool save_settings_file(const Settings& s, const std::string& path);

// The same on data_folder()/settings.ini.
std::string settings_path();
void load_settings(Settings& s);
bool save_settings(const Settings& s);

// Moves `path` to the front of the recent list (removing an equal entry),
// keeps at most eight, then save_settings().
void add_recent(Settings& s, const std::string& path);

// Puts the layout back to its start-up values (batch runs do this so that
// screenshots do not depend on stored settings).
void reset_layout(Settings& s);
