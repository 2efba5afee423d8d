// A folder with server.dll, one plain and one enciphered archive, read by the
// application as an interactive run and drawn in real GUI frames (null GPU):
// the plain archive's files are listed, and the enciphered one is named as
// unreadable in the log, the status line (not "decrypting"), the Issues tab
// and the browser's empty list; a folder of only enciphered archives says
// why nothing loaded. A folder of plain archives shows none of it.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "app/app.h"
#include "base/log.h"
#include "imgui_test_frame.h"
#include "platform/gpu.h"
#include "test_process.h"
#include "ui/shell.h"
#include "ui/theme.h"
#include "unreadable_archives_folder.h"

namespace fs = std::filesystem;

namespace {

const char* const kSentence =
    "1 of 2 archives has an enciphered directory that this build cannot read: RB009.REZ.";

struct UnreadableArchives : ::testing::Test {
    fs::path dir;
    std::unique_ptr<TestGui> gui;
    std::unique_ptr<App> app;

    void SetUp() override {
        dir = test_process::make_temp_folder("/tmp/kestrome-unreadable-XXXXXX");
        ASSERT_FALSE(dir.empty());
        test_process::set_env("LOCALAPPDATA", (dir / "local").string());
        gpu_init_null();
        clear_log();
        clear_issues();
    }
    void TearDown() override {
        app.reset();
        if (gui) {
            unload_fonts();
            gui.reset();
        }
        gpu_shutdown();
        set_batch_run(false);
        test_process::unset_env("LOCALAPPDATA");
        std::error_code ec;
        fs::remove_all(dir, ec);
    }

    // A game folder with server.dll and a plain archive holding one
    // texture; with `enciphered`, also an archive whose directory is
    // enciphered with a key this build does not have.
    fs::path make_folder(const std::string& name, bool enciphered, bool plain = true) {
        return write_unreadable_archives_folder(dir / name, enciphered, plain);
    }

    // The application reads `root` as an interactive run would.
    void load(const fs::path& root, LibraryState expected = LibraryState::loaded) {
        app = std::make_unique<App>();
        CommandLineOptions o;
        o.root = root.string();
        app_init(*app, o);
        choose_root(*app);
        ASSERT_EQ(app_begin(*app), -1);
        for (int i = 0; i < 3000 && app->library == LibraryState::loading; ++i) {
            app_frame_hooks(*app);
            if (app->library == LibraryState::loading) test_process::sleep_ms(5);
        }
        ASSERT_EQ(app->library, expected) << app->library_message;
        gui = std::make_unique<TestGui>(1600, 940);
        load_fonts();
        update_theme(1.0f, 0);
    }

    void frame() {
        gui->frame([&] { draw_shell(*app, 1.0f); });
    }

    int warnings_with(const std::string& text) {
        int n = 0;
        for (std::size_t i = 0; i < log_count(); ++i)
            if (log_entry(i).level == log_warning && log_entry(i).text == text) ++n;
        return n;
    }
};

}  // namespace

TEST_F(UnreadableArchives, AreNamedInTheLogStatusLineIssuesAndBrowser) {
    load(make_folder("CF", true));
    // The plain archive's file is there; the enciphered archive lists nothing.
    ASSERT_EQ(app->assets.entries.size(), 1u);
    EXPECT_EQ(app->assets.entries[0].path, "/TEX/WALL01.DTX");
    EXPECT_NE(app->library_message.find(kSentence), std::string::npos) << app->library_message;
    EXPECT_EQ(warnings_with(kSentence), 1);

    app->settings.layout.browser_open = true;
    app->browser_category = kCategoryMaps;  // the maps were all in the enciphered archive
    app->settings.layout.tray_open = false;
    for (int i = 0; i < 3; ++i) frame();
    const ShellState& sh = app->ui.shell;
    EXPECT_EQ(sh.archive_status, "1 archive unreadable");
    EXPECT_EQ(sh.archive_status_colour, kAmber);
    EXPECT_EQ(app->ui.browser.empty_text,
              "1 of 2 archives has an enciphered directory that this build cannot read, so its files are missing "
              "here. The Issues tab names it.");

    // A click on the status item opens the tray on the Issues tab, which
    // lists the archive by name.
    const float x = (sh.archive_status_box[0] + sh.archive_status_box[2]) * 0.5f;
    const float y = (sh.archive_status_box[1] + sh.archive_status_box[3]) * 0.5f;
    ASSERT_GT(sh.archive_status_box[2], sh.archive_status_box[0]);
    TestGui::click(x, y, [&] { frame(); });
    frame();
    EXPECT_TRUE(app->settings.layout.tray_open);
    EXPECT_EQ(app->settings.layout.tray_tab, 1);
    ASSERT_EQ(app->ui.tray.issue_rows.size(), 1u);
    EXPECT_EQ(app->ui.tray.issue_rows[0], kSentence);
    EXPECT_EQ(app->ui.tray.issues_badge, 1);
    // The edit's issues come and go with the open map; the archive's stays.
    clear_issues();
    add_issue("a prop model is missing");
    frame();
    EXPECT_EQ(app->ui.tray.issue_rows, (std::vector<std::string>{kSentence, "a prop model is missing"}));
}

TEST_F(UnreadableArchives, APlainFolderSaysNothingOfThem) {
    load(make_folder("Plain", false));
    EXPECT_EQ(app->library_message, "Indexed 1 assets from 1 archives and the loose files.");
    for (std::size_t i = 0; i < log_count(); ++i) EXPECT_LT(log_entry(i).level, log_warning) << log_entry(i).text;
    app->settings.layout.tray_open = true;
    app->settings.layout.tray_tab = 1;
    app->browser_category = kCategoryMaps;
    for (int i = 0; i < 3; ++i) frame();
    // server.dll is there but nothing needed deciphering: no "decrypting".
    EXPECT_EQ(app->ui.shell.archive_status, "");
    EXPECT_TRUE(app->ui.tray.issue_rows.empty());
    EXPECT_EQ(app->ui.tray.issues_badge, 0);
    EXPECT_EQ(app->ui.browser.empty_text, "This CrossFire folder has nothing in this category.");
}

TEST_F(UnreadableArchives, AFolderOfOnlyEncipheredArchivesSaysWhyNothingLoaded) {
    load(make_folder("Enciphered", true, false), LibraryState::failed);
    EXPECT_EQ(app->library_message,
              "Indexed 0 assets from 1 archives and the loose files. 1 of 1 archive has an enciphered directory "
              "that this build cannot read: RB009.REZ.");
    EXPECT_EQ(warnings_with("1 of 1 archive has an enciphered directory that this build cannot read: RB009.REZ."), 1);
    app->settings.layout.browser_open = true;
    app->settings.layout.tray_open = true;
    app->settings.layout.tray_tab = 1;
    for (int i = 0; i < 3; ++i) frame();
    EXPECT_EQ(app->ui.shell.archive_status, "1 archive unreadable");
    EXPECT_EQ(app->ui.browser.empty_text,
              "1 of 1 archive has an enciphered directory that this build cannot read, so its files are missing "
              "here. The Issues tab names it.");
    EXPECT_EQ(app->ui.tray.issue_rows.size(), 1u);
}
