// The inspector and the stage interaction in real GUI frames on the demo
// map (null gpu backend): the shell draws every panel, the stage's mouse work
// runs after it as in the frame loop, and input goes through ImGui's own
// event functions. Checked: the enable rules, hide and show, one undo step
// per typed name, per facing drag and per gizmo drag, delete and undo,
// click-to-select, and that a drag on a handle neither turns the camera nor
// changes the selection.
#include <gtest/gtest.h>


#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "test_process.h"
#include "app/app.h"
#include "app/browse_flows.h"
#include "app/edit_flows.h"
#include "base/log.h"
#include "edit/undo.h"
#include "demo_folder_env.h"
#include "app_gui_fixture.h"
#include "imgui_test_frame.h"
#include "platform/gpu.h"
#include "scene/picking.h"
#include "toolkit/gizmo.h"
#include "ui/commands.h"
#include "ui/inspector.h"
#include "ui/stage_input.h"
#include "ui/shell.h"
#include "ui/texture_picker.h"
#include "ui/theme.h"

namespace fs = std::filesystem;

namespace {

fs::path g_dir;

const auto* const g_env =
    ::testing::AddGlobalTestEnvironment(new DemoFolderEnvironment("kestrome-inspector", g_dir));

constexpr float kWidth = 1600, kHeight = 2400;  // tall, so the whole inspector fits without scrolling
const char* const kCrateModel = "/Models/Props/Crate01.LTB";

struct Inspector : AppGuiTest {
    void SetUp() override {
        AppGuiOptions o;
        o.demo_dir = g_dir;
        o.width = kWidth;
        o.height = kHeight;
        o.wait_for_props = true;
        start_app(o);
        if (HasFatalFailure()) return;
        ASSERT_TRUE(app->map.scene.ready);
        app->settings.layout.inspect_open = true;
        app->settings.layout.inspect_tab = 0;
        frame();
    }

    EditSet& edits() { return app->edit.document.edits; }

    // The camera input of this frame, as the frame loop gathers it.
    static CameraInput camera_input() {
        const ImGuiIO& io = ImGui::GetIO();
        CameraInput in;
        in.mouse_x = io.MousePos.x;
        in.mouse_y = io.MousePos.y;
        bool pressed = ImGui::IsMouseClicked(0) || ImGui::IsMouseClicked(1);
        if (!pressed && ImGui::IsMousePosValid(&io.MouseDelta) && ImGui::IsMousePosValid(&io.MousePos)) {
            in.delta_x = io.MouseDelta.x;
            in.delta_y = io.MouseDelta.y;
        }
        in.left_down = io.MouseDown[0];
        in.right_down = io.MouseDown[1];
        in.gui_wants_mouse = io.WantCaptureMouse;
        in.gui_wants_keyboard = io.WantCaptureKeyboard;
        return in;
    }
    void frame() {
        gui->frame([&] {
            draw_shell(*app, 1.0f);
            StageMode mode = app->map.open && app->map.scene.ready ? StageMode::map : StageMode::none;
            stage_interaction(*app, mode, camera_input(), 1.0f / 60);
        });
        process_thumbnails(app->thumbnails, app_model_sources(*app), 50);
    }
    void frames(int n) {
        for (int i = 0; i < n; ++i) frame();
    }
    void move(ImVec2 p) {
        TestGui::mouse_to(p.x, p.y);
        frame();
    }
    void press(bool down) {
        TestGui::mouse_button(0, down);
        frame();
    }
    void click(ImVec2 p) {
        move(p);
        press(true);
        press(false);
        frame();  // the panel as it stands after the click
    }
    void key(ImGuiKey k) {
        TestGui::key(k, true);
        frame();
        TestGui::key(k, false);
        frame();
    }

