// The original map while its key is held, in real GUI frames on the demo map
// (null gpu backend, whose buffers keep their bytes): the key goes through
// ImGui's input queue; the vertex buffer, the frame's map view and the status
// line are checked while it is held and after it is released.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "app/app.h"
#include "app/browse_flows.h"
#include "app/edit_flows.h"
#include "app/original_view.h"
#include "base/log.h"
#include "demo_folder_env.h"
#include "edit/operations.h"
#include "imgui_test_frame.h"
#include "platform/dialogs.h"
#include "platform/gpu.h"
#include "test_process.h"
#include "toolkit/gizmo.h"
#include "ui/commands.h"
#include "ui/dialogs.h"
#include "ui/panels.h"
#include "ui/inspector.h"
#include "ui/shell.h"
#include "ui/texture_picker.h"
#include "ui/theme.h"

namespace fs = std::filesystem;

namespace {

fs::path g_dir;

const auto* const g_env =
    ::testing::AddGlobalTestEnvironment(new DemoFolderEnvironment("kestrome-original", g_dir));

struct OriginalView : ::testing::Test {
    std::unique_ptr<TestGui> gui;
    std::unique_ptr<App> app_holder;
    App* app = nullptr;

    void SetUp() override {
        gpu_init_null();
        gui = std::make_unique<TestGui>(1600, 940);
        load_fonts();
        update_theme(1.0f, 0);
        clear_issues();
        set_batch_run(false);
        gizmo_reset();
        app_holder = std::make_unique<App>();
        app = app_holder.get();
        CommandLineOptions o;
        o.root = (g_dir / "demo").string();
        o.open = "TD_Courtyard.dat";
        app_init(*app, o);
        choose_root(*app);
        ASSERT_EQ(app_begin(*app), -1);
        for (int i = 0; i < 2000 && !app->map_open; ++i) {
            app_update_stage(*app, 1600, 940, 1.0f);
            app_frame_hooks(*app);
            if (!app->map_open) test_process::sleep_ms(5);
        }
        ASSERT_TRUE(app->map_open);
        ASSERT_TRUE(app->map.scene.ready);
        ASSERT_GE(app->map.lists.pieces.size(), 2u);
        frame();
    }
    void TearDown() override {
        close_texture_picker(*app);
        clear_thumbnails(app->thumbnails);
        clear_prop_models(app->prop_models);
        stop_prop_library(app->props);
        app_holder.reset();
        gizmo_reset();
        unload_fonts();
        gui.reset();
        gpu_shutdown();
    }

    void frame() {
        gui->frame([&] {
            draw_shell(*app, 1.0f);
            stage_interaction(*app, StageMode::map, CameraInput{}, 1.0f / 60);
        });
    }
    void key(ImGuiKey k, bool down) {
        TestGui::key(k, down);
        frame();
    }

    // The vertex buffer's bytes equal `vertices`.
    bool buffer_holds(const std::vector<SceneVertex>& vertices) const {
        const std::vector<uint8_t>* bytes = gpu_null_buffer_bytes(app->map.scene.vertex_buffer);
        return bytes && bytes->size() == vertices.size() * sizeof(SceneVertex) &&
               std::memcmp(bytes->data(), vertices.data(), bytes->size()) == 0;
    }
    void hide_piece(int piece) {
        set_selection(app->selection, selection_piece, piece);
        EditOps ops = app_edit_ops(*app);
        set_hidden(ops, true);
    }
};

}  // namespace

TEST_F(OriginalView, HoldingTheKeyDrawsTheMapWithoutItsEdits) {
    hide_piece(0);
    {
        EditOps ops = app_edit_ops(*app);
        ASSERT_TRUE(place_prop(ops, "/Models/Props/Crate01.LTB", "crate"));
    }
    set_status_line("Ready");
    frame();
    const std::vector<SceneVertex>& built = app->map.scene.vertices;
    const std::vector<SceneVertex>& edited = app->map.lists.edited_vertices;
    ASSERT_TRUE(buffer_holds(edited));
    ASSERT_FALSE(buffer_holds(built));  // the hidden piece differs
    ASSERT_EQ(app_map_view(*app).props.count, 1u);

    key(ImGuiKey_O, true);
    EXPECT_TRUE(app->map.showing_original);
    EXPECT_TRUE(buffer_holds(built));
    EXPECT_EQ(status_line(), kOriginalMapStatus);
    MapView v = app_map_view(*app);
    EXPECT_TRUE(v.original);
    EXPECT_EQ(v.props.count, 0u);
    EXPECT_EQ(v.edits, nullptr);
    EXPECT_EQ(v.edited_vertices, &built);
    frame();  // held over several frames: nothing changes
    EXPECT_TRUE(buffer_holds(built));

    // An edit made while the key is held goes to the edited vertices only;
    // the buffer takes it once the key is released.
    hide_piece(1);
    frame();
    EXPECT_TRUE(buffer_holds(built));

    key(ImGuiKey_O, false);
    EXPECT_FALSE(app->map.showing_original);
    EXPECT_TRUE(buffer_holds(edited));
    EXPECT_EQ(app->edit.document.edits.pieces.size(), 2u);
    EXPECT_EQ(status_line(), "Ready");
    EXPECT_EQ(app_map_view(*app).props.count, 1u);
}

TEST_F(OriginalView, TheKeyIsIgnoredUnderCtrlAndModalWindows) {
    hide_piece(0);
    frame();
    // Ctrl+O opens a map edit (its dialog answers "cancelled" here); it
    // never shows the original map.
    set_system_chooser([](const FileRequest&, std::string& chosen) {
        chosen.clear();
        return true;
    });
    key(ImGuiMod_Ctrl, true);
    key(ImGuiKey_LeftCtrl, true);
    key(ImGuiKey_O, true);
    EXPECT_FALSE(app->map.showing_original);
    key(ImGuiKey_O, false);
    key(ImGuiKey_LeftCtrl, false);
    key(ImGuiMod_Ctrl, false);
    set_system_chooser(nullptr);

    // The keyboard shortcuts window is modal: O under it does nothing.
    run_command(*app, cmd_shortcuts);
    frame();
    ASSERT_TRUE(shortcuts_window_shown(*app));
    key(ImGuiKey_O, true);
    EXPECT_FALSE(app->map.showing_original);
    EXPECT_TRUE(buffer_holds(app->map.lists.edited_vertices));
    key(ImGuiKey_O, false);
}

TEST_F(OriginalView, ClosingTheMapWhileHeldLeavesNothingBehind) {
    hide_piece(0);
    set_status_line("Ready");
    key(ImGuiKey_O, true);
    ASSERT_TRUE(app->map.showing_original);
    close_everything(*app);
    frame();
    EXPECT_FALSE(app->map.showing_original);
    EXPECT_EQ(status_line(), "Ready");
    key(ImGuiKey_O, false);
}
