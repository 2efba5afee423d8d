// The stage's mouse work (stage_input.cpp): the transform gizmo on the
// selection, then the cameras and click-to-select. gizmo_in_use is declared
// in ui/panels.h. GUI thread only, inside a GUI frame.
#pragma once

#include <cstdint>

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
// set_prop_matrix, set_object_position, set_marker_position);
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

// Whether the selection names something that exists: a piece or map object
// of the open map, a prop or marker of the edit document.
bool selection_valid(const App& app);
