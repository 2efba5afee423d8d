// Whole-file writes in one step: two writers of the same file at once,
// failures that must leave the old file and no temporary file behind, and
// the order of the flushes that make a write survive a power cut.

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#ifndef _WIN32
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "copy_test_util.h"
#include "base/settings.h"
#include "edit/map_edit_file.h"
#include "export/export_file.h"
#include "library/asset_library.h"
#include "library/library_list.h"
#include "platform/files.h"

using namespace copytest;

namespace {

// 1024 * 1024 bytes; used for the file-size limit and the payload sizes in the limit test below.
constexpr size_t MiB = 1048576;

// Bare names of every entry in folder, sorted so the result does not depend on directory order;
// tests compare it to an exact list, so any leftover temporary file fails them.
std::vector<std::string> names_in(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace

// Twelve rounds of two threads racing to replace the same target with different content: both must
// report ok, the file must equal one input exactly, and nothing else may remain in the folder.
TEST(AtomicWrite, TwoWritersAtOnceBothFinishAndTheFileHoldsOneWholeVersion) {
    TempDir dir("kestrome-atomic");
    const std::string target = (dir.path / "settings.ini").string();
    // Large enough that the writes overlap in time; different in every block
    // so a mix of the two is caught.
    const std::string a = pattern_bytes(3 * 1048576 + 17, 1);
    // Same length as a, so a torn result cannot be caught by its size; only the full comparison
    // below catches it.
    const std::string b = pattern_bytes(3 * 1048576 + 17, 2);
    // If the two seeds gave equal bytes, the one-whole-version check would pass trivially.
    ASSERT_NE(a, b);
    for (int round = 0; round < 12; ++round) {
        FileWriteResult ra = FileWriteResult::not_created, rb = FileWriteResult::not_created;
        std::string ea, eb;
        // Each thread writes only its own result and error string, and both are read only after
        // the joins.
        std::thread first([&] { ra = write_file_atomically(target, a, ea); });
        std::thread second([&] { rb = write_file_atomically(target, b, eb); });
        first.join();
        second.join();
        ASSERT_EQ(ra, FileWriteResult::ok) << ea;
        ASSERT_EQ(rb, FileWriteResult::ok) << eb;
        const std::string now = read_file(target);
        // The message gives only the size, since printing megabytes of content would flood the
        // log.
        ASSERT_TRUE(now == a || now == b) << "round " << round << ": " << now.size() << " bytes, a mix";
        ASSERT_EQ(names_in(dir.path), std::vector<std::string>{"settings.ini"}) << "round " << round;
    }
}

TEST(AtomicWrite, TwoProcessesWritingTheSameFileBothFinish) {
#ifdef _WIN32
    GTEST_SKIP() << "needs fork, which Windows does not have (the threads above cover the same write)";
#else
    TempDir dir("kestrome-atomic");
    const std::string target = (dir.path / "index.bin").string();
    const std::string a = pattern_bytes(2 * 1048576 + 5, 3);
    const std::string b = pattern_bytes(2 * 1048576 + 5, 4);
    constexpr int kRounds = 20;
    // fork returns 0 in the child, the child's pid in the parent, and a negative value on failure.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The second running copy: the same writes with its own content.
        int failures = 0;
        for (int i = 0; i < kRounds; ++i) {
            std::string error;
            if (write_file_atomically(target, a, error) != FileWriteResult::ok) ++failures;
        }
        // _exit ends the child at once: the copied TempDir destructor does not run, so the folder
        // is not removed under the parent, and gtest does not report results from the copy.
        _exit(failures == 0 ? 0 : 1);
    }
    int failures = 0;
    for (int i = 0; i < kRounds; ++i) {
        std::string error;
        if (write_file_atomically(target, b, error) != FileWriteResult::ok) ++failures;
    }
    int status = 0;
    // Waiting first ensures both writers are done before the file and folder are inspected.
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // The child exits with 1 if any of its 20 writes failed.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the other process had failed writes";
    EXPECT_EQ(failures, 0);
    const std::string now = read_file(target);
    EXPECT_TRUE(now == a || now == b) << now.size() << " bytes, a mix";
    EXPECT_EQ(names_in(dir.path), std::vector<std::string>{"index.bin"});
#endif
}

TEST(AtomicWrite, FailuresKeepTheOldFileAndLeaveNoTemporaryFile) {
    TempDir dir("kestrome-atomic");
    const std::string target = (dir.path / "keep.bin").string();
    std::string error;
    ASSERT_EQ(write_file_atomically(target, "old", error), FileWriteResult::ok) << error;
    // An empty payload is a valid write that replaces "old" with a zero-length file, not a
    // failure.
    ASSERT_EQ(write_file_atomically(target, "", error), FileWriteResult::ok) << error;
    EXPECT_EQ(read_file(target), "");
    ASSERT_EQ(write_file_atomically(target, "old", error), FileWriteResult::ok) << error;
    EXPECT_EQ(read_file(target), "old");

    // The rename cannot replace a folder: the folder and its contents stay.
    const fs::path folder = dir.path / "folder.bin";
    fs::create_directories(folder / "inside");
    error.clear();
    // not_written means the temporary file was made but could not be renamed over the directory;
    // the error text must be filled in.
    EXPECT_EQ(write_file_atomically(folder.string(), "new", error), FileWriteResult::not_written);
    EXPECT_FALSE(error.empty());
    EXPECT_TRUE(fs::is_directory(folder / "inside"));

    // No folder to make the temporary file in.
    error.clear();
    // not_created: the missing parent leaves nowhere to create the temporary file.
    EXPECT_EQ(write_file_atomically((dir.path / "missing" / "x.bin").string(), "new", error),
              FileWriteResult::not_created);
    EXPECT_FALSE(error.empty());

    EXPECT_EQ(read_file(target), "old");
    // Only the directory and the untouched target remain, so neither failure left a temporary file
    // behind.
    EXPECT_EQ(names_in(dir.path), (std::vector<std::string>{"folder.bin", "keep.bin"}));
}

TEST(AtomicWrite, TemporaryFilesAreNewEachTimeAndBesideTheTarget) {
    TempDir dir("kestrome-atomic");
    const std::string target = (dir.path / "cache.bin").string();
    std::string first, second, error;
    // The caller owns both the returned FILE* and the file it names, and must close and remove
    // them itself.
    std::FILE* f1 = create_file_beside(target, first, error);
    ASSERT_NE(f1, nullptr) << error;
    std::FILE* f2 = create_file_beside(target, second, error);
    ASSERT_NE(f2, nullptr) << error;
    // Distinct names let concurrent writers of one target each get their own temporary file.
    EXPECT_NE(first, second);
    EXPECT_EQ(fs::path(first).parent_path(), dir.path);
    // rfind(prefix, 0) == 0 is a starts-with test: the temporary name is the target name followed
    // by a dot.
    EXPECT_EQ(fs::path(first).filename().string().rfind("cache.bin.", 0), 0u) << first;
    // Creating the temporary file must not create the target itself.
    EXPECT_FALSE(fs::exists(target));
    std::fclose(f1);
    std::fclose(f2);
    remove_file(first);
    remove_file(second);
    EXPECT_TRUE(names_in(dir.path).empty());
}

// ---------------------------------------------------------------------------
// Durability: each writer puts the bytes on the disk before the rename and
// the rename on the disk after it.
// ---------------------------------------------------------------------------
namespace {

// The hook may be called from writer threads, so every append to g_steps is made under this mutex.
std::mutex g_steps_mutex;
std::vector<std::pair<std::string, std::string>> g_steps;

// Matches the hook's signature: a step name and the path it acted on.
void record_step(const char* step, const std::string& path) {
    std::lock_guard<std::mutex> lock(g_steps_mutex);
    g_steps.emplace_back(step, path);
}

// Installs the hook for one scope and removes it in the destructor, so an ASSERT that returns
// early still leaves no hook behind for later tests.
struct StepRecorder {
    StepRecorder() {
        g_steps.clear();
        set_file_step_hook(record_step);
    }
    ~StepRecorder() { set_file_step_hook(nullptr); }
};

}  // namespace

TEST(AtomicWrite, EveryWriterSyncsTheFileBeforeTheRenameAndTheFolderAfter) {
    TempDir dir("kestrome-durable");
    struct Case {
        const char* title;
        std::string file;
        std::function<bool(const std::string&)> write;
    };
    // Five different writers, each expected to go through the same sync, rename and folder-sync
    // sequence.
    const Case cases[] = {
        {"the .kst", "map.kst",
         [](const std::string& path) {
             std::string message;
             return write_map_edit_file(path, MapEdit{}, message);
         }},
        {"the settings", "settings.ini", [](const std::string& path) { return save_settings_file(Settings{}, path); }},
        {"an export", "map.glb",
         [](const std::string& path) {
             // ReplacingFile streams: open, any number of writes, then commit to put the file in
             // place.
             ReplacingFile f;
             if (!f.open(export_fs_path(path))) return false;
             f.write("glTF", 4);
             return f.commit();
         }},
        {"a list file", "library.txt",
         [](const std::string& path) { return write_library_list(path, AssetLibrary{}, nullptr); }},
        {"a cache", "index.bin", [](const std::string& path) {
             std::string error;
             return write_file_atomically(path, "cache", error) == FileWriteResult::ok;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        const std::string target = (dir.path / c.file).string();
        // Twice: a new file, then one replacing the first.
        for (int round = 0; round < 2; ++round) {
            // A fresh recorder each round clears g_steps, so each round's checks see only that
            // round's steps.
            StepRecorder recorder;
            ASSERT_TRUE(c.write(target));
            // Detached straight after the write so that nothing in the checks adds steps; the
            // recorder's destructor detaching again is harmless.
            set_file_step_hook(nullptr);
#ifdef _WIN32
            // No folder to flush on Windows: the rename is written through
            // (MOVEFILE_WRITE_THROUGH) before it returns.
            ASSERT_EQ(g_steps.size(), 2u);
#else
            // Exactly three steps: sync the temporary file, rename it over the target, then sync
            // the folder.
            ASSERT_EQ(g_steps.size(), 3u);
#endif
            EXPECT_EQ(g_steps[0].first, "sync");
            EXPECT_EQ(fs::path(g_steps[0].second).parent_path(), dir.path);
            // The synced file is the temporary one: in the target's folder, named after the target
            // plus a dot.
            EXPECT_EQ(fs::path(g_steps[0].second).filename().string().rfind(c.file + ".", 0), 0u) << g_steps[0].second;
            EXPECT_EQ(g_steps[1], std::make_pair(std::string("rename"), target));
#ifndef _WIN32
            // The folder sync comes after the rename, so the new directory entry is what reaches
            // the disk.
            EXPECT_EQ(g_steps[2], std::make_pair(std::string("sync-folder"), dir.path.string()));
#endif
        }
    }
    // Only the five targets remain; neither round of any writer left a temporary file.
    EXPECT_EQ(names_in(dir.path),
              (std::vector<std::string>{"index.bin", "library.txt", "map.glb", "map.kst", "settings.ini"}));
}

#ifndef _WIN32
TEST(AtomicWrite, ADeviceIsWrittenInPlaceNeverRenamedOver) {
    StepRecorder recorder;
    std::string error;
    // /dev/null accepts the bytes, so writing to it succeeds.
    EXPECT_EQ(write_file_atomically("/dev/null", "bytes", error), FileWriteResult::ok) << error;
    // /dev/full refuses every write with ENOSPC, and the error text is the system's message for
    // that code.
    EXPECT_EQ(write_file_atomically("/dev/full", "bytes", error), FileWriteResult::not_written);
    EXPECT_EQ(error, "No space left on device");
    set_file_step_hook(nullptr);
    // No sync or rename was recorded, so neither device was replaced by a regular file.
    EXPECT_TRUE(g_steps.empty()) << "a device was treated as a file";
    EXPECT_TRUE(fs::is_character_file("/dev/null"));
    EXPECT_TRUE(fs::is_character_file("/dev/full"));
}

// A write refused part-way (the file-size limit stands in for a full disk):
// the old file stays whole, no temporary file is left and the reason is the
// system's.
TEST(AtomicWrite, AWriteRefusedPartWayKeepsTheOldFile) {
    TempDir dir("kestrome-durable");
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // The soft limit set below must not exceed the hard limit, so a finite hard limit under 2 MiB
    // skips the test.
    if (saved.rlim_max != RLIM_INFINITY && saved.rlim_max < 2 * MiB) GTEST_SKIP() << "file-size limit too low";
    const std::string target = (dir.path / "keep.kst").string();
    const std::string old_bytes = pattern_bytes(100000, 5);
    std::string error;
    // The 100000-byte old file is written before the limit and stays under it anyway.
    ASSERT_EQ(write_file_atomically(target, old_bytes, error), FileWriteResult::ok);
    // 3 MiB is past the 1 MiB limit, so each write fails part-way rather than at the start.
    const std::string big = pattern_bytes(3 * MiB, 6);

    // By default SIGXFSZ kills the process at the limit; ignoring it makes the write fail with
    // EFBIG instead.
    auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limited = saved;
    // Only the soft limit is lowered; the hard limit stays, so setrlimit can raise it back below.
    limited.rlim_cur = 1 * MiB;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
    const FileWriteResult whole = write_file_atomically(target, big, error);
    const std::string whole_error = error;
    ReplacingFile streamed;
    const bool opened = streamed.open(export_fs_path(target));
    // 3145728 / 65536 = 48 whole chunks, so no write reads past big; write results are ignored and
    // commit must report the failure.
    for (size_t at = 0; opened && at < big.size(); at += 65536) streamed.write(big.data() + at, 65536);
    const bool committed = opened && streamed.commit();
    std::string message;
    const bool saved_kst = write_map_edit_text(target, big, message);
    // Limit and handler are restored before the checks, so read_file and later tests run without
    // the limit.
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, old_handler);

    EXPECT_EQ(whole, FileWriteResult::not_written);
    // "File too large" is the system's text for EFBIG.
    EXPECT_EQ(whole_error, "File too large");
    EXPECT_TRUE(opened);
    EXPECT_FALSE(committed);
    EXPECT_EQ(streamed.error(), "File too large");
    EXPECT_FALSE(saved_kst);
    EXPECT_EQ(message, "Write failed: " + target + " (File too large)");
    EXPECT_TRUE(read_file(target) == old_bytes) << "the old file was touched";
    // The folder holds only the old file: none of the three failed writers left a temporary file.
    EXPECT_EQ(names_in(dir.path), std::vector<std::string>{"keep.kst"});
}
#endif
