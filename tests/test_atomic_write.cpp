// Whole-file writes in one step: two writers of the same file at once, and
// failures that must leave the old file and no temporary file behind.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#ifndef _WIN32
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "copy_test_util.h"
#include "platform/files.h"

using namespace copytest;

namespace {

std::vector<std::string> names_in(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace

TEST(AtomicWrite, TwoWritersAtOnceBothFinishAndTheFileHoldsOneWholeVersion) {
    TempDir dir("kestrome-atomic");
    const std::string target = (dir.path / "settings.ini").string();
    // Large enough that the writes overlap in time; different in every block
    // so a mix of the two is caught.
    const std::string a = pattern_bytes(3 * 1048576 + 17, 1);
    const std::string b = pattern_bytes(3 * 1048576 + 17, 2);
    ASSERT_NE(a, b);
    for (int round = 0; round < 12; ++round) {
        FileWriteResult ra = FileWriteResult::not_created, rb = FileWriteResult::not_created;
        std::string ea, eb;
        std::thread first([&] { ra = write_file_atomically(target, a, ea); });
        std::thread second([&] { rb = write_file_atomically(target, b, eb); });
        first.join();
        second.join();
        ASSERT_EQ(ra, FileWriteResult::ok) << ea;
        ASSERT_EQ(rb, FileWriteResult::ok) << eb;
        const std::string now = read_file(target);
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
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The second running copy: the same writes with its own content.
        int failures = 0;
        for (int i = 0; i < kRounds; ++i) {
            std::string error;
            if (write_file_atomically(target, a, error) != FileWriteResult::ok) ++failures;
        }
        _exit(failures == 0 ? 0 : 1);
    }
    int failures = 0;
    for (int i = 0; i < kRounds; ++i) {
        std::string error;
        if (write_file_atomically(target, b, error) != FileWriteResult::ok) ++failures;
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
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
    ASSERT_EQ(write_file_atomically(target, "", error), FileWriteResult::ok) << error;
    EXPECT_EQ(read_file(target), "");
    ASSERT_EQ(write_file_atomically(target, "old", error), FileWriteResult::ok) << error;
    EXPECT_EQ(read_file(target), "old");

    // The rename cannot replace a folder: the folder and its contents stay.
    const fs::path folder = dir.path / "folder.bin";
    fs::create_directories(folder / "inside");
    error.clear();
    EXPECT_EQ(write_file_atomically(folder.string(), "new", error), FileWriteResult::not_written);
    EXPECT_FALSE(error.empty());
    EXPECT_TRUE(fs::is_directory(folder / "inside"));

    // No folder to make the temporary file in.
    error.clear();
    EXPECT_EQ(write_file_atomically((dir.path / "missing" / "x.bin").string(), "new", error),
              FileWriteResult::not_created);
    EXPECT_FALSE(error.empty());

    EXPECT_EQ(read_file(target), "old");
    EXPECT_EQ(names_in(dir.path), (std::vector<std::string>{"folder.bin", "keep.bin"}));
}

TEST(AtomicWrite, TemporaryFilesAreNewEachTimeAndBesideTheTarget) {
    TempDir dir("kestrome-atomic");
    const std::string target = (dir.path / "cache.bin").string();
    std::string first, second, error;
    std::FILE* f1 = create_file_beside(target, first, error);
    ASSERT_NE(f1, nullptr) << error;
    std::FILE* f2 = create_file_beside(target, second, error);
    ASSERT_NE(f2, nullptr) << error;
    EXPECT_NE(first, second);
    EXPECT_EQ(fs::path(first).parent_path(), dir.path);
    EXPECT_EQ(fs::path(first).filename().string().rfind("cache.bin.", 0), 0u) << first;
    EXPECT_FALSE(fs::exists(target));
    std::fclose(f1);
    std::fclose(f2);
    remove_file(first);
    remove_file(second);
    EXPECT_TRUE(names_in(dir.path).empty());
}
