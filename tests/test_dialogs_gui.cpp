// The copy dialog, the storage dialog, the welcome card and the two windows,
// in real GUI frames with input through ImGui's event functions, on
// temporary copies of the demo game folder (LOCALAPPDATA points at a
// temporary folder, so the settings and the data folder are the test's own).
#include <gtest/gtest.h>

#include <imgui.h>
#include <imgui_internal.h>

#ifndef _WIN32
#include <sys/mount.h>
#endif

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "app/app.h"
#include "base/log.h"
#include "copy_test_util.h"
#include "test_process.h"
#include "imgui_test_frame.h"
#include "library/install.h"
#include "platform/folders.h"
#include "platform/gpu.h"
#include "ui/dialogs.h"
#include "ui/panels.h"
#include "ui/theme.h"

namespace fs = std::filesystem;
using copytest::TempDir;
using copytest::read_file;
using copytest::write_file;

namespace {

std::string g_pick;  // what the injected folder chooser answers
std::string pick() { return g_pick; }

// A tmpfs of `bytes` mounted on a fresh folder, when this process may mount.
struct SmallDrive {
    TempDir dir{"kestrome-tmpfs"};
    bool mounted = false;
    explicit SmallDrive(uint64_t bytes) {
#ifndef _WIN32
        std::string options = "size=" + std::to_string(bytes);
        mounted = mount("tmpfs", dir.str().c_str(), "tmpfs", 0, options.c_str()) == 0;
#else
        (void)bytes;  // no small drive to make on Windows: the free space is injected
#endif
    }
    ~SmallDrive() {
#ifndef _WIN32
        if (mounted) umount(dir.str().c_str());
#endif
    }
};

uint64_t g_fake_free = 0;
bool fake_space(const std::string&, uint64_t& available, uint64_t& total) {
    available = g_fake_free;
    total = g_fake_free * 2;
    return true;
}

struct Dialogs : ::testing::Test {
    TempDir local{"kestrome-dialogs"};
    std::unique_ptr<TestGui> gui;
    std::unique_ptr<App> app;
    std::string text;  // the text items of the last frame

    void SetUp() override {
        test_process::set_env("LOCALAPPDATA", local.str());
        set_batch_run(false);
        gpu_init_null();
        gui = std::make_unique<TestGui>(1600, 940);
        load_fonts();
        update_theme(1.0f, 0);
        app = std::make_unique<App>();
        app->stage = StageRect{0, 0, 1600, 940};
        set_game_folder_picker(pick);
        set_folder_opener([](const std::string&) { return true; });
        g_pick.clear();
    }
    void TearDown() override {
        app.reset();
        set_game_folder_picker(nullptr);
        set_drive_space_query(nullptr);
        set_folder_opener(nullptr);
        unload_fonts();
        gui.reset();
        gpu_shutdown();
        test_process::unset_env("LOCALAPPDATA");
    }

    // One frame of the dialogs (and the welcome card when asked), keeping
    // the text they drew.
    void frame(bool welcome = false) {
        gui->frame([&] {
            ImGui::LogToBuffer();
            if (welcome) draw_welcome_card(*app);
            draw_dialogs(*app);
            text = ImGui::GetCurrentContext()->LogBuffer.c_str();
            ImGui::LogFinish();
        });
    }
    bool shows(const std::string& piece) const { return text.find(piece) != std::string::npos; }

    bool drawn(const char* id) const {
        ImVec2 a, b;
        return dialog_item_rect(id, a, b);
    }
    void click(const char* id, bool welcome = false) {
        // Two frames first: a popup that just opened sizes itself to its
        // contents over its first frames.
        frame(welcome);
        frame(welcome);
        ImVec2 a, b;
        ASSERT_TRUE(dialog_item_rect(id, a, b)) << id;
        TestGui::mouse_to((a.x + b.x) * 0.5f, (a.y + b.y) * 0.5f);
        frame(welcome);
        TestGui::mouse_button(0, true);
        frame(welcome);
        TestGui::mouse_button(0, false);
        frame(welcome);
    }

