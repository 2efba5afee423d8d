// The edit operations and flows in process, on the demo game folder (written
// by make_demo_game into a temporary folder) with the null gpu backend: undo
// steps of operations, naming, swaps, duplicates, resets, the open flow's
// failures and the save-first prompt.
#include <gtest/gtest.h>


#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "test_process.h"
#include "app/app.h"
#include "demo_folder_env.h"
#include "base/log.h"
#include "base/settings.h"
#include "app/edit_flows.h"
#include "app/operations.h"
#include "edit/map_edit_file.h"
#include "edit/undo.h"
#include "app/user_assets.h"
#include "formats/image_codec.h"
#include "platform/dialogs.h"
#include "platform/gpu.h"

namespace fs = std::filesystem;

namespace {

// Temporary folder holding the demo game, filled by the global environment before any test runs.
fs::path g_dir;

// The call runs during static initialisation, before main, so gtest owns the environment and sets
// up the demo folder before the first test.
const auto* const g_env =
    ::testing::AddGlobalTestEnvironment(new DemoFolderEnvironment("kestrome-flows", g_dir));

// The answer the scripted message box gives; each question it answers also raises g_asked, so a
// test can pick Yes, No or Cancel and count how often it was asked.
MessageAnswer g_answer = MessageAnswer::no;
int g_asked = 0;
MessageAnswer scripted(const std::string&, const std::string&) {
    ++g_asked;
    return g_answer;
}

// Each test starts from a fresh app with TD_Courtyard.dat opened from the demo root on the null
// GPU backend, with issues and the log cleared.
struct Flows : ::testing::Test {
    App app;

