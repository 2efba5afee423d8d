// POSIX implementation of the file system calls (see files.h).
#include "platform/files.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <system_error>
#include <vector>

#include <dirent.h>
#include <signal.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Seconds between 1601-01-01 and 1970-01-01.
constexpr int64_t kEpochDifference = 11644473600LL;
constexpr size_t kBlockSize = 4194304;  // 4 MiB

int64_t ticks_from_timespec(const timespec& t) {
    return (static_cast<int64_t>(t.tv_sec) + kEpochDifference) * 10000000LL + static_cast<int64_t>(t.tv_nsec) / 100;
}

void fill_status(const struct stat& st, FileKind kind, FileStatus& status) {
    status.kind = kind;
    status.size = kind == FileKind::file ? static_cast<uint64_t>(st.st_size) : 0;
    status.write_ticks = ticks_from_timespec(st.st_mtim);
    status.volume = static_cast<uint64_t>(st.st_dev);
    status.index = static_cast<uint64_t>(st.st_ino);
}

// Errors that mean the destination would not take the bytes.
bool is_write_refusal(int error) { return error == ENOSPC || error == EDQUOT || error == EFBIG; }

bool write_all(int out, const char* data, size_t length) {
    while (length > 0) {
        const ssize_t written = write(out, data, length);
        if (written < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (written == 0) return false;
        data += written;
        length -= static_cast<size_t>(written);
    }
    return true;
}

// Copies `in` into `out` from their current offsets. The kernel copies when
// it can (copy_file_range, no trip through user memory); where it cannot, or
// reports something other than a refusal of the destination, the rest goes
// through a plain read and write so that the failure is told apart properly.
FileCopyResult copy_stream(int in, int out, uint64_t expected, const std::atomic<bool>& cancel,
                           std::atomic<uint64_t>& bytes_done) {
    bool kernel_copy = true;
    uint64_t copied = 0;
    std::vector<char> buffer;  // allocated when the kernel cannot copy by itself
    while (!cancel) {
        if (kernel_copy) {
            const ssize_t n = copy_file_range(in, nullptr, out, nullptr, kBlockSize, 0);
            if (n < 0) {
                if (errno == EINTR) continue;
                if (is_write_refusal(errno)) return FileCopyResult::write_failed;
                kernel_copy = false;
                continue;
            }
            if (n == 0) {
                // Some file systems report 0 instead of refusing; only trust
                // it when the whole file has been seen.
                if (copied < expected) {
                    kernel_copy = false;
                    continue;
                }
                return FileCopyResult::ok;
            }
            copied += static_cast<uint64_t>(n);
            bytes_done += static_cast<uint64_t>(n);
            continue;
        }
        if (buffer.empty()) buffer.resize(kBlockSize);
        const ssize_t n = read(in, buffer.data(), buffer.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return FileCopyResult::read_failed;
        }
        if (n == 0) return FileCopyResult::ok;
        if (!write_all(out, buffer.data(), static_cast<size_t>(n))) return FileCopyResult::write_failed;
        copied += static_cast<uint64_t>(n);
        bytes_done += static_cast<uint64_t>(n);
    }
    return FileCopyResult::cancelled;
}

}  // namespace

std::FILE* open_file(const std::string& path, const char* mode) { return std::fopen(path.c_str(), mode); }

bool file_status(const std::string& path, FollowLinks follow, FileStatus& status) {
    struct stat st;
    if (follow == FollowLinks::always) {
        if (stat(path.c_str(), &st) != 0) return false;
        fill_status(st, S_ISDIR(st.st_mode) ? FileKind::folder : S_ISREG(st.st_mode) ? FileKind::file : FileKind::other,
                    status);
        return true;
    }
    if (lstat(path.c_str(), &st) != 0) return false;
    if (S_ISDIR(st.st_mode)) {
        fill_status(st, FileKind::folder, status);
    } else if (S_ISLNK(st.st_mode)) {
        if (follow == FollowLinks::none) {
            fill_status(st, FileKind::other, status);
            return true;
        }
        if (stat(path.c_str(), &st) != 0) return false;
        fill_status(st, S_ISREG(st.st_mode) ? FileKind::file : FileKind::other, status);
    } else {
        fill_status(st, S_ISREG(st.st_mode) ? FileKind::file : FileKind::other, status);
    }
    return true;
}

