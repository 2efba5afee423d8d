// The tray in real GUI frames: the console filter, Clear, following new
// entries, the badges, and the tab kept in settings.ini.
#include <gtest/gtest.h>


#include <cstdlib>
#include <filesystem>
#include <memory>

#include "test_process.h"
#include "app/app.h"
#include "base/log.h"
#include "base/settings.h"
#include "imgui_test_frame.h"
#include "ui/commands.h"
#include "ui/panels.h"
#include "ui/theme.h"

namespace fs = std::filesystem;

namespace {

struct Tray : ::testing::Test {
    std::unique_ptr<TestGui> gui;
    std::unique_ptr<App> app;
    LayoutRect region{0, 600, 1200, 840};

    void SetUp() override {
        gui = std::make_unique<TestGui>(1200, 860);
        load_fonts();
        update_theme(1.0f, 0);
        app = std::make_unique<App>();
        app->settings.layout.tray_open = true;
        clear_log();
        clear_issues();
    }
    void TearDown() override {
        app.reset();
        unload_fonts();
        gui.reset();
    }
    void frame() {
        gui->frame([&] { draw_tray(*app, region); });
    }
    void click(float x, float y) {
        TestGui::click(x, y, [&] { frame(); });
    }
};

TEST_F(Tray, FilterClearAndBadges) {
    for (int i = 0; i < 30; ++i) log_message(i % 3 == 0 ? log_warning : i % 5 == 0 ? log_error : log_info, "entry %d", i);
    add_issue("a prop model is missing");
    add_issue("a texture is missing");
    app->settings.layout.tray_tab = 0;
    frame();
    const TrayState& t = app->ui.tray;
    int warn_err = 0;
    for (size_t i = 0; i < log_count(); ++i) warn_err += log_entry(i).level >= log_warning;
    EXPECT_EQ(t.console_rows, 30);
    EXPECT_EQ(t.console_badge, warn_err);
    EXPECT_EQ(t.issues_badge, 2);

    // "Warnings and errors": only those rows; the info entries still count.
    app->ui.tray.console_filter = 1;
    frame();
    EXPECT_EQ(t.console_rows, warn_err);
    EXPECT_EQ(log_count(), 30u);

    // Clear empties the log and leaves the Issues alone.
    click((t.clear_box[0] + t.clear_box[2]) * 0.5f, (t.clear_box[1] + t.clear_box[3]) * 0.5f);
    frame();  // the tab strip is drawn before the button: its badges follow a frame later
    EXPECT_EQ(log_count(), 0u);
    EXPECT_EQ(issues().size(), 2u);
    EXPECT_EQ(t.console_badge, 0);
    EXPECT_EQ(t.issues_badge, 2);
    // With an empty log the button does nothing (disabled).
    log_message(log_info, "after");
    app->ui.tray.console_filter = 0;
    frame();
    EXPECT_EQ(t.console_rows, 1);
}

TEST_F(Tray, ConsoleFollowsUntilScrolledUp) {
    for (int i = 0; i < 400; ++i) log_message(log_info, "line %d", i);
    for (int i = 0; i < 4; ++i) frame();
    const TrayState& t = app->ui.tray;
    ASSERT_GT(t.console_scroll_max, 100.0f);
    EXPECT_NEAR(t.console_scroll_y, t.console_scroll_max, 1.0f);
    EXPECT_LT(t.console_rows_laid_out, 60);  // only a screenful is laid out

    // New entries: the view follows.
    for (int i = 0; i < 20; ++i) log_message(log_info, "more %d", i);
    for (int i = 0; i < 3; ++i) frame();
    EXPECT_NEAR(t.console_scroll_y, t.console_scroll_max, 1.0f);

    // Scrolled up with the wheel: it stays put while entries arrive.
    TestGui::mouse_to(600, 760);
    ImGui::GetIO().AddMouseWheelEvent(0, 10);
    for (int i = 0; i < 30; ++i) frame();  // smooth scrolling settles
    const float kept = t.console_scroll_y;
    ASSERT_LT(kept, t.console_scroll_max - 50);
    for (int i = 0; i < 20; ++i) log_message(log_info, "later %d", i);
    for (int i = 0; i < 3; ++i) frame();
    EXPECT_NEAR(t.console_scroll_y, kept, 1.0f);
    EXPECT_GT(t.console_scroll_max - t.console_scroll_y, 50.0f);

    // Back at the bottom: following resumes.
    ImGui::GetIO().AddMouseWheelEvent(0, -1000);
    for (int i = 0; i < 30; ++i) frame();
    for (int i = 0; i < 20; ++i) log_message(log_info, "last %d", i);
    for (int i = 0; i < 3; ++i) frame();
    EXPECT_NEAR(t.console_scroll_y, t.console_scroll_max, 1.0f);
}

TEST_F(Tray, EachTabDrawsAndTheTabSurvivesARestart) {
    fs::path dir = test_process::make_temp_folder("/tmp/kestrome-tray-XXXXXX");
    test_process::set_env("LOCALAPPDATA", dir.string());
    for (int tab = 0; tab < 4; ++tab) {
        app->settings.layout.tray_tab = tab;
        frame();
        EXPECT_EQ(app->settings.layout.tray_tab, tab);
    }
    run_command(*app, cmd_issues);
    frame();
    EXPECT_EQ(app->settings.layout.tray_tab, 1);
    ASSERT_TRUE(save_settings(app->settings));
    Settings again;
    load_settings(again);
    EXPECT_EQ(again.layout.tray_tab, 1);
    std::error_code ec;
    fs::remove_all(dir, ec);
}

}  // namespace
