// The original map while its key is held, and the inspector's single-asset
// exports, in real GUI frames on the demo map (null gpu backend, whose
// buffers keep their bytes). The key and the clicks go through ImGui's input
// queue; the vertex buffer, the frame's map view and the status line are
// checked while the key is held and after it is released, and the files the
// export buttons write are read back.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <filesystem>
#include <memory>
#include <string>

#include "app/app.h"
#include "app/browse_flows.h"
#include "app/edit_flows.h"
#include "app/asset_export.h"
#include "app/original_view.h"
#include "base/log.h"
#include "demo_folder_env.h"
#include "app/operations.h"
#include "app_gui_fixture.h"
#include "imgui_test_frame.h"
#include "platform/dialogs.h"
#include "platform/gpu.h"
#include "export/export_map.h"
#include "formats/image_codec.h"
#include "library/asset_library.h"
#include "scene/model_loading.h"
#include "scene/texture_loading.h"
#include "test_process.h"
#include "toolkit/gizmo.h"
#include "ui/commands.h"
#include "ui/dialogs.h"
#include "ui/panels.h"
#include "ui/inspector.h"
#include "ui/shell.h"
#include "ui/stage_input.h"
#include "ui/texture_picker.h"
#include "ui/theme.h"

namespace fs = std::filesystem;

namespace {

fs::path g_dir;

const auto* const g_env =
    ::testing::AddGlobalTestEnvironment(new DemoFolderEnvironment("kestrome-original", g_dir));

struct OriginalView : AppGuiTest {
    void SetUp() override {
        AppGuiOptions o;
        o.demo_dir = g_dir;
        o.width = 1600;
        o.height = 2400;  // tall: the whole inspector fits
        start_app(o);
        if (HasFatalFailure()) return;
        ASSERT_TRUE(app->map.scene.ready);
        ASSERT_GE(app->map.lists.pieces.size(), 2u);
        app->settings.layout.inspect_open = true;
        app->settings.layout.inspect_tab = 0;
        frame();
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
    void click_control(const char* label) {
        const InspectorControl* found = nullptr;
        for (const InspectorControl& c : inspector_controls())
            if (std::strcmp(c.label, label) == 0) found = &c;
        ASSERT_NE(found, nullptr) << label;
        ASSERT_TRUE(found->enabled) << label;
        const float x = std::floor((found->rect[0] + found->rect[2]) * 0.5f);
        const float y = std::floor((found->rect[1] + found->rect[3]) * 0.5f);
        TestGui::click(x, y, [&] { frame(); });
    }
    void open_library_asset(const char* path) {
        close_everything(*app);
        const int index = find_index(app->assets, path);
        ASSERT_GE(index, 0) << path;
        ASSERT_TRUE(open_asset(*app, index)) << path;
        frame();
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

namespace {
std::string g_chosen;  // what the stand-in file dialog answers
bool answer_chosen(const FileRequest&, std::string& chosen) {
    chosen = g_chosen;
    return true;
}
// "Exported <file>: N triangles, ..." of the last success message -> N.
long exported_triangles() {
    for (size_t i = log_count(); i-- > 0;) {
        const std::string& t = log_entry(i).text;
        if (log_entry(i).level != log_success || t.rfind("Exported ", 0) != 0) continue;
        return std::strtol(t.c_str() + t.find(": ") + 2, nullptr, 10);
    }
    return -1;
}
}  // namespace

TEST_F(OriginalView, InspectorButtonsExportThePieceTheModelAndTheTexture) {
    const fs::path out = g_dir / "exports";
    fs::create_directories(out);
    set_system_chooser(answer_chosen);

    // A piece of the open map, as the model loader loads its prop library key.
    set_selection(app->selection, selection_piece, 1);
    frame();
    LoadedModel piece;
    ASSERT_TRUE(load_model(open_map_piece_key(*app, 1), "", piece, app_model_sources(*app))) << piece.error;
    long piece_triangles = 0;
    for (const ModelMesh& m : piece.meshes) piece_triangles += long(m.indices.size() / 3);
    g_chosen = (out / "piece.glb").string();
    click_control("Export model...");
    EXPECT_TRUE(fs::exists(out / "piece.glb"));
    EXPECT_EQ(exported_triangles(), piece_triangles);

    // The model viewer's model.
    open_library_asset("/Models/Props/Crate01.LTB");
    ASSERT_EQ(app->view_state, 2);
    g_chosen = (out / "crate.obj").string();
    click_control("Export model...");
    EXPECT_TRUE(fs::exists(out / "crate.obj"));
    EXPECT_TRUE(fs::exists(out / "crate.mtl"));
    long model_triangles = 0;
    for (const ModelMesh& m : app->viewer.model.model.meshes) model_triangles += long(m.indices.size() / 3);
    EXPECT_EQ(exported_triangles(), model_triangles);

    // The texture viewer's picture, alpha included.
    open_library_asset("/MapTex/Courtyard/Fence_Wire01.DTX");
    ASSERT_EQ(app->view_state, 3);
    g_chosen = (out / "fence.png").string();
    click_control("Save as PNG...");
    std::ifstream in(out / "fence.png", std::ios::binary);
    const std::vector<uint8_t> png((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    Image written, shown;
    ASSERT_TRUE(decode_image(png.data(), png.size(), written));
    ASSERT_TRUE(viewed_texture_picture(*app, shown));
    EXPECT_EQ(written.width, shown.width);
    EXPECT_EQ(written.pixels, shown.pixels);
    bool some_transparent = false;
    for (size_t i = 3; i < shown.pixels.size(); i += 4) some_transparent |= shown.pixels[i] == 0;
    EXPECT_TRUE(some_transparent);

    set_system_chooser(nullptr);
}
