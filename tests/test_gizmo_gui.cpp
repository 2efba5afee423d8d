// The transform gizmo in real ImGui frames, with a fixed camera and stage
// rectangle: the mouse is fed through ImGui's event functions and the matrix
// the gizmo writes back is checked against the expected geometry.
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "scene/view_math.h"
#include "toolkit/gizmo.h"

namespace {

constexpr float kPi = 3.14159265358979f;
constexpr float kFov = 1.0f;
const ImVec4 kRect(100, 50, 1100, 650);  // 1000 x 600, centre (600, 350)
const ImVec2 kCentre(600, 350);

struct Rig {
    Mat4 view, projection;
    Mat4 matrix;  // the manipulated matrix (identity: at the origin)
    uint32_t op = gizmo_move;
    GizmoParams params;
    bool drawn = true;
    int changes = 0;

    Rig() {
        look_from({0, 0, -500});
        projection = perspective_lh(kFov, 1000.0f / 600.0f, 4, 120000);
        params.flags = gizmo_flag_stage;
        params.rect = kRect;
        params.size = 100;
        params.snap_move[0] = params.snap_move[1] = params.snap_move[2] = 8;
        params.snap_angle = 15;
        params.snap_scale = 0.1f;
    }
    void look_from(Vec3 eye) { view = look_at_lh(eye, {0, 0, 0}, {0, 1, 0}); }
};

// World units per pixel on a plane through the origin facing a camera 500
// units away.
float pixel_world() { return 2 * 500 * std::tan(kFov / 2) / 600; }

class Gizmo : public testing::Test {
protected:
    Rig rig;

    void SetUp() override {
        ImGui::CreateContext();
        ImGuiIO& io = ImGui::GetIO();
        io.IniFilename = nullptr;
        io.DisplaySize = ImVec2(1200, 700);
        io.DeltaTime = 1.0f / 60;
        io.BackendFlags |= ImGuiBackendFlags_RendererHasTextures;
        io.ConfigInputTrickleEventQueue = false;
        io.Fonts->AddFontDefault();
        gizmo_reset();
    }
    void TearDown() override {
        gizmo_reset();
        ImGui::DestroyContext();
    }

