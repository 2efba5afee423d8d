// A fresh folder of a test's own under the system's temporary folder (made
// like mkdtemp, so no two runs or tests share one), removed with its contents
// when the object goes.
#pragma once

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "test_process.h"

struct TempDir {
    std::filesystem::path path;
    // `tag` begins the folder's name ("kestrome-copy-1a2B3c").
    explicit TempDir(const char* tag = "kestrome-test") {
        const std::filesystem::path pattern = std::filesystem::temp_directory_path() / (std::string(tag) + "-XXXXXX");
        path = test_process::make_temp_folder(pattern.string().c_str());
        if (path.empty()) std::abort();
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    std::string str() const { return path.string(); }
    // The path of `name` inside the folder.
    std::string file(const std::string& name) const { return (path / name).string(); }
    // Names of everything in the folder (or its subfolder `sub`), sorted.
    std::vector<std::string> list(const std::string& sub = "") const {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(sub.empty() ? path : path / sub))
            names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
};
