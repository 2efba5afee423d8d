// Support for the shell's interface tests: real GUI frames without a window
// (imgui_test_frame.h), and the demo game folder written once per test
// program.
#pragma once

#include <imgui.h>
#include "imgui_test_frame.h"
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

// Real GUI frames without a window (the toolkit's test context).
using ShellTestGui = TestGui;

// The demo game folder and a private data folder (LOCALAPPDATA), made once.
inline const std::filesystem::path& shell_test_folder() {
    static std::filesystem::path dir = [] {
        char tmpl[] = "/tmp/kestrome-shell-XXXXXX";
        std::filesystem::path d = mkdtemp(tmpl);
        std::string cmd = std::string(KESTROME_MAKE_DEMO) + " " + (d / "demo").string() + " > /dev/null";
        if (std::system(cmd.c_str()) != 0) std::abort();
        setenv("LOCALAPPDATA", (d / "local").c_str(), 1);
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