    bool frame() {
        ImGui::NewFrame();
        bool changed = rig.drawn && manipulate(7, rig.view.m, rig.projection.m, rig.matrix.m, rig.op, rig.params);
        if (changed) ++rig.changes;
        ImGui::EndFrame();
        return changed;
    }
    void mouse(ImVec2 p) {
        ImGui::GetIO().AddMousePosEvent(p.x, p.y);
        frame();
    }
    void button(bool down) {
        ImGui::GetIO().AddMouseButtonEvent(0, down);
        frame();
    }
    void key(ImGuiKey k, bool down) {
        ImGui::GetIO().AddKeyEvent(k, down);
        frame();
    }
    // Moves to `p` and lets the hover settle (the radius grows while hovered).
    void hover(ImVec2 p) {
        mouse(p);
        for (int i = 0; i < 20; ++i) frame();
    }
    // Finds a point over handle `kind` near the centre (after the hover has
    // settled there), scanning outwards; fails the test when none is found.
    ImVec2 find_handle(int kind, float reach = 140) {
        for (float rad = 0; rad <= reach; rad += 3)
            for (int k = 0; k < std::max(1, int(rad * 0.5f)); ++k) {
                float t = 2 * kPi * k / std::max(1, int(rad * 0.5f));
                // Whole pixels, as ImGui floors the mouse position.
                ImVec2 p(std::floor(kCentre.x + rad * std::cos(t)), std::floor(kCentre.y + rad * std::sin(t)));
                mouse(p);
                if (gizmo_handle() != kind) continue;
                hover(p);
                if (gizmo_handle() == kind) return p;
            }
        ADD_FAILURE() << "no point over handle " << kind;
        return kCentre;
    }
    // Presses at `from`, moves to `to` in `steps` frames and releases.
    void drag(ImVec2 from, ImVec2 to, int steps = 6, bool release = true) {
        hover(from);
        button(true);
        for (int i = 1; i <= steps; ++i)
            mouse(ImVec2(from.x + (to.x - from.x) * i / steps, from.y + (to.y - from.y) * i / steps));
        if (release) button(false);
    }
    // Drags along a screen circle around the centre from angle a0 to a1
    // (radians, counter-clockwise on screen).
    // Returns the last mouse position (whole pixels).
    ImVec2 drag_arc(float radius, float a0, float a1, int steps, bool release = true, ImVec2 last = ImVec2(-1, -1)) {
        auto at = [&](float a) {
            return ImVec2(std::floor(kCentre.x + radius * std::cos(a)), std::floor(kCentre.y - radius * std::sin(a)));
        };
        hover(at(a0));
        button(true);
        ImVec2 p;
        for (int i = 1; i <= steps; ++i) mouse(p = (i == steps && last.x >= 0) ? last : at(a0 + (a1 - a0) * i / steps));
        if (release) button(false);
        return p;
    }
    // Where the ray through a stage point meets the plane y = 0.
    Vec3 floor_under(ImVec2 p) const {
        Mat4 inv;
        EXPECT_TRUE(invert(mul(rig.projection, rig.view), inv));
        float nx = (p.x - kRect.x) / (kRect.z - kRect.x) * 2 - 1, ny = 1 - (p.y - kRect.y) / (kRect.w - kRect.y) * 2;
        auto at = [&](float z) {
            float c[4];
            for (int r = 0; r < 4; ++r) c[r] = inv.m[r] * nx + inv.m[4 + r] * ny + inv.m[8 + r] * z + inv.m[12 + r];
            return Vec3{c[0] / c[3], c[1] / c[3], c[2] / c[3]};
        };
        Vec3 o = at(0), d = at(0.5f) - o;
        float t = -o.y / d.y;
        return o + d * t;
    }
    Vec3 position() const { return {rig.matrix.m[12], rig.matrix.m[13], rig.matrix.m[14]}; }
    Vec3 row_of(int r) const { return {rig.matrix.m[r * 4], rig.matrix.m[r * 4 + 1], rig.matrix.m[r * 4 + 2]}; }
};

TEST_F(Gizmo, AxisDragMovesByThePixelsTimesTheWorldLengthOfAPixel) {
    const float table[] = {10, 60, -40, 137};
    for (float n : table) {
        SCOPED_TRACE(n);
        rig.matrix = Mat4();
        ImVec2 grab(kCentre.x + 50, kCentre.y);  // on the X shaft
        drag(grab, ImVec2(grab.x + n, grab.y + 3));  // a little off the axis: ignored
        EXPECT_NEAR(position().x, n * pixel_world(), 1e-3f);
        EXPECT_NEAR(position().y, 0, 1e-5f);
        EXPECT_NEAR(position().z, 0, 1e-5f);
        EXPECT_FALSE(is_using());
    }
}

TEST_F(Gizmo, PlaneMovesStayInTheirPlane) {
    // Seen from above at an angle, the plane facing Y (the floor).
    rig.look_from({200, 400, -300});
    rig.op = gizmo_move_zx;
    ImVec2 grab = find_handle(5);
    drag(grab, ImVec2(grab.x + 70, grab.y - 45));
    EXPECT_EQ(position().y, 0.0f);
    EXPECT_GT(std::fabs(position().x) + std::fabs(position().z), 10.0f);
    // The point under the mouse followed the mouse: the floor points under
    // the grab and under the release are the move apart.
    Vec3 a = floor_under(grab), b = floor_under(ImVec2(grab.x + 70, grab.y - 45));
    EXPECT_NEAR(position().x, b.x - a.x, 1e-2f);
    EXPECT_NEAR(position().z, b.z - a.z, 1e-2f);
}

TEST_F(Gizmo, FreeMoveFollowsTheMouseInTheViewPlane) {
    rig.op = gizmo_move_view;
    drag(kCentre, ImVec2(kCentre.x - 30, kCentre.y + 20));
    EXPECT_NEAR(position().x, -30 * pixel_world(), 1e-3f);
    EXPECT_NEAR(position().y, -20 * pixel_world(), 1e-3f);
    EXPECT_NEAR(position().z, 0, 1e-4f);
}

TEST_F(Gizmo, RingDragTurnsByTheAngleSwept) {
    rig.op = gizmo_rotate_z;  // the ring facing the camera
    const float table[] = {30, 75, -50, 200};
    for (float deg : table) {
        SCOPED_TRACE(deg);
        rig.matrix = Mat4();
        ImVec2 g = find_handle(10);
        float r = std::hypot(g.x - kCentre.x, g.y - kCentre.y);
        float a0 = std::atan2(-(g.y - kCentre.y), g.x - kCentre.x);
        ImVec2 end = drag_arc(r, a0, a0 + deg * kPi / 180, 24);
        // The angle swept between the whole-pixel mouse positions.
        float swept = (std::atan2(-(end.y - kCentre.y), end.x - kCentre.x) - a0) * 180 / kPi;
        while (swept - deg > 180) swept -= 360;
        while (swept - deg < -180) swept += 360;
        float pos[3], rot[3], scale[3];
        decompose_matrix(rig.matrix.m, pos, rot, scale);
        float expect = swept > 180 ? swept - 360 : swept;
        EXPECT_NEAR(rot[2], expect, 0.01f);
        EXPECT_NEAR(std::fabs(swept - deg), 0, 1.0f);
        EXPECT_NEAR(rot[0], 0, 1e-3f);
        EXPECT_NEAR(rot[1], 0, 1e-3f);
        EXPECT_NEAR(scale[0], 1, 1e-5f);
        EXPECT_EQ(pos[0], 0.0f);
    }
}

TEST_F(Gizmo, EdgeOnRingTurnsByTheMouseAlongItsTangent) {
    // The X ring contains the view direction: it shows as a vertical line.
    rig.op = gizmo_rotate_x;
    ImVec2 g = find_handle(8);
    drag(g, ImVec2(g.x, g.y - 50), 5);
    float pos[3], rot[3], scale[3];
    decompose_matrix(rig.matrix.m, pos, rot, scale);
    EXPECT_NEAR(std::fabs(rot[0]), 50.0f / 100.0f * 180 / kPi, 0.5f);  // pixels / radius
    EXPECT_NEAR(rot[1], 0, 1e-3f);
    EXPECT_NEAR(rot[2], 0, 1e-3f);
}

TEST_F(Gizmo, TurnReadoutAndSnapping) {
    // Looking along +X, the X ring faces the camera.
    rig.look_from({-500, 0, 0});
    rig.op = gizmo_rotate_x;
    struct Case {
        bool snap;
        const char* readout;
        float degrees;
    } cases[] = {{true, "X  30.0\xC2\xB0", 30}, {false, "X  37.0\xC2\xB0", 37}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.readout);
        rig.matrix = Mat4();
        rig.params.snap = c.snap;
        ImVec2 g = find_handle(8);
        float r = std::hypot(g.x - kCentre.x, g.y - kCentre.y);
        float a0 = std::atan2(-(g.y - kCentre.y), g.x - kCentre.x);
        // A whole-pixel end point 37.0 degrees on from the grab.
        ImVec2 end(-1, -1);
        for (int dy = -3; dy <= 3 && end.x < 0; ++dy)
            for (int dx = -3; dx <= 3 && end.x < 0; ++dx) {
                ImVec2 p(std::floor(kCentre.x + r * std::cos(a0 + 37 * kPi / 180)) + dx,
                         std::floor(kCentre.y - r * std::sin(a0 + 37 * kPi / 180)) + dy);
                float a = (std::atan2(-(p.y - kCentre.y), p.x - kCentre.x) - a0) * 180 / kPi;
                if (std::fabs(a - 37) < 0.03f) end = p;
            }
        ASSERT_GE(end.x, 0);
        drag_arc(r, a0, a0 + 37 * kPi / 180, 12, false, end);
        EXPECT_STREQ(gizmo_readout(), c.readout);
        button(false);
        float pos[3], rot[3], scale[3];
        decompose_matrix(rig.matrix.m, pos, rot, scale);
        EXPECT_NEAR(rot[0], c.degrees, 0.06f);
    }
}

