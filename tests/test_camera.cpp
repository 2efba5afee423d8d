// Fly and orbit cameras: looking, zooming, flying, framing, spawns and the
// --camera text.
#include <gtest/gtest.h>

#include <cmath>

#include "scene/camera.h"

namespace {

// The mouse point (500, 400) from over_stage falls inside this rectangle, so input counts as over
// the stage unless a case moves it.
const StageRect kStage{100, 50, 1100, 750};

CameraInput over_stage() {
    CameraInput in;
    in.mouse_x = 500;
    in.mouse_y = 400;
    return in;
}

// Builds an object from only a name, a position and an index; every other field keeps its default.
MapObject object(const char* name, Vec3 p, uint32_t index) {
    MapObject o;
    o.name = name;
    o.position = p;
    o.index = index;
    return o;
}

}  // namespace

// A 100 px drag turns fly yaw by 0.5, so 0.005 rad per pixel. The orbit's yaw goes from 0.6 to
// 1.6, twice that rate. Any drag turns the turntable off.
TEST(Camera, DragTurnsByTheSensitivityAndPitchStopsAtTheLimit) {
    FlyCamera fly;
    OrbitCamera orbit;
    CameraInput in = over_stage();
    in.left_down = true;
    in.delta_x = 100;
    update_cameras(fly, orbit, StageMode::map, kStage, in, 0.016f);
    EXPECT_NEAR(fly.yaw, 0.5f, 1e-6f);
    orbit.turntable = true;
    update_cameras(fly, orbit, StageMode::viewer, kStage, in, 0.016f);
    EXPECT_NEAR(orbit.yaw, 0.6f + 1.0f, 1e-6f);
    EXPECT_FALSE(orbit.turntable);

    // Dragging down looks down in map mode, orbits up in viewer mode; both stop at the limit.
    in.delta_x = 0;
    in.delta_y = 100000;
    update_cameras(fly, orbit, StageMode::map, kStage, in, 0.016f);
    // 100000 px would be far past the limit, so pitch lands exactly on ±1.55. The same drag gives
    // opposite signs in map and viewer mode.
    EXPECT_FLOAT_EQ(fly.pitch, -1.55f);
    update_cameras(fly, orbit, StageMode::viewer, kStage, in, 0.016f);
    EXPECT_FLOAT_EQ(orbit.pitch, 1.55f);
    in.delta_y = -100000;
    update_cameras(fly, orbit, StageMode::map, kStage, in, 0.016f);
    EXPECT_FLOAT_EQ(fly.pitch, 1.55f);

    // Right button looks too; outside the stage, over the GUI or the gizmo nothing turns.
    in.delta_y = 0;
    in.delta_x = 10;
    in.left_down = false;
    in.right_down = true;
    float before = fly.yaw;
    update_cameras(fly, orbit, StageMode::map, kStage, in, 0.016f);
    // The right button turns at the same 0.005 rad per pixel: 10 px gives 0.05.
    EXPECT_NEAR(fly.yaw, before + 0.05f, 1e-6f);
    for (int variant = 0; variant < 4; ++variant) {
        CameraInput v = in;
        // The stage's right edge counts as outside, and so does one pixel above its top.
        if (variant == 0) v.mouse_x = kStage.right;  // right edge is outside
        if (variant == 1) v.mouse_y = kStage.top - 1;
        if (variant == 2) v.gui_wants_mouse = true;
        if (variant == 3) v.gizmo_busy = true;
        before = fly.yaw;
        update_cameras(fly, orbit, StageMode::map, kStage, v, 0.016f);
        EXPECT_EQ(fly.yaw, before) << variant;
    }
}

