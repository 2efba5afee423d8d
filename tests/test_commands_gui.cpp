// The command table: names and shortcuts, availability of every command in
// each state of the program, the effects on the layout, and the palette's
// list.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "app/app.h"
#include "toolkit/palette.h"
#include "ui/commands.h"

namespace {

TEST(Commands, NamesAndShortcuts) {
    EXPECT_STREQ(command_name(0), "Copy the game files from a CrossFire folder...");
    EXPECT_STREQ(command_shortcut(0), "Ctrl+Shift+O");
    EXPECT_STREQ(command_name(23), "Show or hide the console tray");
    EXPECT_STREQ(command_shortcut(23), "Ctrl+`");
    EXPECT_STREQ(command_name(40), "Browse textures");
    EXPECT_STREQ(command_name(41), "Export the map as a web page (.html)...");
    EXPECT_STREQ(command_name(42), "Save picture of the view...");
    EXPECT_STREQ(command_name(43), "Export overview image...");
    EXPECT_STREQ(command_shortcut(2), "");  // no shortcut
    EXPECT_STREQ(command_name(44), "Measure (click two points)");
    EXPECT_STREQ(command_shortcut(44), "N");
    EXPECT_STREQ(command_shortcut(45), "L");
    EXPECT_STREQ(command_shortcut(46), "V");
    for (int n : {-1, 47, 1000, -1000}) {
        EXPECT_STREQ(command_name(n), "") << n;
        EXPECT_STREQ(command_shortcut(n), "") << n;
    }
    for (int n = 0; n < kCommandCount; ++n) EXPECT_STRNE(command_name(n), "") << n;
}

// The six states of the program, built on the App's own flags.
enum State { nothing, loading, loaded, map_ready, model_view, texture_view, state_count };

void make_state(App& app, State state) {
    if (state == nothing) return;
    app.settings.library_root = "/games/CrossFire";
    app.settings.setup_done = true;
    app.settings.source = "/games/CrossFire";
    app.loader = std::make_unique<LibraryLoader>();
    if (state == loading) {
        app.loader->busy = true;
        app.library = LibraryState::loading;
        return;
    }
    app.library = LibraryState::loaded;
    app.assets.loaded = true;
    if (state == map_ready) {
        app.map.open = true;
        app.map.scene.ready = true;
        app.view_state = 1;
        app.selection.kind = selection_prop;
        app.selection.index = 0;
        app.edit.undo.push_back(EditSet{});  // one step to undo, none to redo
    } else if (state == model_view) {
        app.view_state = 2;
    } else if (state == texture_view) {
        app.view_state = 3;
    }
}

TEST(Commands, AvailabilityByState) {
    // Columns: nothing loaded, library loading, library loaded, map ready
    // (a prop selected, one undo step), model viewer, texture viewer.
    const char* const expected[kCommandCount] = {
        "111111",  //  0 copy the game files
        "001111",  //  1 open a map edit
        "000100",  //  2 new edit
        "000100",  //  3 save
        "000100",  //  4 save as
        "000100",  //  5 export glTF
        "000100",  //  6 export OBJ
        "001111",  //  7 rescan: root set, loader idle
        "111111",  //  8 storage
        "001111",  //  9 update the copy: set up, source stored, loader idle
        "111111",  // 10 exit
        "000100",  // 11 undo
        "000000",  // 12 redo: nothing to redo
        "000100",  // 13 delete or hide
        "000100",  // 14 duplicate (a prop is selected)
        "000100",  // 15 select nothing
        "000100",  // 16 hide or show
        "000100",  // 17 gizmo move
        "000100",  // 18 gizmo turn
        "000100",  // 19 gizmo scale
        "000100",  // 20 add your own model
        "111111",  // 21 browser
        "111111",  // 22 inspector
        "111111",  // 23 tray
        "111111",  // 24 stage only
        "111111",  // 25 reset the layout
        "000100",  // 26 show the gizmo
        "000101",  // 27 frame: map, or a texture viewed
        "000100",  // 28 spawn
        "000110",  // 29 wireframe: map, or a model viewed
        "000110",  // 30 textures
        "000100",  // 31 show props
        "000100",  // 32 show markers
        "111111",  // 33 console
        "111111",  // 34 issues
        "111111",  // 35 stats
        "111111",  // 36 keyboard shortcuts
        "111111",  // 37 about
        "001111",  // 38 browse maps
        "001111",  // 39 browse props
        "001111",  // 40 browse textures
        "000100",  // 41 export a web page
        "000100",  // 42 save a picture of the view
        "000100",  // 43 export an overview image
        "000100",  // 44 measure tool
        "000100",  // 45 sightline tool
        "000100",  // 46 what can be seen from here
    };
    for (int st = 0; st < state_count; ++st) {
        App app;
        make_state(app, State(st));
        for (int n = 0; n < kCommandCount; ++n) {
            bool want = expected[n][st] == '1';
            EXPECT_EQ(command_available(app, n), want) << "command " << n << " in state " << st;
        }
        EXPECT_FALSE(command_available(app, -1));
        EXPECT_FALSE(command_available(app, kCommandCount));
    }
}

TEST(Commands, AvailabilityDependsOnSelectionAndHistory) {
    App app;
    make_state(app, map_ready);
    app.selection.kind = selection_piece;
    EXPECT_TRUE(command_available(app, cmd_delete));
    EXPECT_FALSE(command_available(app, cmd_duplicate));  // pieces are not duplicated
    app.selection.kind = selection_marker;
    EXPECT_TRUE(command_available(app, cmd_duplicate));
    app.selection = Selection{};
    EXPECT_FALSE(command_available(app, cmd_delete));
    EXPECT_FALSE(command_available(app, cmd_select_nothing));
    EXPECT_FALSE(command_available(app, cmd_hide_show));
    app.edit.redo.push_back(EditSet{});
    EXPECT_TRUE(command_available(app, cmd_redo));
    // A map that is open but not yet built is not ready.
    app.map.scene.ready = false;
    EXPECT_FALSE(command_available(app, cmd_undo));
    EXPECT_FALSE(command_available(app, cmd_save));
    // Update needs a stored source as well as a finished copy.
    App fresh;
    make_state(fresh, loaded);
    fresh.settings.source.clear();
    EXPECT_FALSE(command_available(fresh, cmd_update_copy));
}

TEST(Commands, UnavailableCommandsDoNothing) {
    App app;  // nothing loaded
    EXPECT_FALSE(run_command(app, cmd_gizmo_turn));
    EXPECT_EQ(app.ui.shell.gizmo_mode, -1);
    EXPECT_FALSE(run_command(app, cmd_show_props));
    EXPECT_TRUE(app.overlay.props);
    EXPECT_FALSE(run_command(app, 43));
    EXPECT_FALSE(run_command(app, -1));
}

TEST(Commands, LayoutEffects) {
    App app;
    LayoutSettings& l = app.settings.layout;
    l.stage_only = true;
    EXPECT_TRUE(run_command(app, cmd_toggle_browser));
    EXPECT_FALSE(l.browser_open);
    EXPECT_FALSE(l.stage_only);
    l.stage_only = true;
    EXPECT_TRUE(run_command(app, cmd_toggle_tray));
    EXPECT_TRUE(l.tray_open);
    EXPECT_FALSE(l.stage_only);
    run_command(app, cmd_toggle_inspector);
    EXPECT_FALSE(l.inspect_open);
    run_command(app, cmd_stage_only);
    EXPECT_TRUE(l.stage_only);
    run_command(app, cmd_stage_only);
    EXPECT_FALSE(l.stage_only);

    run_command(app, cmd_issues);
    EXPECT_TRUE(l.tray_open);
    EXPECT_EQ(l.tray_tab, 1);
    run_command(app, cmd_stats);
    EXPECT_EQ(l.tray_tab, 2);

    // Reset puts the panels and sizes back and keeps the accent and the
    // interface size.
    l.browser_w = 600;
    l.inspect_w = 280;
    l.tray_h = 500;
    l.inspect_tab = 2;
    l.stage_only = true;
    l.accent = 3;
    l.ui_scale = 1.3f;
    run_command(app, cmd_reset_layout);
    EXPECT_TRUE(l.browser_open);
    EXPECT_TRUE(l.inspect_open);
    EXPECT_FALSE(l.tray_open);
    EXPECT_FALSE(l.stage_only);
    EXPECT_FLOAT_EQ(l.browser_w, 340);
    EXPECT_FLOAT_EQ(l.inspect_w, 360);
    EXPECT_FLOAT_EQ(l.tray_h, 240);
    EXPECT_EQ(l.tray_tab, 0);
    EXPECT_EQ(l.inspect_tab, 0);
    EXPECT_EQ(l.accent, 3);
    EXPECT_FLOAT_EQ(l.ui_scale, 1.3f);
}

TEST(Commands, BrowseAndStageTools) {
    App app;
    make_state(app, map_ready);
    LayoutSettings& l = app.settings.layout;
    l.browser_open = false;
    l.stage_only = true;
    EXPECT_TRUE(run_command(app, cmd_browse_textures));
    EXPECT_EQ(app.browser_category, 6);
    EXPECT_TRUE(l.browser_open);
    EXPECT_FALSE(l.stage_only);
    run_command(app, cmd_browse_props);
    EXPECT_EQ(app.browser_category, 4);

    run_command(app, cmd_gizmo_scale);
    EXPECT_EQ(app.ui.shell.gizmo_mode, 2);
    run_command(app, cmd_show_gizmo);
    EXPECT_FALSE(app.ui.shell.gizmo_shown);
    run_command(app, cmd_gizmo_turn);  // choosing a mode shows the gizmo again
    EXPECT_EQ(app.ui.shell.gizmo_mode, 1);
    EXPECT_TRUE(app.ui.shell.gizmo_shown);

    run_command(app, cmd_wireframe);
    EXPECT_TRUE(app.map.scene.options.wireframe);
    run_command(app, cmd_textures);
    EXPECT_FALSE(app.map.scene.options.textures);
    run_command(app, cmd_show_markers);
    EXPECT_FALSE(app.overlay.markers);

    run_command(app, cmd_select_nothing);
    EXPECT_EQ(app.selection.kind, selection_none);
}

TEST(Commands, InterfaceSizes) {
    EXPECT_EQ(interface_size_index(1.0f), 1);
    EXPECT_EQ(interface_size_index(1.155f), 2);  // within 0.01
    EXPECT_EQ(interface_size_index(1.2f), -1);
    EXPECT_FLOAT_EQ(interface_size_scale(4), 1.5f);
    EXPECT_STREQ(interface_size_label(0), "85%");
}

TEST(Commands, PaletteListsEveryCommand) {
    App app;
    fill_command_palette(app);
    ASSERT_EQ(palette_command_count(), kCommandCount);
    EXPECT_STREQ(palette_command(1).label, "Open a map edit (.kst)...   (Ctrl+O)");
    EXPECT_STREQ(palette_command(2).label, "New edit of this map (start over)");
    EXPECT_STREQ(palette_command(24).label, "Stage only (hide every panel)   (F11)");
    for (int n = 0; n < kCommandCount; ++n) EXPECT_EQ(palette_command(n).user_data, uint64_t(n));
    // Choosing an entry runs its command on the app.
    palette_command(cmd_stage_only).callback(palette_command(cmd_stage_only).user_data);
    EXPECT_TRUE(app.settings.layout.stage_only);
    palette_clear();
}

}  // namespace
