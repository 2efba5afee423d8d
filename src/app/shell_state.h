// The state of the shell: the deck's open menu, the layout copy that
// detects changes to save, the scale of this frame, the gutter being
// dragged, and the stage tools the commands switch (gizmo mode and
// visibility).
// A plain record kept in UiState (ui_state.h); GUI thread only.
#pragma once

#include <string>

#include "base/settings.h"

struct ShellState {
    int open_menu = -1;            // 0 File, 1 Edit, 2 View, 3 Help; -1 none
    bool layout_copied = false;    // last_layout holds a copy
    LayoutSettings last_layout;    // the layout values last saved
    float scale = 1.0f;            // the interface scale s of this frame
    bool search_clicked = false;   // the deck's search box was clicked this frame
    int gizmo_mode = -1;           // 0 move, 1 turn, 2 scale; -1 not chosen yet (move)
    bool gizmo_shown = true;
    bool close_requested = false;  // "Exit" ran: the frame loop asks the window to close

    // The gutter being dragged (0 browser, 1 inspector, 2 tray; -1 none),
    // with the value and the mouse position (along the drag) it started at.
    int gutter = -1;
    float gutter_start_value = 0;
    float gutter_start_mouse = 0;

    int settings_writes = 0;       // times the shell wrote the settings (for tests)

    // The status line's archive item as last drawn (for tests): its text
    // (empty: none) and colour.
    std::string archive_status;
    unsigned archive_status_colour = 0;
    float archive_status_box[4] = {};  // its hover and click area: x0, y0, x1, y1 (screen pixels)
};
