// Helpers shared by the export tests: a private temporary folder, whole-file
// reads, small pictures and meshes, a GLB reader, and outside checkers (the Khronos glTF validator
// through node, assimp) run with an argument vector and their output kept.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "edit/json.h"
#include "export/export_model.h"
#include "formats/image.h"
#include "test_process.h"
#include "temp_dir.h"

namespace export_test {

using ::TempDir;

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

// A mesh of an export model, from its lists.
inline ExportMesh make_mesh(const std::string& name, int32_t texture, std::vector<float> positions,
                            std::vector<float> uvs, std::vector<uint32_t> indices) {
    ExportMesh m;
    m.name = name;
    m.texture = texture;
    m.positions = std::move(positions);
    m.uvs = std::move(uvs);
    m.indices = std::move(indices);
    return m;
}

// A GLB file read back: its layout checked (header, a JSON chunk padded with
// spaces to four bytes, a binary chunk), its JSON parsed, its binary kept.
struct Glb {
    JsonValue json;
    std::string json_text;
    std::vector<uint8_t> bin;
    std::string problem;  // what was wrong when load failed

    static uint32_t u32(const std::vector<uint8_t>& b, size_t at) {
        uint32_t v = 0;
        std::memcpy(&v, b.data() + at, 4);
        return v;
    }
    bool fail(const std::string& why) {
        problem = why;
        return false;
    }
    bool load(const std::string& path) {
        std::vector<uint8_t> b = read_file(path);
        if (b.size() < 28) return fail("shorter than a GLB header and two chunk headers");
        if (u32(b, 0) != 0x46546C67u) return fail("no glTF magic");
        if (u32(b, 4) != 2u) return fail("version is not 2");
        if (u32(b, 8) != b.size()) return fail("the length in the header is not the file's");
        const uint32_t json_len = u32(b, 12);
        if (u32(b, 16) != 0x4E4F534Au) return fail("the first chunk is not JSON");
        if (json_len % 4 != 0) return fail("the JSON chunk is not padded to four bytes");
        if (json_len > b.size() - 28) return fail("the JSON chunk runs past the end");
        json_text.assign(reinterpret_cast<const char*>(b.data() + 20), json_len);
        const size_t bin_at = 20 + json_len;
        const uint32_t bin_len = u32(b, bin_at);
        if (u32(b, bin_at + 4) != 0x004E4942u) return fail("the second chunk is not BIN");
        if (b.size() != 28u + json_len + bin_len) return fail("the BIN chunk's length is not the rest of the file");
        bin.assign(b.begin() + static_cast<ptrdiff_t>(bin_at + 8), b.end());
        std::string error;
        if (!parse_json(json_text, json, &error)) return fail("the JSON does not parse: " + error);
        // Padding is spaces only, after the compact text.
        const std::string compact = to_json_text(json, -1);
        if (compact.size() > json_text.size() || json_text.substr(0, compact.size()) != compact ||
            json_text.substr(compact.size()) != std::string(json_text.size() - compact.size(), ' '))
            return fail("the JSON is not compact text padded with spaces");
        return true;
    }

    // The bytes of buffer view `v` (empty when it lies outside the binary).
    std::vector<uint8_t> view(size_t v) const {
        const JsonValue& bv = json.member("bufferViews").at(v);
        size_t off = static_cast<size_t>(bv.member("byteOffset").number);
        size_t len = static_cast<size_t>(bv.member("byteLength").number);
        if (off > bin.size() || len > bin.size() - off) return {};
        return std::vector<uint8_t>(bin.begin() + static_cast<ptrdiff_t>(off),
                                    bin.begin() + static_cast<ptrdiff_t>(off + len));
    }
    // The values of accessor `a`.
    template <typename T>
    std::vector<T> accessor(size_t a) const {
        std::vector<uint8_t> bytes =
            view(static_cast<size_t>(json.member("accessors").at(a).member("bufferView").number));
        std::vector<T> out(bytes.size() / sizeof(T));
        if (!out.empty()) std::memcpy(out.data(), bytes.data(), out.size() * sizeof(T));
        return out;
    }
    // The encoded picture (PNG) of texture `texture`.
    std::vector<uint8_t> texture_bytes(size_t texture) const {
        const size_t image = static_cast<size_t>(json.member("textures").at(texture).member("source").number);
        return view(static_cast<size_t>(json.member("images").at(image).member("bufferView").number));
    }
    // The mesh named `name`, or null.
    const JsonValue* mesh(const std::string& name) const {
        for (const JsonValue& m : json.member("meshes").items)
            if (m.member("name").string_or("") == name) return &m;
        return nullptr;
    }
};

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

// The Khronos validator's verdict on the glTF or GLB at `path`: it must exit
// 0 and report no errors. Without the validator the test is skipped, or
// fails in CI where it must be installed.
inline void expect_gltf_valid(const std::string& path) {
    if (!have_validator()) {
        if (in_ci()) FAIL() << "the glTF validator is missing (npm ci in tools/)";
        GTEST_SKIP() << "glTF validator not installed: run `npm ci` in tools/ to check " << path;
    }
    const RunResult r = run("node", {validator_script(), path});
    EXPECT_EQ(r.exit_code, 0) << r.output;
    EXPECT_NE(r.output.find(" 0 errors"), std::string::npos) << r.output;
}

inline bool have_assimp() { return run("assimp", {"version"}).exit_code == 0; }

}  // namespace export_test
