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

// Once per frame: writes settings.ini when the layout values differ from
// those last written, except while `pointer_held` (a gutter being dragged
// writes once, when it is let go). The first call only takes a copy.
void save_layout_on_change(App& app, bool pointer_held);