TEST_F(Gizmo, ScaleHandleScalesAlongItsAxisOnly) {
    rig.op = gizmo_scale;
    rig.matrix.m[12] = 0;  // at the origin
    ImVec2 g = find_handle(13);
    float gx = g.x - kCentre.x;
    drag(g, ImVec2(g.x + 0.5f * gx, g.y + 12));  // half as far again along X
    EXPECT_NEAR(row_of(0).x, 1.5f, 1e-3f);
    EXPECT_EQ(row_of(0).y, 0.0f);
    EXPECT_EQ(row_of(1).y, 1.0f);
    EXPECT_EQ(row_of(2).z, 1.0f);
    EXPECT_EQ(position().x, 0.0f);

    // Uniform scale from the centre: right and up grow.
    rig.matrix = Mat4();
    rig.op = gizmo_scale_uniform;
    hover(kCentre);
    float r0 = 100 * 1.0f;  // the settled radius
    drag(kCentre, ImVec2(kCentre.x + 20, kCentre.y - 30));
    float f = 1 + 50 / r0;
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(rig.matrix.m[i * 5], f, 1e-4f);
}

TEST_F(Gizmo, MoveSnappingAbsoluteAndRelative) {
    struct Case {
        float start_x;
        float pixels;
        int flags;
        float expect_x;
    } cases[] = {
        {0, 17.3f, 0, 16},                          // absolute: to a multiple of 8
        {0, 21.0f, 0, 24},                          //
        {3, 17.3f, 0, 24},                          // 20.3 -> 24
        {3, 17.3f, gizmo_flag_snap_relative, 19},   // the offset 17.3 -> 16
        {3, -5.0f, gizmo_flag_snap_relative, -5},   // -5 -> -8
    };
    rig.params.snap = true;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expect_x);
        rig.matrix = Mat4();
        rig.matrix.m[12] = c.start_x;
        rig.params.flags = gizmo_flag_stage | c.flags;
        float sx = c.start_x / pixel_world();
        ImVec2 grab(kCentre.x + sx + 50, kCentre.y);
        drag(grab, ImVec2(grab.x + c.pixels / pixel_world(), grab.y));
        EXPECT_NEAR(position().x, c.expect_x, 1e-3f);
    }
}