TEST(Camera, WheelScalesSpeedAndDistanceWithinLimits) {
    FlyCamera fly;
    OrbitCamera orbit;
    CameraInput in = over_stage();
    in.wheel = 1;
    for (int i = 0; i < 15; ++i) update_cameras(fly, orbit, StageMode::map, kStage, in, 0.016f);
    // These numbers fit a start of 600 and a factor of 1.25 per notch: 600 × 1.25^15 ≈ 17053. The
    // 16th notch would give about 21316, so it is clamped to 20000. Forty notches back fall below
    // the floor of 50.
    EXPECT_NEAR(fly.speed, 17053.0f, 1.0f);
    update_cameras(fly, orbit, StageMode::map, kStage, in, 0.016f);
    EXPECT_FLOAT_EQ(fly.speed, 20000.0f);
    in.wheel = -1;
    for (int i = 0; i < 40; ++i) update_cameras(fly, orbit, StageMode::map, kStage, in, 0.016f);
    EXPECT_FLOAT_EQ(fly.speed, 50.0f);

    in.wheel = 1;
    update_cameras(fly, orbit, StageMode::viewer, kStage, in, 0.016f);
    // One notch in takes the orbit from 300 to 270 (×0.9), and one notch out gives 297 (×1.1).
    // From 1.05 a notch in would give 0.945, so the distance stops at 1.0.
    EXPECT_NEAR(orbit.distance, 270.0f, 1e-3f);
    in.wheel = -1;
    update_cameras(fly, orbit, StageMode::viewer, kStage, in, 0.016f);
    EXPECT_NEAR(orbit.distance, 297.0f, 1e-3f);
    orbit.distance = 1.05f;
    in.wheel = 1;
    update_cameras(fly, orbit, StageMode::viewer, kStage, in, 0.016f);
    EXPECT_FLOAT_EQ(orbit.distance, 1.0f);
}

TEST(Camera, KeysFlyAlongTheViewUnlessCtrlOrTheGuiHasTheKeyboard) {
    struct Case {
        const char* name;
        void (*set)(CameraInput&);
        Vec3 expected;  // after 1 s at speed 100, yaw 0, pitch 0
    };
    // At yaw 0, W and the up arrow fly along +Z, D along +X and E along +Y. Keys for the same
    // direction count once, and opposite keys cancel.
    const Case cases[] = {
        {"W", [](CameraInput& i) { i.w = true; }, {0, 0, 100}},
        {"up arrow", [](CameraInput& i) { i.up = true; }, {0, 0, 100}},
        {"W and S cancel", [](CameraInput& i) { i.w = i.s = true; }, {0, 0, 0}},
        {"W and down cancel", [](CameraInput& i) { i.w = i.down = true; }, {0, 0, 0}},
        {"S and down count once", [](CameraInput& i) { i.s = i.down = true; }, {0, 0, -100}},
        {"D strafes right", [](CameraInput& i) { i.d = true; }, {100, 0, 0}},
        {"left arrow", [](CameraInput& i) { i.left = true; }, {-100, 0, 0}},
        {"E rises", [](CameraInput& i) { i.e = true; }, {0, 100, 0}},
        {"Space rises, Q sinks", [](CameraInput& i) { i.space = i.q = true; }, {0, 0, 0}},
        {"Shift is four times", [](CameraInput& i) { i.w = i.shift = true; }, {0, 0, 400}},
        {"Ctrl blocks flying", [](CameraInput& i) { i.w = i.ctrl = true; }, {0, 0, 0}},
        {"GUI keyboard", [](CameraInput& i) { i.w = i.gui_wants_keyboard = true; }, {0, 0, 0}},
        {"mouse elsewhere still flies", [](CameraInput& i) { i.w = true, i.mouse_x = -5; }, {0, 0, 100}},
    };
    for (const Case& c : cases) {
        // Each case starts from a fresh camera at the origin.
        FlyCamera fly;
        fly.speed = 100;
        OrbitCamera orbit;
        CameraInput in = over_stage();
        c.set(in);
        update_cameras(fly, orbit, StageMode::map, kStage, in, 1.0f);
        EXPECT_NEAR(fly.position.x, c.expected.x, 1e-3f) << c.name;
        EXPECT_NEAR(fly.position.y, c.expected.y, 1e-3f) << c.name;
        EXPECT_NEAR(fly.position.z, c.expected.z, 1e-3f) << c.name;
    }
    // Turned 90 degrees right and looking 30 degrees up, W follows the view.
    FlyCamera fly;
    fly.speed = 100;
    fly.yaw = 1.5707964f;
    fly.pitch = 0.5235988f;
    OrbitCamera orbit;
    CameraInput in = over_stage();
    in.w = true;
    update_cameras(fly, orbit, StageMode::map, kStage, in, 1.0f);
    // Forward at yaw 90° and pitch 30° is (cos 30°, sin 30°, 0), so one second at speed 100 gives
    // (86.6, 50, 0).
    EXPECT_NEAR(fly.position.x, 86.6f, 0.01f);
    EXPECT_NEAR(fly.position.y, 50.0f, 0.01f);
    EXPECT_NEAR(fly.position.z, 0.0f, 0.01f);
}

