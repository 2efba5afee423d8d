#include "scene/camera_path.h"

#include <algorithm>
#include <cmath>

#include "scene/camera.h"

namespace {

constexpr double kToRadians = 3.14159265358979323846 / 180.0;

Vec3 lerp(Vec3 a, Vec3 b, double t) {
    return {float(a.x + (b.x - a.x) * t), float(a.y + (b.y - a.y) * t), float(a.z + (b.z - a.z) * t)};
}

// Knot spacing of the centripetal parametrisation: the square root of the
// distance, kept above zero so that two keyframes at one place do not divide
// by zero (the segment between them then stays at that place).
double knot_step(Vec3 a, Vec3 b) { return std::max(std::sqrt(double(length(b - a))), 1e-4); }

// Barry and Goldman's pyramid for the centripetal Catmull-Rom segment from
// p1 to p2 at u in [0, 1].
Vec3 catmull_rom(Vec3 p0, Vec3 p1, Vec3 p2, Vec3 p3, double u) {
    const double t0 = 0, t1 = t0 + knot_step(p0, p1), t2 = t1 + knot_step(p1, p2), t3 = t2 + knot_step(p2, p3);
    const double t = t1 + (t2 - t1) * u;
    Vec3 a1 = lerp(p0, p1, (t - t0) / (t1 - t0));
    Vec3 a2 = lerp(p1, p2, (t - t1) / (t2 - t1));
    Vec3 a3 = lerp(p2, p3, (t - t2) / (t3 - t2));
    Vec3 b1 = lerp(a1, a2, (t - t0) / (t2 - t0));
    Vec3 b2 = lerp(a2, a3, (t - t1) / (t3 - t1));
    return lerp(b1, b2, (t - t1) / (t2 - t1));
}

// Easing of a segment's own time: the first segment starts at rest and
// leaves at full speed, the last arrives at full speed and ends at rest, a
// lone segment does both; the middle ones run straight.
double ease(double u, bool first, bool last) {
    if (first && last) return u * u * (3 - 2 * u);
    if (first) return u * u * (2 - u);
    if (last) return 1 - (1 - u) * (1 - u) * (1 + u);
    return u;
}

PathPose pose_of(const PathKey& k) {
    return {k.pos, float(k.yaw * kToRadians), float(k.pitch * kToRadians)};
}

}  // namespace

float short_way_degrees(float a, float b) {
    double d = std::fmod(double(b) - double(a), 360.0);
    if (d > 180) d -= 360;
    if (d <= -180) d += 360;
    return float(a + d);
}

double path_seconds(const std::vector<PathKey>& path) {
    double total = 0;
    for (std::size_t i = 0; i + 1 < path.size(); ++i) total += path[i].seconds;
    return total;
}

PathPose path_pose(const std::vector<PathKey>& path, double t) {
    if (path.empty()) return {};
    if (path.size() == 1) return pose_of(path[0]);
    const std::size_t n = path.size();
    t = std::clamp(t, 0.0, path_seconds(path));
    // The segment holding t, and the time within it.
    std::size_t i = 0;
    while (i + 2 < n && t >= path[i].seconds) {
        t -= path[i].seconds;
        ++i;
    }
    const double u = ease(std::clamp(t / std::max(double(path[i].seconds), 1e-9), 0.0, 1.0), i == 0, i + 2 == n);
    const Vec3 p1 = path[i].pos, p2 = path[i + 1].pos;
    // Past the ends the curve continues straight: mirrored neighbours.
    const Vec3 p0 = i > 0 ? path[i - 1].pos : p1 + (p1 - p2);
    const Vec3 p3 = i + 2 < n ? path[i + 2].pos : p2 + (p2 - p1);
    PathPose pose;
    pose.position = catmull_rom(p0, p1, p2, p3, u);
    const float yaw_a = path[i].yaw, yaw_b = short_way_degrees(yaw_a, path[i + 1].yaw);
    const float pitch_a = path[i].pitch, pitch_b = short_way_degrees(pitch_a, path[i + 1].pitch);
    pose.yaw = float((yaw_a + (yaw_b - yaw_a) * u) * kToRadians);
    pose.pitch = float((pitch_a + (pitch_b - pitch_a) * u) * kToRadians);
    return pose;
}

std::vector<PathKey> default_camera_path(const std::vector<MapObject>& objects, const EditSet* edits,
                                         Vec3 bounds_min, Vec3 bounds_max) {
    const float cx = (bounds_min.x + bounds_max.x) * 0.5f, cz = (bounds_min.z + bounds_max.z) * 0.5f;
    std::vector<PathKey> path;
    auto add = [&](Vec3 p) {
        PathKey k;
        k.pos = p;
        k.yaw = float(std::atan2(double(cx - p.x), double(cz - p.z)) / kToRadians);
        k.pitch = -3;
        k.seconds = 3;
        path.push_back(k);
    };
    for (const MapObject& o : objects) {
        bool hidden = false;
        Vec3 p = object_position(o, edits, &hidden);
        if (!hidden && classify_object(o.name) == ObjectClass::camera && !is_spawn_point(o.name)) add(p);
    }
    for (const MapObject& o : objects) {
        bool hidden = false;
        Vec3 p = object_position(o, edits, &hidden);
        if (!hidden && is_spawn_point(o.name)) add(p + Vec3{0, kSpawnEyeHeight, 0});
    }
    return path;
}
