// The shell in real GUI frames (no window, null GPU): the deck's caption
// test, the keyboard shortcuts on the demo map, the deck's menus and
// Escape, text fields and shortcuts, and the settings written once after a
// gutter drag.
#include <gtest/gtest.h>
#include <imgui_internal.h>


#include <filesystem>
#include <fstream>
#include <sstream>

#include "test_process.h"
#include "app/app.h"
#include "app/edit_flows.h"
#include "app/stage_layout.h"
#include "base/data_folder.h"
#include "base/log.h"
#include "app/operations.h"
#include "edit/undo.h"
#include "platform/gpu.h"
#include "shell_test_support.h"
#include "app/browse_flows.h"
#include "library/library_list.h"
#include "ui/commands.h"
#include "ui/shell.h"
#include "ui/inspector.h"
#include "ui/stage_input.h"
#include "ui/stage_keys.h"
#include "ui/texture_picker.h"
#include "platform/dialogs.h"

namespace fs = std::filesystem;

namespace {

struct Shell : ::testing::Test {
    App app;
    ShellTestGui gui;

    void SetUp() override {
        shell_test_folder();
        gpu_init_null();
        clear_issues();
        set_batch_run(false);
        // A fresh settings file for every test.
        std::error_code ec;
        fs::remove(settings_path(), ec);
    }

    void frame(float dt = 1.0f / 60.0f) {
        gui.frame([&] { draw_shell(app, 1.0f); }, dt);
    }

    // The demo library loaded and TD_Courtyard open (interactive run).
    void open_demo_map() {
        CommandLineOptions o;
        o.root = (shell_test_folder() / "demo").string();
        o.open = "TD_Courtyard.dat";
        app_init(app, o);
        ASSERT_EQ(app_start(app), -1);
        for (int i = 0; i < 2000 && !app.map.open; ++i) {
            app_frame_hooks(app);
            if (!app.map.open) test_process::sleep_ms(5);
        }
        ASSERT_TRUE(app.map.open);
        ASSERT_TRUE(app.map.scene.ready);
    }

    // n recorded steps: piece 0 hidden and shown in turn.
    void make_edits(int n) {
        set_selection(app.selection, selection_piece, 0);
        for (int i = 0; i < n; ++i) {
            EditOps ops = app_edit_ops(app);
            set_hidden(ops, i % 2 == 0);
        }
        ASSERT_EQ(app.edit.undo.size(), size_t(n));
    }

    void click(float x, float y) {
        ShellTestGui::mouse_to(x, y);
        frame();
        ShellTestGui::mouse_button(0, true);
        frame();
        ShellTestGui::mouse_button(0, false);
        frame();
    }

