// The asset viewers and open_asset on a small loose game folder (null GPU):
// dispatch by extension, map mode picking instead of opening, the model
// viewer's report and framing, and the texture view's zoom arithmetic.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>

#include "test_process.h"
#include "app/app.h"
#include "app/browse_flows.h"
#include "app/stage_frame.h"
#include "base/log.h"
#include "base/settings.h"
#include "fixtures/ltb_writer.h"
#include "fixtures/world_writer.h"
#include "scene/map_open.h"
#include "scene/viewers.h"
#include "test_props_support.h"

using namespace props_test;

namespace {

// Body and lid share one box mesh but use texture slots 0 and 1, so the viewer's "skinned" count
// shows whether each slot found a texture.
fixtures::LtbFixture two_piece_model(Vec3 lo, Vec3 hi) {
    fixtures::LtbFixture f;
    fixtures::LtbFixturePiece body;
    body.name = "body";
    body.texture_slot = 0;
    body.mesh = fixtures::ltb_box_mesh(lo, hi);
    fixtures::LtbFixturePiece lid = body;
    lid.name = "lid";
    lid.texture_slot = 1;
    f.pieces = {body, lid};
    f.nodes = fixtures::ltb_nodes_from_parents({-1}, {"root"});
    return f;
}

// A crate-sized box and a wide floor slab, both textured wood.dtx, in one render node. Opening it
// puts the app in map mode.
fixtures::WorldFileSpec yard_map() {
    fixtures::WorldFileSpec spec;
    RenderNode node;
    fixtures::add_section(node, "textures/props/wood.dtx", 4, box_tris({100, 0, 200}, {140, 40, 260}));
    fixtures::add_section(node, "textures/props/wood.dtx", 4, box_tris({-400, 0, -400}, {400, 10, 400}));
    spec.world.render_nodes = {node};
    return spec;
}

// A loose game folder indexed with loose_library and marked loaded directly, without the loading
// frames an interactive run goes through.
struct ViewerFolder {
    TempFolder folder{"viewers"};
    App app;

    ViewerFolder() {
        const fs::path& p = folder.path;
        write_file(p / "models/props/crate.ltb", fixtures::write_ltb(two_piece_model({-10, 0, -10}, {10, 20, 10})).bytes);
        write_file(p / "models/props/barrel.ltb", fixtures::write_ltb(two_piece_model({-5, 0, -5}, {5, 30, 5})).bytes);
        write_file(p / "models/other/ghost.ltb", fixtures::write_ltb(two_piece_model({-5, 0, -5}, {5, 30, 5})).bytes);
        // A zero-size box at (3, 4, 5), so all the bounds collapse to one point for the framing
        // check.
        write_file(p / "models/props/dot.ltb", fixtures::write_ltb(two_piece_model({3, 4, 5}, {3, 4, 5})).bytes);
        // Crate has crate.dtx and crate_01.dtx. Barrel has only barrel.dtx, yet both of its pieces
        // count as skinned. Ghost, under models/other, has no texture beside it.
        write_file(p / "modeltextures/props/crate.dtx", solid_dtx(200, 0, 0));
        write_file(p / "modeltextures/props/crate_01.dtx", solid_dtx(0, 200, 0));
        write_file(p / "modeltextures/props/barrel.dtx", solid_dtx(0, 0, 200));
        write_file(p / "modeltextures/props/dot.dtx", solid_dtx(1, 2, 3));
        write_file(p / "modeltextures/props/dot_01.dtx", solid_dtx(1, 2, 3));
        write_file(p / "textures/props/wood.dtx", solid_dtx(90, 60, 30, 8));
        // Forty bytes that are not a texture this build decodes, which drives the error path.
        write_file(p / "textures/props/broken.dtx", std::vector<uint8_t>(40, 3));
        // The contents do not matter: only the extension decides what open_asset does with it.
        write_file(p / "sounds/hit.wav", std::vector<uint8_t>(64, 1));
        write_file(p / "worlds/yard.dat", fixtures::write_world(yard_map()));
        app.assets = loose_library(p);
        app.library = LibraryState::loaded;
    }
    int index(const std::string& path) const { return find_index(app.assets, path); }
};

class Viewers : public testing::Test {
protected:
    void SetUp() override {
        // The process id keeps concurrent test processes in separate local folders.
        test_process::set_env("LOCALAPPDATA",
                              (fs::temp_directory_path() / ("kst_viewers_local_" + std::to_string(test_process::process_id()))).string());
        set_batch_run(true);
        gpu_init_null();
        clear_log();
    }
    // Undoes SetUp, so later tests do not inherit batch mode, the GPU or the variable.
    void TearDown() override {
        gpu_shutdown();
        set_batch_run(false);
        test_process::unset_env("LOCALAPPDATA");
    }
};

// Reads the newest entry, so it needs at least one entry; every caller uses it after an open that
// logs.
const LogEntry& last_log() { return log_entry(log_count() - 1); }

}  // namespace

