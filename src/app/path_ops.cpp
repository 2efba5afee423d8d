/*
 * Edits the keyframes of the document's camera path and plays the path on the fly camera. Each
 * editing function checks its index first, records an undo step only when something will change,
 * marks the document dirty and moves player.selected to the keyframe it touched. path_toggle_play
 * resets the time, and path_advance then moves it on each frame and writes the pose into app.fly.
 * path_line samples the document's path into line segments for the stage.
 */
#include "app/path_ops.h"

#include <algorithm>
#include <cmath>

#include "app/app_state.h"
#include "app/stage_access.h"
#include "app/capture_steps.h"
#include "edit/undo.h"
#include "scene/camera_path.h"

void path_add_view(EditState& edit, const FlyCamera& camera, PathPlayer& player) {
    record_undo(edit);
    // Keyframes keep yaw and pitch in degrees while the camera holds radians; pitch is kept within
    // ±89 degrees.
    constexpr float to_degrees = 180.0f / 3.14159265f;
    PathKey k;
    k.pos = camera.position;
    k.yaw = camera.yaw * to_degrees;
    k.pitch = std::clamp(camera.pitch * to_degrees, -89.0f, 89.0f);
    std::vector<PathKey>& path = edit.document.edits.path;
    // With a valid selection the new key goes right after it, else at the end: with 3 keys and
    // selected 1 it lands at 2; with selected -1 it lands at 3.
    int at = player.selected >= 0 && player.selected < int(path.size()) ? player.selected + 1 : int(path.size());
    path.insert(path.begin() + at, k);
    player.selected = at;
    edit.dirty = true;
}

bool path_delete(EditState& edit, int index, PathPlayer& player) {
    std::vector<PathKey>& path = edit.document.edits.path;
    if (index < 0 || index >= int(path.size())) return false;
    record_undo(edit);
    path.erase(path.begin() + index);
    // The selection stays on the same index, which is now the following key, or the new last key
    // when the last one went: deleting index 4 of 5 selects 3.
    player.selected = path.empty() ? -1 : std::min(index, int(path.size()) - 1);
    edit.dirty = true;
    return true;
}

bool path_move(EditState& edit, int index, int step, PathPlayer& player) {
    std::vector<PathKey>& path = edit.document.edits.path;
    int to = index + step;
    // Both ends are checked, so moving the first key up or the last key down returns false and
    // records no undo step.
    if (index < 0 || index >= int(path.size()) || to < 0 || to >= int(path.size())) return false;
    record_undo(edit);
    std::swap(path[std::size_t(index)], path[std::size_t(to)]);
    player.selected = to;
    edit.dirty = true;
    return true;
}

bool path_set_seconds(EditState& edit, int index, float seconds, PathStep step) {
    std::vector<PathKey>& path = edit.document.edits.path;
    if (index < 0 || index >= int(path.size())) return false;
    seconds = std::clamp(seconds, kPathMinSeconds, kPathMaxSeconds);
    // An unchanged value returns before any undo is recorded, so a drag that holds still, or a
    // value already at a limit, adds no undo step.
    if (path[std::size_t(index)].seconds == seconds) return false;
    if (step == PathStep::drag)
        record_gesture_undo(edit);
    else
        record_undo(edit);
    path[std::size_t(index)].seconds = seconds;
    edit.dirty = true;
    return true;
}

void path_toggle_play(App& app) {
    PathPlayer& p = app.path_player;
    if (p.playing) {
        p.playing = false;
        return;
    }
    p.time = 0;
    // Plays only when the path lasts longer than zero; advancing by 0 puts the camera on the first
    // pose at once.
    p.playing = path_seconds(flythrough_path(app)) > 0;
    if (p.playing) path_advance(app, 0);
}

void path_advance(App& app, double dt) {
    PathPlayer& p = app.path_player;
    if (!p.playing) return;
    if (!app.map.open) {
        p.playing = false;
        return;
    }
    // Fetched afresh each frame, so edits made during playback take effect on the next frame.
    const std::vector<PathKey> path = flythrough_path(app);
    const double length = path_seconds(path);
    if (length <= 0) {
        p.playing = false;
        return;
    }
    p.time += dt;
    // Length 10 and time 10.5: looping gives 0.5; otherwise time stays at 10 and playing stops,
    // and the final pose is still applied below.
    if (p.time >= length) {
        if (p.loop) {
            p.time = std::fmod(p.time, length);
        } else {
            p.time = length;
            p.playing = false;
        }
    }
    PathPose pose = path_pose(path, p.time);
    app.fly.position = pose.position;
    app.fly.yaw = pose.yaw;
    app.fly.pitch = std::clamp(pose.pitch, -kPitchLimit, kPitchLimit);
}

void path_line(const App& app, std::vector<LineVertex>& lines) {
    lines.clear();
    if (!app.map.open || !app.path_player.section_open) return;
    const std::vector<PathKey>& path = app.edit.document.edits.path;
    if (path.size() < 2) return;
    const double length = path_seconds(path);
    // 20 samples a second, between 1 and 20000: a 12.5 s path gives 250 segments, each pushed as a
    // pair of vertices.
    const int steps = std::clamp(int(length * 20), 1, 20000);
    const uint32_t colour = marker_colour("camera");
    Vec3 last = path_pose(path, 0).position;
    for (int i = 1; i <= steps; ++i) {
        Vec3 p = path_pose(path, length * i / steps).position;
        lines.push_back({last, colour});
        lines.push_back({p, colour});
        last = p;
    }
}