    // The control the inspector drew last frame under `label`, or null.
    const InspectorControl* control(const char* label) const {
        for (const InspectorControl& c : inspector_controls())
            if (std::strcmp(c.label, label) == 0) return &c;
        return nullptr;
    }
    ImVec2 centre_of(const char* label) {
        const InspectorControl* c = control(label);
        EXPECT_NE(c, nullptr) << label;
        if (!c) return ImVec2(-1, -1);
        return ImVec2(std::floor((c->rect[0] + c->rect[2]) * 0.5f), std::floor((c->rect[1] + c->rect[3]) * 0.5f));
    }
    bool enabled(const char* label) const {
        const InspectorControl* c = control(label);
        return c && c->enabled;
    }
    void click_control(const char* label) { click(centre_of(label)); }

    // Selects through the document's operations, then draws a frame.
    void select(int kind, int index) {
        set_selection(app->selection, kind, index);
        frame();
    }
    int place_crate() {
        EditOps ops = app_edit_ops(*app);
        EXPECT_TRUE(place_prop(ops, kCrateModel, ""));
        frame();
        return int(edits().props.size()) - 1;
    }
    bool on_screen(Vec3 p, ImVec2& out) const {
        float x = 0, y = 0;
        if (!project_to_screen(app->fly, app->stage, p, x, y)) return false;
        out = ImVec2(std::floor(x), std::floor(y));
        return x > app->stage.left + 40 && x < app->stage.right - 40 && y > app->stage.top + 40 &&
               y < app->stage.bottom - 40;
    }
};

TEST_F(Inspector, PieceEnableRulesAndHideShowRestoresThePiece) {
    select(selection_piece, 1);
    ASSERT_NE(control("Map piece"), nullptr);
    // No edit: "Hide" and a disabled "Reset".
    ASSERT_NE(control("Hide"), nullptr);
    EXPECT_EQ(control("Show"), nullptr);
    EXPECT_FALSE(enabled("Reset"));
    const std::vector<SceneVertex> before = shown_vertices(app->map.scene, app->map.lists);

    click_control("Hide");
    ASSERT_EQ(edits().pieces.count(1), 1u);
    EXPECT_TRUE(edits().pieces.at(1).hidden);
    // Hidden only: "Show" and an enabled "Reset".
    EXPECT_NE(control("Show"), nullptr);
    EXPECT_TRUE(enabled("Reset"));
    EXPECT_NE(control("Edits"), nullptr);

    click_control("Show");
    EXPECT_EQ(edits().pieces.count(1), 0u);  // an edit that changes nothing is dropped
    ASSERT_EQ(shown_vertices(app->map.scene, app->map.lists).size(), before.size());
    EXPECT_EQ(0, std::memcmp(shown_vertices(app->map.scene, app->map.lists).data(), before.data(),
                             before.size() * sizeof(SceneVertex)));
    EXPECT_EQ(app->edit.undo.size(), 2u);
    EXPECT_EQ(control("Edits"), nullptr);  // no edits, no section
}

TEST_F(Inspector, AddAndMapEnableRules) {
    // Nothing picked: "Place picked prop" is disabled; picked, it places.
    EXPECT_FALSE(enabled("Place picked prop"));
    app->ui.browser.picked_prop = kCrateModel;
    app->ui.browser.picked_prop_name = "Crate01";
    frame();
    ASSERT_TRUE(enabled("Place picked prop"));
    click_control("Place picked prop");
    ASSERT_EQ(edits().props.size(), 1u);
    EXPECT_EQ(edits().props[0].name, "Crate01");
    EXPECT_EQ(app->selection.kind, selection_prop);

    // "Go to a spawn" only with objects.
    EXPECT_TRUE(enabled("Go to a spawn"));
    std::vector<MapObject> objects;
    objects.swap(app->map.objects);
    frame();
    EXPECT_FALSE(enabled("Go to a spawn"));
    objects.swap(app->map.objects);

    // "Undo" and "Redo" follow the histories.
    frame();
    EXPECT_TRUE(enabled("Undo"));
    EXPECT_FALSE(enabled("Redo"));
    click_control("Undo");
    EXPECT_TRUE(edits().props.empty());
    EXPECT_EQ(app->selection.kind, selection_none);  // undoing the placement of the selected prop
    EXPECT_FALSE(enabled("Undo"));
    EXPECT_TRUE(enabled("Redo"));
}

TEST_F(Inspector, OwnSkinOnlyWithASkin) {
    int i = place_crate();
    frame();
    ASSERT_NE(control("Skin"), nullptr);
    EXPECT_FALSE(enabled("Own skin"));
    record_undo(app->edit);
    edits().props[size_t(i)].skin = "MapTex/MapObject/Crate/Crate_Wood01.dtx";
    app_apply_edits(*app);
    frame();
    ASSERT_TRUE(enabled("Own skin"));
    size_t steps = app->edit.undo.size();
    click_control("Own skin");
    EXPECT_TRUE(edits().props[size_t(i)].skin.empty());
    EXPECT_EQ(app->edit.undo.size(), steps + 1);
}

TEST_F(Inspector, NameTypedInSeveralKeystrokesIsOneStep) {
    int i = place_crate();
    const std::string old_name = edits().props[size_t(i)].name;
    size_t steps = app->edit.undo.size();
    click_control("Name");
    EXPECT_EQ(app->edit.undo.size(), steps + 1);  // the step is taken as the field becomes active
    for (const char* ch : {"a", "b", "c", "d", "e"}) {
        TestGui::type(ch);
        frame();
    }
    EXPECT_EQ(edits().props[size_t(i)].name, old_name + "abcde");
    EXPECT_EQ(app->edit.undo.size(), steps + 1);
    EXPECT_TRUE(app->edit.dirty);
    // Leave the field, then undo: the old name in one go.
    click(ImVec2(kWidth - 20, kHeight - 60));
    ASSERT_TRUE(run_command(*app, cmd_undo));
    EXPECT_EQ(edits().props[size_t(i)].name, old_name);
}

TEST_F(Inspector, TitleIsNotAnUndoStep) {
    app->edit.dirty = false;
    size_t steps = app->edit.undo.size();
    const std::string title = app->edit.document.title;
    click_control("Title");
    TestGui::type("!");
    frame();
    TestGui::type("?");
    frame();
    EXPECT_EQ(app->edit.document.title, title + "!?");
    EXPECT_TRUE(app->edit.dirty);
    EXPECT_EQ(app->edit.undo.size(), steps);
    EXPECT_STREQ(status_word(app->edit), "not saved yet");
}

TEST_F(Inspector, FacingDraggedOverManyFramesIsOneStep) {
    EditOps ops = app_edit_ops(*app);
    ASSERT_TRUE(add_marker(ops, "spawn_bl"));
    frame();
    ASSERT_EQ(app->selection.kind, selection_marker);
    ASSERT_NE(control("Facing"), nullptr);
    size_t steps = app->edit.undo.size();
    const InspectorControl* f = control("Facing");
    float y = std::floor((f->rect[1] + f->rect[3]) * 0.5f);
    float x0 = std::floor((f->rect[0] + f->rect[2]) * 0.5f);
    move(ImVec2(x0, y));
    press(true);
    for (int i = 1; i <= 20; ++i) move(ImVec2(x0 + float(i) * 4, y));
    press(false);
    float yaw = edits().markers[0].yaw;
    EXPECT_GT(yaw, 10.0f);
    EXPECT_EQ(app->edit.undo.size(), steps + 1);
    // A second drag is a second step.
    move(ImVec2(x0, y));
    press(true);
    for (int i = 1; i <= 5; ++i) move(ImVec2(x0 - float(i) * 4, y));
    press(false);
    EXPECT_EQ(app->edit.undo.size(), steps + 2);
    ASSERT_TRUE(run_command(*app, cmd_undo));
    EXPECT_EQ(edits().markers[0].yaw, yaw);
}

TEST_F(Inspector, DeleteAPropAndUndoBringsItBack) {
    int i = place_crate();
    const Prop placed = edits().props[size_t(i)];
    ASSERT_NE(control("Delete"), nullptr);
    click_control("Delete");
    EXPECT_TRUE(edits().props.empty());
    EXPECT_EQ(app->selection.kind, selection_none);
    ASSERT_TRUE(enabled("Undo"));
    click_control("Undo");
    ASSERT_EQ(edits().props.size(), 1u);
    EXPECT_TRUE(edits().props[0] == placed);
}

TEST_F(Inspector, EditsListSelectsItsThings) {
    int p = place_crate();
    EditOps ops = app_edit_ops(*app);
    set_selection(app->selection, selection_piece, 2);
    set_hidden(ops, true);
    select(selection_prop, p);
    ASSERT_NE(control("Edits"), nullptr);
    // The first row is "Piece 2  (hidden)"; a click selects the piece.
    click_control("Edit row");
    EXPECT_EQ(app->selection.kind, selection_piece);
    EXPECT_EQ(app->selection.index, 2);
}

// The first piece that uses the crate texture.
int crate_piece(const App& app) {
    const MapScene& sc = app.map.scene;
    const MapSceneLists& l = app.map.lists;
    for (size_t piece = 0; piece < l.pieces.size(); ++piece)
        for (uint32_t t : l.piece_triangles[piece]) {
            const Material& m = sc.materials[size_t(sc.ranges[size_t(l.range_of_triangle[t])].material)];
            if (m.texture_name.find("Crate") != std::string::npos) return int(piece);
        }
    return -1;
}

TEST_F(Inspector, ClickSelectsACrateAndAnXDragMovesItAsOneStep) {
    app->selection = Selection();
    frame();
    int crate = crate_piece(*app);
    ASSERT_GE(crate, 0);
    // The camera 300 units behind and above the crate, looking down at it.
    const Piece& box = app->map.lists.pieces[size_t(crate)];
    Vec3 mid = box_centre(box.min, box.max);
    app->fly.position = mid + Vec3{0, 300, -300};
    app->fly.yaw = 0;
    app->fly.pitch = -0.7854f;
    frame();
    ImVec2 at;
    ASSERT_TRUE(on_screen(Vec3{mid.x, box.max.y, mid.z - 5}, at));  // on the top face
    click(at);
    ASSERT_EQ(app->selection.kind, selection_piece);
    EXPECT_EQ(app->selection.index, crate);

    // Press 1, find the X handle along the projected X axis, drag it.
    key(ImGuiKey_1);
    EXPECT_EQ(app->ui.shell.gizmo_mode, 0);
    const Piece& pc = app->map.lists.pieces[size_t(crate)];
    Vec3 c = box_centre(pc.min, pc.max);
    ImVec2 cs, xs;
    ASSERT_TRUE(on_screen(c, cs));
    ASSERT_TRUE(on_screen(c + Vec3{10, 0, 0}, xs));
    float dx = xs.x - cs.x, dy = xs.y - cs.y, l = std::hypot(dx, dy);
    dx /= l, dy /= l;
    ImVec2 grab(-1, -1);
    for (float r = 20; r < 120 && grab.x < 0; r += 2) {
        ImVec2 p(std::floor(cs.x + dx * r), std::floor(cs.y + dy * r));
        move(p);
        if (gizmo_handle() == 1) grab = p;
    }
    ASSERT_GE(grab.x, 0) << "no X handle found";
    frames(12);
    ASSERT_EQ(gizmo_handle(), 1);

    const FlyCamera camera = app->fly;
    size_t steps = app->edit.undo.size();
    press(true);
    EXPECT_TRUE(is_using());
    for (int i = 1; i <= 30; ++i) move(ImVec2(std::floor(grab.x + dx * 8 * float(i)), std::floor(grab.y + dy * 8 * float(i))));
    press(false);
    EXPECT_FALSE(is_using());
    ASSERT_EQ(edits().pieces.count(crate), 1u);
    const Mat4& m = edits().pieces.at(crate).matrix;
    EXPECT_GT(m.m[12] - c.x, 20.0f);  // moved along +X
    EXPECT_NEAR(m.m[13], c.y, 1e-3f);
    EXPECT_NEAR(m.m[14], c.z, 1e-3f);
    EXPECT_EQ(app->edit.undo.size(), steps + 1);  // one step for the whole drag
    // The drag neither turned the camera nor changed the selection.
    EXPECT_EQ(app->fly.yaw, camera.yaw);
    EXPECT_EQ(app->fly.pitch, camera.pitch);
    EXPECT_EQ(app->selection.kind, selection_piece);
    EXPECT_EQ(app->selection.index, crate);
    // The readout shows the moved piece.
    ASSERT_TRUE(run_command(*app, cmd_undo));
    EXPECT_EQ(edits().pieces.count(crate), 0u);
}

TEST_F(Inspector, AClickOnAHandleDoesNotSelectAndEscapeLeavesNoStep) {
    int i = place_crate();
    Vec3 origin{edits().props[size_t(i)].matrix.m[12], edits().props[size_t(i)].matrix.m[13],
                edits().props[size_t(i)].matrix.m[14]};
    ImVec2 cs;
    ASSERT_TRUE(on_screen(origin, cs));
    move(cs);
    frames(10);
    ASSERT_EQ(gizmo_handle(), 7);  // the free-move centre
    // A click without movement on the handle keeps the selection.
    press(true);
    press(false);
    EXPECT_EQ(app->selection.kind, selection_prop);
    EXPECT_EQ(app->selection.index, i);
    // A drag cancelled with Escape puts the prop back and leaves no step.
    const Mat4 start = edits().props[size_t(i)].matrix;
    size_t steps = app->edit.undo.size();
    press(true);
    for (int k = 1; k <= 10; ++k) move(ImVec2(cs.x + float(k) * 6, cs.y + float(k) * 2));
    EXPECT_NE(std::memcmp(edits().props[size_t(i)].matrix.m, start.m, sizeof start.m), 0);
    EXPECT_EQ(app->edit.undo.size(), steps + 1);
    TestGui::key(ImGuiKey_Escape, true);
    frame();
    TestGui::key(ImGuiKey_Escape, false);
    press(false);
    EXPECT_EQ(std::memcmp(edits().props[size_t(i)].matrix.m, start.m, sizeof start.m), 0);
    EXPECT_EQ(app->edit.undo.size(), steps);
    EXPECT_EQ(app->selection.kind, selection_prop);  // Escape during the drag did not select nothing
}

TEST_F(Inspector, MarkersAndObjectsOnlyMove) {
    EditOps ops = app_edit_ops(*app);
    ASSERT_TRUE(add_marker(ops, "camera"));
    app->ui.shell.gizmo_mode = 1;  // turn, as the toolbar or the key 2 would set it
    frame();
    ImVec2 cs;
    ASSERT_TRUE(on_screen(edits().markers[0].pos, cs));
    move(cs);
    frames(10);
    EXPECT_EQ(gizmo_handle(), 7);  // the free-move centre, not the trackball
    // Dragging it moves the marker in the view plane; nothing turns.
    const Marker before = edits().markers[0];
    press(true);
    for (int k = 1; k <= 8; ++k) move(ImVec2(cs.x + float(k) * 5, cs.y));
    press(false);
    const Marker& after = edits().markers[0];
    EXPECT_GT(std::hypot(after.pos.x - before.pos.x, after.pos.z - before.pos.z), 5.0f);
    EXPECT_EQ(after.yaw, before.yaw);
    // An object, in the turn mode too: move handles only, written as its edit's `to`.
    select(selection_object, 0);
    Vec3 o = app->map.objects[0].position;
    ASSERT_TRUE(on_screen(o, cs));
    move(cs);
    frames(10);
    ASSERT_EQ(gizmo_handle(), 7);
    press(true);
    for (int k = 1; k <= 8; ++k) move(ImVec2(cs.x, cs.y - float(k) * 5));
    press(false);
    const ObjectEdit& oe = edits().objects.at(int(app->map.objects[0].index));
    EXPECT_GT(std::fabs(oe.to.y - o.y) + std::fabs(oe.to.z - o.z), 5.0f);
}

TEST_F(Inspector, ViewTabOptions) {
    app->settings.layout.inspect_tab = 1;
    frame();
    for (const char* label : {"Textures", "Baked lighting", "Brighter lighting (x2)", "Doors, glass and movers",
                              "Sky box", "Wireframe", "Transform gizmo", "Snap (8 units, 15 degrees)", "Props",
                              "Markers", "Spawns and cameras", "Other objects", "Interface"})
        EXPECT_NE(control(label), nullptr) << label;
    EXPECT_TRUE(app->ui.shell.gizmo_shown);
    click_control("Transform gizmo");
    EXPECT_FALSE(app->ui.shell.gizmo_shown);
    EXPECT_FALSE(app->ui.inspector.snap);
    click_control("Snap (8 units, 15 degrees)");
    EXPECT_TRUE(app->ui.inspector.snap);
    // The same flag as the object panel's check box.
    app->settings.layout.inspect_tab = 0;
    select(selection_object, 0);
    ASSERT_NE(control("Snap to 8 units"), nullptr);
    click_control("Snap to 8 units");
    EXPECT_FALSE(app->ui.inspector.snap);
}

TEST_F(Inspector, ViewerFactsAndAMapNotReady) {
    // A map whose scene is not ready: only the title block.
    app->map.scene.ready = false;
    frame();
    EXPECT_NE(control("Title block"), nullptr);
    EXPECT_EQ(control("Frame"), nullptr);
    EXPECT_EQ(control("Add"), nullptr);
    app->map.scene.ready = true;

    // The texture viewer: the zoom buttons and the alpha check box.
    app->view_state = 3;
    app->viewer.texture.width = 256;
    app->viewer.texture.height = 128;
    frame();
    ASSERT_NE(control("Texture"), nullptr);
    click_control("200%");
    EXPECT_EQ(app->viewer.texture.zoom, 2.0f);
    click_control("Fit");
    EXPECT_EQ(app->viewer.texture.zoom, 0.0f);
    click_control("Show the alpha channel");
    EXPECT_TRUE(app->viewer.texture.alpha_view);

    // The model viewer.
    app->view_state = 2;
    frame();
    EXPECT_NE(control("Model"), nullptr);
    EXPECT_EQ(control("Texture"), nullptr);
}

}  // namespace

