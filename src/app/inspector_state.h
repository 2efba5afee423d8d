// The state of the inspector panel — owned by inspector.cpp.
// A plain record kept in UiState (ui_state.h) for the whole run; GUI thread only.
//
// The tab itself lives in the layout settings (LayoutSettings::inspect_tab);
// the gizmo's mode lives in ShellState::gizmo_mode (the commands 1, 2, 3 set
// it too). Everything else the inspector shows is read fresh every frame.
#pragma once

#include <cstdint>

struct InspectorState {
    int marker_kind = 0;       // the Add panel's marker kind: index into kMarkerKinds ("BL spawn")
    int gizmo_space = 0;       // 0 world axes, 1 local axes
    bool snap = false;         // the shared snapping flag: toolbar, "Snap to 8 units", View option
    // The stage gizmo between frames.
    bool press_on_gizmo = false;   // the current left press began over the gizmo (no click-select)
    bool gizmo_recorded = false;   // the current drag has recorded its undo step
    // Text field buffers of the frame (256 bytes: at most 255 of text).
    char name_buf[256] = {};
    char note_buf[256] = {};
    char title_buf[256] = {};
    char author_buf[256] = {};
    char description_buf[256] = {};
};