TEST(Camera, ViewMatrixIsLeftHandedLookingAlongYaw) {
    FlyCamera fly;
    fly.position = {10, 20, 30};
    Mat4 v = fly_view(fly);
    // A point 100 ahead along +Z maps to view z = +100, so the view is left-handed. +X goes right
    // and +Y goes up.
    Vec3 ahead = transform_point(v, {10, 20, 130});
    EXPECT_NEAR(ahead.x, 0, 1e-4f);
    EXPECT_NEAR(ahead.z, 100, 1e-3f);
    Vec3 right = transform_point(v, {11, 21, 130});  // +X is to the right, +Y up
    EXPECT_GT(right.x, 0);
    EXPECT_GT(right.y, 0);
    Mat4 p = perspective_lh(1.22f, 2.0f, kMapNear, kMapFar);
    float clip[4];
    transform_clip(p, {0, 0, kMapNear}, clip);
    // Depth after the divide runs from 0 at kMapNear to 1 at kMapFar.
    EXPECT_NEAR(clip[2] / clip[3], 0.0f, 1e-5f);
    transform_clip(p, {0, 0, kMapFar}, clip);
    EXPECT_NEAR(clip[2] / clip[3], 1.0f, 1e-5f);
}

TEST(Camera, FramingMapsPiecesAndModels) {
    FlyCamera fly;
    ViewOptions options;
    // A point-sized box still gives speed 300 and pitch -0.63, and framing turns the sky box off.
    frame_map_bounds(fly, {5, 6, 7}, {5, 6, 7}, options);  // a single point
    EXPECT_FLOAT_EQ(fly.position.x, 5);
    EXPECT_FLOAT_EQ(fly.position.y, 6);
    EXPECT_FLOAT_EQ(fly.position.z, 7);
    EXPECT_FLOAT_EQ(fly.speed, 300);
    EXPECT_FLOAT_EQ(fly.pitch, -0.63f);
    EXPECT_FALSE(options.sky_box);

    frame_map_bounds(fly, {-3000, 0, -4000}, {3000, 0, 4000}, options);  // h = 5000
    // h is half the diagonal, √(3000² + 4000²) = 5000. The camera sits 0.55 h up and 0.75 h back,
    // and speed is h / 4.
    EXPECT_NEAR(fly.position.y, 2750, 0.1f);
    EXPECT_NEAR(fly.position.z, -3750, 0.1f);
    EXPECT_NEAR(fly.speed, 1250, 0.1f);

    // A small piece without an edit: 1.6 x 60 back from its centre along the view.
    fly.yaw = 0;
    fly.pitch = 0;
    frame_piece(fly, nullptr, {0, 0, 0}, {10, 20, 30});
    EXPECT_NEAR(fly.position.x, 5, 1e-3f);
    EXPECT_NEAR(fly.position.y, 10, 1e-3f);
    EXPECT_NEAR(fly.position.z, 15 - 96, 1e-3f);
    // With an edit scaled by 2 and moved: the matrix's translation, distance doubled.
    Mat4 m;
    m.m[0] = m.m[5] = m.m[10] = 2;
    m.m[12] = 100, m.m[13] = 0, m.m[14] = 0;
    frame_piece(fly, &m, {0, 0, 0}, {100, 10, 10});
    EXPECT_NEAR(fly.position.x, 100, 1e-3f);
    // Scaling by 2 doubles the largest extent, 100, to 200. The camera backs off 1.6 × 200 = 320
    // from the translation (100, 0, 0).
    EXPECT_NEAR(fly.position.z, -320, 1e-3f);
    EXPECT_FLOAT_EQ(fly.speed, 1250);  // kept

    OrbitCamera orbit;
    frame_model(orbit, {-10, -10, -10}, {10, 10, 10});
    // The distance is the half diagonal √300 over tan(1.05 / 2), with a margin of 1.4. A
    // point-sized box gives 300.
    EXPECT_NEAR(orbit.distance, std::sqrt(300.0f) / std::tan(1.05f / 2) * 1.4f, 1e-3f);
    EXPECT_FLOAT_EQ(orbit.pitch, 0.25f);
    frame_model(orbit, {1, 1, 1}, {1, 1, 1});
    EXPECT_FLOAT_EQ(orbit.distance, 300);
}

