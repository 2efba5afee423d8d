// The stage's measuring tools in real GUI frames on the demo courtyard (null
// gpu backend): the measure tool's two clicks, keeping a measurement and a
// sightline with undo and redo, the Issues lines of malformed kept lines,
// the viewshed worked out in the background and cancelled when the map
// closes, and kept lines on an overview picture.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "app/app.h"
#include "app/browse_flows.h"
#include "app/commands.h"
#include "app/edit_flows.h"
#include "app/stage_access.h"
#include "app/stage_tools.h"
#include "base/log.h"
#include "app_gui_fixture.h"
#include "demo_folder_env.h"
#include "edit/undo.h"
#include "imgui_test_frame.h"
#include "scene/picking.h"
#include "test_process.h"
#include "ui/panels.h"
#include "ui/shell.h"
#include "ui/stage_input.h"
#include "ui/stage_keys.h"

namespace fs = std::filesystem;

namespace {

fs::path g_dir;

const auto* const g_env =
    ::testing::AddGlobalTestEnvironment(new DemoFolderEnvironment("kestrome-stage-tools", g_dir));

struct StageToolsGui : AppGuiTest {
    StageKeyLatch latch;

    void SetUp() override {
        AppGuiOptions o;
        o.demo_dir = g_dir;
        start_app(o);
        if (HasFatalFailure()) return;
        ASSERT_TRUE(app->map.scene.ready);
        // Looking down on the whole courtyard from high above its south half.
        app->fly.position = {0, 2200, -300};
        app->fly.yaw = 0;
        app->fly.pitch = -80.0f * 3.14159265f / 180.0f;
        frame();
    }