    // Frames until `done` holds (at most ~20 s).
    bool frames_until(const std::function<bool()>& done, bool welcome = false) {
        for (int i = 0; i < 4000; ++i) {
            frame(welcome);
            if (done()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }
    bool estimate_done() {
        return frames_until([&] {
            const CopyEstimate& e = app->ui.dialogs.copy.estimate;
            return e.done.load() && !e.running.load();
        });
    }
};

fs::path demo_folder() { return fs::path(KESTROME_BINARY_DIR) / "demo"; }

// The log holds an entry with this level and text.
bool logged(int level, const std::string& text) {
    for (std::size_t i = 0; i < log_count(); ++i)
        if (log_entry(i).level == level && log_entry(i).text == text) return true;
    return false;
}

std::string copy_of_demo(const TempDir& dir) {
    fs::path src = dir.path / "CrossFire";
    fs::copy(demo_folder(), src, fs::copy_options::recursive);
    return src.string();
}

TEST_F(Dialogs, CopyAndContinueCopiesAndTheLibraryReadsTheCopy) {
    ASSERT_TRUE(fs::exists(demo_folder() / "server.dll"));
    TempDir work;
    const std::string src = copy_of_demo(work);
    open_copy_dialog(*app, "", false);
    frame();
    EXPECT_TRUE(shows("Welcome to Kestrome"));
    EXPECT_TRUE(shows("Pick the folder that holds crossfire.exe and server.dll."));
    EXPECT_TRUE(drawn("##setLater"));

    // The destination: a chosen folder gets "Kestrome Data/game" below it.
    g_pick = (work.path / "store").string();
    fs::create_directories(g_pick);
    click("##setDst");
    const std::string dst = (work.path / "store" / "Kestrome Data" / "game").string();
    EXPECT_EQ(app->ui.dialogs.copy.destination, dst);

    // Choosing the source starts the estimate.
    g_pick = src;
    click("##setBrowse");
    EXPECT_EQ(app->ui.dialogs.copy.source, src);
    ASSERT_TRUE(estimate_done());
    frame();
    EXPECT_TRUE(shows("to copy)")) << text;
    EXPECT_TRUE(dialog_item_enabled("##setGo"));

    clear_log();
    click("##setGo");
    ASSERT_TRUE(frames_until([&] { return app->ui.dialogs.copy.page == 2; }));
    frame();
    EXPECT_TRUE(shows("Kestrome now reads its own copy, in " + dst));
    EXPECT_TRUE(logged(log_success, "Game files copied to " + dst + " (from " + src + ")"));
    for (const auto& e : fs::recursive_directory_iterator(src)) {
        if (!e.is_regular_file() || !is_planned_file_name(e.path().filename().string())) continue;
        fs::path rel = fs::relative(e.path(), src);
        EXPECT_TRUE(read_file(fs::path(dst) / rel) == read_file(e.path())) << rel;
    }
    EXPECT_TRUE(app->settings.setup_done);
    EXPECT_EQ(app->settings.source, src);
    EXPECT_EQ(app->settings.data, dst);
    // The settings file says so for the next start.
    Settings stored;
    load_settings(stored);
    EXPECT_TRUE(stored.setup_done);
    EXPECT_EQ(stored.data, dst);

    // The library is read again, from the copy.
    ASSERT_TRUE(app->loader);
    ASSERT_EQ(app->library, LibraryState::loading);
    ASSERT_TRUE(frames_until([&] { return poll(*app->loader, app->assets); }));
    EXPECT_TRUE(app->assets.loaded);
    EXPECT_EQ(fs::path(app->assets.root), fs::absolute(dst));
    EXPECT_FALSE(app->assets.entries.empty());
    click("##setDone");
    EXPECT_FALSE(app->ui.dialogs.copy.open);

    // Nothing left to copy: "Use it" instead of "Copy and continue".
    open_copy_dialog(*app, src, false);
    ASSERT_TRUE(estimate_done());
    frame();
    EXPECT_TRUE(shows("the copy is already up to date.")) << text;
    EXPECT_TRUE(shows("Copy from another CrossFire folder"));
    EXPECT_TRUE(drawn("##setUse"));
    EXPECT_FALSE(drawn("##setGo"));
    clear_log();
    click("##setUse");
    EXPECT_FALSE(app->ui.dialogs.copy.open);
    // Nothing was copied, and the log says what did happen.
    EXPECT_TRUE(logged(log_success, "Using the existing copy in " + dst + " (from " + src +
                                        "): it is already up to date"));
    EXPECT_FALSE(logged(log_success, "Game files copied to " + dst + " (from " + src + ")"));

    // Update mode after a "patch": only the changed file is copied.
    fs::path changed;
    for (const auto& e : fs::directory_iterator(src))
        if (e.path().extension() == ".rez") changed = e.path();
    ASSERT_FALSE(changed.empty());
    std::string bytes = read_file(changed);
    bytes += "patched";
    write_file(changed, bytes);
    open_copy_dialog(*app, "", true);
    EXPECT_EQ(app->ui.dialogs.copy.source, src);  // the stored source
    ASSERT_TRUE(estimate_done());
    frame();
    EXPECT_TRUE(shows("Update the game files copy"));
    EXPECT_EQ(app->ui.dialogs.copy.estimate.to_copy_bytes.load(), bytes.size());
    click("##setGo");
    ASSERT_TRUE(frames_until([&] { return app->ui.dialogs.copy.page == 2; }));
    EXPECT_EQ(app->ui.dialogs.copy.job.files_total.load(), 1);
    EXPECT_TRUE(read_file(fs::path(dst) / changed.filename()) == bytes);
}

TEST_F(Dialogs, CancelReturnsToSetupAndALaterCopyResumes) {
    // Three large files (sparse on the source's disk) make the copy last
    // long enough to press Cancel; the copy goes to a tmpfs when possible.
    TempDir work;
    fs::path src = work.path / "CrossFire";
    write_file(src / "server.dll", "MZ");
    for (const char* name : {"a.rez", "b.rez", "c.rez"}) {
        write_file(src / name, std::string(4096, 'x'));
        fs::resize_file(src / name, 256ull << 20);
    }
    SmallDrive drive(1ull << 30);
    const fs::path base = drive.mounted ? drive.dir.path : work.path / "dst";
    fs::create_directories(base);
    g_pick = base.string();
    open_copy_dialog(*app, src.string(), false);
    click("##setDst");
    ASSERT_TRUE(estimate_done());
    frame();
    click("##setGo");
    ASSERT_EQ(app->ui.dialogs.copy.page, 1);
    ASSERT_TRUE(frames_until([&] { return app->ui.dialogs.copy.job.files_done.load() >= 1; }));
    frame();
    EXPECT_TRUE(drawn("##setCancel"));
    click("##setCancel");
    ASSERT_TRUE(frames_until([&] { return app->ui.dialogs.copy.page == 0; }));
    EXPECT_EQ(app->ui.dialogs.copy.error,
              "Stopped. Files already copied are kept; copying again picks up from there.");
    const int copied = app->ui.dialogs.copy.job.files_done.load();
    ASSERT_GE(copied, 1);
    ASSERT_LT(copied, 4);
    EXPECT_FALSE(app->settings.setup_done);
    ASSERT_TRUE(estimate_done());
    frame();
    EXPECT_TRUE(shows("Stopped. Files already copied are kept"));
    // The fresh estimate plans only what is missing, and copying again
    // takes only that.
    click("##setGo");
    ASSERT_TRUE(frames_until([&] { return app->ui.dialogs.copy.page == 2; }));
    EXPECT_EQ(app->ui.dialogs.copy.job.files_total.load(), 4 - copied);
    EXPECT_EQ(fs::file_size(fs::path(app->settings.data) / "c.rez"), 256ull << 20);
    app->ui.dialogs.copy.job.cancel = true;  // nothing runs; the loader may
}

TEST_F(Dialogs, NotEnoughRoomKeepsTheCopyButtonDisabled) {
    TempDir work;
    fs::path src = work.path / "CrossFire";
    write_file(src / "server.dll", "MZ");
    write_file(src / "game.rez", copytest::pattern_bytes(3 << 20, 7));
    SmallDrive drive(1 << 20);  // 1 MiB for 3 MiB of files
    if (!drive.mounted) {
        // Without the right to mount, the drive's free space is injected.
        g_fake_free = 1 << 20;
        set_drive_space_query(fake_space);
        std::fprintf(stderr, "tmpfs could not be mounted: free space injected instead\n");
    }
    g_pick = drive.dir.str();
    open_copy_dialog(*app, src.string(), false);
    click("##setDst");
    ASSERT_TRUE(estimate_done());
    frame();
    EXPECT_TRUE(shows("(not enough)")) << text;
    EXPECT_FALSE(dialog_item_enabled("##setGo"));
    click("##setGo");
    EXPECT_EQ(app->ui.dialogs.copy.page, 0);

    // The 2 % margin: exactly Needed free is still not enough; one more
    // byte is.
    const uint64_t to_copy = app->ui.dialogs.copy.estimate.to_copy_bytes.load();
    set_drive_space_query(fake_space);
    g_fake_free = copy_bytes_needed(to_copy);
    frame();
    EXPECT_FALSE(dialog_item_enabled("##setGo"));
    g_fake_free += 1;
    frame();
    EXPECT_FALSE(shows("(not enough)"));
    EXPECT_TRUE(dialog_item_enabled("##setGo"));
    EXPECT_EQ(copy_bytes_needed(10000000000ull), 10200000000ull);
}

TEST_F(Dialogs, TheProgramsOwnCopyIsNotASource) {
    TempDir work;
    fs::path own = work.path / "Kestrome Data" / "game";
    write_file(own / "server.dll", "MZ");
    write_file(own / "game.rez", "REZ");
    g_pick = own.string();
    open_copy_dialog(*app, "", false);
    frame();
    click("##setBrowse");
    ASSERT_TRUE(estimate_done());
    frame();
    EXPECT_TRUE(shows("That is Kestrome's own copy, not your CrossFire install")) << text;
    EXPECT_FALSE(dialog_item_enabled("##setGo"));
    // "Not now" closes the dialog.
    click("##setLater");
    EXPECT_FALSE(app->ui.dialogs.copy.open);
    // In the system's own spelling of a path.
    EXPECT_EQ(copy_destination_for("/mnt/d/Data"), (fs::path("/mnt/d/Data") / "Kestrome Data" / "game").string());
}

TEST_F(Dialogs, StorageCountsTheCopyInsideTheDataFolderOnce) {
    const fs::path data = fs::path(data_folder());
    const fs::path copy = data / "game";
    write_file(data / "index-1.bin", std::string(1000, 'i'));
    write_file(data / "props-1.tsv", std::string(234, 'p'));
    // Enough files that the counts take a few frames.
    for (int i = 0; i < 1500; ++i) write_file(copy / ("d" + std::to_string(i % 30)) / (std::to_string(i) + ".dtx"), "0123456789");
    app->settings.setup_done = true;
    app->settings.data = copy.string();
    app->settings.library_root = copy.string();
    open_storage_dialog(*app);
    frame();
    EXPECT_TRUE(app->ui.dialogs.storage.measured);
    const bool counting = app->ui.dialogs.storage.copy_size.running.load() || app->ui.dialogs.storage.own_size.running.load();
    if (counting) {
        EXPECT_FALSE(dialog_item_enabled("##stAgain"));
    }
    ASSERT_TRUE(frames_until([&] {
        const StorageDialogState& st = app->ui.dialogs.storage;
        return st.copy_size.done.load() && st.own_size.done.load() && !st.copy_size.running.load() &&
               !st.own_size.running.load();
    }));
    frame();
    const StorageDialogState& st = app->ui.dialogs.storage;
    EXPECT_EQ(st.copy_size.total.load(), 15000u);
    EXPECT_GE(st.own_size.total.load(), 16234u);  // settings.ini may be there too
    EXPECT_EQ(storage_own_bytes(app->settings.data, data.string(), st.own_size.total.load(), st.copy_size.total.load()),
              st.own_size.total.load() - 15000u);
    EXPECT_GT(st.drive_bytes, 0u);
    EXPECT_TRUE(dialog_item_enabled("##stAgain"));
    EXPECT_TRUE(drawn("##stUpdate"));
    EXPECT_FALSE(shows("directly (--root)"));
    // A sibling folder whose name starts like the data folder is not inside.
    EXPECT_EQ(storage_own_bytes(data.string() + "2/game", data.string(), 500, 100), 500u);
    EXPECT_EQ(storage_own_bytes("", data.string(), 500, 100), 500u);
    EXPECT_EQ(storage_own_bytes(copy.string(), data.string(), 50, 100), 50u);

    // "Add up again" starts the counts again on the next frame.
    click("##stAgain");
    EXPECT_FALSE(app->ui.dialogs.storage.measured);
    frame();
    EXPECT_TRUE(app->ui.dialogs.storage.measured);
    ASSERT_TRUE(frames_until([&] { return !app->ui.dialogs.storage.own_size.running.load(); }));
    // "Open folder" creates the folder it shows.
    fs::remove_all(copy);
    click("##stOpenData");
    EXPECT_TRUE(fs::is_directory(copy));
    click("##stClose");
    EXPECT_FALSE(app->ui.dialogs.storage.open);
}

TEST_F(Dialogs, WelcomeCardStates) {
    // Loader busy.
    app->loader = std::make_unique<LibraryLoader>();
    app->loader->busy = true;
    app->loader->archives_total = 4;
    app->loader->archives_done = 1;
    frame(true);
    EXPECT_TRUE(shows("Reading your CrossFire folder...")) << text;
    EXPECT_TRUE(shows("Walk any map in 3D with its textures, lighting, spawns and cameras"));
    app->loader->busy = false;

    // Nothing loaded, nothing set up.
    frame(true);
    EXPECT_TRUE(drawn("##welcomeFolder"));
    EXPECT_TRUE(shows("Pick the folder that holds crossfire.exe and server.dll."));

    // Loaded without recent files: the Browse buttons with their counts.
    app->assets.loaded = true;
    app->assets.root = "/games/CrossFire";
    AssetRef map;
    map.path = "maps/a.dat";
    map.category = 0;
    app->assets.entries = {map, map};
    app->library = LibraryState::loaded;
    frame(true);
    EXPECT_TRUE(drawn("##welcomeKst"));
    EXPECT_TRUE(drawn("##browse0"));
    EXPECT_FALSE(drawn("##browse4"));  // no props
    click("##browse0", true);
    EXPECT_EQ(app->browser_category, 0);
    EXPECT_TRUE(app->settings.layout.browser_open);

    // With recent files: at most six rows.
    for (int i = 0; i < 8; ++i) app->settings.recent.push_back("/edits/edit" + std::to_string(i) + ".kst");
    frame(true);
    EXPECT_TRUE(drawn("##recent5"));
    EXPECT_FALSE(drawn("##recent6"));
    EXPECT_FALSE(drawn("##welcomeKst"));

    // The keyboard shortcuts button opens the window on the next frame.
    click("##welcomeKeys", true);
    frame(true);
    EXPECT_TRUE(shows("Search every command")) << text;
    EXPECT_TRUE(shortcuts_window_shown(*app));
    click("##closeKeys", true);
    EXPECT_FALSE(shortcuts_window_shown(*app));
}

TEST_F(Dialogs, AboutWindowClosesWithEscape) {
    show_about_window(*app);
    frame();
    frame();
    EXPECT_TRUE(shows("CrossFire map viewer, editor and exporter by Brackenfold")) << text;
    TestGui::key(ImGuiKey_Escape, true);
    frame();
    TestGui::key(ImGuiKey_Escape, false);
    frame();
    EXPECT_FALSE(app->ui.dialogs.about_shown);
    EXPECT_FALSE(shows("Brackenfold"));
}

}  // namespace