bool list_folder_names(const std::string& folder, std::vector<std::string>& names) {
    names.clear();
    DIR* dir = opendir(folder.c_str());
    if (!dir) return false;
    while (dirent* entry = readdir(dir)) {
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
        names.emplace_back(entry->d_name);
    }
    closedir(dir);
    return true;
}

FileCopyResult copy_file_bytes(const std::string& source, const std::string& target,
                               const std::atomic<bool>& cancel, std::atomic<uint64_t>& bytes_done) {
    const int in = open(source.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return FileCopyResult::source_unopened;
    const int out = open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (out < 0) {
        close(in);
        return FileCopyResult::target_unopened;
    }
    struct stat st;
    const bool have_stat = fstat(in, &st) == 0;
    FileCopyResult result = copy_stream(in, out, have_stat ? static_cast<uint64_t>(st.st_size) : 0, cancel, bytes_done);
    // A stop asked for while the last block was on its way still counts: the
    // file may not be whole.
    if (result == FileCopyResult::ok && cancel) result = FileCopyResult::cancelled;
    if (result == FileCopyResult::ok && have_stat) {
        const timespec times[2] = {{0, UTIME_OMIT}, st.st_mtim};
        futimens(out, times);
        // On the disk before the caller renames it into place.
        if (!sync_descriptor(out)) result = FileCopyResult::write_failed;
    }
    close(in);
    if (close(out) != 0 && result == FileCopyResult::ok) result = FileCopyResult::write_failed;
    return result;
}

bool replace_file(const std::string& from, const std::string& to, std::string& error) {
    if (rename(from.c_str(), to.c_str()) == 0) return true;
    error = std::system_category().message(errno);
    return false;
}

void remove_file(const std::string& path) { unlink(path.c_str()); }

uint64_t current_process_id() { return static_cast<uint64_t>(getpid()); }

bool process_running(uint64_t id) {
    if (id == 0 || id > static_cast<uint64_t>(INT32_MAX)) return false;
    // Signal 0 checks without sending; EPERM means it exists under another user.
    return kill(static_cast<pid_t>(id), 0) == 0 || errno == EPERM;
}

bool sync_descriptor(int descriptor) {
    while (fdatasync(descriptor) != 0) {
        if (errno == EINTR) continue;
        // A file system that cannot sync (some pseudo file systems) has
        // nothing to lose in a power cut.
        return errno == EINVAL || errno == EROFS;
    }
    return true;
}

void use_text_mode(std::FILE*) {}

bool sync_file(std::FILE* file) { return sync_descriptor(fileno(file)); }

void sync_folder_of(const std::string& path) {
    std::string folder = utf8_text(utf8_path(path).parent_path());
    if (folder.empty()) folder = ".";
    const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    while (fsync(fd) != 0 && errno == EINTR) {
    }
    close(fd);
    report_file_step("sync-folder", folder);
}

std::FILE* create_file_beside(const std::string& target, std::string& temp_path, std::string& error,
                              const char* suffix) {
    static std::atomic<uint64_t> counter{0};
    const std::string stem = target + "." + std::to_string(getpid()) + "-";
    for (int attempt = 0; attempt < 64; ++attempt) {
        std::string name = stem + std::to_string(counter.fetch_add(1)) + suffix;
        const int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0) {
            // A name left by an earlier run of a process with the same id:
            // take the next one.
            if (errno == EEXIST || errno == EINTR) continue;
            error = std::system_category().message(errno);
            return nullptr;
        }
        std::FILE* f = fdopen(fd, "wb");
        if (!f) {
            error = std::system_category().message(errno);
            close(fd);
            unlink(name.c_str());
            return nullptr;
        }
        temp_path = std::move(name);
        return f;
    }
    error = "no free temporary name beside " + target;
    return nullptr;
}
