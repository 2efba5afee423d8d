/*
 * Turns one frame's mouse, wheel and key input into motion of the fly camera in map mode or the
 * orbit camera in viewer mode, and places cameras on map bounds, a piece, spawn points, a model or
 * a pose from the command line. Both cameras derive their direction from yaw and pitch in the same
 * way, and both view matrices come from look_at_lh with +Y up. update_cameras changes only the
 * camera that belongs to the stage mode; framing the map bounds turns the sky box off, while spawn
 * visits and set poses turn it on.
 */
#include "scene/camera.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "scene/map_objects.h"

// Unit vector whose horizontal part is scaled by cos(pitch): yaw 0 and pitch 0 give (0, 0, 1), and
// yaw π/2 gives (1, 0, 0).
Vec3 fly_forward(const FlyCamera& c) {
    return {std::sin(c.yaw) * std::cos(c.pitch), std::sin(c.pitch), std::cos(c.yaw) * std::cos(c.pitch)};
}

Mat4 fly_view(const FlyCamera& c) { return look_at_lh(c.position, c.position + fly_forward(c), {0, 1, 0}); }

Vec3 orbit_eye(const OrbitCamera& c) {
    // The eye sits `distance` from the target along this direction and looks back at it.
    Vec3 dir{std::sin(c.yaw) * std::cos(c.pitch), std::sin(c.pitch), std::cos(c.yaw) * std::cos(c.pitch)};
    return c.target + dir * c.distance;
}

Mat4 orbit_view(const OrbitCamera& c) { return look_at_lh(orbit_eye(c), c.target, {0, 1, 0}); }

void update_cameras(FlyCamera& fly, OrbitCamera& orbit, StageMode mode, const StageRect& stage,
                    const CameraInput& in, float dt) {
    // The stage rectangle is half-open, and the mouse does not count as over it while the GUI or
    // the gizmo claims it.
    bool over = in.mouse_x >= stage.left && in.mouse_x < stage.right && in.mouse_y >= stage.top &&
                in.mouse_y < stage.bottom && !in.gui_wants_mouse && !in.gizmo_busy;
    bool dragging = in.left_down || in.right_down;
    if (mode == StageMode::viewer) {
        if (!over) return;
        if (dragging) {
            // Orbit pitch adds delta_y while fly pitch subtracts it; dragging also stops the
            // turntable.
            orbit.yaw += in.delta_x * kOrbitLookSensitivity;
            orbit.pitch = std::clamp(orbit.pitch + in.delta_y * kOrbitLookSensitivity, -kPitchLimit, kPitchLimit);
            orbit.turntable = false;
        }
        // Each wheel step up multiplies the distance by 0.9 and each step down by 1.1, with
        // fractional steps through pow: 300 with wheel +2 gives 243; never below 1.
        if (in.wheel != 0) orbit.distance = std::max(orbit.distance * std::pow(in.wheel > 0 ? 0.9f : 1.1f,
                                                                                  std::fabs(in.wheel)),
                                                     1.0f);
        return;
    }
    if (mode != StageMode::map) return;
    if (over && dragging) {
        fly.yaw += in.delta_x * kFlyLookSensitivity;
        fly.pitch = std::clamp(fly.pitch - in.delta_y * kFlyLookSensitivity, -kPitchLimit, kPitchLimit);
    }
    // Each step up multiplies speed by 1.25 and each step down by 0.8: 600 with wheel +1 gives
    // 750, kept within [50, 20000].
    if (over && in.wheel != 0)
        fly.speed = std::clamp(fly.speed * std::pow(in.wheel > 0 ? 1.25f : 0.8f, std::fabs(in.wheel)), 50.0f,
                               20000.0f);
    // Movement keys are ignored while the GUI has the keyboard or Ctrl is held, so Ctrl shortcuts
    // never move the camera.
    if (in.gui_wants_keyboard || in.ctrl) return;
    // Opposing keys cancel: W and S together give 0.
    float f = float((in.w || in.up) ? 1 : 0) - float((in.s || in.down) ? 1 : 0);
    float r = float((in.d || in.right) ? 1 : 0) - float((in.a || in.left) ? 1 : 0);
    float u = float((in.e || in.space) ? 1 : 0) - float(in.q ? 1 : 0);
    if (f == 0 && r == 0 && u == 0) return;
    float m = in.shift ? 4.0f : 1.0f;
    float k = dt * fly.speed;
    // Forward follows pitch, right (cos yaw, 0, -sin yaw) stays horizontal, up is world Y, and
    // Shift multiplies by 4. Example: yaw 0, pitch 0, W held, speed 600, dt 0.5 moves z by 300.
    float sy = std::sin(fly.yaw), cy = std::cos(fly.yaw), sp = std::sin(fly.pitch), cp = std::cos(fly.pitch);
    fly.position.x += (sy * cp * f * m + cy * r * m) * k;
    fly.position.y += (sp * f * m + u * m) * k;
    fly.position.z += (cy * cp * f * m - sy * r * m) * k;
}