    void frame() {
        gui->frame([&] {
            draw_shell(*app, 1.0f);
            stage_interaction(*app, StageMode::map, gui_camera_input(*app, latch), 1.0f / 60);
        });
        app_frame_hooks(*app);
    }
    void press(ImGuiKey k) {
        TestGui::key(k, true);
        frame();
        TestGui::key(k, false);
        frame();
    }
    // The screen point of a world point, and a click there.
    void click_world(Vec3 p, float& x, float& y) {
        ASSERT_TRUE(project_to_screen(app->fly, app->stage, p, x, y));
        TestGui::click(x, y, [&] { frame(); });
    }
    // Waits (frames) for the ray tree to be in.
    void wait_for_tree() {
        for (int i = 0; i < 2000 && !map_rays_current(app->rays, app->map, false); ++i) {
            frame();
            test_process::sleep_ms(5);
        }
        ASSERT_NE(map_rays_current(app->rays, app->map, false), nullptr);
    }
};

TEST_F(StageToolsGui, MeasureToolTwoClicksGiveTheExactMeasurementAndKeepIsUndoable) {
    press(ImGuiKey_N);
    ASSERT_EQ(app->tools.tool, StageTool::measure);
    EXPECT_EQ(app->selection.kind, selection_none);

    // Two points of open floor, clicked where they show.
    float x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    click_world({-400, 0, -100}, x1, y1);
    EXPECT_EQ(app->tools.points, 1);
    click_world({300, 0, 100}, x2, y2);
    ASSERT_EQ(app->tools.points, 2);

    // The points are the surface points under the pointer's pixels (the GUI
    // holds the pointer at whole pixels), exactly, and lie on the floor
    // where the clicks aimed.
    Vec3 a, b;
    const MapView view = app_map_view(*app);
    ASSERT_TRUE(surface_point_at(view, app->overlay, app->fly, app->stage, std::floor(x1), std::floor(y1), a));
    ASSERT_TRUE(surface_point_at(view, app->overlay, app->fly, app->stage, std::floor(x2), std::floor(y2), b));
    EXPECT_TRUE((KeptLine{app->tools.a, app->tools.b} == KeptLine{a, b}));
    EXPECT_NEAR(a.x, -400, 8);  // a pixel is about 4 units from this high
    EXPECT_NEAR(a.y, 0, 0.01);
    EXPECT_NEAR(b.z, 100, 8);
    const std::string expected = measurement_text(measure(a, b));
    EXPECT_EQ(stage_tool_text(*app), expected);
    EXPECT_EQ(status_line(), expected);
    const std::vector<StageLabel> labels = stage_tool_labels(*app);
    ASSERT_EQ(labels.size(), 1u);
    EXPECT_EQ(labels[0].text, expected);

    // Keep pins it as one undo step; undo and redo take it out and back.
    ASSERT_TRUE(keep_stage_line(*app));
    ASSERT_EQ(app->edit.document.edits.measures.size(), 1u);
    EXPECT_TRUE((app->edit.document.edits.measures[0] == KeptLine{a, b}));
    EXPECT_TRUE(app->edit.dirty);
    EXPECT_EQ(app->tools.points, 0);
    EXPECT_FALSE(keep_stage_line(*app));  // nothing left to keep
    ASSERT_TRUE(run_command(*app, cmd_undo));
    EXPECT_TRUE(app->edit.document.edits.measures.empty());
    ASSERT_TRUE(run_command(*app, cmd_redo));
    EXPECT_EQ(app->edit.document.edits.measures.size(), 1u);
    // Deleting it from the inspector's list is undoable too.
    ASSERT_TRUE(delete_kept_measure(*app, 0));
    EXPECT_TRUE(app->edit.document.edits.measures.empty());
    EXPECT_FALSE(delete_kept_measure(*app, 0));
    ASSERT_TRUE(run_command(*app, cmd_undo));
    EXPECT_EQ(app->edit.document.edits.measures.size(), 1u);

    // Escape clears a line in progress, then leaves the tool.
    click_world({0, 0, 0}, x1, y1);
    EXPECT_EQ(app->tools.points, 1);
    press(ImGuiKey_Escape);
    EXPECT_EQ(app->tools.points, 0);
    EXPECT_EQ(app->tools.tool, StageTool::measure);
    press(ImGuiKey_Escape);
    EXPECT_EQ(app->tools.tool, StageTool::none);
}

TEST_F(StageToolsGui, SightlineIsRaisedByTheEyeAndKeptWithItsEnds) {
    wait_for_tree();
    press(ImGuiKey_L);
    ASSERT_EQ(app->tools.tool, StageTool::sightline);
    // Across the large crate (96 units high, -264..-136 x, -514..-386 z):
    // standing (110) the eye looks over it, crouching (70) it is in the way.
    float x = 0, y = 0;
    click_world({-200, 0, -650}, x, y);
    click_world({-200, 0, -250}, x, y);
    ASSERT_EQ(app->tools.points, 2);
    frame();
    ASSERT_TRUE(app->tools.sight_done);
    EXPECT_EQ(app->tools.sight_hit.kind, RayHitKind::none) << app->tools.sight_text;
    toggle_crouch(*app);
    frame();
    ASSERT_TRUE(app->tools.sight_done);
    ASSERT_EQ(app->tools.sight_hit.kind, RayHitKind::piece) << app->tools.sight_text;
    EXPECT_EQ(app->tools.sight_hit.piece, 9);
    EXPECT_NEAR(app->tools.sight_hit.point.y, app->tools.a.y + 70, 0.01);
    EXPECT_EQ(stage_tool_text(*app).rfind("Blocked by piece 9 at ", 0), 0u) << stage_tool_text(*app);

    // Kept with its ends raised by the crouching eye.
    const Vec3 a = app->tools.a, b = app->tools.b;
    ASSERT_TRUE(keep_stage_line(*app));
    ASSERT_EQ(app->edit.document.edits.sightlines.size(), 1u);
    EXPECT_TRUE((app->edit.document.edits.sightlines[0] == KeptLine{a + Vec3{0, 70, 0}, b + Vec3{0, 70, 0}}));
    frame();
    ASSERT_EQ(app->tools.kept_answers.size(), 1u);
    EXPECT_EQ(app->tools.kept_answers[0].hit.piece, 9);
    // Hiding the crate clears the kept sightline's way; undoing that blocks it again.
    app->selection.kind = selection_piece;
    app->selection.index = 9;
    ASSERT_TRUE(run_command(*app, cmd_hide_show));
    frame();
    ASSERT_EQ(app->tools.kept_answers.size(), 1u);
    EXPECT_EQ(app->tools.kept_answers[0].hit.kind, RayHitKind::none) << app->tools.kept_answers[0].text;
    ASSERT_TRUE(run_command(*app, cmd_undo));
    frame();
    EXPECT_EQ(app->tools.kept_answers[0].hit.piece, 9);
    ASSERT_TRUE(run_command(*app, cmd_undo));
    EXPECT_TRUE(app->edit.document.edits.sightlines.empty());
    frame();
    EXPECT_TRUE(app->tools.kept_answers.empty());
}

TEST_F(StageToolsGui, MalformedKeptLinesOfAFileAreListedUnderIssues) {
    app->edit.document.measures_dropped = {2};
    app->edit.document.sightlines_dropped = {1, 3};
    app_apply_edits(*app);
    const std::vector<std::string>& list = issues();
    auto has = [&](const std::string& text) { return std::find(list.begin(), list.end(), text) != list.end(); };
    EXPECT_TRUE(has("Measurement 2 of the file is malformed, left out"));
    EXPECT_TRUE(has("Sightline 1 of the file is malformed, left out"));
    EXPECT_TRUE(has("Sightline 3 of the file is malformed, left out"));
}

TEST_F(StageToolsGui, ViewshedRunsInTheBackgroundAndIsCancelledWhenTheMapCloses) {
    wait_for_tree();
    // The blue spawn's eye: dark behind the large crate, lit in the open.
    start_viewshed(*app, {-200, 110, -600});
    EXPECT_TRUE(viewshed_running(*app));
    for (int i = 0; i < 12000 && viewshed_running(*app); ++i) {
        frame();
        test_process::sleep_ms(5);
    }
    ASSERT_FALSE(viewshed_running(*app));
    ASSERT_TRUE(app->tools.viewshed);
    auto state_at = [&](float x, float z) {
        const Viewshed& shed = *app->tools.viewshed;
        int c = int((x - shed.min_x) / shed.step_x), r = int((z - shed.min_z) / shed.step_z);
        return shed.state[std::size_t(r) * std::size_t(shed.columns) + std::size_t(c)];
    };
    EXPECT_EQ(state_at(-200, -300), viewshed_hidden);  // behind the crate
    EXPECT_EQ(state_at(100, -600), viewshed_seen);     // open floor
    ASSERT_NE(viewshed_overlay(*app), nullptr);
    EXPECT_EQ(viewshed_overlay(*app)->size() % 3, 0u);
    EXPECT_FALSE(viewshed_out_of_date(*app));

    // Hiding the crate makes it out of date; it is worked out again from the
    // same spot by itself, the old shading shown meanwhile, and the floor
    // behind the crate is then in sight.
    const std::shared_ptr<const Viewshed> before = app->tools.viewshed;
    app->selection.kind = selection_piece;
    app->selection.index = 9;
    ASSERT_TRUE(run_command(*app, cmd_hide_show));
    EXPECT_TRUE(viewshed_out_of_date(*app));
    frame();
    EXPECT_TRUE(viewshed_running(*app));
    EXPECT_NE(viewshed_overlay(*app), nullptr);
    for (int i = 0; i < 12000 && viewshed_running(*app); ++i) {
        frame();
        test_process::sleep_ms(5);
    }
    ASSERT_FALSE(viewshed_running(*app));
    ASSERT_NE(app->tools.viewshed, before);
    EXPECT_FALSE(viewshed_out_of_date(*app));
    EXPECT_EQ(state_at(-200, -300), viewshed_seen);
    ASSERT_TRUE(run_command(*app, cmd_undo));

    // A new one started and the map closed at once: the job is cancelled
    // and joined, and nothing of it shows afterwards.
    start_viewshed(*app, {0, 110, 0});
    ASSERT_TRUE(viewshed_running(*app));
    close_everything(*app);
    EXPECT_FALSE(viewshed_running(*app));
    EXPECT_FALSE(app->tools.worker.joinable());
    EXPECT_EQ(app->tools.job, nullptr);
    EXPECT_EQ(viewshed_overlay(*app), nullptr);
    for (int i = 0; i < 5; ++i) frame();
    EXPECT_EQ(app->tools.viewshed, nullptr);
}

TEST_F(StageToolsGui, KeptMeasureEndsLandOnTheOverviewPixelsOfItsTransform) {
    app->edit.document.edits.measures.push_back(KeptLine{{-400, 0, -300}, {500, 0, 600}});
    const OverviewTransform t = overview_transform(app->map.scene.bounds_min, app->map.scene.bounds_max, 512);
    Image picture;
    picture.width = t.width;
    picture.height = t.height;
    picture.pixels.assign(std::size_t(t.width) * std::size_t(t.height) * 4, 0);
    kept_lines_overview_layer(*app)(picture, t);
    auto pixel = [&](double px, double py) {
        const uint8_t* p = &picture.pixels[(std::size_t(std::lround(py)) * std::size_t(t.width) + std::size_t(std::lround(px))) * 4];
        return (uint32_t(p[3]) << 24) | (uint32_t(p[0]) << 16) | (uint32_t(p[1]) << 8) | p[2];
    };
    for (const Vec3& end : {Vec3{-400, 0, -300}, Vec3{500, 0, 600}}) {
        double px = 0, py = 0;
        t.pixel(end.x, end.z, px, py);
        EXPECT_EQ(pixel(px, py), kMeasureColour) << px << "," << py;
    }
    double ax = 0, ay = 0, bx = 0, by = 0;
    t.pixel(-400, -300, ax, ay);
    t.pixel(500, 600, bx, by);
    EXPECT_EQ(pixel((ax + bx) / 2, (ay + by) / 2), kMeasureColour);  // the line between them
    EXPECT_EQ(pixel(5, 5), 0u);                                       // and nothing far from it
}

}  // namespace