    bool piece_hidden(int32_t piece) {
        auto it = app.edit.document.edits.pieces.find(piece);
        return it != app.edit.document.edits.pieces.end() && it->second.hidden;
    }
};

TEST_F(Shell, DeckCaptionFollowsTheDrawnControls) {
    frame();
    frame();
    const DeckHitTest& deck = deck_hit_test();
    EXPECT_FLOAT_EQ(deck.deck.bottom, 46);
    // Menu titles (4), window buttons (3), panel toggles (4), search box.
    ASSERT_EQ(deck.controls.size(), 12u);
    const LayoutRect& file = deck.controls[0];
    EXPECT_FALSE(deck_is_caption_now(int(file.left + 5), int((file.top + file.bottom) / 2)));
    EXPECT_FALSE(deck_is_caption_now(1600 - 22, 20));  // close button
    EXPECT_FALSE(deck_is_caption_now(1600 - 66, 20));  // maximise button
    EXPECT_TRUE(deck_is_caption_now(700, 20));         // free area
    EXPECT_TRUE(deck_is_caption_now(2, 2));            // left of the logo
    EXPECT_FALSE(deck_is_caption_now(700, 60));        // below the deck
    // Controls never overlap the free point and stay inside the deck.
    for (const LayoutRect& c : deck.controls) {
        EXPECT_GE(c.left, 0);
        EXPECT_LE(c.right, 1600);
        EXPECT_GE(c.top, 0);
        EXPECT_LE(c.bottom, 46);
    }
}

TEST_F(Shell, StageRectangleFollowsTheLayout) {
    frame();
    EXPECT_FLOAT_EQ(app.stage.left, 398);
    EXPECT_FLOAT_EQ(app.stage.right, 1240);
    EXPECT_FLOAT_EQ(app.stage.top, 46);
    EXPECT_FLOAT_EQ(app.stage.bottom, 916);
    ShellTestGui::key(ImGuiKey_F11, true);
    frame();
    ShellTestGui::key(ImGuiKey_F11, false);
    frame();
    EXPECT_TRUE(app.settings.layout.stage_only);
    EXPECT_FLOAT_EQ(app.stage.left, 0);
    EXPECT_FLOAT_EQ(app.stage.right, 1600);
}

TEST_F(Shell, UndoHeldDownRepeatsAndCtrlShiftZRedoes) {
    open_demo_map();
    make_edits(5);
    frame();
    ShellTestGui::key(ImGuiMod_Ctrl, true);
    ShellTestGui::key(ImGuiKey_LeftCtrl, true);
    ShellTestGui::key(ImGuiKey_Z, true);
    frame();
    EXPECT_EQ(app.edit.undo.size(), 4u);  // the press
    // Held for 0.5 s: the key repeats after 0.275 s every 0.05 s.
    for (int i = 0; i < 30; ++i) frame();
    EXPECT_EQ(app.edit.undo.size(), 0u);
    EXPECT_EQ(app.edit.redo.size(), 5u);
    EXPECT_EQ(status_line(), "Undone");
    ShellTestGui::key(ImGuiKey_Z, false);
    frame();

    ShellTestGui::key(ImGuiMod_Shift, true);
    ShellTestGui::key(ImGuiKey_LeftShift, true);
    ShellTestGui::key(ImGuiKey_Z, true);
    frame();
    ShellTestGui::key(ImGuiKey_Z, false);
    frame();
    EXPECT_EQ(app.edit.redo.size(), 4u);
    EXPECT_EQ(app.edit.undo.size(), 1u);
    EXPECT_EQ(status_line(), "Redone");
    ShellTestGui::key(ImGuiKey_LeftShift, false);
    ShellTestGui::key(ImGuiMod_Shift, false);

    // Ctrl+Y redoes too.
    ShellTestGui::key(ImGuiKey_Y, true);
    frame();
    ShellTestGui::key(ImGuiKey_Y, false);
    frame();
    EXPECT_EQ(app.edit.redo.size(), 3u);
    ShellTestGui::key(ImGuiKey_LeftCtrl, false);
    ShellTestGui::key(ImGuiMod_Ctrl, false);
    frame();
}

TEST_F(Shell, EscapeClosesAnOpenMenuAndKeepsTheSelection) {
    open_demo_map();
    frame();
    set_selection(app.selection, selection_piece, 3);
    const LayoutRect file = deck_hit_test().controls[0];
    click((file.left + file.right) / 2, (file.top + file.bottom) / 2);
    EXPECT_EQ(app.ui.shell.open_menu, 0);
    frame();
    EXPECT_EQ(app.ui.shell.open_menu, 0);  // stays open

    ShellTestGui::key(ImGuiKey_Escape, true);
    frame();
    ShellTestGui::key(ImGuiKey_Escape, false);
    frame();
    EXPECT_EQ(app.ui.shell.open_menu, -1);
    EXPECT_EQ(app.selection.kind, selection_piece);
    EXPECT_EQ(app.selection.index, 3);

    // With no menu open, Escape selects nothing.
    ShellTestGui::key(ImGuiKey_Escape, true);
    frame();
    ShellTestGui::key(ImGuiKey_Escape, false);
    frame();
    EXPECT_EQ(app.selection.kind, selection_none);
}

TEST_F(Shell, HoveringAnotherTitleSwitchesTheOpenMenu) {
    frame();
    const LayoutRect file = deck_hit_test().controls[0];
    const LayoutRect view = deck_hit_test().controls[2];
    click((file.left + file.right) / 2, 20);
    EXPECT_EQ(app.ui.shell.open_menu, 0);
    ShellTestGui::mouse_to((view.left + view.right) / 2, 20);
    frame();
    frame();
    EXPECT_EQ(app.ui.shell.open_menu, 2);
    // Clicking the open title again closes it.
    ShellTestGui::mouse_button(0, true);
    frame();
    ShellTestGui::mouse_button(0, false);
    frame();
    frame();
    EXPECT_EQ(app.ui.shell.open_menu, -1);
}

TEST_F(Shell, TypingInATextFieldRunsNoShortcutButF11Still) {
    open_demo_map();
    set_selection(app.selection, selection_piece, 0);
    char text[64] = "";
    bool focus = true;
    auto body = [&] {
        draw_shell(app, 1.0f);
        ImGui::SetNextWindowPos(ImVec2(600, 300));
        ImGui::Begin("field");
        if (focus) ImGui::SetKeyboardFocusHere();
        focus = false;
        ImGui::InputText("##t", text, sizeof text);
        ImGui::End();
    };
    for (int i = 0; i < 3; ++i) gui.frame(body);
    ASSERT_TRUE(ImGui::GetIO().WantTextInput);
    ShellTestGui::key(ImGuiKey_H, true);
    ShellTestGui::type("h");
    gui.frame(body);
    ShellTestGui::key(ImGuiKey_H, false);
    gui.frame(body);
    EXPECT_STREQ(text, "h");
    EXPECT_FALSE(piece_hidden(0));
    EXPECT_TRUE(app.edit.undo.empty());

    ShellTestGui::key(ImGuiKey_F11, true);
    gui.frame(body);
    ShellTestGui::key(ImGuiKey_F11, false);
    gui.frame(body);
    EXPECT_TRUE(app.settings.layout.stage_only);

    // Without the field, H hides the selected piece and shows it again.
    frame();
    frame();
    ASSERT_FALSE(ImGui::GetIO().WantTextInput);
    ShellTestGui::key(ImGuiKey_H, true);
    frame();
    ShellTestGui::key(ImGuiKey_H, false);
    frame();
    EXPECT_TRUE(piece_hidden(0));
    ShellTestGui::key(ImGuiKey_H, true);
    frame();
    ShellTestGui::key(ImGuiKey_H, false);
    frame();
    EXPECT_FALSE(piece_hidden(0));
}

TEST_F(Shell, GutterDragWritesTheSettingsOnceAfterRelease) {
    frame();
    frame();
    const fs::path file = settings_path();
    ASSERT_FALSE(fs::exists(file));
    // The browser's right edge: rail 58 + browser 340.
    ShellTestGui::mouse_to(398, 400);
    frame();
    ShellTestGui::mouse_button(0, true);
    frame();
    for (int i = 1; i <= 20; ++i) {
        ShellTestGui::mouse_to(398 + 5.0f * float(i), 400);
        frame();
        EXPECT_FALSE(fs::exists(file)) << "written while dragging, step " << i;
    }
    EXPECT_FLOAT_EQ(app.settings.layout.browser_w, 440);
    EXPECT_EQ(app.ui.shell.settings_writes, 0);
    ShellTestGui::mouse_button(0, false);
    frame();
    EXPECT_EQ(app.ui.shell.settings_writes, 1);
    ASSERT_TRUE(fs::exists(file));
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_NE(text.str().find("browser_w=440\n"), std::string::npos);
    for (int i = 0; i < 10; ++i) frame();
    EXPECT_EQ(app.ui.shell.settings_writes, 1);

    // The drag stops at the limit.
    ShellTestGui::mouse_to(498, 400);
    frame();
    ShellTestGui::mouse_button(0, true);
    frame();
    ShellTestGui::mouse_to(1400, 400);
    frame();
    ShellTestGui::mouse_button(0, false);
    frame();
    EXPECT_FLOAT_EQ(app.settings.layout.browser_w, 620);
    EXPECT_EQ(app.ui.shell.settings_writes, 2);
}

TEST_F(Shell, TrayGutterLimitIsAShareOfTheWindow) {
    app.settings.layout.tray_open = true;
    frame();
    // The tray's top edge: 940 - 24 - 240.
    ShellTestGui::mouse_to(800, 676);
    frame();
    ShellTestGui::mouse_button(0, true);
    frame();
    ShellTestGui::mouse_to(800, 0);
    frame();
    ShellTestGui::mouse_button(0, false);
    frame();
    EXPECT_NEAR(app.settings.layout.tray_h, 0.62f * 940, 0.01f);
}

TEST_F(Shell, RailButtonsOpenAndCloseTheBrowser) {
    frame();
    // Maps, Props, Textures at 8 below the deck, 44 high, 4 apart.
    click(29, 46 + 8 + 48 + 22);  // Props
    EXPECT_EQ(app.browser_category, 4);
    EXPECT_TRUE(app.settings.layout.browser_open);
    click(29, 46 + 8 + 48 + 22);  // again: closes the browser
    EXPECT_FALSE(app.settings.layout.browser_open);
}

// Tooltips keep the theme's inner margin (12 x 12 at scale 1) even where
// they are raised from a region drawn without one (the rail buttons).
TEST_F(Shell, TooltipsOverTheRailAndDeckHaveTheThemesPadding) {
    frame();
    const ImVec2 points[] = {{29, 46 + 8 + 22}, {29, 46 + 8 + 48 + 22}};
    for (ImVec2 p : points) {
        SCOPED_TRACE(p.y);
        ShellTestGui::mouse_to(p.x, p.y);
        for (int i = 0; i < 3; ++i) frame();
        ImGuiWindow* tip = nullptr;
        for (ImGuiWindow* w : ImGui::GetCurrentContext()->Windows)
            if ((w->Flags & ImGuiWindowFlags_Tooltip) && w->Active) tip = w;
        ASSERT_NE(tip, nullptr);
        EXPECT_FLOAT_EQ(tip->WindowPadding.x, 12);
        EXPECT_FLOAT_EQ(tip->WindowPadding.y, 12);
    }
}

}  // namespace

