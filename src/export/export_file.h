// ReplacingFile: writes a file under a temporary name beside its target and
// renames it over the target only when everything was written, so a failed
// or interrupted export never leaves a half-written file under the final
// name (an older complete file stays as it was).
//
// Usage: open(target) -> write(...)* -> commit(). Destroying the record
// without a successful commit removes the temporary file. Paths are UTF-8.
#pragma once

#include <cstddef>
#include <cstdio>
#include <filesystem>
#include <string>

#include "platform/files.h"

// A file system path from UTF-8 text.
std::filesystem::path export_fs_path(const std::string& utf8);
// UTF-8 text of a file system path.
std::string export_path_text(const std::filesystem::path& p);

struct ReplacingFile {
    ReplacingFile() = default;
    ReplacingFile(const ReplacingFile&) = delete;
    ReplacingFile& operator=(const ReplacingFile&) = delete;
    ~ReplacingFile();

    // Creates the temporary file in the target's folder. False when it
    // cannot be created (missing folder, no permission).
    bool open(const std::filesystem::path& target);
    // Appends bytes; a failure is remembered and reported by commit().
    void write(const void* data, size_t size);
    void write(const std::string& s) { write(s.data(), s.size()); }
    // Flushes to the disk, closes and renames over the target (then flushes
    // the folder). False when any write, the flush, the close or the rename
    // failed; the temporary file is then removed and error() says why.
    bool commit();
    // Drops the temporary file without touching the target.
    void discard();

    bool is_open() const { return write_.file != nullptr; }
    // The system's reason for the last failure of open() or commit().
    const std::string& error() const { return error_; }

private:
    ReplacingWrite write_;
    bool failed_ = false;
    std::string error_;
};

// Writes `size` bytes to `target` through a ReplacingFile.
bool write_file_replacing(const std::filesystem::path& target, const void* data, size_t size);
