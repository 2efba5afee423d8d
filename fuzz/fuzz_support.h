// Shared by the fuzz targets whose code under test reads files by path (the
// asset library, the prop cache): a private folder per process and a helper
// that puts the input's bytes into a file there.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace fuzz {

// A folder of this process's own under the system's temporary folder
// (TMPDIR, else /tmp; TEMP on Windows), made on first use and removed at
// exit. The name is never destroyed, so the exit handler can still read it.
inline const std::string& scratch_folder() {
    static const std::string* folder = [] {
        const std::filesystem::path base = std::filesystem::temp_directory_path();
        const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
        for (int attempt = 0; attempt < 1000; ++attempt) {
            const std::filesystem::path p =
                base / ("kestrome-fuzz-" + std::to_string(stamp) + "-" + std::to_string(attempt));
            std::error_code ec;
            if (std::filesystem::create_directory(p, ec)) {
                auto* made = new std::string(p.string());
                std::atexit([] {
                    std::error_code ignored;
                    std::filesystem::remove_all(*folder, ignored);
                });
                return made;
            }
        }
        std::abort();
    }();
    return *folder;
}

// Replaces the file at `path` with `size` bytes from `data`.
inline void write_whole_file(const std::string& path, const uint8_t* data, size_t size) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) std::abort();
    if (size && std::fwrite(data, 1, size, f) != size) std::abort();
    std::fclose(f);
}

}  // namespace fuzz
