// The two cameras: the fly camera of map mode and the orbit camera of the
// viewers, their per-frame input, and the commands that place them.
//
// Angles are radians, positions game units; Y up, left-handed. Everything
// here is pure (no GPU, no GUI): the frame loop gathers the input into a
// CameraInput and the commands pass the facts of the open map they need.
// GUI thread only.
#pragma once

#include <string_view>
#include <vector>

#include "edit/edit_document.h"
#include "formats/math_types.h"
#include "formats/world.h"
#include "scene/map_scene.h"
#include "scene/view_math.h"

struct FlyCamera {
    Vec3 position;
    float yaw = 0;      // about Y; 0 looks along +Z, positive turns toward +X
    float pitch = 0;    // positive looks up; within [-1.55, 1.55]
    float speed = 600;  // units per second; the wheel keeps it in [50, 20000]
    float fov = 1.22f;  // vertical field of view
};

struct OrbitCamera {
    Vec3 target;
    float yaw = 0.6f;
    float pitch = 0.5f;       // within [-1.55, 1.55]
    float distance = 300;     // at least 1
    float fov = 1.05f;
    bool turntable = false;   // the viewer turns the model, not the camera
};

inline constexpr float kFlyLookSensitivity = 0.005f;
inline constexpr float kOrbitLookSensitivity = 0.01f;
inline constexpr float kPitchLimit = 1.55f;
inline constexpr float kSpawnEyeHeight = 110.0f;

Vec3 fly_forward(const FlyCamera& camera);
Mat4 fly_view(const FlyCamera& camera);
Vec3 orbit_eye(const OrbitCamera& camera);
Mat4 orbit_view(const OrbitCamera& camera);

enum class StageMode { none, map, viewer };

// One frame's input, gathered by the frame loop.
struct CameraInput {
    float mouse_x = 0, mouse_y = 0;   // back-buffer pixels
    float delta_x = 0, delta_y = 0;   // mouse movement this frame
    bool left_down = false, right_down = false;
    float wheel = 0;                  // steps, positive up
    bool gui_wants_mouse = false, gui_wants_keyboard = false;
    bool gizmo_busy = false;          // the gizmo is hovered or in use
    bool w = false, a = false, s = false, d = false, q = false, e = false, space = false;
    bool up = false, down = false, left = false, right = false;
    bool shift = false, ctrl = false;
};

// Looking, zooming and flying for one frame of dt seconds.
void update_cameras(FlyCamera& fly, OrbitCamera& orbit, StageMode mode, const StageRect& stage,
                    const CameraInput& input, float dt);

// Places the fly camera over a map's bounds and switches the sky off.
void frame_map_bounds(FlyCamera& camera, Vec3 min, Vec3 max, ViewOptions& options);
// Moves the camera in front of a piece, keeping yaw, pitch and speed.
// `edit_matrix`: the piece's matrix in the edit document, or null.
void frame_piece(FlyCamera& camera, const Mat4* edit_matrix, Vec3 piece_min, Vec3 piece_max);
// Visits the next spawn point (counter mod count; the counter grows by one on
// every call that finds spawn points). Does nothing without spawns. `edits`
// may be null.
void next_spawn(FlyCamera& camera, const std::vector<MapObject>& objects, const EditSet* edits,
                Vec3 bounds_min, Vec3 bounds_max, ViewOptions& options, int& counter);
// Places the orbit camera on a model's bounds.
void frame_model(OrbitCamera& camera, Vec3 min, Vec3 max);
// --camera: position x, y, z (game units), yaw and pitch in degrees (the
// values the command line has already checked); switches the sky on.
void set_camera_pose(FlyCamera& camera, const float (&values)[5], ViewOptions& options);
