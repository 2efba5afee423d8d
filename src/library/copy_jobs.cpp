// The game files copy jobs.
//
// [SECTION] Names and file times
// [SECTION] Estimate
// [SECTION] Copy
// [SECTION] Folder size
// [SECTION] Waiting and teardown

#include "library/copy_jobs.h"
#include "formats/ascii.h"

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {


std::string join_path(const std::string& folder, const std::string& rest) {
    if (folder.empty()) return rest;
    if (folder.back() == '/') return folder + rest;
    return folder + "/" + rest;
}

// Seconds between 1601-01-01 and 1970-01-01.
constexpr int64_t kEpochDifference = 11644473600LL;

int64_t ticks_from_timespec(const timespec& t) {
    return (static_cast<int64_t>(t.tv_sec) + kEpochDifference) * 10000000LL +
           static_cast<int64_t>(t.tv_nsec) / 100;
}

// Entry names of a folder, sorted so that every walk visits files in the
// same order. False when the folder cannot be opened.
bool list_folder(const std::string& folder, std::vector<std::string>& names) {
    names.clear();
    DIR* dir = opendir(folder.c_str());
    if (!dir) return false;
    while (dirent* entry = readdir(dir)) {
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
        names.emplace_back(entry->d_name);
    }
    closedir(dir);
    std::sort(names.begin(), names.end());
    return true;
}

// What an entry is, following a link only to a file: a link to a folder is
// not walked, so a link loop cannot make a walk endless.
enum class EntryKind { other, folder, file };

EntryKind entry_kind(const std::string& path, struct stat& st) {
    if (lstat(path.c_str(), &st) != 0) return EntryKind::other;
    if (S_ISDIR(st.st_mode)) return EntryKind::folder;
    if (S_ISLNK(st.st_mode)) {
        if (stat(path.c_str(), &st) != 0) return EntryKind::other;
        return S_ISREG(st.st_mode) ? EntryKind::file : EntryKind::other;
    }
    return S_ISREG(st.st_mode) ? EntryKind::file : EntryKind::other;
}

} // namespace

// [SECTION] Names and file times

bool is_excluded_folder_name(const std::string& name) {
    static const char* const excluded[] = {
        "emberline", "viewer", "log", "logs", "gpucache", "report", "krom", "krom data",
        "kestrome", "kestrome data", "mods", "screenshot", "screenshots", "crashdump", "crashdumps"};
    const std::string lower = ascii::lower(name);
    for (const char* e : excluded)
        if (lower == e) return true;
    return false;
}

bool is_planned_file_name(const std::string& name) {
    const std::string lower = ascii::lower(name);
    if (lower == "server.dll") return true;
    const size_t dot = lower.rfind('.');
    if (dot == std::string::npos || dot == 0) return false;
    const std::string ext = lower.substr(dot + 1);
    static const char* const planned[] = {"rez", "dat", "ltb", "dtx", "png", "tga", "jpg", "jpeg", "bmp"};
    for (const char* p : planned)
        if (ext == p) return true;
    return false;
}

bool file_time_ticks(const std::string& path, int64_t& ticks) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0) return false;
    ticks = ticks_from_timespec(st.st_mtim);
    return true;
}

// [SECTION] Estimate

