// The inspector panel (inspector.cpp): draw_inspector is declared in
// ui/panels.h; this header adds the pieces other panels reuse. The stage's
// mouse work (gizmo, cameras, click-to-select) is in ui/stage_input.h. GUI
// thread only, inside a GUI frame.
#pragma once

#include <string>
#include <vector>

struct App;

// A square thumbnail button of a texture (`name` as the map or a prop names
// it, or an "asset:" reference; empty: none) of `side` unscaled pixels: a 6 x
// 6 checkerboard, the picture fitted with its aspect kept and centred, or an
// icon while there is no picture (faint when it failed), and a rounded
// outline in the accent colour (twice as thick while hovered). True when
// clicked.
bool texture_thumbnail_button(App& app, const char* id, const std::string& name, float side,
                              const char* tooltip);

// What the inspector drew in its last frame, for tests and benchmarks: each
// named control (buttons and fields by their label, section headers by their
// title, "Title" for the title block, "Close") with its rectangle (GUI
// coordinates: left, top, right, bottom) and whether it was enabled. The
// list is rebuilt by every draw_inspector call.
struct InspectorControl {
    const char* label;  // a literal
    float rect[4];
    bool enabled;
};
const std::vector<InspectorControl>& inspector_controls();