TEST_F(Gizmo, SnappedDragAlongXNeverStopsBetweenGridLines) {
    rig.params.snap = true;
    ImVec2 grab(kCentre.x + 50, kCentre.y);
    hover(grab);
    button(true);
    for (int px = 1; px <= 80; ++px) {
        mouse(ImVec2(grab.x + px, grab.y));
        float x = position().x;
        EXPECT_EQ(std::fmod(x, 8.0f), 0.0f) << x;
    }
    button(false);
}

TEST_F(Gizmo, CtrlFlipsSnappingUnlessToldNotTo) {
    float raw = 17.3f;
    for (bool no_flip : {false, true}) {
        SCOPED_TRACE(no_flip);
        rig.matrix = Mat4();
        rig.params.snap = true;
        rig.params.flags = gizmo_flag_stage | (no_flip ? gizmo_flag_no_ctrl_flip : 0);
        ImVec2 grab(kCentre.x + 50, kCentre.y);
        drag(grab, ImVec2(grab.x + raw / pixel_world(), grab.y), 4, false);
        EXPECT_NEAR(position().x, 16, 1e-3f);
        key(ImGuiMod_Ctrl, true);
        EXPECT_NEAR(position().x, no_flip ? 16 : raw, 1e-3f);
        key(ImGuiMod_Ctrl, false);
        EXPECT_NEAR(position().x, 16, 1e-3f);
        button(false);
    }
    // Snapping off, Ctrl turns it on.
    rig.matrix = Mat4();
    rig.params.snap = false;
    rig.params.flags = gizmo_flag_stage;
    ImVec2 grab(kCentre.x + 50, kCentre.y);
    drag(grab, ImVec2(grab.x + raw / pixel_world(), grab.y), 4, false);
    EXPECT_NEAR(position().x, raw, 1e-3f);
    key(ImGuiMod_Ctrl, true);
    EXPECT_NEAR(position().x, 16, 1e-3f);
    key(ImGuiMod_Ctrl, false);
    button(false);
}

