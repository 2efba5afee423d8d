// Helpers shared by the export tests: a private temporary folder, whole-file
// reads, small pictures, and outside checkers (the Khronos glTF validator
// through node, assimp) run with an argument vector and their output kept.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "formats/image.h"
#include "test_process.h"

namespace export_test {

struct TempDir {
    std::filesystem::path path;
    TempDir() {
        static int counter = 0;
        path = std::filesystem::temp_directory_path() /
               ("kestrome-export-" + std::to_string(test_process::process_id()) + "-" + std::to_string(counter++));
        std::filesystem::remove_all(path);
        std::filesystem::create_directories(path);
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
    std::string file(const std::string& name) const { return (path / name).string(); }
    // Names of everything in the folder, sorted.
    std::vector<std::string> list(const std::string& sub = "") const {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(sub.empty() ? path : path / sub))
            names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
};

inline std::vector<uint8_t> read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline std::string read_text(const std::string& path) {
    std::vector<uint8_t> b = read_file(path);
    return std::string(b.begin(), b.end());
}

inline void write_text(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
}

// A w x h picture whose pixels depend on `seed`; alpha 255 unless
// `with_hole`, which makes the first pixel transparent.
inline Image make_picture(int w, int h, int seed, bool with_hole = false) {
    Image img;
    img.resize(w, h);
    for (size_t i = 0; i < img.pixels.size(); i += 4) {
        img.pixels[i] = static_cast<uint8_t>(i * 7 + seed);
        img.pixels[i + 1] = static_cast<uint8_t>(i / 4 + seed * 3);
        img.pixels[i + 2] = static_cast<uint8_t>(seed * 11);
        img.pixels[i + 3] = 255;
    }
    if (with_hole) img.pixels[3] = 0;
    return img;
}

using test_process::RunResult;

// Runs `program` with `args` (no shell) and collects what it prints.
inline RunResult run(const std::string& program, const std::vector<std::string>& args) {
    return test_process::run(program, args);
}

inline bool in_ci() {
    const char* ci = std::getenv("CI");
    return ci && std::string(ci) == "true";
}

// Where the validator script and its node package live in the source tree.
inline std::string validator_script() { return std::string(KESTROME_SOURCE_DIR) + "/tools/validate_gltf.js"; }
inline bool have_validator() {
    return std::filesystem::exists(std::string(KESTROME_SOURCE_DIR) + "/tools/node_modules/gltf-validator/package.json") &&
           run("node", {"--version"}).exit_code == 0;
}

inline bool have_assimp() { return run("assimp", {"version"}).exit_code == 0; }

}  // namespace export_test
