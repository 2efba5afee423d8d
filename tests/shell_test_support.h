// Support for the shell's interface tests: real GUI frames without a window
// (imgui_test_frame.h), and the demo game folder written once per test
// program.
#pragma once

#include <imgui.h>
#include "imgui_test_frame.h"
#include "test_process.h"

#include <cstdlib>
#include <filesystem>
#include <string>

// Real GUI frames without a window (the toolkit's test context).
using ShellTestGui = TestGui;

// The demo game folder and a private data folder (LOCALAPPDATA), made once.
inline const std::filesystem::path& shell_test_folder() {
    static std::filesystem::path dir = [] {
        std::filesystem::path d = test_process::make_temp_folder("/tmp/kestrome-shell-XXXXXX");
        if (d.empty() || test_process::run_program({KESTROME_MAKE_DEMO, (d / "demo").string()}) != 0) std::abort();
        test_process::set_env("LOCALAPPDATA", (d / "local").string());
        return d;
    }();
    static struct Remover {
        ~Remover() {
            std::error_code ec;
            std::filesystem::remove_all(dir, ec);
        }
    } remover;
    return dir;
}
