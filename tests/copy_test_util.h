// Helpers shared by the copy tests and the copy benchmark: temporary folders,
// generated files and tree comparison.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "test_process.h"
#include "temp_dir.h"

namespace copytest {

namespace fs = std::filesystem;

using ::TempDir;

// Bytes that differ from file to file and from block to block, so a copy
// that repeats or skips a block is caught.
inline std::string pattern_bytes(size_t size, uint64_t seed) {
    std::string bytes(size, '\0');
    uint64_t x = seed * 0x9E3779B97F4A7C15ull + 1;
    for (size_t i = 0; i < size; i += 8) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        std::memcpy(bytes.data() + i, &x, size - i < 8 ? size - i : 8);
    }
    return bytes;
}

inline void write_file(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) return {};
    std::string bytes(static_cast<size_t>(in.tellg()), '\0');
    in.seekg(0);
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    bytes.resize(static_cast<size_t>(in.gcount()));
    return bytes;
}

// A short fingerprint of a file's bytes ("size:hash"), so that comparing
// trees of large files stays cheap and prints readably when it fails.
inline std::string fingerprint(const std::string& bytes) {
    uint64_t hash = 1469598103934665603ull; // FNV-1a over 8-byte words
    size_t i = 0;
    for (; i + 8 <= bytes.size(); i += 8) {
        uint64_t word;
        std::memcpy(&word, bytes.data() + i, 8);
        hash = (hash ^ word) * 1099511628211ull;
    }
    for (; i < bytes.size(); ++i) hash = (hash ^ static_cast<unsigned char>(bytes[i])) * 1099511628211ull;
    char text[64];
    std::snprintf(text, sizeof text, "%zu:%016llx", bytes.size(), static_cast<unsigned long long>(hash));
    return text;
}

inline std::string file_fingerprint(const fs::path& path) { return fingerprint(read_file(path)); }

// Every regular file below `root`, by path relative to it, with its
// fingerprint.
inline std::map<std::string, std::string> read_tree(const fs::path& root) {
    std::map<std::string, std::string> files;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        if (it->is_regular_file())
            files[fs::relative(it->path(), root).generic_string()] = file_fingerprint(it->path());
    }
    return files;
}

// Relative paths of the ".part" files below `root`.
inline std::vector<std::string> part_files(const fs::path& root) {
    std::vector<std::string> parts;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        if (it->path().extension() == ".part") parts.push_back(fs::relative(it->path(), root).generic_string());
    }
    return parts;
}

} // namespace copytest