void frame_map_bounds(FlyCamera& c, Vec3 min, Vec3 max, ViewOptions& options) {
    Vec3 centre = (min + max) * 0.5f;
    // Half the box diagonal; the camera goes 0.55h up and 0.75h back along -Z, looking along +Z
    // and down 0.63 rad. A diagonal of 4000 gives h 2000 and speed 500.
    float h = length(max - min) * 0.5f;
    c.position = {centre.x, centre.y + 0.55f * h, centre.z - 0.75f * h};
    c.yaw = 0;
    c.pitch = -0.63f;
    c.speed = std::max(0.25f * h, 300.0f);
    options.sky_box = false;
}

void frame_piece(FlyCamera& c, const Mat4* edit_matrix, Vec3 piece_min, Vec3 piece_max) {
    Mat4 m;  // identity
    Vec3 point = (piece_min + piece_max) * 0.5f;
    // With an edit the matrix translation is the piece's moved centre, as in
    // transform_by_piece_edit; without one the box centre and identity are used.
    if (edit_matrix) {
        m = *edit_matrix;
        point = {m.m[12], m.m[13], m.m[14]};
    }
    float s = 0.01f;
    for (int row = 0; row < 3; ++row)
        s = std::max(s, length(Vec3{m.m[row * 4], m.m[row * 4 + 1], m.m[row * 4 + 2]}));
    Vec3 extent = piece_max - piece_min;
    float e = std::max({extent.x, extent.y, extent.z, 60.0f});
    // Example: identity and largest extent 100 give d = 100, so the camera backs off 160 units
    // along its own forward direction.
    float d = s * e;
    c.position = point - fly_forward(c) * (1.6f * d);
}

void next_spawn(FlyCamera& c, const std::vector<MapObject>& objects, const EditSet* edits, Vec3 bmin, Vec3 bmax,
                ViewOptions& options, int& counter) {
    // Two walks instead of a list of candidates: count, then find the n-th.
    std::size_t count = 0;
    for (const MapObject& o : objects) {
        bool hidden = false;
        object_position(o, edits, &hidden);
        if (is_spawn_point(o.name) && !hidden) ++count;
    }
    if (count == 0) return;
    // A negative counter counts as 0: with 3 visible spawns and counter 4, the second spawn is
    // chosen and the counter becomes 5.
    std::size_t want = std::size_t(counter < 0 ? 0 : counter) % count;
    ++counter;
    for (const MapObject& o : objects) {
        bool hidden = false;
        Vec3 p = object_position(o, edits, &hidden);
        if (!is_spawn_point(o.name) || hidden) continue;
        // Post-decrement skips visible spawns until `want` reaches zero.
        if (want-- != 0) continue;
        c.position = p + Vec3{0, kSpawnEyeHeight, 0};
        c.pitch = -0.05f;
        float cx = (bmin.x + bmax.x) * 0.5f, cz = (bmin.z + bmax.z) * 0.5f;
        // Yaw faces the map's horizontal centre, in fly_forward's convention of atan2(x, z).
        c.yaw = std::atan2(cx - p.x, cz - p.z);
        c.speed = 500;
        options.sky_box = true;
        return;
    }
}

void frame_model(OrbitCamera& c, Vec3 min, Vec3 max) {
    c.target = (min + max) * 0.5f;
    float r = length(max - min) * 0.5f;
    // Fits the bounding sphere in the field of view with a margin of 1.4: r 100 and fov 1.05 give
    // about 242; an empty box (r 0) gives 300.
    c.distance = r > 0 ? r / std::tan(c.fov * 0.5f) * 1.4f : 300.0f;
    c.yaw = 0.6f;
    c.pitch = 0.25f;
}

void set_camera_pose(FlyCamera& c, const float (&v)[5], ViewOptions& options) {
    const float to_radians = 3.1415927f / 180.0f;
    c.position = {v[0], v[1], v[2]};
    // Degrees become radians: yaw 90 faces +X.
    c.yaw = v[3] * to_radians;
    c.pitch = v[4] * to_radians;
    options.sky_box = true;
}