TEST_F(Gizmo, EscapeRestoresTheStartMatrixExactly) {
    for (uint32_t op : {uint32_t(gizmo_move), uint32_t(gizmo_rotate_z), uint32_t(gizmo_scale)}) {
        SCOPED_TRACE(op);
        rig.op = op;
        float start[16] = {0.8f, 0.3f, 0, 0, -0.3f, 0.8f, 0, 0, 0, 0, 1.3f, 0, 1.5f, -2.25f, 3.125f, 1};
        std::memcpy(rig.matrix.m, start, sizeof start);
        rig.params.space = 1;
        int kind = op == gizmo_move ? 1 : (op == gizmo_rotate_z ? 10 : 13);
        ImVec2 g = find_handle(kind);
        drag(g, ImVec2(g.x + 40, g.y - 25), 5, false);
        ASSERT_TRUE(is_using());
        EXPECT_NE(std::memcmp(rig.matrix.m, start, sizeof start), 0);
        ImGui::GetIO().AddKeyEvent(ImGuiKey_Escape, true);
        EXPECT_TRUE(frame());  // the cancel reports a change
        EXPECT_FALSE(is_using());
        EXPECT_EQ(std::memcmp(rig.matrix.m, start, sizeof start), 0);
        key(ImGuiKey_Escape, false);
        button(false);
        EXPECT_EQ(std::memcmp(rig.matrix.m, start, sizeof start), 0);
    }
}

TEST_F(Gizmo, LocalSpaceFollowsATurnedMatrix) {
    // Turned 30 degrees about Z: the local X axis points 30 degrees up on screen.
    float c = std::cos(30 * kPi / 180), s = std::sin(30 * kPi / 180);
    for (int space : {0, 1}) {
        SCOPED_TRACE(space);
        rig.matrix = Mat4();
        rig.matrix.m[0] = c, rig.matrix.m[1] = s, rig.matrix.m[4] = -s, rig.matrix.m[5] = c;
        rig.params.space = space;
        ImVec2 dir = space ? ImVec2(c, -s) : ImVec2(1, 0);
        ImVec2 grab(std::floor(kCentre.x + dir.x * 50), std::floor(kCentre.y + dir.y * 50));
        ImVec2 end(std::floor(grab.x + dir.x * 60), std::floor(grab.y + dir.y * 60));
        drag(grab, end);
        // The offset is the mouse movement along the axis on screen.
        float d = ((end.x - grab.x) * dir.x + (end.y - grab.y) * dir.y) * pixel_world();
        EXPECT_NEAR(position().x, space ? d * c : d, 1e-3f);
        EXPECT_NEAR(position().y, space ? d * s : 0, 1e-3f);
        EXPECT_EQ(rig.matrix.m[0], c);  // the turn is kept
    }
}

