// Recovery copies of unsaved edits, in process on the demo game folder with
// the null gpu backend and a clock the test advances: when a copy is written,
// that it reads back to the same document, that saving and discarding remove
// it, that an unchanged document is not written again, listing at the next
// start (including a copy whose map is gone), restoring as unsaved edits,
// and that batch runs never write one.
#include <gtest/gtest.h>


#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "test_process.h"
#include "app/app.h"
#include "demo_folder_env.h"
#include "app/edit_flows.h"
#include "app/recovery.h"
#include "base/log.h"
#include "edit/map_edit_file.h"
#include "app/operations.h"
#include "platform/dialogs.h"
#include "platform/gpu.h"

namespace fs = std::filesystem;

namespace {

fs::path g_dir;

const auto* const g_env =
    ::testing::AddGlobalTestEnvironment(new DemoFolderEnvironment("kestrome-recovery", g_dir));

MessageAnswer g_answer = MessageAnswer::no;
MessageAnswer scripted(const std::string&, const std::string&) { return g_answer; }

fs::path recovery_folder() { return g_dir / "local" / "Kestrome" / "recovery"; }

size_t copies_on_disk() {
    std::error_code ec;
    size_t n = 0;
    for (fs::directory_iterator it(recovery_folder(), ec), end; !ec && it != end; it.increment(ec))
        if (it->path().extension() == ".kst") ++n;
    return n;
}

// Starts an App on the demo folder (interactive unless `batch`), waiting for
// the library, the map (when `open` is given) and the prop library.
void start(App& app, const std::string& open, bool batch = false) {
    CommandLineOptions o;
    o.root = (g_dir / "demo").string();
    o.open = open;
    if (batch) o.list_pieces = (g_dir / "pieces.txt").string();
    app_init(app, o);
    ASSERT_EQ(app_start(app), -1);
    for (int i = 0; i < 2000; ++i) {
        app_update_stage(app, 1280, 800, 1.0f);
        if (batch) {
            app.steps_done = true;  // only the open is wanted here
        }
        app_frame_hooks(app);
        bool opened = open.empty() || app.map.open;
        if (app.library == LibraryState::loaded && opened && app.prop_library_ready) break;
        test_process::sleep_ms(5);
    }
    ASSERT_EQ(app.library, LibraryState::loaded);
}

void finish(App& app) {
    recovery_wait(app.recovery);
    app_release(app);
}

struct Recovery : ::testing::Test {
    void SetUp() override {
        gpu_init_null();
        clear_issues();
        clear_log();
        set_message_box_hook(scripted);
        g_answer = MessageAnswer::no;
        std::error_code ec;
        fs::remove_all(recovery_folder(), ec);
    }
    void TearDown() override {
        set_message_box_hook(nullptr);
        gpu_shutdown();
    }
};

bool place_crate(App& app) {
    EditOps ops = app_edit_ops(app);
    return place_prop(ops, "/Models/Props/Crate01.LTB", "");
}

TEST_F(Recovery, CopyEveryThirtySecondsWhileChangedThenGoneOnSave) {
    App app;
    start(app, "TD_Courtyard.dat");
    ASSERT_TRUE(app.map.open);
    ASSERT_TRUE(app.recovery.enabled);

    // Nothing unsaved: no copy however long the clock runs.
    recovery_tick(app, 100.0);
    recovery_wait(app.recovery);
    EXPECT_EQ(copies_on_disk(), 0u);

    ASSERT_TRUE(place_crate(app));
    ASSERT_TRUE(app.edit.dirty);
    recovery_tick(app, 101.0);  // the first unsaved change is copied at once
    recovery_wait(app.recovery);
    ASSERT_EQ(copies_on_disk(), 1u);
    const std::string copy = app.recovery.copy_path;
    MapEdit read;
    std::string message;
    ASSERT_TRUE(load_map_edit_file(copy, read, message)) << message;
    EXPECT_EQ(read.edits, app.edit.document.edits);
    EXPECT_EQ(read.map.path, app.edit.document.map.path);

    // A second change within 30 s is not written yet; after 30 s it is.
    ASSERT_TRUE(place_crate(app));
    auto before = fs::last_write_time(copy);
    recovery_tick(app, 120.0);
    recovery_wait(app.recovery);
    ASSERT_TRUE(load_map_edit_file(copy, read, message));
    EXPECT_EQ(read.edits.props.size(), 1u);
    EXPECT_EQ(fs::last_write_time(copy), before);
    recovery_tick(app, 131.5);
    recovery_wait(app.recovery);
    ASSERT_TRUE(load_map_edit_file(copy, read, message));
    EXPECT_EQ(read.edits, app.edit.document.edits);

    // Unchanged since the last copy: not written again.
    auto second = fs::last_write_time(copy);
    test_process::sleep_ms(20);
    recovery_tick(app, 200.0);
    recovery_wait(app.recovery);
    EXPECT_EQ(fs::last_write_time(copy), second);

    // Saving removes the copy.
    app.edit.file_path = (g_dir / "saved.kst").string();
    ASSERT_TRUE(save_map_edit(app, false));
    EXPECT_EQ(copies_on_disk(), 0u);
    finish(app);
}

TEST_F(Recovery, DiscardingAtThePromptRemovesTheCopy) {
    App app;
    start(app, "TD_Courtyard.dat");
    ASSERT_TRUE(place_crate(app));
    recovery_tick(app, 50.0);
    recovery_wait(app.recovery);
    ASSERT_EQ(copies_on_disk(), 1u);
    g_answer = MessageAnswer::cancel;
    EXPECT_FALSE(confirm_discard(app));
    EXPECT_EQ(copies_on_disk(), 1u);  // cancel keeps everything
    g_answer = MessageAnswer::no;
    EXPECT_TRUE(confirm_discard(app));
    EXPECT_EQ(copies_on_disk(), 0u);
    finish(app);
}

TEST_F(Recovery, NextStartListsRestoresAndKeepsCopiesOfMissingMaps) {
    std::string copy;
    {
        // A run that "crashes": the copy is written and the run never
        // reaches a clean close.
        App app;
        start(app, "TD_Courtyard.dat");
        ASSERT_TRUE(place_crate(app));
        recovery_tick(app, 10.0);
        recovery_wait(app.recovery);
        copy = app.recovery.copy_path;
        ASSERT_TRUE(fs::exists(copy));
        finish(app);
    }
    // A copy for a map that is not in this folder.
    MapEdit orphan;
    orphan.map.path = "/Maps/Worlds/TD_Gone.dat";
    orphan.edits.markers.push_back(Marker{});
    std::string message;
    const std::string orphan_path = (recovery_folder() / "td_gone-0000000000000000.kst").string();
    ASSERT_TRUE(write_map_edit_file(orphan_path, orphan, message)) << message;

    App app;
    start(app, "");
    ASSERT_TRUE(app.recovery.scanned);
    ASSERT_TRUE(app.recovery.dialog_open);
    ASSERT_EQ(app.recovery.found.size(), 2u);
    const RecoveryCopy* mine = nullptr;
    const RecoveryCopy* gone = nullptr;
    for (const RecoveryCopy& c : app.recovery.found) (c.path == copy ? mine : gone) = &c;
    ASSERT_TRUE(mine && gone);
    EXPECT_TRUE(mine->map_found);
    EXPECT_EQ(mine->edit_count, 1u);
    EXPECT_GT(mine->written, 0);
    EXPECT_FALSE(mine->map_name.empty());
    EXPECT_FALSE(gone->map_found);
    EXPECT_NE(gone->reason.find("not in this CrossFire folder"), std::string::npos);

    // A copy whose map is missing cannot be restored and stays on disk.
    EXPECT_FALSE(recovery_restore(app, *gone));
    EXPECT_TRUE(fs::exists(orphan_path));

    // Restore: the map opens with the prop as an unsaved edit and no file.
    ASSERT_TRUE(recovery_restore(app, *mine));
    ASSERT_TRUE(app.map.open);
    EXPECT_EQ(app.edit.document.edits.props.size(), 1u);
    EXPECT_TRUE(app.edit.dirty);
    EXPECT_TRUE(app.edit.file_path.empty());
    // The copy keeps protecting the restored edits, under the same file.
    EXPECT_TRUE(fs::exists(copy));
    ASSERT_TRUE(place_crate(app));
    recovery_tick(app, 1000.0);
    recovery_wait(app.recovery);
    EXPECT_EQ(app.recovery.copy_path, copy);
    ASSERT_TRUE(load_map_edit_file(copy, orphan, message));
    EXPECT_EQ(orphan.edits.props.size(), 2u);
    EXPECT_TRUE(fs::exists(orphan_path));
    finish(app);
}

TEST_F(Recovery, AKeptCopyIsNeverOverwrittenByANewSession) {
    App first;
    start(first, "TD_Courtyard.dat");
    ASSERT_TRUE(place_crate(first));
    recovery_tick(first, 1.0);
    recovery_wait(first.recovery);
    const std::string kept = first.recovery.copy_path;
    finish(first);

    App second;  // the user chose "Keep for later" and edits the same map again
    start(second, "TD_Courtyard.dat");
    ASSERT_TRUE(place_crate(second));
    ASSERT_TRUE(place_crate(second));
    recovery_tick(second, 1.0);
    recovery_wait(second.recovery);
    EXPECT_NE(second.recovery.copy_path, kept);
    EXPECT_EQ(copies_on_disk(), 2u);
    MapEdit doc;
    std::string message;
    ASSERT_TRUE(load_map_edit_file(kept, doc, message));
    EXPECT_EQ(doc.edits.props.size(), 1u);
    finish(second);
}

TEST_F(Recovery, BatchRunsNeitherWriteNorList) {
    App app;
    start(app, "TD_Courtyard.dat", true);
    EXPECT_FALSE(app.recovery.enabled);
    ASSERT_TRUE(app.map.open);
    ASSERT_TRUE(place_crate(app));
    recovery_tick(app, 100.0);
    recovery_wait(app.recovery);
    EXPECT_EQ(copies_on_disk(), 0u);
    EXPECT_FALSE(app.recovery.scanned);
    finish(app);
}

}  // namespace