TEST_F(Viewers, OtherFilesGiveModeFourAndAWarningNamingTheExtension) {
    ViewerFolder f;
    int wav = f.index("sounds/hit.wav");
    ASSERT_GE(wav, 0);
    // Files that are not maps, props or textures fail with view_state 4. The warning names the
    // extension in upper case, and asset_path still records the file.
    EXPECT_FALSE(open_asset(f.app, wav));
    EXPECT_EQ(4, f.app.view_state);
    EXPECT_EQ(log_warning, last_log().level);
    EXPECT_EQ("Kestrome opens maps, props and textures; not .WAV", last_log().text);
    EXPECT_EQ("sounds/hit.wav", f.app.viewer.asset_path);
}

TEST_F(Viewers, ModelViewerReportsSkinsAndFramesTheModel) {
    ViewerFolder f;
    ASSERT_TRUE(open_asset(f.app, f.index("models/props/crate.ltb")));
    EXPECT_EQ(2, f.app.view_state);
    EXPECT_EQ(log_info, last_log().level);
    EXPECT_EQ("crate.ltb: 2 pieces, 2 of 2 skinned", last_log().text);
    EXPECT_EQ(2u, f.app.viewer.model.draws.size());
    // The crate box spans y 0 to 20, so the orbit target is at its centre, y = 10.
    EXPECT_FLOAT_EQ(10.0f, f.app.orbit.target.y);  // centred on the bounds

    ASSERT_TRUE(open_asset(f.app, f.index("models/props/barrel.ltb")));
    EXPECT_EQ(log_info, last_log().level);  // barrel.dtx serves both pieces
    EXPECT_EQ("barrel.ltb: 2 pieces, 2 of 2 skinned", last_log().text);
    ASSERT_TRUE(open_asset(f.app, f.index("models/other/ghost.ltb")));
    EXPECT_EQ(log_warning, last_log().level);
    EXPECT_EQ("ghost.ltb: 2 pieces, 0 of 2 skinned", last_log().text);

    // All vertices at one point: viewed from distance 300.
    ASSERT_TRUE(open_asset(f.app, f.index("models/props/dot.ltb")));
    // With zero extent the view stands 300 away, aimed at the point itself (y = 4).
    EXPECT_FLOAT_EQ(300.0f, f.app.orbit.distance);
    EXPECT_FLOAT_EQ(4.0f, f.app.orbit.target.y);
}

TEST_F(Viewers, TexturesOpenInTheTextureViewAndBadOnesReport) {
    ViewerFolder f;
    ASSERT_TRUE(open_asset(f.app, f.index("textures/props/wood.dtx")));
    EXPECT_EQ(3, f.app.view_state);
    EXPECT_EQ(8, f.app.viewer.texture.width);
    EXPECT_TRUE(gpu_valid(f.app.viewer.texture.texture));
    // The old handle is kept to check that a failed open releases it.
    GpuTexture old = f.app.viewer.texture.texture;

    EXPECT_FALSE(open_asset(f.app, f.index("textures/props/broken.dtx")));
    EXPECT_EQ(log_error, last_log().level);
    EXPECT_EQ("broken.dtx: this texture is not decoded yet.", last_log().text);
    // A failed open clears the texture view: the old texture is released and the width is zeroed.
    EXPECT_FALSE(gpu_valid(old));  // the previous texture was released
    EXPECT_EQ(0, f.app.viewer.texture.width);
}

TEST_F(Viewers, MapModePicksModelsAndTexturesInsteadOfOpeningThem) {
    ViewerFolder f;
    ASSERT_TRUE(open_asset(f.app, f.index("worlds/yard.dat")));
    // map_mode holds once a map is open and its scene is ready; the test at 593 shows that without
    // ready it does not.
    ASSERT_TRUE(map_mode(f.app));
    EXPECT_EQ(1, f.app.view_state);
    // The inspector is closed and on tab 1 first, so the pick is seen opening it and switching to
    // tab 0.
    f.app.settings.layout.inspect_open = false;
    f.app.settings.layout.inspect_tab = 1;

    ASSERT_TRUE(open_asset(f.app, f.index("textures/props/wood.dtx")));
    EXPECT_EQ(1, f.app.view_state);
    EXPECT_TRUE(f.app.map.open);
    EXPECT_EQ("textures/props/wood.dtx", f.app.ui.browser.picked_texture);
    EXPECT_EQ("Picked texture wood.dtx: select a surface, then swap it from the inspector", status_line());
    EXPECT_TRUE(f.app.settings.layout.inspect_open);
    EXPECT_EQ(0, f.app.settings.layout.inspect_tab);

    ASSERT_TRUE(open_asset(f.app, f.index("models/props/crate.ltb")));
    EXPECT_EQ("models/props/crate.ltb", f.app.ui.browser.picked_prop);
    EXPECT_EQ("crate.ltb", f.app.ui.browser.picked_prop_name);
    // The prop pick and the texture pick are kept apart; setting one leaves the other.
    EXPECT_EQ("textures/props/wood.dtx", f.app.ui.browser.picked_texture);  // the other pick stays
    EXPECT_EQ("Picked crate.ltb: Place it from the inspector", status_line());

    // Other kinds do nothing in map mode.
    EXPECT_FALSE(open_asset(f.app, f.index("sounds/hit.wav")));
    EXPECT_EQ(1, f.app.view_state);
    EXPECT_TRUE(f.app.map.open);

    // Another map replaces this one.
    ASSERT_TRUE(open_asset(f.app, f.index("worlds/yard.dat")));
    EXPECT_EQ(1, f.app.view_state);
}

