// The texture picker, the user's own pictures and models: the list rule over
// a fixture prop library, and on the demo game folder in real GUI frames
// (null gpu backend): a map texture swapped and a prop re-skinned through
// the modal as one undo step each, a picture embedded once when chosen
// twice, and command 20 through the in-program file chooser, saved to .kst
// and opened again.
#include <gtest/gtest.h>


#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>

#include "test_process.h"
#include "app/app.h"
#include "app/browse_flows.h"
#include "app/drops.h"
#include "app/edit_flows.h"
#include "app/user_assets.h"
#include "base/log.h"
#include "edit/undo.h"
#include "formats/image_codec.h"
#include "demo_folder_env.h"
#include "app_gui_fixture.h"
#include "imgui_test_frame.h"
#include "platform/dialogs.h"
#include "platform/gpu.h"
#include "ui/commands.h"
#include "ui/file_chooser.h"
#include "ui/export_dialog.h"
#include "ui/texture_picker.h"
#include "ui/theme.h"

namespace fs = std::filesystem;

namespace {

PropEntry texture_entry(const std::string& key, const std::string& search, std::vector<uint16_t> maps) {
    PropEntry e;
    e.kind = kPropTexture;
    e.key = key;
    e.name = key;
    e.search_key = search;
    e.maps = std::move(maps);
    return e;
}

TEST(PickerList, WordsScopeAndWornFirst) {
    std::vector<PropEntry> entries = {
        texture_entry("t/wall_metal.dtx", "wall metal t/wall_metal.dtx", {0}),
        texture_entry("t/metal_floor.dtx", "metal floor t/metal_floor.dtx", {0, 1}),
        texture_entry("t/wood.dtx", "wood t/wood.dtx", {1}),
        texture_entry("t/metalwall.dtx", "metalwall t/metalwall.dtx", {1}),
    };
    PropEntry model;
    model.kind = kPropModel;
    model.search_key = "metal wall crate";
    model.maps = {0};
    entries.push_back(model);
    struct Case {
        const char* search;
        int scope, map;
        const char* worn;
        std::vector<int32_t> want;
    } cases[] = {
        {"", 0, 0, "", {0, 1}},                       // this map only; models never listed
        {"", 1, 0, "", {0, 1, 2, 3}},                 // every texture
        {"", 0, -1, "", {}},                          // a map outside the library matches nothing
        {"wall metal", 1, 0, "", {0, 3}},             // both words, any order
        {"  METAL   wall ", 1, 0, "", {0, 3}},        // case and empty words
        {"metal", 0, 1, "", {1, 3}},
        {"", 1, 0, "T\\Wood.DTX", {2, 0, 1, 3}},      // what is worn now comes first
        {"wood", 0, 0, "", {}},                       // used only by another map
    };
    for (const Case& c : cases)
        EXPECT_EQ(picker_filter(entries, c.search, c.scope, c.map, c.worn), c.want) << c.search << " " << c.scope;
    EXPECT_EQ(picker_grid_rows(7, 3), 3);
    EXPECT_EQ(picker_grid_columns(320, 1.0f), 3);
    EXPECT_EQ(picker_grid_columns(50, 1.0f), 1);
}

fs::path g_dir;

const auto* const g_env =
    ::testing::AddGlobalTestEnvironment(new DemoFolderEnvironment("kestrome-picker", g_dir));

struct Picker : AppGuiTest {
    void SetUp() override {
        AppGuiOptions o;
        o.demo_dir = g_dir;
        o.width = 1280;
        o.height = 800;
        o.wait_for_props = true;
        start_app(o);
        if (HasFatalFailure()) return;
    }
    EditSet& edits() { return app->edit.document.edits; }
    void frame() {
        gui->frame([&] { draw_texture_picker(*app); });
        process_thumbnails(app->thumbnails, app_model_sources(*app), 50);
    }
    void click(float x, float y, bool twice = false) {
        TestGui::mouse_to(x, y);
        frame();
        for (int i = 0; i < (twice ? 2 : 1); ++i) {
            TestGui::mouse_button(0, true);
            frame();
            TestGui::mouse_button(0, false);
            frame();
        }
    }
    std::string last_log() const { return log_count() ? log_entry(log_count() - 1).text : std::string(); }
};

TEST_F(Picker, SwapsAMapTextureAsOneUndoStep) {
    const std::string tex = app->map.scene.materials[0].texture_name;
    const std::vector<SceneVertex> before = shown_vertices(app->map.scene, app->map.lists);
    open_texture_picker_for_swap(*app, tex);
    app->ui.picker.scope = 1;  // every texture
    frame();
    frame();
    const PickerState& p = app->ui.picker;
    ASSERT_TRUE(p.shown);
    ASSERT_GT(p.list.size(), 1u);
    // The map's own texture is worn now and listed first; using it is disabled.
    EXPECT_EQ(normalise_path(app->props.entries[size_t(p.list[0])].key), normalise_path(tex));
    EXPECT_GT(p.cells_laid_out, 0);
    EXPECT_LT(p.cells_laid_out, int(p.list.size()) + 1);

    // Click the second cell to look at it, then "Use this texture".
    const std::string chosen = app->props.entries[size_t(p.list[1])].key;
    click(p.first_cell[0] + 110 + 50, p.first_cell[1] + 50);
    ASSERT_EQ(p.looked_at, chosen);
    const size_t steps = app->edit.undo.size();
    click((p.use_box[0] + p.use_box[2]) * 0.5f, (p.use_box[1] + p.use_box[3]) * 0.5f);
    EXPECT_FALSE(p.open_request);
    ASSERT_EQ(edits().textures.size(), 1u);
    EXPECT_EQ(normalise_path(edits().textures[0].from), normalise_path(tex));
    EXPECT_EQ(edits().textures[0].to, chosen);
    EXPECT_EQ(app->edit.undo.size(), steps + 1);
    EXPECT_NE(app->map.scene.swap_overrides[0].texture.id, 0u);
    // The piece's vertices are unchanged; only the material's texture is.
    ASSERT_EQ(shown_vertices(app->map.scene, app->map.lists).size(), before.size());
    EXPECT_EQ(0, std::memcmp(shown_vertices(app->map.scene, app->map.lists).data(), before.data(), before.size() * sizeof(SceneVertex)));

    // Choosing the map's own texture removes the swap instead of adding one.
    open_texture_picker_for_swap(*app, tex);
    frame();
    EXPECT_EQ(p.current, chosen);
    picker_apply(*app, tex);
    EXPECT_TRUE(edits().textures.empty());
    ASSERT_TRUE(undo(app->edit));
    app_apply_edits(*app);
    EXPECT_EQ(edits().textures.size(), 1u);
}

TEST_F(Picker, SetsAPropsSkinAndDropsAStaleRequest) {
    EditOps ops = app_edit_ops(*app);
    ASSERT_TRUE(place_prop(ops, "/Models/Props/Crate01.LTB", ""));
    open_texture_picker_for_skin(*app, 0);
    app->ui.picker.scope = 1;
    frame();
    frame();
    const PickerState& p = app->ui.picker;
    ASSERT_TRUE(p.shown);
    const std::string chosen = app->props.entries[size_t(p.list[0])].key;
    const size_t steps = app->edit.undo.size();
    click(p.first_cell[0] + 50, p.first_cell[1] + 50, true);  // double-click uses it
    EXPECT_FALSE(p.open_request);
    EXPECT_EQ(edits().props[0].skin, chosen);
    EXPECT_EQ(app->edit.undo.size(), steps + 1);

    // Opened for a prop that is gone by the next frame: the request drops.
    open_texture_picker_for_skin(*app, 0);
    ASSERT_TRUE(undo(app->edit));
    ASSERT_TRUE(undo(app->edit));
    app_apply_edits(*app);
    frame();
    EXPECT_FALSE(p.open_request);
    EXPECT_FALSE(p.shown);
}

TEST_F(Picker, YourPngEmbedsOnceAndABrokenOneChangesNothing) {
    Image picture;
    picture.width = picture.height = 8;
    picture.pixels.assign(8 * 8 * 4, 90);
    std::vector<uint8_t> png = encode_png(picture);
    fs::path pic = g_dir / "mine.png";
    std::ofstream(pic, std::ios::binary).write(reinterpret_cast<const char*>(png.data()), std::streamsize(png.size()));
    fs::path broken = g_dir / "broken.png";
    std::ofstream(broken, std::ios::binary).write(reinterpret_cast<const char*>(png.data()), 20);
    const std::string a = app->map.scene.materials[0].texture_name;
    const std::string b = app->map.scene.materials[1].texture_name;

    EXPECT_FALSE(embed_user_picture(*app, a, broken.string()));
    EXPECT_EQ(last_log(), "broken.png: not a PNG this can read");
    EXPECT_EQ(log_entry(log_count() - 1).level, log_error);
    EXPECT_TRUE(app->edit.document.assets.empty());
    EXPECT_TRUE(edits().textures.empty());

    ASSERT_TRUE(embed_user_picture(*app, a, pic.string()));
    ASSERT_TRUE(embed_user_picture(*app, b, pic.string()));
    ASSERT_EQ(app->edit.document.assets.size(), 1u);
    ASSERT_EQ(edits().textures.size(), 2u);
    EXPECT_EQ(edits().textures[0].to, "asset:a1");
    EXPECT_EQ(edits().textures[1].to, "asset:a1");
}

TEST_F(Picker, Command20PlacesAnObjThroughTheInProgramChooserAndItSavesAndLoads) {
    // No system chooser (on Linux neither zenity nor kdialog can be found):
    // the in-program chooser answers.
#ifdef _WIN32
    set_system_chooser([](const FileRequest&, std::string&) { return false; });
#else
    const char* old_path = std::getenv("PATH");
    std::string saved_path = old_path ? old_path : "";
    test_process::set_env("PATH", (g_dir / "no-programs").string());
#endif
    set_in_program_chooser(open_file_chooser);
    fs::path obj = g_dir / "Box.obj";
    std::ofstream(obj) << "v 0 0 0\nv 1 0 0\nv 0 1 0\nv 0 0 1\nf 1 2 3\nf 1 3 4\n";
    fs::path bad = g_dir / "Bad.obj";
    std::ofstream(bad) << "v 0 0 0\nf 1 2 3\n";

    ASSERT_TRUE(run_command(*app, cmd_add_user_model));
    ASSERT_TRUE(file_chooser_open());
    // The chooser takes the file and closes; the model reader then refuses it.
    EXPECT_TRUE(file_chooser_confirm(g_dir.string(), "Bad.obj"));
    EXPECT_FALSE(file_chooser_open());
    EXPECT_TRUE(edits().props.empty());
    EXPECT_TRUE(app->edit.document.assets.empty());
    EXPECT_EQ(log_entry(log_count() - 1).level, log_error);
    EXPECT_EQ(last_log().rfind("Bad.obj: ", 0), 0u) << last_log();

    ASSERT_TRUE(run_command(*app, cmd_add_user_model));
    const Vec3 at = placement_point(app_edit_ops(*app));
    EXPECT_TRUE(file_chooser_confirm(g_dir.string(), "Box.obj"));
    EXPECT_FALSE(file_chooser_open());
    ASSERT_EQ(edits().props.size(), 1u);
    EXPECT_EQ(edits().props[0].name, "Box");
    EXPECT_EQ(edits().props[0].model, "asset:a1");
    EXPECT_NEAR(edits().props[0].matrix.m[12], at.x, 0.01);
    EXPECT_NEAR(edits().props[0].matrix.m[14], at.z, 0.01);

    // Saved to .kst and opened again: the asset comes back with its bytes.
    const std::vector<uint8_t> bytes = app->edit.document.assets[0].data;
    app->edit.file_path = (g_dir / "mine.kst").string();
    ASSERT_TRUE(save_map_edit(*app, false));
    app->edit.document = MapEdit{};
    ASSERT_TRUE(open_map_edit(*app, (g_dir / "mine.kst").string()));
    ASSERT_EQ(app->edit.document.assets.size(), 1u);
    EXPECT_EQ(app->edit.document.assets[0].data, bytes);
    ASSERT_EQ(edits().props.size(), 1u);
    EXPECT_EQ(edits().props[0].model, "asset:a1");
    EXPECT_TRUE(issues().empty());

    set_in_program_chooser(nullptr);
#ifdef _WIN32
    set_system_chooser(nullptr);
#else
    test_process::set_env("PATH", saved_path);
#endif
}

// With no system chooser, Save as, both exports, Open and a folder choice
// go through the in-program chooser and finish once the user confirms.
TEST_F(Picker, SaveAsExportsOpenAndFoldersFallBackToTheInProgramChooser) {
    set_system_chooser([](const FileRequest&, std::string&) { return false; });
    set_in_program_chooser(open_file_chooser);
    const fs::path dir = g_dir / "chosen";
    fs::create_directories(dir);
    struct Case {
        int command;
        const char* name;
    };
    const Case saves[] = {{cmd_save_as, "first.kst"}, {cmd_export_glb, "map.glb"}, {cmd_export_obj, "map.obj"}};
    for (const Case& c : saves) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(run_command(*app, c.command));
        if (c.command != cmd_save_as) {
            // An export asks for its lighting first; its "Choose file..." then
            // shows the file dialog.
            ASSERT_TRUE(app->ui.export_dialog.open);
            app->ui.export_dialog.open = false;
            export_with_file_dialog(*app, c.command == cmd_export_glb);
        }
        ASSERT_TRUE(file_chooser_open());
        EXPECT_FALSE(fs::exists(dir / c.name));  // nothing until the user confirms
        EXPECT_TRUE(file_chooser_confirm(dir.string(), c.name));
        EXPECT_FALSE(file_chooser_open());
        EXPECT_TRUE(fs::is_regular_file(dir / c.name));
    }
    EXPECT_EQ(app->edit.file_path, (dir / "first.kst").string());