namespace {

TEST_F(Inspector, PathSectionAddsMovesDeletesAndPlaysKeyframesInUndo) {
    app->settings.layout.inspect_tab = 1;
    frame();
    ASSERT_NE(control("Path"), nullptr);
    EXPECT_FALSE(enabled("Delete"));
    const std::vector<PathKey>& path = edits().path;

    click_control("Add view");
    ASSERT_EQ(path.size(), 1u);
    EXPECT_TRUE(app->edit.dirty);
    EXPECT_EQ(path[0].pos.x, app->fly.position.x);
    EXPECT_EQ(path[0].seconds, 3);
    // A second view, somewhere else and turned: added after the selected one.
    app->fly.position = app->fly.position + Vec3{300, 0, 0};
    app->fly.yaw += 0.5f;
    click_control("Add view");
    ASSERT_EQ(path.size(), 2u);
    EXPECT_EQ(path[1].pos.x, app->fly.position.x);
    EXPECT_NEAR(path[1].yaw, app->fly.yaw * 180 / 3.14159265f, 1e-3);
    EXPECT_EQ(app->path_player.selected, 1);

    // Up moves the selected keyframe before the first; undo puts it back.
    const PathKey second = path[1];
    click_control("Up");
    EXPECT_TRUE(path[0] == second);
    ASSERT_TRUE(undo(app->edit));
    EXPECT_TRUE(path[1] == second);

    // Play flies the camera along the path from its first keyframe; Stop ends it.
    click_control("Play");
    EXPECT_TRUE(app->path_player.playing);
    path_advance(*app, 1.5);
    EXPECT_GT(app->fly.position.x, path[0].pos.x);
    EXPECT_LT(app->fly.position.x, path[1].pos.x);
    click_control("Stop");
    EXPECT_FALSE(app->path_player.playing);

    // The stage's line follows the path while the section is open.
    std::vector<LineVertex> lines;
    path_line(*app, lines);
    EXPECT_EQ(lines.size(), 2u * 60);  // 3 seconds at 20 samples a second, two vertices each

    app->path_player.selected = 0;
    frame();
    click_control("Delete");
    EXPECT_EQ(path.size(), 1u);
    ASSERT_TRUE(undo(app->edit));
    EXPECT_EQ(path.size(), 2u);
}

}  // namespace
