// The stored settings as the interface changes them: the panels call these
// rather than write settings.ini themselves. GUI thread only.
#pragma once

struct App;

// "Reset the layout": the panels, their sizes and tabs go back to their
// start-up values (reset_layout); the accent colour and the interface size
// are the user's look, not the layout, and stay.
void reset_window_layout(App& app);
// The accent colour (0..5) and the interface size (a scale such as 1.15).
void set_accent(App& app, int accent);
void set_interface_size(App& app, float ui_scale);

// The layout's panels, as their own controls change them: a close button,
// a gutter's drag (the width of the browser or the inspector, the height of
// the tray, in unscaled pixels as the gutter holds them), a tab strip (the
// inspector's 0..1, not stored; the tray's 0..3).
enum class LayoutPanel { browser, inspector, tray };
void close_panel(App& app, LayoutPanel panel);
void set_panel_size(App& app, LayoutPanel panel, float size);
void set_panel_tab(App& app, LayoutPanel panel, int tab);

// Once per frame: writes settings.ini when the layout values differ from
// those last written, except while `pointer_held` (a gutter being dragged
// writes once, when it is let go). The first call only takes a copy.
void save_layout_on_change(App& app, bool pointer_held);
