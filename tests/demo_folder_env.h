// One demo game folder for a whole test program: written once by
// make_demo_game into a fresh temporary folder (<folder>/demo), with
// LOCALAPPDATA pointing at <folder>/local so settings and the data folder
// are the program's own, and removed at the end.
#pragma once

#include <gtest/gtest.h>

#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <string>

class DemoFolderEnvironment : public ::testing::Environment {
public:
    // `prefix`: the temporary folder's name before its random part; `dir`
    // receives the folder.
    DemoFolderEnvironment(const char* prefix, std::filesystem::path& dir) : prefix_(prefix), dir_(dir) {}
    void SetUp() override {
        std::string tmpl = "/tmp/" + prefix_ + "-XXXXXX";
        dir_ = mkdtemp(tmpl.data());
        std::string cmd = std::string(KESTROME_MAKE_DEMO) + " " + (dir_ / "demo").string() + " > /dev/null";
        ASSERT_EQ(std::system(cmd.c_str()), 0);
        setenv("LOCALAPPDATA", (dir_ / "local").c_str(), 1);
    }
    void TearDown() override {
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }

private:
    std::string prefix_;
    std::filesystem::path& dir_;
};