// All mode with world axes: the arrows follow the world axes as the toolbar
// says, while the scale boxes stay on the matrix's own axes (a scale changes
// one row of the matrix) on spokes of their own.
TEST_F(Gizmo, AllModeMovesAlongTheChosenAxesAndScalesAlongItsOwn) {
    float c = std::cos(30 * kPi / 180), s = std::sin(30 * kPi / 180);
    auto turned = [&] {
        Mat4 m;
        m.m[0] = c, m.m[1] = s, m.m[4] = -s, m.m[5] = c;
        return m;
    };
    rig.op = gizmo_all;
    rig.params.space = 0;
    rig.matrix = turned();
    ImVec2 grab(kCentre.x + 50, kCentre.y);  // on the world X shaft
    drag(grab, ImVec2(grab.x + 60, grab.y));
    EXPECT_NEAR(position().x, 60 * pixel_world(), 1e-3f);
    EXPECT_NEAR(position().y, 0, 1e-4f);
    EXPECT_EQ(rig.matrix.m[0], c);

    rig.matrix = turned();
    ImVec2 g = find_handle(13);
    ImVec2 off(g.x - kCentre.x, g.y - kCentre.y);
    float l = std::sqrt(off.x * off.x + off.y * off.y);
    ASSERT_GT(l, 20.0f);
    EXPECT_NEAR(off.x / l, c, 0.08f);  // 30 degrees up on screen, the own X axis
    EXPECT_NEAR(off.y / l, -s, 0.08f);
    drag(g, ImVec2(std::floor(g.x + 0.5f * off.x), std::floor(g.y + 0.5f * off.y)));
    EXPECT_NEAR(row_of(0).x, 1.5f * c, 0.03f);
    EXPECT_NEAR(row_of(0).y, 1.5f * s, 0.02f);
    EXPECT_EQ(row_of(1).x, -s);  // the other rows and the place stay
    EXPECT_EQ(row_of(1).y, c);
    EXPECT_EQ(position().x, 0.0f);
}

// The toolbar never shows axes the handles do not use, and its tooltips name
// only the keys the program gave it.
TEST_F(Gizmo, ToolbarShowsTheAxesInUseAndOnlyBoundKeys) {
    struct Case {
        uint32_t op;
        int32_t space;
        const char* axes;
    };
    const Case cases[] = {
        {gizmo_move, 0, "World axes"},
        {gizmo_move, 1, "Local axes"},
        {gizmo_rotate, 0, "World axes"},
        {gizmo_all, 0, "World axes for moving and turning (scaling keeps the local axes)"},
        {gizmo_all, 1, "Local axes"},
        {gizmo_scale, 0, "Local axes (scaling always uses them)"},
        {gizmo_scale, 1, "Local axes (scaling always uses them)"},
        {gizmo_box, 0, "Local axes (the box always uses them)"},
    };
    for (const Case& k : cases) EXPECT_EQ(gizmo_toolbar_tooltip(5, k.op, k.space, false), k.axes) << k.op;

    gizmo_set_toolbar_keys({});
    const char* plain[5] = {"Move", "Rotate", "Scale", "Move, rotate and scale", "Bounding box"};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(gizmo_toolbar_tooltip(i, gizmo_move, 0, false), plain[i]);
    GizmoToolbarKeys keys;
    keys.mode[0] = "1", keys.mode[1] = "2", keys.mode[2] = "3";
    gizmo_set_toolbar_keys(keys);
    EXPECT_EQ(gizmo_toolbar_tooltip(0, gizmo_move, 0, false), "Move (1)");
    EXPECT_EQ(gizmo_toolbar_tooltip(2, gizmo_move, 0, false), "Scale (3)");
    EXPECT_EQ(gizmo_toolbar_tooltip(4, gizmo_move, 0, false), "Bounding box");
    EXPECT_EQ(gizmo_toolbar_tooltip(6, gizmo_move, 0, true), "Snapping on (Ctrl flips it while dragging)");
    gizmo_set_toolbar_keys({});

    // A click on the axes button switches them only where the handles follow
    // the choice.
    for (uint32_t op : {gizmo_scale, gizmo_move}) {
        SCOPED_TRACE(op);
        int32_t space = 0;
        bool snap = false;
        uint32_t mode = op;
        bool changed = false;
        ImGuiID space_id = 0;
        auto toolbar = [&] {
            ImGui::NewFrame();
            ImGui::SetNextWindowPos(ImVec2(10, 10));
            ImGui::SetNextWindowSize(ImVec2(400, 80));
            ImGui::Begin("tools");
            ImGui::PushID("##t");
            space_id = ImGui::GetID("##space");
            ImGui::PopID();
            changed |= gizmo_toolbar("##t", mode, space, snap, false);
            ImGui::End();
            ImGui::EndFrame();
        };
        toolbar();
        ImVec2 at(-1, -1);
        for (float x = 12; x < 400 && at.x < 0; x += 2) {
            ImGui::GetIO().AddMousePosEvent(x, 45);
            toolbar();
            if (ImGui::GetHoveredID() == space_id) at = ImVec2(x, 45);
        }
        ASSERT_GE(at.x, 0) << "the axes button was not found";
        ImGui::GetIO().AddMouseButtonEvent(0, true);
        toolbar();
        ImGui::GetIO().AddMouseButtonEvent(0, false);
        toolbar();
        EXPECT_EQ(space, op == gizmo_move ? 1 : 0);
        EXPECT_EQ(changed, op == gizmo_move);
    }
}

