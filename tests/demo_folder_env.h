// One demo game folder for a whole test program: written once by
// make_demo_game into a fresh temporary folder (<folder>/demo), with
// LOCALAPPDATA pointing at <folder>/local so settings and the data folder
// are the program's own, and removed at the end.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "library/asset_library.h"
#include "library/loader.h"
#include "temp_dir.h"
#include "test_process.h"

// Reads the game folder `root` into `library` with the library loader, as the
// program does at start-up, waiting up to a minute; `library.loaded` says
// whether it worked.
inline void load_library_blocking(const std::string& root, AssetLibrary& library) {
    LibraryLoader loader{LoaderConfig{}};
    start(loader, root);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!poll(loader, library) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

// A test suite over a demo game folder of its own (`dir`/game): written by
// make_demo_game and read into `library` once before the suite's first
// test, removed after its last.
class DemoLibrarySuite : public ::testing::Test {
protected:
    static inline TempDir* dir = nullptr;
    static inline AssetLibrary* library = nullptr;

    static void SetUpTestSuite() {
        dir = new TempDir("kestrome-demo");
        const std::string game = dir->file("game");
        ASSERT_EQ(test_process::run_program({KESTROME_MAKE_DEMO, game}), 0);
        library = new AssetLibrary;
        load_library_blocking(game, *library);
        ASSERT_TRUE(library->loaded) << library->summary;
    }
    static void TearDownTestSuite() {
        delete library;
        delete dir;
        library = nullptr;
        dir = nullptr;
    }
};

class DemoFolderEnvironment : public ::testing::Environment {
public:
    // `prefix`: the temporary folder's name before its random part; `dir`
    // receives the folder.
    DemoFolderEnvironment(const char* prefix, std::filesystem::path& dir) : prefix_(prefix), dir_(dir) {}
    void SetUp() override {
        dir_ = test_process::make_temp_folder(("/tmp/" + prefix_ + "-XXXXXX").c_str());
        ASSERT_FALSE(dir_.empty());
        ASSERT_EQ(test_process::run_program({KESTROME_MAKE_DEMO, (dir_ / "demo").string()}), 0);
        test_process::set_env("LOCALAPPDATA", (dir_ / "local").string());
    }
    void TearDown() override {
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }

private:
    std::string prefix_;
    std::filesystem::path& dir_;
};