    void SetUp() override {
        gpu_init_null();
        clear_issues();
        clear_log();
        CommandLineOptions o;
        o.root = (g_dir / "demo").string();
        o.open = "TD_Courtyard.dat";
        app_init(app, o);  // interactive: no batch steps
        ASSERT_EQ(app_start(app), -1);
        // The map and the prop library finish loading over later frames. Frames are pumped, up to
        // 2000 with 5 ms sleeps between, until both are ready, and the asserts after the loop fail
        // the set-up if they never are.
        for (int i = 0; i < 2000 && (!app.map.open || !app.prop_library_ready); ++i) {
            app_update_stage(app, 1280, 800, 1.0f);
            app_frame_hooks(app);
            if (!app.map.open || !app.prop_library_ready) test_process::sleep_ms(5);
        }
        ASSERT_TRUE(app.map.open);
        ASSERT_TRUE(app.prop_library_ready);
        // Hooked only after loading, so the question count starts from zero for the test body.
        set_message_box_hook(scripted);
        g_asked = 0;
    }
    void TearDown() override {
        // The hook is removed before release, so neither teardown nor later tests reach the
        // script.
        set_message_box_hook(nullptr);
        app_release(app);
        gpu_shutdown();
    }
    EditSet& edits() { return app.edit.document.edits; }
    // Text of the newest log entry, or empty when the log is empty.
    std::string last_log() const { return log_count() ? log_entry(log_count() - 1).text : std::string(); }
};

// Placing a prop records it, names it, selects it (kind prop, index 0) and reports the name on the
// status line.
TEST_F(Flows, PlacingNamesSelectsAndUndoClearsTheSelection) {
    EditOps ops = app_edit_ops(app);
    ASSERT_TRUE(place_prop(ops, "/Models/Props/Crate01.LTB", ""));
    ASSERT_EQ(edits().props.size(), 1u);
    EXPECT_FALSE(edits().props[0].name.empty());
    EXPECT_EQ(app.selection.kind, selection_prop);
    EXPECT_EQ(app.selection.index, 0);
    EXPECT_EQ(status_line(), "Placed " + edits().props[0].name);
    // Standing on the point: the model's lowest y sits on the placement height.
    const PropModel* m = prop_model(ops.ctx, "/Models/Props/Crate01.LTB", "");
    ASSERT_TRUE(m && m->loaded);
    Vec3 at = placement_point(ops);
    // The prop's y translation plus the model's lowest y equals the placement height, within 0.01.
    EXPECT_NEAR(edits().props[0].matrix.m[13] + m->bounds_min.y, at.y, 0.01);

    // A model that is not in the folder is reported and adds nothing.
    EXPECT_FALSE(place_prop(ops, "/Models/None.ltb", ""));
    EXPECT_EQ(edits().props.size(), 1u);
    EXPECT_EQ(log_entry(log_count() - 1).level, log_error);

    // Derived names: "piece:" models, file names cut at the first point.
    EXPECT_EQ(derived_prop_name(ops, "piece:/worlds/x.dat#2@1,2,3"), "Map object");
    EXPECT_EQ(derived_prop_name(ops, "/Models/Misc/Big.Thing.ltb"), "Big");

    // undo restores only the document; app_apply_edits then brings the scene, the selection and
    // the model cache into line, which clears the selection and prunes the unused crate model.
    ASSERT_TRUE(undo(app.edit));
    app_apply_edits(app);
    EXPECT_TRUE(edits().props.empty());
    EXPECT_EQ(app.selection.kind, selection_none);
    EXPECT_EQ(app.selection.index, -1);
    EXPECT_TRUE(app.prop_models.entries.empty());  // pruned
}

// Ten drag frames each call record_gesture_undo before moving piece 1 a further 8 units in x, yet
// end_gesture leaves one undo step; the final offset is 10 x 8 = 80.
TEST_F(Flows, AGizmoDragIsOneStep) {
    EditOps ops = app_edit_ops(app);
    ASSERT_GE(app.map.lists.pieces.size(), 2u);
    std::vector<SceneVertex> before = shown_vertices(app.map.scene, app.map.lists);
    uint32_t tris;
    Vec3 centre;
    ASSERT_TRUE(piece_facts(app.map, 1, tris, centre));
    for (int frame = 1; frame <= 10; ++frame) {
        Mat4 m = translation(centre + Vec3{float(frame) * 8, 0, 0});
        record_gesture_undo(app.edit);
        set_piece_matrix(ops, 1, m);
    }
    end_gesture(app.edit);
    EXPECT_EQ(app.edit.undo.size(), 1u);
    EXPECT_FLOAT_EQ(edits().pieces.at(1).matrix.m[12], centre.x + 80);
    ASSERT_TRUE(undo(app.edit));
    app_apply_edits(app);
    EXPECT_TRUE(edits().pieces.empty());
    // After undo and apply, every shown vertex has its x back where it was before the drag.
    for (size_t v = 0; v < before.size(); ++v)
        ASSERT_EQ(before[v].position.x, shown_vertices(app.map.scene, app.map.lists)[v].position.x) << v;

    // Hide then show a never-moved piece: no edit left behind, two steps.
    app.selection = {selection_piece, 1};
    set_hidden(ops, true);
    EXPECT_TRUE(edits().pieces.at(1).hidden);
    // Each set_hidden is a step of its own, so two are recorded even though the second leaves no
    // piece edit.
    set_hidden(ops, false);
    EXPECT_TRUE(edits().pieces.empty());
    EXPECT_EQ(app.edit.undo.size(), 2u);
}

// Names number per kind: the third camera is "camera 3", the first note is "note 1".
TEST_F(Flows, MarkersDuplicatesResetsAndSwaps) {
    EditOps ops = app_edit_ops(app);
    for (int i = 0; i < 3; ++i) add_marker(ops, "camera");
    add_marker(ops, "note");
    ASSERT_EQ(edits().markers.size(), 4u);
    EXPECT_EQ(edits().markers[2].name, "camera 3");
    EXPECT_EQ(edits().markers[3].name, "note 1");
    edits().markers[3].pos.x = 100;
    // The selected note is copied 64 units further along x (100 to 164), appended at index 4 and
    // selected.
    duplicate_selected(ops);
    ASSERT_EQ(edits().markers.size(), 5u);
    EXPECT_FLOAT_EQ(edits().markers[4].pos.x, 164);
    EXPECT_EQ(app.selection.index, 4);
    // Deleting the copy leaves nothing selected.
    delete_selected(ops);
    EXPECT_EQ(edits().markers.size(), 4u);
    EXPECT_EQ(app.selection.kind, selection_none);

    ASSERT_TRUE(place_prop(ops, "/Models/Props/Barrel01.LTB", "B"));
    float* m = edits().props[0].matrix.m;
    m[0] = 2;
    m[1] = 0.5f;
    m[12] = 11;
    // Reset sets elements 0 and 1 back to the identity's 1 and 0 but keeps the translation in
    // element 12.
    reset_selected(ops);
    EXPECT_EQ(m[0], 1);
    EXPECT_EQ(m[1], 0);
    EXPECT_EQ(m[12], 11);

    const std::string tex = app.map.scene.materials[0].texture_name;
    // A second swap of the same texture replaces the first, and an empty target removes the swap,
    // putting the scene's override texture back to id 0.
    set_texture_swap(ops, tex, "/MapTex/Common/Blocker_White.DTX");
    set_texture_swap(ops, tex, "/MapTex/Sky/Sky_Gradient01.DTX");
    ASSERT_EQ(edits().textures.size(), 1u);
    EXPECT_EQ(edits().textures[0].to, "/MapTex/Sky/Sky_Gradient01.DTX");
    // issues()[0] in the message is evaluated only if the check fails, when the list is not empty.
    EXPECT_TRUE(issues().empty()) << issues()[0];
    EXPECT_NE(app.map.scene.swap_overrides[0].texture.id, 0u);
    set_texture_swap(ops, tex, "");
    EXPECT_TRUE(edits().textures.empty());
    EXPECT_EQ(app.map.scene.swap_overrides[0].texture.id, 0u);
}

TEST_F(Flows, PropAndMarkerFieldsAreOperations) {
    EditOps ops = app_edit_ops(app);
    ASSERT_TRUE(place_prop(ops, "/Models/Props/Barrel01.LTB", "B"));
    ASSERT_TRUE(add_marker(ops, "camera"));
    // dirty is cleared and the step count noted, so the checks below see only what the setters do.
    app.edit.dirty = false;
    const size_t steps = app.edit.undo.size();

    // Typed fields and the facing slider: the value and the changed mark; the
    // caller's gesture holds the undo step.
    set_prop_name(ops, 0, "Barrel");
    set_marker_name(ops, 0, "Door cam");
    set_marker_note(ops, 0, "looks at the door");
    set_marker_yaw(ops, 0, 45);
    EXPECT_EQ(edits().props[0].name, "Barrel");
    EXPECT_EQ(edits().markers[0].name, "Door cam");
    EXPECT_EQ(edits().markers[0].note, "looks at the door");
    EXPECT_FLOAT_EQ(edits().markers[0].yaw, 45);
    EXPECT_TRUE(app.edit.dirty);
    EXPECT_EQ(app.edit.undo.size(), steps);

    // Gizmo results.
    set_prop_matrix(ops, 0, translation(Vec3{1, 2, 3}));
    set_marker_position(ops, 0, Vec3{4, 5, 6});
    EXPECT_FLOAT_EQ(edits().props[0].matrix.m[13], 2);
    EXPECT_FLOAT_EQ(edits().markers[0].pos.z, 6);

    // The kind and the own skin each take one step of their own.
    set_marker_kind(ops, 0, "note");
    EXPECT_EQ(edits().markers[0].kind, "note");
    const std::string skin = "/MapTex/Common/Blocker_White.DTX";
    // Set directly, outside any operation, so clearing it is the only step here besides the kind
    // change.
    edits().props[0].skin = skin;
    clear_prop_skin(ops, 0);
    EXPECT_TRUE(edits().props[0].skin.empty());
    EXPECT_EQ(app.edit.undo.size(), steps + 2);
    // Undo takes back the last step, the skin clear, bringing back the directly set skin.
    ASSERT_TRUE(undo(app.edit));
    EXPECT_EQ(edits().props[0].skin, skin);

    // An index that no longer exists changes nothing and records nothing.
    const EditSet before = edits();
    set_prop_name(ops, 5, "x");
    set_marker_note(ops, 3, "x");
    set_marker_kind(ops, 7, "note");
    clear_prop_skin(ops, 9);
    set_prop_matrix(ops, 3, translation(Vec3{7, 7, 7}));
    set_marker_position(ops, 2, Vec3{7, 7, 7});
    EXPECT_TRUE(edits() == before);
    // steps + 1 because the undo above removed one of the two recorded steps.
    EXPECT_EQ(app.edit.undo.size(), steps + 1);

    // The document's own texts: the changed mark, never an undo step.
    app.edit.dirty = false;
    set_document_text(app.edit, DocumentText::author, "me");
    set_document_text(app.edit, DocumentText::description, "a test");
    EXPECT_EQ(app.edit.document.author, "me");
    EXPECT_EQ(app.edit.document.description, "a test");
    EXPECT_TRUE(app.edit.dirty);
    EXPECT_EQ(app.edit.undo.size(), steps + 1);
}

// The .kst is written from the current document with only its map path changed to one the folder
// lacks.
TEST_F(Flows, OpenFailuresAndTheSavePrompt) {
    fs::path kst = g_dir / "missing-map.kst";
    {
        MapEdit doc = app.edit.document;
        doc.map.path = "/Worlds/Nowhere.DAT";
        std::ofstream(kst) << write_map_edit(doc, "Kestrome 1.0");
    }
    // Both failures are logged: a missing map names the file and the map path, and an unreadable
    // file names its full path.
    EXPECT_FALSE(open_map_edit(app, kst.string()));
    EXPECT_EQ(last_log(), "missing-map.kst: its map (/Worlds/Nowhere.DAT) is not in this CrossFire folder");
    EXPECT_FALSE(open_map_edit(app, (g_dir / "absent.kst").string()));
    EXPECT_EQ(last_log(), "Could not read " + (g_dir / "absent.kst").string());

    // Unsaved changes: Cancel stops, No goes on, Yes saves to the known file.
    EditOps ops = app_edit_ops(app);
    // The marker makes the edit dirty, so confirm_discard has to ask.
    add_marker(ops, "point");
    g_answer = MessageAnswer::cancel;
    EXPECT_FALSE(confirm_discard(app));
    g_answer = MessageAnswer::no;
    EXPECT_TRUE(confirm_discard(app));
    // With a file path known, Yes saves there without asking for a name and clears dirty.
    app.edit.file_path = (g_dir / "prompted.kst").string();
    g_answer = MessageAnswer::yes;
    EXPECT_TRUE(confirm_discard(app));
    EXPECT_TRUE(fs::exists(g_dir / "prompted.kst"));
    EXPECT_FALSE(app.edit.dirty);
    EXPECT_EQ(g_asked, 3);
    EXPECT_TRUE(confirm_discard(app));  // nothing unsaved: no question
    EXPECT_EQ(g_asked, 3);

    // new edit keeps the title and empties the edits; open_recent of a
    // .kst reopens it.
    std::string title = app.edit.document.title;
    new_edit_command(app);
    EXPECT_EQ(edit_count(edits()), 0u);
    EXPECT_EQ(app.edit.document.title, title);
    // open_recent tells the kinds apart: a .kst loads as a map edit with its marker and file path,
    // while a map path not in the folder is only reported.
    open_recent(app, (g_dir / "prompted.kst").string());
    EXPECT_EQ(edits().markers.size(), 1u);
    EXPECT_EQ(app.edit.file_path, (g_dir / "prompted.kst").string());
    open_recent(app, "/Worlds/Elsewhere.DAT");
    EXPECT_EQ(last_log(), "Not in this CrossFire folder: /Worlds/Elsewhere.DAT");
}

// An OBJ with vertices but no faces is refused and adds neither an asset nor a prop.
TEST_F(Flows, UserModelsAndPictures) {
    fs::path obj = g_dir / "Crate.Big.obj";
    std::ofstream(obj) << "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n";
    fs::path empty = g_dir / "empty.obj";
    std::ofstream(empty) << "v 0 0 0\n";
    EXPECT_FALSE(embed_user_model(app, empty.string()));
    EXPECT_EQ(last_log(), "empty.obj: no faces in this OBJ");
    EXPECT_TRUE(app.edit.document.assets.empty());
    EXPECT_TRUE(edits().props.empty());

    // The asset keeps the whole file name, the prop name is cut at the first point, and the prop
    // refers to the asset as "asset:a1".
    ASSERT_TRUE(embed_user_model(app, obj.string()));
    ASSERT_EQ(app.edit.document.assets.size(), 1u);
    EXPECT_EQ(app.edit.document.assets[0].name, "Crate.Big.obj");
    EXPECT_EQ(app.edit.document.assets[0].kind, "mesh");
    ASSERT_EQ(edits().props.size(), 1u);
    EXPECT_EQ(edits().props[0].name, "Crate");
    EXPECT_EQ(edits().props[0].model, "asset:a1");

    Image picture;
    // 4 x 4 pixels in 64 bytes is four bytes a pixel, all set to 200.
    picture.width = picture.height = 4;
    picture.pixels.assign(64, 200);
    std::vector<uint8_t> png = encode_png(picture);
    ASSERT_FALSE(png.empty());
    fs::path pic = g_dir / "mine.png";
    std::ofstream(pic, std::ios::binary).write(reinterpret_cast<const char*>(png.data()), std::streamsize(png.size()));
    fs::path junk = g_dir / "junk.png";
    std::ofstream(junk) << "not a picture";
    const std::string tex = app.map.scene.materials[0].texture_name;
    // Bytes that are not a PNG are refused before anything is embedded, so the picture that
    // follows still gets id a2.
    EXPECT_FALSE(embed_user_picture(app, tex, junk.string()));
    EXPECT_EQ(last_log(), "junk.png: not a PNG this can read");
    ASSERT_TRUE(embed_user_picture(app, tex, pic.string()));
    EXPECT_EQ(edits().textures.back().to, "asset:a2");
    EXPECT_TRUE(issues().empty()) << issues()[0];
    EXPECT_NE(app.map.scene.swap_overrides[0].texture.id, 0u);
    // Undo removes the swap, the picture stays embedded; the next id is a3.
    ASSERT_TRUE(undo(app.edit));
    app_apply_edits(app);
    EXPECT_TRUE(edits().textures.empty());
    EXPECT_EQ(app.edit.document.assets.size(), 2u);
    EXPECT_EQ(new_asset_id(app.edit.document), "a3");
}

// One argument vector per chooser to try, zenity first and kdialog second, each carrying the save
// mode, the suggested name and the filters.
TEST(FileChooser, ArgumentVectorsCarryTheRequest) {
    auto cmds = file_chooser_commands(true, {{"Kestrome map edit (*.kst)", "*.kst"}, {"All files", "*.*"}},
                                      "Save the map edit", "dm_port.kst");
    ASSERT_EQ(cmds.size(), 2u);
    EXPECT_EQ(cmds[0][0], "zenity");
    EXPECT_NE(std::find(cmds[0].begin(), cmds[0].end(), "--save"), cmds[0].end());
    EXPECT_NE(std::find(cmds[0].begin(), cmds[0].end(), "--filename=dm_port.kst"), cmds[0].end());
    EXPECT_NE(std::find(cmds[0].begin(), cmds[0].end(), "--file-filter=Kestrome map edit (*.kst) | *.kst"),
              cmds[0].end());
    EXPECT_EQ(cmds[1][0], "kdialog");
    EXPECT_EQ(cmds[1][3], "--getsavefilename");
    // With no parent window set, zenity gets no --attach argument.
    EXPECT_EQ(std::find(cmds[0].begin(), cmds[0].end(), "--attach=0"), cmds[0].end());
    // With the main window known, both attach to it so a window manager
    // keeps them above it and modal.
    set_dialog_parent_window(0x2a00007);
    cmds = file_chooser_commands(false, {}, "Open a map edit", "");
    set_dialog_parent_window(0);
    EXPECT_NE(std::find(cmds[0].begin(), cmds[0].end(), "--attach=44040199"), cmds[0].end());
    const auto attach = std::find(cmds[1].begin(), cmds[1].end(), "--attach");
    ASSERT_NE(attach, cmds[1].end());
    ASSERT_NE(attach + 1, cmds[1].end());
    EXPECT_EQ(*(attach + 1), "44040199");
    // In a batch run nothing is shown.
    set_batch_run(true);
    EXPECT_EQ(choose_file(false, {}, "kst", "Open a map edit", ""), "");
    EXPECT_EQ(ask_yes_no_cancel("Kestrome", "?"), MessageAnswer::no);
    set_batch_run(false);
}

}  // namespace