TEST_F(Gizmo, DecompositionRoundTrips) {
    struct Case {
        float pos[3], rot[3], scale[3];
    } cases[] = {
        {{0, 0, 0}, {0, 0, 0}, {1, 1, 1}},
        {{10, -20, 30.5f}, {15, 0, 0}, {1, 1, 1}},
        {{0, 0, 0}, {0, 45, 0}, {2, 2, 2}},
        {{-100, 5, 0}, {10, -35, 120}, {0.5f, 1.5f, 3}},
        {{1, 2, 3}, {-170, 80, -90}, {1, 0.25f, 7}},
    };
    for (const Case& c : cases) {
        float m[16], pos[3], rot[3], scale[3];
        recompose_matrix(c.pos, c.rot, c.scale, m);
        decompose_matrix(m, pos, rot, scale);
        for (int i = 0; i < 3; ++i) {
            EXPECT_NEAR(pos[i], c.pos[i], 1e-4f);
            EXPECT_NEAR(rot[i], c.rot[i], 2e-3f);
            EXPECT_NEAR(scale[i], c.scale[i], 1e-4f);
        }
    }
    // The rotation order: 90 degrees about Z takes the X row to +Y.
    float p[3] = {0, 0, 0}, r[3] = {0, 0, 90}, s[3] = {1, 1, 1}, m[16];
    recompose_matrix(p, r, s, m);
    EXPECT_NEAR(m[0], 0, 1e-6f);
    EXPECT_NEAR(m[1], 1, 1e-6f);
}

TEST_F(Gizmo, ArrowTipWinsOverARing) {
    rig.op = gizmo_move | gizmo_rotate;
    // The X arrow's tip lies on the Z ring, the circle facing the camera.
    hover(ImVec2(kCentre.x + 99, kCentre.y));
    EXPECT_EQ(gizmo_handle(), 1);
    hover(ImVec2(kCentre.x, kCentre.y - 99));
    EXPECT_EQ(gizmo_handle(), 2);
    // Elsewhere on the ring the ring is picked.
    hover(ImVec2(kCentre.x + 70.7f, kCentre.y - 70.7f));
    EXPECT_EQ(gizmo_handle(), 10);
}

TEST_F(Gizmo, AnAxisPointingAtTheCameraCannotBeGrabbed) {
    rig.op = gizmo_move_z | gizmo_scale_z;
    for (float y = -120; y <= 120; y += 4)
        for (float x = -120; x <= 120; x += 4) {
            mouse(ImVec2(kCentre.x + x, kCentre.y + y));
            ASSERT_FALSE(is_over()) << x << "," << y;
        }
    // Turned away from the view, the same axis is grabbed.
    rig.look_from({-400, 0, -300});
    ImVec2 g = find_handle(3);
    EXPECT_TRUE(is_over());
    (void)g;
}

