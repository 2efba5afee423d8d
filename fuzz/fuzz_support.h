// Shared by the fuzz targets whose code under test reads files by path (the
// asset library, the prop cache): a private folder per process and a helper
// that puts the input's bytes into a file there.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <unistd.h>

namespace fuzz {

// A folder of this process's own under TMPDIR (or /tmp), made on first use
// and removed at exit. The name is never destroyed, so the exit handler can
// still read it.
inline const std::string& scratch_folder() {
    static const std::string* folder = [] {
        const char* base = std::getenv("TMPDIR");
        auto* made = new std::string(std::string(base && *base ? base : "/tmp") + "/kestrome-fuzz-XXXXXX");
        if (!mkdtemp(made->data())) std::abort();
        std::atexit([] {
            std::error_code ec;
            std::filesystem::remove_all(*folder, ec);
        });
        return made;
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
