// The panels the shell draws each frame, and the entry points by which the
// commands open dialogs and windows. Each is implemented in its panel's own
// file (browser.cpp, inspector.cpp, tray.cpp, stage_view.cpp, dialogs.cpp).
// GUI thread only, inside a GUI frame.
#pragma once

#include <string>

#include "app/stage_layout.h"
#include "app/view_requests.h"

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

// True while the transform gizmo is being dragged.
bool gizmo_in_use(const App& app);

// True while the keyboard shortcuts window is shown.
bool shortcuts_window_shown(const App& app);