TEST_F(Gizmo, HoverAndDragQueriesAndTheFrameRule) {
    hover(ImVec2(kCentre.x + 50, kCentre.y));
    EXPECT_TRUE(is_over());
    EXPECT_FALSE(is_using());
    button(true);
    EXPECT_TRUE(is_using());
    mouse(ImVec2(kCentre.x + 60, kCentre.y));
    EXPECT_GT(position().x, 0.0f);
    // Not drawn for two frames: the drag is over.
    rig.drawn = false;
    frame();
    EXPECT_TRUE(is_using());  // one frame of grace
    frame();
    EXPECT_FALSE(is_using());
    rig.drawn = true;
    float x = position().x;
    mouse(ImVec2(kCentre.x + 90, kCentre.y));
    EXPECT_EQ(position().x, x);
    button(false);
    // Outside the stage nothing is hovered.
    hover(ImVec2(kRect.x - 5, kCentre.y));
    EXPECT_FALSE(is_over());
}

TEST_F(Gizmo, ADragEndsEvenWhenTheCentreLeavesTheScreen) {
    for (bool escape : {false, true}) {
        SCOPED_TRACE(escape);
        rig.look_from({0, 0, -500});
        rig.matrix = Mat4();
        ImVec2 grab(kCentre.x + 50, kCentre.y);
        drag(grab, ImVec2(grab.x + 40, grab.y), 4, false);
        ASSERT_TRUE(is_using());
        float moved = position().x;
        EXPECT_GT(moved, 0.0f);
        // The camera turns away: the centre is behind it.
        rig.view = look_at_lh({0, 0, -500}, {0, 0, -1000}, {0, 1, 0});
        frame();
        EXPECT_TRUE(is_using());
        if (escape) {
            key(ImGuiKey_Escape, true);
            key(ImGuiKey_Escape, false);
            EXPECT_FALSE(is_using());
            EXPECT_EQ(position().x, 0.0f);
            button(false);
        } else {
            button(false);
            EXPECT_FALSE(is_using());
            EXPECT_EQ(position().x, moved);
        }
    }
}

TEST_F(Gizmo, BoundingBoxKeepsTheOppositeFace) {
    rig.op = gizmo_box;
    // A 100-unit cube: box -0.5..0.5 scaled by 100.
    rig.matrix.m[0] = rig.matrix.m[5] = rig.matrix.m[10] = 100;
    // The +X,+Y corner on screen.
    float corner[3] = {50, 50, 0};
    auto s = project_point(rig.view.m, rig.projection.m, corner, kRect);
    ASSERT_TRUE(s);
    hover(*s);
    ASSERT_EQ(gizmo_handle(), 17);
    ImVec2 at(std::floor(s->x), std::floor(s->y));
    drag(at, ImVec2(at.x + 27, at.y + 11));  // 27 pixels right, 11 down
    // x: the -X face stays at -50, the +X face moves right; y: the -Y face stays.
    EXPECT_NEAR(rig.matrix.m[0], 100 + 27 * pixel_world(), 0.01f);
    EXPECT_NEAR(rig.matrix.m[5], 100 - 11 * pixel_world(), 0.01f);
    EXPECT_NEAR(position().x - 0.5f * rig.matrix.m[0], -50, 0.05f);
    EXPECT_NEAR(position().y - 0.5f * rig.matrix.m[5], -50, 0.05f);
    EXPECT_EQ(rig.matrix.m[10], 100.0f);

    // Snapped (absolute), sizes land on multiples of 8.
    rig.matrix = Mat4();
    rig.matrix.m[0] = rig.matrix.m[5] = rig.matrix.m[10] = 100;
    rig.params.snap = true;
    drag(at, ImVec2(at.x + 27, at.y));  // 24.6 units: 124.6 -> 128
    EXPECT_NEAR(rig.matrix.m[0], 128, 1e-3f);
    EXPECT_NEAR(rig.matrix.m[5], 104, 1e-3f);
}

}  // namespace
