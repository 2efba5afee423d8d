// The export dialog in real GUI frames on the demo courtyard (null gpu
// backend): the lighting and density chosen there reach the export and
// settings.ini, OBJ offers only none and baked, and Cancel exports nothing.
#include <gtest/gtest.h>

#include <imgui.h>

#include <filesystem>
#include <memory>
#include <string>

#include "app/app.h"
#include "app/overview_steps.h"
#include "formats/image_codec.h"
#include "base/data_folder.h"
#include "base/log.h"
#include "base/settings.h"
#include "demo_folder_env.h"
#include "imgui_test_frame.h"
#include "platform/dialogs.h"
#include "platform/gpu.h"
#include "test_export_support.h"
#include "test_process.h"
#include "ui/commands.h"
#include "ui/dialogs.h"
#include "ui/export_dialog.h"
#include "ui/overview_dialog.h"
#include "ui/picture_dialog.h"
#include "ui/theme.h"

namespace fs = std::filesystem;

namespace {

fs::path g_dir;
const auto* const g_env =
    ::testing::AddGlobalTestEnvironment(new DemoFolderEnvironment("kestrome-export-dialog", g_dir));

std::string g_chosen;  // what the stand-in save dialog answers
int g_asked = 0;
bool fake_chooser(const FileRequest&, std::string& chosen) {
    ++g_asked;
    chosen = g_chosen;
    return true;
}

bool log_has(const std::string& part) {
    for (size_t i = 0; i < log_count(); ++i)
        if (log_entry(i).text.find(part) != std::string::npos) return true;
    return false;
}

struct ExportDialog : ::testing::Test {
    App app;
    std::unique_ptr<TestGui> gui;
    export_test::TempDir out;

    void SetUp() override {
        set_batch_run(false);
        gpu_init_null();
        clear_log();
        CommandLineOptions o;
        o.root = (g_dir / "demo").string();
        o.open = "TD_Courtyard.dat";
        app_init(app, o);
        ASSERT_EQ(app_start(app), -1);
        for (int i = 0; i < 2000 && !app.map.open; ++i) {
            app_update_stage(app, 1280, 800, 1.0f);
            app_frame_hooks(app);
            if (!app.map.open) test_process::sleep_ms(5);
        }
        ASSERT_TRUE(app.map.open);
        gui = std::make_unique<TestGui>(1600, 940);
        load_fonts();
        update_theme(1.0f, 0);
        set_system_chooser(fake_chooser);
        g_asked = 0;
    }
    void TearDown() override {
        set_system_chooser(nullptr);
        unload_fonts();
        gui.reset();
        app_release(app);
        gpu_shutdown();
    }

    void frame() {
        gui->frame([&] {
            draw_export_dialog(app);
            draw_picture_dialog(app);
            draw_overview_dialog(app);
        });
    }
    // Clicks at fraction `fx` across the item noted under `id`.
    void click(const char* id, float fx = 0.5f) {
        frame();
        frame();
        ImVec2 a, b;
        ASSERT_TRUE(dialog_item_rect(id, a, b)) << id;
        TestGui::click(a.x + (b.x - a.x) * fx, (a.y + b.y) * 0.5f, [&] { frame(); });
    }
};

TEST_F(ExportDialog, ChoiceReachesTheExportAndTheSettings) {
    g_chosen = out.file("court.glb");
    run_command(app, cmd_export_glb);
    ASSERT_TRUE(app.ui.export_dialog.open);
    EXPECT_EQ(g_asked, 0) << "the save dialog waits for the lighting choice";
    click("##exportLighting", 5.0f / 6.0f);  // "baked into textures", the third of three
    EXPECT_EQ(app.ui.export_dialog.lighting, 2);
    click("##exportDensity", 3.0f / 8.0f);  // "Half", the second of four
    click("##exportChoose");
    EXPECT_FALSE(app.ui.export_dialog.open);
    EXPECT_EQ(g_asked, 1);
    ASSERT_TRUE(fs::exists(g_chosen)) << status_line();
    EXPECT_TRUE(log_has("Lighting: baked into textures")) << status_line();
    EXPECT_TRUE(log_has("at 0.5 x the textures' own density")) << status_line();
    EXPECT_EQ(app.settings.export_lighting, 2);
    EXPECT_FLOAT_EQ(app.settings.export_texel_scale, 0.5f);
    const std::string ini = export_test::read_text(settings_path());
    EXPECT_NE(ini.find("export_lighting=baked\n"), std::string::npos) << ini;

    // The OBJ dialog opens on the stored choice with two segments; Cancel
    // writes nothing and keeps the settings.
    g_chosen = out.file("court.obj");
    run_command(app, cmd_export_obj);
    EXPECT_EQ(app.ui.export_dialog.lighting, 2);
    click("##exportLighting", 0.25f);  // "none", the first of two
    EXPECT_EQ(app.ui.export_dialog.lighting, 0);
    click("##exportCancel");
    EXPECT_FALSE(app.ui.export_dialog.open);
    EXPECT_EQ(g_asked, 1);
    EXPECT_FALSE(fs::exists(g_chosen));
    EXPECT_EQ(app.settings.export_lighting, 2);
}

TEST_F(ExportDialog, ObjNeverStartsOnGltfLightmaps) {
    app.settings.export_lighting = 1;
    request_export_dialog(app, false);
    EXPECT_EQ(app.ui.export_dialog.lighting, 0);
    request_export_dialog(app, true);
    EXPECT_EQ(app.ui.export_dialog.lighting, 1);
    g_chosen = out.file("lightmaps.glb");
    click("##exportChoose");
    ASSERT_TRUE(fs::exists(g_chosen)) << status_line();
    EXPECT_TRUE(log_has("Lighting: glTF lightmaps")) << status_line();
}

TEST_F(ExportDialog, PictureIsDrawnBandByBandThenSaved) {
    g_chosen = out.file("view.png");
    ASSERT_TRUE(run_command(app, cmd_save_picture));
    ASSERT_TRUE(app.ui.picture_dialog.open);
    click("##pictureSize", 0.3f);     // "1920 x 1080", the second of five
    click("##pictureSamples", 0.5f);  // 4, the second of three
    EXPECT_EQ(app.ui.picture_dialog.size, 1);
    EXPECT_EQ(app.ui.picture_dialog.samples, 1);
    EXPECT_EQ(g_asked, 0);
    click("##pictureSave");
    // A band of rows each frame (about a million samples), then the save dialog.
    int frames = 0;
    int last_row = app.ui.picture_dialog.next_row;
    while (app.ui.picture_dialog.open && frames < 100) {
        frame();
        ++frames;
        if (app.ui.picture_dialog.open) {
            EXPECT_GT(app.ui.picture_dialog.next_row, last_row) << "a band each frame";
            last_row = app.ui.picture_dialog.next_row;
        }
    }
    EXPECT_FALSE(app.ui.picture_dialog.open);
    EXPECT_GE(frames, 2);
    EXPECT_EQ(g_asked, 1);
    ASSERT_TRUE(fs::exists(g_chosen)) << status_line();
    const std::string bytes = export_test::read_text(g_chosen);
    Image picture;
    ASSERT_TRUE(decode_image(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), picture));
    EXPECT_EQ(picture.width, 1920);
    EXPECT_EQ(picture.height, 1080);
    EXPECT_TRUE(log_has("Saved picture view.png (1920 x 1080)")) << status_line();