namespace {

struct EstimateWalk {
    CopyEstimate* estimate;
    std::string source;
    std::string destination;
    bool have_destination = false;
    dev_t destination_dev = 0;
    ino_t destination_ino = 0;
    uint64_t total = 0;
    uint64_t to_copy = 0;
    std::vector<CopyItem> plan;
    std::string server_dll;
};

bool destination_holds_same_file(const EstimateWalk& walk, const std::string& relative, const struct stat& src) {
    struct stat dst;
    if (stat(join_path(walk.destination, relative).c_str(), &dst) != 0) return false;
    if (!S_ISREG(dst.st_mode)) return false;
    if (static_cast<uint64_t>(dst.st_size) != static_cast<uint64_t>(src.st_size)) return false;
    const int64_t a = ticks_from_timespec(src.st_mtim);
    const int64_t b = ticks_from_timespec(dst.st_mtim);
    const int64_t apart = a > b ? a - b : b - a;
    return apart <= kSameTimeTolerance;
}

void walk_folder(EstimateWalk& walk, const std::string& folder, const std::string& relative) {
    std::vector<std::string> names;
    if (!list_folder(folder, names)) return;
    for (const std::string& name : names) {
        if (walk.estimate->stop) return;
        const std::string path = join_path(folder, name);
        const std::string rel = relative.empty() ? name : relative + "/" + name;
        struct stat st;
        const EntryKind kind = entry_kind(path, st);
        if (kind == EntryKind::folder) {
            if (is_excluded_folder_name(name)) continue;
            if (walk.have_destination && st.st_dev == walk.destination_dev && st.st_ino == walk.destination_ino)
                continue;
            walk_folder(walk, path, rel);
        } else if (kind == EntryKind::file) {
            if (!is_planned_file_name(name)) continue;
            if (walk.server_dll.empty() && relative.empty() && ascii::lower(name) == "server.dll")
                walk.server_dll = path;
            CopyItem item;
            item.path = rel;
            item.size = static_cast<uint64_t>(st.st_size);
            item.needs_copy = !walk.destination.empty() ? !destination_holds_same_file(walk, rel, st) : true;
            walk.total += item.size;
            if (item.needs_copy) walk.to_copy += item.size;
            walk.estimate->total_bytes = walk.total;
            walk.estimate->to_copy_bytes = walk.to_copy;
            walk.plan.push_back(std::move(item));
        }
    }
}

void estimate_worker(CopyEstimate* estimate, std::string source, std::string destination) {
    EstimateWalk walk;
    walk.estimate = estimate;
    walk.source = source;
    walk.destination = destination;
    struct stat st;
    if (!destination.empty() && stat(destination.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        walk.have_destination = true;
        walk.destination_dev = st.st_dev;
        walk.destination_ino = st.st_ino;
    }
    if (!source.empty() && stat(source.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) walk_folder(walk, source, "");
    estimate->plan = std::move(walk.plan);
    estimate->server_dll = std::move(walk.server_dll);
    estimate->total_bytes = walk.total;
    estimate->to_copy_bytes = walk.to_copy;
    const bool complete = !estimate->stop;
    estimate->running = false;
    estimate->done = complete;
}

} // namespace

void start_estimate(CopyEstimate& estimate, const std::string& source, const std::string& destination) {
    assert(estimate.thread.get_id() != std::this_thread::get_id());
    if (estimate.thread.joinable()) estimate.thread.join();
    estimate.total_bytes = 0;
    estimate.to_copy_bytes = 0;
    estimate.done = false;
    estimate.stop = false;
    estimate.running = true;
    estimate.plan.clear();
    estimate.server_dll.clear();
    estimate.thread = std::thread(estimate_worker, &estimate, source, destination);
}

// [SECTION] Copy

namespace {

constexpr size_t kBlockSize = 4194304; // 4 MiB

enum class StreamResult { ok, cancelled, read_failed, write_failed };

// Errors that mean the destination would not take the bytes.
bool is_write_refusal(int error) {
    return error == ENOSPC || error == EDQUOT || error == EFBIG;
}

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

// Copies `in` into `out` from their current offsets in blocks of up to
// 4 MiB, checking cancel before each block and publishing progress after
// it. The kernel copies when it can (copy_file_range, no trip through user
// memory); where it cannot, or reports something other than a refusal of
// the destination, the rest goes through a plain read and write so that
// the failure is told apart properly.
StreamResult copy_stream(CopyJob& job, int in, int out, uint64_t expected, std::vector<char>& buffer) {
    bool kernel_copy = true;
    uint64_t copied = 0;
    while (!job.cancel) {
        if (kernel_copy) {
            const ssize_t n = copy_file_range(in, nullptr, out, nullptr, kBlockSize, 0);
            if (n < 0) {
                if (errno == EINTR) continue;
                if (is_write_refusal(errno)) return StreamResult::write_failed;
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
                return StreamResult::ok;
            }
            copied += static_cast<uint64_t>(n);
            job.bytes_done += static_cast<uint64_t>(n);
            continue;
        }
        if (buffer.empty()) buffer.resize(kBlockSize);
        const ssize_t n = read(in, buffer.data(), buffer.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return StreamResult::read_failed;
        }
        if (n == 0) return StreamResult::ok;
        if (!write_all(out, buffer.data(), static_cast<size_t>(n))) return StreamResult::write_failed;
        copied += static_cast<uint64_t>(n);
        job.bytes_done += static_cast<uint64_t>(n);
    }
    return StreamResult::cancelled;
}

std::string could_not_read(const std::string& path) {
    return "cannot copy " + path + " (the game file could not be read: is the game patching?)";
}

void fail(CopyJob& job, std::string message) {
    job.error = std::move(message);
    job.failed = true;
}

void copy_worker(CopyJob* job_pointer) {
    CopyJob& job = *job_pointer;
    std::vector<char> buffer; // allocated when the kernel cannot copy by itself
    if (!job.items.empty() && (job.source.empty() || job.destination.empty()))
        fail(job, "cannot copy: no source or destination folder was given");

    for (const CopyItem& item : job.items) {
        if (job.cancel || job.failed) break;
        const std::string source = join_path(job.source, item.path);
        const std::string target = join_path(job.destination, item.path);
        const std::string temporary = target + ".part";
        {
            std::lock_guard<std::mutex> lock(job.mutex);
            job.current = item.path;
        }
        std::error_code ignored;
        std::filesystem::create_directories(std::filesystem::path(target).parent_path(), ignored);

        const int in = open(source.c_str(), O_RDONLY | O_CLOEXEC);
        if (in < 0) {
            fail(job, could_not_read(item.path));
            break;
        }
        const int out = open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (out < 0) {
            close(in);
            fail(job, "cannot copy " + item.path + " (the copy's folder refused it)");
            break;
        }

        struct stat st;
        const bool have_stat = fstat(in, &st) == 0;
        StreamResult result = copy_stream(job, in, out, have_stat ? static_cast<uint64_t>(st.st_size) : 0, buffer);
        // A stop asked for while the last block was on its way still counts:
        // the file may not be whole.
        if (result == StreamResult::ok && job.cancel) result = StreamResult::cancelled;
        if (result == StreamResult::ok && have_stat) {
            // The time goes on before the rename, so the file appears under
            // its final name already looking like the source.
            const timespec times[2] = {{0, UTIME_OMIT}, st.st_mtim};
            futimens(out, times);
        }
        close(in);
        if (close(out) != 0 && result == StreamResult::ok) result = StreamResult::write_failed;

        if (result != StreamResult::ok) {
            unlink(temporary.c_str());
            if (result == StreamResult::read_failed) fail(job, could_not_read(item.path));
            if (result == StreamResult::write_failed) fail(job, "no space left, or the disk refused a write");
            break;
        }
        if (rename(temporary.c_str(), target.c_str()) != 0) {
            const int error = errno;
            fail(job, "cannot finish " + item.path + ": " + std::system_category().message(error));
            unlink(temporary.c_str());
            break;
        }
        job.files_done += 1;
    }
    const bool succeeded = !job.failed && !job.cancel;
    job.ok = succeeded;
    job.running = false;
}

} // namespace

void start_copy(CopyJob& job, const std::string& source, const std::string& destination,
                const std::vector<CopyItem>& plan) {
    assert(job.thread.get_id() != std::this_thread::get_id());
    if (job.thread.joinable()) job.thread.join();
    job.items.clear();
    uint64_t total = 0;
    for (const CopyItem& item : plan) {
        if (!item.needs_copy) continue;
        job.items.push_back(item);
        total += item.size;
    }
    job.source = source;
    job.destination = destination;
    job.bytes_done = 0;
    job.bytes_total = total;
    job.files_done = 0;
    job.files_total = static_cast<int32_t>(job.items.size());
    job.ok = false;
    job.failed = false;
    job.cancel = false;
    job.error.clear();
    {
        std::lock_guard<std::mutex> lock(job.mutex);
        job.current.clear();
    }
    job.running = true;
    job.thread = std::thread(copy_worker, &job);
}

std::string copy_current(CopyJob& job) {
    std::lock_guard<std::mutex> lock(job.mutex);
    return job.current;
}

// [SECTION] Folder size

namespace {

void add_folder(FolderSize& size, const std::string& folder, uint64_t& total) {
    std::vector<std::string> names;
    if (!list_folder(folder, names)) return;
    for (const std::string& name : names) {
        if (size.stop) return;
        const std::string path = join_path(folder, name);
        struct stat st;
        if (lstat(path.c_str(), &st) != 0) continue;
        if (S_ISDIR(st.st_mode)) {
            add_folder(size, path, total);
        } else if (S_ISREG(st.st_mode)) {
            total += static_cast<uint64_t>(st.st_size);
            size.total = total;
        }
    }
}

void folder_size_worker(FolderSize* size, std::string folder) {
    uint64_t total = 0;
    struct stat st;
    if (!folder.empty() && stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) add_folder(*size, folder, total);
    size->total = total;
    const bool complete = !size->stop;
    size->running = false;
    size->done = complete;
}

} // namespace

void start_folder_size(FolderSize& size, const std::string& folder) {
    assert(size.thread.get_id() != std::this_thread::get_id());
    if (size.thread.joinable()) size.thread.join();
    size.total = 0;
    size.done = false;
    size.stop = false;
    size.running = true;
    size.thread = std::thread(folder_size_worker, &size, folder);
}

// [SECTION] Waiting and teardown

void wait_estimate(CopyEstimate& estimate) {
    if (estimate.thread.joinable()) estimate.thread.join();
}

void wait_copy(CopyJob& job) {
    if (job.thread.joinable()) job.thread.join();
}

void wait_folder_size(FolderSize& size) {
    if (size.thread.joinable()) size.thread.join();
}

CopyEstimate::~CopyEstimate() {
    stop = true;
    if (thread.joinable()) thread.join();
}

CopyJob::~CopyJob() {
    cancel = true;
    if (thread.joinable()) thread.join();
}

FolderSize::~FolderSize() {
    stop = true;
    if (thread.joinable()) thread.join();
}