    app->edit.file_path.clear();
    ASSERT_TRUE(run_command(*app, cmd_open_map_edit));
    ASSERT_TRUE(file_chooser_open());
    EXPECT_TRUE(file_chooser_confirm(dir.string(), "first.kst"));
    EXPECT_EQ(app->edit.file_path, (dir / "first.kst").string());

    // A folder: only folders are listed, and an empty field takes the one shown.
    const fs::path top = dir / "sub";
    fs::create_directories(top / "inner");
    std::ofstream(top / "file.txt") << "x";
    std::string folder;
    EXPECT_EQ(choose_folder_then("Choose", top.string(), [&](const std::string& f) { folder = f; }), "");
    ASSERT_TRUE(file_chooser_open());
    const std::vector<ChooserItem> items = list_chooser_folder(top.string(), {}, true);
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].name, "inner");
    EXPECT_FALSE(file_chooser_confirm(top.string(), "missing"));
    EXPECT_TRUE(file_chooser_open());
    EXPECT_TRUE(file_chooser_confirm(top.string(), ""));
    EXPECT_EQ(folder, top.string());

    set_in_program_chooser(nullptr);
    set_system_chooser(nullptr);
}

// Files dropped on the window.
TEST_F(Picker, DroppedFilesOpenPlaceOrSwapAndOthersSayWhatCanBeDropped) {
    const fs::path dir = g_dir / "drops";
    fs::create_directories(dir / "folder");
    std::ofstream(dir / "Box.obj") << "v 0 0 0\nv 1 0 0\nv 0 1 0\nv 0 0 1\nf 1 2 3\nf 1 3 4\n";
    std::ofstream(dir / "notes.txt") << "hello";
    Image picture;
    picture.width = picture.height = 4;
    picture.pixels.assign(4 * 4 * 4, 200);
    const std::vector<uint8_t> png = encode_png(picture);
    std::ofstream(dir / "Mine.PNG", std::ios::binary)
        .write(reinterpret_cast<const char*>(png.data()), std::streamsize(png.size()));

    // Not something the program takes: a notification says what it takes.
    const EditSet before = edits();
    EXPECT_FALSE(drop_path(*app, (dir / "notes.txt").string()));
    EXPECT_EQ(last_log(), kDropHint);
    EXPECT_FALSE(drop_path(*app, (dir / "folder").string()));  // no game files dialog open
    EXPECT_EQ(last_log(), kDropHint);
    // A picture needs a selected surface.
    app->selection = Selection{};
    EXPECT_FALSE(drop_path(*app, (dir / "Mine.PNG").string()));
    EXPECT_TRUE(edits() == before);

    // A model is placed as "Add your own model" places it.
    ASSERT_TRUE(drop_path(*app, (dir / "Box.obj").string()));
    ASSERT_EQ(edits().props.size(), 1u);
    EXPECT_EQ(edits().props[0].name, "Box");
    EXPECT_EQ(edits().props[0].model, "asset:a1");

    // A picture goes on the selected piece's first texture.
    app->selection.kind = selection_piece;
    app->selection.index = 0;
    const std::string texture = piece_first_texture(*app, 0);
    ASSERT_FALSE(texture.empty());
    ASSERT_TRUE(drop_path(*app, (dir / "Mine.PNG").string()));
    EXPECT_EQ(current_swap_of(*app, texture), "asset:a2");

    // A map edit opens (saved first, so no question is asked).
    app->edit.file_path = (dir / "dropped.kst").string();
    ASSERT_TRUE(save_map_edit(*app, false));
    app->edit.file_path.clear();
    queue_dropped_path((dir / "dropped.kst").string());
    handle_dropped_paths(*app);
    EXPECT_EQ(app->edit.file_path, (dir / "dropped.kst").string());
    EXPECT_EQ(edits().props.size(), 1u);

    // A folder dropped on the game files dialog's first page fills its field.
    app->ui.dialogs.copy.open = true;
    app->ui.dialogs.copy.page = 0;
    ASSERT_TRUE(drop_path(*app, (dir / "folder").string()));
    EXPECT_EQ(app->ui.dialogs.copy.source, (dir / "folder").string());
    app->ui.dialogs.copy.open = false;
}

}  // namespace
