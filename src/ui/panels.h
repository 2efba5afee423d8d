// The panels the shell draws each frame, and the entry points by which the
// commands open dialogs and windows. Each is implemented in its panel's own
// file (browser.cpp, inspector.cpp, tray.cpp, stage_view.cpp, dialogs.cpp).
// GUI thread only, inside a GUI frame.
#pragma once

#include <string>

#include "app/stage_layout.h"

struct App;

// The side panels and the tray, each filling its region (window pixels).
void draw_browser(App& app, const LayoutRect& region);
void draw_inspector(App& app, const LayoutRect& region);
void draw_tray(App& app, const LayoutRect& region);
// The stage's interface: the map's overlays, a viewer, or the welcome card
// when nothing is open.
void draw_stage_view(App& app);
// The copy dialog, the texture picker, the storage dialog, the keyboard
// shortcuts and about windows.
void draw_dialogs(App& app);

// Opens the copy dialog on `source` (empty: the stored source, else the
// guessed install); `update` for the update after a game patch.
void open_copy_dialog(App& app, const std::string& source, bool update);
void open_storage_dialog(App& app);
void show_shortcuts_window(App& app);
void show_about_window(App& app);

// --- What the commands and the shell ask of the panels ---------------------

// The browser on `category` (0 Maps, 4 Props, 6 Textures, ...): sets the
// category, clears the browser's filter and opens the browser.
void browser_show_category(App& app, int category);
// No browser row is selected any more (the library is about to be replaced).
void browser_clear_selection(App& app);

// The asset viewers (model and texture): wireframe and textures of the model
// viewer, and framing the viewed model or texture. Each does nothing when no
// viewer is showing. The two queries give the model viewer's options.
void viewer_toggle_wireframe(App& app);
void viewer_toggle_textures(App& app);
void viewer_frame(App& app);
bool viewer_wireframe(const App& app);
bool viewer_textures(const App& app);
// The path of the file a viewer shows (view states 2, 3 and 4); empty when
// none.
std::string viewer_file_path(const App& app);

// True while the transform gizmo is being dragged.
bool gizmo_in_use(const App& app);

// True while the keyboard shortcuts window is shown.
bool shortcuts_window_shown(const App& app);