TEST_F(Viewers, OpeningAModelClosesTheMap) {
    ViewerFolder f;
    ASSERT_TRUE(open_asset(f.app, f.index("worlds/yard.dat")));
    // With the scene not ready, map_mode is false, so the model opens and the map closes.
    f.app.map.scene.ready = false;  // not ready: not map mode, so the model opens
    ASSERT_TRUE(open_asset(f.app, f.index("models/props/crate.ltb")));
    EXPECT_FALSE(f.app.map.open);
    EXPECT_EQ(2, f.app.view_state);
}

// The inspector's "Turntable" switches app.orbit.turntable; the frame the
// renderer draws carries it and the GUI clock, so the model turns 0.6
// radian per second and stands still when it is off.
TEST_F(Viewers, TurntableTurnsTheViewedModelWithTheGuiClock) {
    ViewerFolder f;
    ASSERT_TRUE(open_asset(f.app, f.index("models/props/crate.ltb")));
    // A stage rectangle and back buffer give draw_stage a viewport. The null GPU records each
    // draw, and the first draw's world matrix carries the turn.
    f.app.stage = {0, 0, 800, 600};
    gpu_set_back_buffer(800, 600);
    // Clears the recorded calls, draws one frame at the given GUI time, and returns the first
    // draw's world matrix. It returns a default Mat4 after a failed check if nothing was drawn.
    auto drawn_world = [&](double time) {
        gpu_null_clear_calls();
        draw_stage(app_stage_frame(f.app, time));
        EXPECT_FALSE(gpu_null_draws().empty());
        return gpu_null_draws().empty() ? Mat4{} : gpu_null_draws().front().state.world;
    };
    EXPECT_EQ(StageMode::viewer, app_stage_mode(f.app));
    // With the turntable off the rotation stays identity, whatever the time.
    Mat4 still = drawn_world(2.0);
    EXPECT_FLOAT_EQ(1.0f, still.m[0]);
    EXPECT_FLOAT_EQ(0.0f, still.m[2]);

    f.app.orbit.turntable = true;
    for (double t : {1.0, 2.0, 4.5}) {
        Mat4 w = drawn_world(t);
        // Expected angle is 0.6 rad/s times t, wrapped to 2π; t = 4.5 gives 2.7 rad. Entries 0, 2,
        // 8 and 10 are those of a turn about the vertical axis.
        float a = float(std::fmod(t * 0.6, 6.283185307179586));
        EXPECT_NEAR(std::cos(a), w.m[0], 1e-5) << t;
        EXPECT_NEAR(-std::sin(a), w.m[2], 1e-5) << t;
        EXPECT_NEAR(std::sin(a), w.m[8], 1e-5) << t;
        EXPECT_NEAR(std::cos(a), w.m[10], 1e-5) << t;
    }
}

TEST(TextureView, FitAndWheelZoomStayInTheirLimits) {
    // 10×10 in 952×952 usable would scale far up but is capped at 4. 2000×1000 in
    // (1048−48)×(548−48) gives min(0.5, 0.5) = 0.5.
    EXPECT_FLOAT_EQ(4.0f, texture_fit_scale(10, 10, 1000, 1000, 48));  // never more than 4x
    EXPECT_FLOAT_EQ(0.5f, texture_fit_scale(2000, 1000, 1048, 548, 48));
    // Each wheel notch multiplies by 1.15 (or divides by it), and the result is clamped to
    // 0.05..16.
    EXPECT_FLOAT_EQ(0.05f, texture_wheel_zoom(1.0f, -100));
    EXPECT_FLOAT_EQ(16.0f, texture_wheel_zoom(1.0f, 100));
    EXPECT_NEAR(1.15f, texture_wheel_zoom(1.0f, 1), 1e-6);
    EXPECT_NEAR(1.0f / 1.15f, texture_wheel_zoom(1.0f, -1), 1e-6);
    TextureView view;
    view.width = 100;
    view.height = 50;
    // With zoom left at its default the fit is used: 100×50 in 200×452 gives min(2, 9.04) = 2.
    // Once zoom is set, it wins.
    EXPECT_FLOAT_EQ(2.0f, texture_view_scale(view, 248, 500, 48));
    view.zoom = 3;
    EXPECT_FLOAT_EQ(3.0f, texture_view_scale(view, 248, 500, 48));
    // Takes the upper-case extension: PNG and TGA are textures, DAT is a map, and WAV is other.
    EXPECT_EQ(AssetAction::texture, asset_action("PNG"));
    EXPECT_EQ(AssetAction::texture, asset_action("TGA"));
    EXPECT_EQ(AssetAction::other, asset_action("WAV"));
    EXPECT_EQ(AssetAction::map, asset_action("DAT"));
}