namespace {
TEST_F(Shell, AQuickClickOpensAMenu) {
    frame();
    const LayoutRect file = deck_hit_test().controls[0];
    ShellTestGui::mouse_to((file.left + file.right) / 2, 20);
    frame();
    frame();
    ShellTestGui::mouse_button(0, true);
    ShellTestGui::mouse_button(0, false);
    frame();
    frame();
    frame();
    EXPECT_EQ(app.ui.shell.open_menu, 0);
}
}  // namespace

namespace {

// Shortcuts, stage keys and the camera in the frames of the running program:
// the shell, then the stage with the camera input read from the GUI.
struct StageKeys : Shell {
    void stage_frame() {
        gui.frame([&] {
            draw_shell(app, 1.0f);
            stage_interaction(app, StageMode::map, gui_camera_input(app, app.ui.stage_keys), 1.0f / 60.0f);
        });
    }
    void tap(ImGuiKey k) {
        ShellTestGui::key(k, true);
        stage_frame();
        ShellTestGui::key(k, false);
        stage_frame();
    }
    static bool same(Vec3 a, Vec3 b) { return a.x == b.x && a.y == b.y && a.z == b.z; }
    void TearDown() override {
        set_system_chooser(nullptr);
        set_native_dialog_hook(nullptr);
    }
};

TEST_F(StageKeys, NothingReachesTheMapWhileTheTexturePickerIsOpen) {
    open_demo_map();
    stage_frame();  // the stage rectangle, for the placement point
    EditOps ops = app_edit_ops(app);
    ASSERT_TRUE(place_prop(ops, "/Models/Props/Crate01.LTB", "A"));
    ASSERT_TRUE(place_prop(ops, "/Models/Props/Crate01.LTB", "B"));
    ASSERT_EQ(app.selection.kind, selection_prop);
    ASSERT_EQ(app.selection.index, 1);
    open_texture_picker_for_skin(app, 1);
    for (int i = 0; i < 3; ++i) stage_frame();
    ASSERT_TRUE(app.ui.picker.shown);
    const size_t steps = app.edit.undo.size();
    const Vec3 camera = app.fly.position;

    tap(ImGuiKey_Delete);
    tap(ImGuiKey_H);
    tap(ImGuiKey_G);
    ShellTestGui::key(ImGuiMod_Ctrl, true);
    tap(ImGuiKey_Z);
    tap(ImGuiKey_D);
    ShellTestGui::key(ImGuiMod_Ctrl, false);
    ShellTestGui::key(ImGuiKey_W, true);
    for (int i = 0; i < 10; ++i) stage_frame();
    ShellTestGui::key(ImGuiKey_W, false);
    stage_frame();
    EXPECT_EQ(app.edit.document.edits.props.size(), 2u);
    EXPECT_EQ(app.edit.undo.size(), steps);
    EXPECT_TRUE(same(app.fly.position, camera));
    EXPECT_TRUE(app.ui.picker.shown);

    // Escape closes the picker and leaves the selection alone.
    tap(ImGuiKey_Escape);
    stage_frame();
    EXPECT_FALSE(app.ui.picker.shown);
    EXPECT_EQ(app.selection.kind, selection_prop);
    EXPECT_EQ(app.selection.index, 1);
    // With the picker gone the keys act again.
    tap(ImGuiKey_Escape);
    EXPECT_EQ(app.selection.kind, selection_none);
}

TEST_F(StageKeys, ThePickerKeepsItsPropWhenTheListChangesAndDropsItWhenGone) {
    open_demo_map();
    stage_frame();  // the stage rectangle, for the placement point
    EditOps ops = app_edit_ops(app);
    for (const char* name : {"A", "B", "C"}) ASSERT_TRUE(place_prop(ops, "/Models/Props/Crate01.LTB", name));
    auto& props = app.edit.document.edits.props;
    open_texture_picker_for_skin(app, 1);  // B
    // A goes while the picker is open: B is now the first prop.
    set_selection(app.selection, selection_prop, 0);
    ops = app_edit_ops(app);
    delete_selected(ops);
    ASSERT_EQ(props.size(), 2u);
    EXPECT_EQ(picker_target_prop(app), 0);
    picker_apply(app, "textures/props/green.dtx");
    EXPECT_EQ(props[0].name, "B");
    EXPECT_EQ(props[0].skin, "textures/props/green.dtx");
    EXPECT_EQ(props[1].skin, "");

    // Opened for C, which goes before the choice: nothing changes, and the
    // request drops on the next frame.
    open_texture_picker_for_skin(app, 1);
    set_selection(app.selection, selection_prop, 1);
    ops = app_edit_ops(app);
    delete_selected(ops);
    EXPECT_EQ(picker_target_prop(app), -1);
    const EditSet before = app.edit.document.edits;
    stage_frame();
    EXPECT_FALSE(app.ui.picker.open_request);
    picker_apply(app, "textures/props/red.dtx");
    EXPECT_TRUE(app.edit.document.edits == before);
}

// A key pressed while Ctrl or Alt is held is part of a shortcut: it does not
// fly the camera, not even after the modifier goes up first.
TEST_F(StageKeys, ShortcutKeysNeverFlyTheCamera) {
    open_demo_map();
    // Save and export find the system dialog cancelled.
    set_system_chooser([](const FileRequest&, std::string& chosen) {
        chosen.clear();
        return true;
    });
    struct Case {
        ImGuiKey side, mod, key;
    };
    const Case cases[] = {
        {ImGuiKey_LeftCtrl, ImGuiMod_Ctrl, ImGuiKey_S},
        {ImGuiKey_LeftCtrl, ImGuiMod_Ctrl, ImGuiKey_D},
        {ImGuiKey_LeftCtrl, ImGuiMod_Ctrl, ImGuiKey_E},
        {ImGuiKey_LeftAlt, ImGuiMod_Alt, ImGuiKey_W},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(ImGui::GetKeyName(c.key));
        stage_frame();
        const Vec3 start = app.fly.position;
        ShellTestGui::key(c.side, true);
        ShellTestGui::key(c.mod, true);
        stage_frame();
        ShellTestGui::key(c.key, true);
        stage_frame();
        ShellTestGui::key(c.side, false);
        ShellTestGui::key(c.mod, false);
        for (int i = 0; i < 12; ++i) stage_frame();  // the letter still held
        EXPECT_TRUE(same(app.fly.position, start));
        ShellTestGui::key(c.key, false);
        stage_frame();
        // Pressed on its own, the same key flies.
        ShellTestGui::key(c.key, true);
        for (int i = 0; i < 3; ++i) stage_frame();
        ShellTestGui::key(c.key, false);
        stage_frame();
        EXPECT_FALSE(same(app.fly.position, start));
    }
}

// A key held when a system dialog opens, or when the window loses focus, is
// let go: its release goes elsewhere and must not leave the camera flying.
TEST_F(StageKeys, KeysAreLetGoWhenASystemDialogOpensOrTheWindowLosesFocus) {
    open_demo_map();
    set_native_dialog_hook(release_gui_input);
    set_system_chooser([](const FileRequest&, std::string& chosen) {
        chosen.clear();
        return true;
    });
    ShellTestGui::key(ImGuiKey_W, true);
    for (int i = 0; i < 3; ++i) stage_frame();
    Vec3 flying = app.fly.position;
    stage_frame();
    ASSERT_FALSE(same(app.fly.position, flying));
    // Ctrl+O: the open dialog takes the keyboard; the releases of W, O and
    // Ctrl never arrive.
    ShellTestGui::key(ImGuiKey_LeftCtrl, true);
    ShellTestGui::key(ImGuiMod_Ctrl, true);
    ShellTestGui::key(ImGuiKey_O, true);
    stage_frame();
    // Back in the window, the user lets Ctrl go (that release arrives).
    ShellTestGui::key(ImGuiKey_LeftCtrl, false);
    ShellTestGui::key(ImGuiMod_Ctrl, false);
    stage_frame();
    Vec3 after = app.fly.position;
    for (int i = 0; i < 10; ++i) stage_frame();
    EXPECT_TRUE(same(app.fly.position, after));

    // Focus lost while W is held: it is let go as well.
    ShellTestGui::key(ImGuiKey_W, false);
    stage_frame();
    ShellTestGui::key(ImGuiKey_W, true);
    for (int i = 0; i < 3; ++i) stage_frame();
    ImGui::GetIO().AddFocusEvent(false);
    stage_frame();
    ImGui::GetIO().AddFocusEvent(true);
    stage_frame();
    after = app.fly.position;
    for (int i = 0; i < 10; ++i) stage_frame();
    EXPECT_TRUE(same(app.fly.position, after));
}

}  // namespace