TEST(Camera, SpawnsAreVisitedInTurnSkippingHiddenOnes) {
    std::vector<MapObject> objects = {
        object("GameStartPoint0", {100, 0, 0}, 0), object("Light", {0, 0, 0}, 1),
        object("BLSpawn", {0, 0, 100}, 2),         object("GRSpawn", {-100, 0, 0}, 3),
        object("SPAWNX", {5, 5, 5}, 4),
    };
    EditSet edits;
    edits.objects[4] = ObjectEdit{"SPAWNX", {5, 5, 5}, {5, 5, 5}, true};          // hidden
    edits.objects[2] = ObjectEdit{"BLSpawn", {0, 0, 100}, {0, 50, 200}, false};  // moved
    FlyCamera fly;
    ViewOptions options;
    options.sky_box = false;
    int counter = 0;
    // Each spawn sits at eye height 110 above the spawn. The moved BLSpawn uses its edited
    // position, 50 + 110 = 160. Light and the hidden SPAWNX are skipped, and the fourth call wraps
    // back to the first spawn.
    const Vec3 expected[] = {{100, 110, 0}, {0, 160, 200}, {-100, 110, 0}, {100, 110, 0}};
    for (const Vec3& e : expected) {
        next_spawn(fly, objects, &edits, {-1000, 0, -1000}, {1000, 0, 1000}, options, counter);
        EXPECT_FLOAT_EQ(fly.position.x, e.x);
        EXPECT_FLOAT_EQ(fly.position.y, e.y);
        EXPECT_FLOAT_EQ(fly.position.z, e.z);
    }
    // The counter advances once per call.
    EXPECT_EQ(counter, 4);
    // Faces the centre of the bounds: from (100, 0) the centre lies along -X.
    EXPECT_NEAR(fly.yaw, std::atan2(-100.0f, 0.0f), 1e-6f);
    EXPECT_FLOAT_EQ(fly.pitch, -0.05f);
    EXPECT_FLOAT_EQ(fly.speed, 500);
    // Jumping to a spawn turns the sky box back on.
    EXPECT_TRUE(options.sky_box);

    FlyCamera still;
    std::vector<MapObject> none = {object("Light", {1, 2, 3}, 0)};
    // With no spawn objects the camera stays put and keeps its speed of 600.
    next_spawn(still, none, nullptr, {}, {}, options, counter);
    EXPECT_FLOAT_EQ(still.position.x, 0);
    EXPECT_FLOAT_EQ(still.speed, 600);
}

TEST(Camera, CameraPoseTakesDegrees) {
    FlyCamera fly;
    ViewOptions options;
    options.sky_box = false;
    // The pose is x, y, z, yaw and pitch, with angles in degrees; yaw 90 faces +X.
    set_camera_pose(fly, {1, 2, 3, 90, 0}, options);
    EXPECT_FLOAT_EQ(fly.position.x, 1);
    EXPECT_FLOAT_EQ(fly.position.y, 2);
    EXPECT_FLOAT_EQ(fly.position.z, 3);
    Vec3 f = fly_forward(fly);
    EXPECT_NEAR(f.x, 1, 1e-6f);
    EXPECT_NEAR(f.z, 0, 1e-6f);
    EXPECT_TRUE(options.sky_box);

    set_camera_pose(fly, {0, 0, 0, 0, 100}, options);
    // Unlike mouse looking, a pose's pitch is not held to ±1.55.
    EXPECT_NEAR(fly.pitch, 100 * 3.1415927f / 180, 1e-6f);  // not clamped
}
