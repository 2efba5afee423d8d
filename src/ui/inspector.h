// The inspector panel (inspector.cpp): draw_inspector and gizmo_in_use are
// declared in ui/panels.h; this header adds the stage interaction the frame
// loop wires in and the pieces other panels reuse. GUI thread only, inside a
// GUI frame.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "scene/camera.h"

struct App;

// The stage's mouse work of one frame, after the shell has drawn: the gizmo
// first (stage_gizmo), then, unless this is a batch run, the cameras with
// `input` (its gizmo_busy is filled in here) and click-to-select: a left
// button released on the stage within 4 pixels of where it went down picks
// what lies under it, unless the gui wanted the mouse or the press was on
// the gizmo.
void stage_interaction(App& app, StageMode mode, CameraInput input, float dt);

// The transform gizmo on the stage, once per frame after the shell and
// before the camera and picking look at the mouse. In map mode, with
// "Transform gizmo" on and something selected: a piece or a prop gets the
// toolbar's operation on its matrix; a map object or a marker gets the move
// handles in world axes on a matrix that is its position. Each change is
// written back through the edit operations (set_piece_matrix,
// set_object_position) or into the prop's matrix or the marker's position;
// the first change of a drag records the one undo step of the gesture, and
// a drag cancelled with Escape leaves no step behind. Also ends the undo
// gesture on any frame in which the gizmo is not in use and the left button
// is up.
void stage_gizmo(App& app);

// Whether the mouse belongs to the gizmo this frame: hovered or dragged. The
// camera does not look while it does.
bool stage_gizmo_busy();

// Whether a click released on the stage this frame may select: not while the
// gizmo is hovered or in use, nor when the press began on the gizmo.
bool stage_click_may_select(const App& app);

// The gizmo operation of a mode (ShellState::gizmo_mode: -1 or 0 move, 1
// turn, 2 scale, 3 move, turn and scale, 4 bounding box), and back.
uint32_t gizmo_operation_of_mode(int mode);
int gizmo_mode_of_operation(uint32_t operation);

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