    // Cancel while drawing: no save dialog, no file.
    g_chosen = out.file("cancelled.png");
    run_command(app, cmd_save_picture);
    click("##pictureSize", 0.7f);  // "7680 x 4320"
    click("##pictureSave");
    ASSERT_TRUE(app.ui.picture_dialog.drawing);
    click("##pictureStop");
    EXPECT_FALSE(app.ui.picture_dialog.open);
    EXPECT_EQ(g_asked, 1);
    EXPECT_FALSE(fs::exists(g_chosen));
}

// File > "Export overview image...": the choice, the save dialog, then the
// picture drawn a band per frame under the progress bar (the files appear
// only at the end); Cancel mid-way leaves no file at all, not even a
// temporary one.
TEST_F(ExportDialog, OverviewIsDrawnBandByBandAndCancelLeavesNoFile) {
    g_chosen = out.file("radar.png");
    ASSERT_TRUE(run_command(app, cmd_export_overview));
    OverviewDialogState& d = app.ui.overview_dialog;
    ASSERT_TRUE(d.open);
    click("##overviewSize", 0.1f);  // 1024, the first of five
    EXPECT_EQ(d.size, 1024);
    click("##overviewChoose");
    EXPECT_EQ(g_asked, 1);
    EXPECT_EQ(app.settings.overview_size, 1024);
    ASSERT_TRUE(d.run) << status_line();
    ASSERT_TRUE(d.open);
    d.run->band_rows = 100;
    int frames = 0, last = d.run->rows_done();
    while (d.run && frames < 3000) {
        EXPECT_FALSE(fs::exists(g_chosen)) << "written only when every picture is in";
        frame();
        ++frames;
        if (d.run && d.run->rows_done() == d.run->rows_total()) test_process::sleep_ms(5);  // the encoder
        if (d.run && !d.run->finished() && d.run->rows_done() < d.run->rows_total()) {
            EXPECT_GT(d.run->rows_done(), last) << "a band each frame";
            last = d.run->rows_done();
        }
    }
    ASSERT_FALSE(d.run) << d.run->status() << " " << d.run->rows_done() << " of " << d.run->rows_total();
    EXPECT_FALSE(d.open);
    EXPECT_GE(frames, 10);  // 1024 rows in bands of 100
    ASSERT_TRUE(fs::exists(g_chosen)) << status_line();
    EXPECT_TRUE(fs::exists(out.file("radar.json")));
    EXPECT_TRUE(log_has("1 overview picture written")) << status_line();

    // Cancel after a few bands: nothing under the names, nothing beside them.
    g_chosen = out.file("stopped.png");
    run_command(app, cmd_export_overview);
    click("##overviewChoose");
    ASSERT_TRUE(d.run);
    d.run->band_rows = 50;
    frame();
    frame();
    ASSERT_TRUE(d.run);
    EXPECT_GT(d.run->rows_done(), 0);
    click("##overviewStop");
    for (int i = 0; i < 3000 && d.run; ++i) {
        frame();
        test_process::sleep_ms(2);
    }
    EXPECT_FALSE(d.run);
    EXPECT_FALSE(d.open);
    EXPECT_TRUE(log_has("Overview cancelled")) << status_line();
    EXPECT_FALSE(fs::exists(g_chosen));
    EXPECT_FALSE(fs::exists(out.file("stopped.json")));
    for (const auto& entry : fs::directory_iterator(fs::path(g_chosen).parent_path()))
        EXPECT_EQ(entry.path().filename().string().find("stopped"), std::string::npos) << entry.path();
}

}  // namespace
