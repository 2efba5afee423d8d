// The camera path's flight: through every keyframe at its time, centripetal
// (no overshoot where keyframes bunch up), the short way round for yaw and
// pitch, at rest at both ends; and the default flight through a map's camera
// spots and spawn points.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "scene/camera.h"
#include "scene/camera_path.h"

namespace {

constexpr double kDeg = 3.14159265358979323846 / 180.0;

std::vector<PathKey> zigzag() {
    return {PathKey{{0, 0, 0}, 0, 0, 2}, PathKey{{300, 50, 100}, 90, -20, 1.5f},
            PathKey{{320, 60, 400}, 180, 10, 4}, PathKey{{-100, 0, 500}, 270, 0, 3}};
}

TEST(CameraPath, PassesEveryKeyframeAtItsTime) {
    std::vector<PathKey> path = zigzag();
    EXPECT_DOUBLE_EQ(path_seconds(path), 7.5);  // the last keyframe's seconds do not count
    double t = 0;
    for (const PathKey& k : path) {
        PathPose p = path_pose(path, t);
        EXPECT_NEAR(p.position.x, k.pos.x, 1e-3) << "at " << t;
        EXPECT_NEAR(p.position.y, k.pos.y, 1e-3);
        EXPECT_NEAR(p.position.z, k.pos.z, 1e-3);
        // Yaw may come out a whole turn away; the direction is what counts.
        EXPECT_NEAR(std::remainder(p.yaw - k.yaw * kDeg, 2 * 3.14159265358979), 0, 1e-4) << "at " << t;
        EXPECT_NEAR(p.pitch, k.pitch * kDeg, 1e-4);
        t += k.seconds;
    }
    // Times outside the flight hold the ends.
    EXPECT_NEAR(path_pose(path, -5).position.x, 0, 1e-4);
    EXPECT_NEAR(path_pose(path, 100).position.x, -100, 1e-3);
    // A single keyframe, and no keyframes.
    EXPECT_EQ(path_seconds({path[1]}), 0);
    EXPECT_NEAR(path_pose({path[1]}, 1).position.z, 100, 1e-4);
    EXPECT_NEAR(path_pose({}, 1).position.x, 0, 1e-6);
}

TEST(CameraPath, StartsAndEndsAtRestAndMovesInBetween) {
    std::vector<PathKey> path = zigzag();
    auto speed = [&](double t) {
        const double h = 1e-3;
        Vec3 a = path_pose(path, t - h).position, b = path_pose(path, t + h).position;
        return double(length(b - a)) / (2 * h);
    };
    double middle = speed(3.5);
    EXPECT_GT(middle, 10);
    EXPECT_LT(speed(0.002), middle * 0.02);
    EXPECT_LT(speed(7.498), middle * 0.02);
    // Across a keyframe the speed carries on (no stop at inner keyframes).
    EXPECT_GT(speed(2.0), 10);
    EXPECT_GT(speed(3.5 + 1e-6), 10);
}

TEST(CameraPath, CentripetalCurveDoesNotOvershootBunchedKeyframes) {
    // Two keyframes a unit apart between two far ones: a uniform spline
    // swings past them and back; the centripetal one keeps going forward.
    std::vector<PathKey> path = {PathKey{{0, 0, 0}, 0, 0, 1}, PathKey{{100, 0, 0}, 0, 0, 1},
                                 PathKey{{101, 0, 0}, 0, 0, 1}, PathKey{{200, 0, 0}, 0, 0, 1}};
    float last = -1;
    for (int i = 0; i <= 3000; ++i) {
        PathPose p = path_pose(path, i * 0.001);
        EXPECT_GE(p.position.x, last - 1e-3f) << "went back at t = " << i * 0.001;
        EXPECT_NEAR(p.position.y, 0, 1e-3);
        last = p.position.x;
    }
}

TEST(CameraPath, YawAndPitchTurnTheShortWay) {
    struct Case {
        float from, to, half;  // degrees; `half` is the angle halfway
    } cases[] = {{170, -170, 180}, {-170, 170, -180}, {10, 350, 0}, {350, 10, 360}, {0, 90, 45}, {-45, 45, 0}};
    for (const Case& c : cases) {
        std::vector<PathKey> path = {PathKey{{0, 0, 0}, c.from, 0, 2}, PathKey{{10, 0, 0}, c.to, 0, 2}};
        EXPECT_NEAR(path_pose(path, 1).yaw / kDeg, c.half, 1e-3) << c.from << " -> " << c.to;
        // Never the long way: no point of the turn is more than half of the
        // short angle away from both ends.
        float d = std::fabs(short_way_degrees(c.from, c.to) - c.from);
        for (int i = 0; i <= 20; ++i) {
            double yaw = path_pose(path, i * 0.1).yaw / kDeg;
            EXPECT_LE(std::fabs(std::remainder(yaw - c.from, 360.0)), d + 1e-3);
        }
    }
    std::vector<PathKey> pitch = {PathKey{{0, 0, 0}, 0, -80, 1}, PathKey{{0, 0, 0}, 0, 60, 1}};
    EXPECT_NEAR(path_pose(pitch, 0.5).pitch / kDeg, -10, 1e-3);
}

TEST(CameraPath, DefaultFlightVisitsCameraSpotsThenSpawns) {
    std::vector<MapObject> objects = {
        {"GameStartPoint0", "GameStartPoint", {100, 0, 0}, 0},
        {"CameraPoint1", "CameraPoint", {0, 500, 0}, 1},
        {"Light3", "Light", {5, 5, 5}, 2},
        {"GameStartPoint1", "GameStartPoint", {-100, 20, 0}, 3},
        {"CameraPoint2", "CameraPoint", {50, 400, 50}, 4},
    };
    EditSet edits;
    edits.objects[3] = ObjectEdit{"GameStartPoint1", {-100, 20, 0}, {-100, 20, 0}, true};  // hidden
    edits.objects[4] = ObjectEdit{"CameraPoint2", {50, 400, 50}, {60, 410, 70}, false};    // moved
    std::vector<PathKey> path = default_camera_path(objects, &edits, {-1000, -100, -1000}, {1000, 900, 1000});
    ASSERT_EQ(path.size(), 3u);
    EXPECT_TRUE((path[0].pos.x == 0 && path[0].pos.y == 500));
    EXPECT_TRUE((path[1].pos.x == 60 && path[1].pos.y == 410 && path[1].pos.z == 70));
    EXPECT_TRUE((path[2].pos.x == 100 && path[2].pos.y == kSpawnEyeHeight && path[2].pos.z == 0));
    for (const PathKey& k : path) EXPECT_EQ(k.seconds, 3);
    // Each looks towards the middle of the map: the spawn at +x looks along -x.
    EXPECT_NEAR(path[2].yaw, -90, 1e-3);
    EXPECT_EQ(path_seconds(path), 6);
    EXPECT_TRUE(default_camera_path({}, nullptr, {}, {}).empty());
}

}  // namespace
