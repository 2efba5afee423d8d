// One demo game folder for a whole test program: written once by
// make_demo_game into a fresh temporary folder (<folder>/demo), with
// LOCALAPPDATA pointing at <folder>/local so settings and the data folder
// are the program's own, and removed at the end.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "test_process.h"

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
