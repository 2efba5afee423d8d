// The shell in real GUI frames (no window, null GPU): the deck's caption
// test, the keyboard shortcuts on the demo map, the deck's menus and
// Escape, text fields and shortcuts, and the settings written once after a
// gutter drag.
#include <gtest/gtest.h>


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
#include "ui/commands.h"
#include "ui/shell.h"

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
        choose_root(app);
        ASSERT_EQ(app_begin(app), -1);
        for (int i = 0; i < 2000 && !app.map_open; ++i) {
            app_frame_hooks(app);
            if (!app.map_open) test_process::sleep_ms(5);
        }
        ASSERT_TRUE(app.map_open);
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