// The system's window title names what is open and whether its edits are
// saved, and follows both as they change.
TEST_F(Shell, WindowTitleFollowsWhatIsOpenAndWhetherItIsSaved) {
    const std::string dash = " \xE2\x80\x93 ";  // an en dash
    EXPECT_EQ(window_title(app), "Kestrome");
    open_demo_map();
    EXPECT_EQ(window_title(app), "Courtyard" + dash + "Kestrome");
    make_edits(1);
    EXPECT_EQ(window_title(app), "Courtyard *" + dash + "Kestrome");
    app.edit.file_path = (shell_test_folder() / "title.kst").string();
    ASSERT_TRUE(save_map_edit(app, false));
    EXPECT_EQ(window_title(app), "Courtyard" + dash + "Kestrome");
    EditOps ops = app_edit_ops(app);
    set_hidden(ops, false);
    EXPECT_EQ(window_title(app), "Courtyard *" + dash + "Kestrome");

    // A model and a texture in their viewers (the map closed first, without
    // the prompt): the file's name.
    app.edit.dirty = false;
    close_everything(app);
    EXPECT_EQ(window_title(app), "Kestrome");
    int model = find_by_file_name(app.assets, "Crate01.LTB");
    ASSERT_GE(model, 0);
    ASSERT_TRUE(open_asset(app, model));
    EXPECT_EQ(app.view_state, 2);
    EXPECT_EQ(window_title(app), "Crate01.LTB" + dash + "Kestrome");
    int picture = find_by_file_name(app.assets, "Preview.png");
    ASSERT_GE(picture, 0);
    ASSERT_TRUE(open_asset(app, picture));
    EXPECT_EQ(app.view_state, 3);
    EXPECT_EQ(window_title(app), "Preview.png" + dash + "Kestrome");
    close_everything(app);
    EXPECT_EQ(window_title(app), "Kestrome");
}
