// The state of the console tray — owned by tray.cpp.
// A plain record kept in UiState (ui_state.h) for the whole run; GUI thread only.
// The chosen tab itself lives in the settings (layout.tray_tab) so that it
// survives a restart.
#pragma once

#include <string>
#include <vector>

struct TrayState {
    int console_filter = 0;  // 0 "Everything", 1 "Warnings and errors"

    // What the console showed in the last frame it was drawn (read by tests
    // and by nothing else): the rows that passed the filter, the rows laid
    // out by the clipper, and the body's scroll position and range.
    int console_rows = 0;
    int console_rows_laid_out = 0;
    float console_scroll_y = 0;
    float console_scroll_max = 0;
    int console_badge = 0, issues_badge = 0;  // the tab badges shown
    std::vector<std::string> issue_rows;      // the Issues rows laid out, in order
    float clear_box[4] = {};                  // the "Clear" button: x0, y0, x1, y1 (screen pixels)
};
