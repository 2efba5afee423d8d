/*
 * Converts between UTF-8 text and std::filesystem paths and wraps the platform's replacing-write
 * calls: open begins a temporary file, write appends while remembering the first failure, and
 * commit or discard ends it.
 */
#include "export/export_file.h"
#include "platform/files.h"

#include <cerrno>
#include <system_error>

std::filesystem::path export_fs_path(const std::string& utf8) {
    // Building from a u8string makes the bytes be read as UTF-8 whatever the system's narrow
    // encoding is.
    return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

std::string export_path_text(const std::filesystem::path& p) {
    std::u8string s = p.u8string();
    return std::string(s.begin(), s.end());
}

ReplacingFile::~ReplacingFile() { discard(); }

bool ReplacingFile::open(const std::filesystem::path& target) {
    discard();
    failed_ = false;
    error_.clear();
    // A name nobody else uses, created exclusively beside the target (or the
    // target itself when it is a device).
    if (!begin_replacing_file(export_path_text(target), write_, error_)) return false;
    // A fully buffered 1 << 20 byte (1 MiB) stream cuts the number of system writes; setvbuf has
    // to run before any write on the stream.
    std::setvbuf(write_.file, nullptr, _IOFBF, 1 << 20);
    return true;
}

void ReplacingFile::write(const void* data, size_t size) {
    if (!write_.file || failed_ || size == 0) return;
    errno = 0;
    if (std::fwrite(data, 1, size, write_.file) != size) {
        failed_ = true;
        write_.write_error = errno;
    }
}

bool ReplacingFile::commit() {
    if (!write_.file) return false;
    return finish_replacing_file(write_, failed_, error_);
}

void ReplacingFile::discard() { abandon_replacing_file(write_); }

bool write_file_replacing(const std::filesystem::path& target, const void* data, size_t size) {
    ReplacingFile f;
    if (!f.open(target)) return false;
    f.write(data, size);
    return f.commit();
}
