// The file calls that are the same on every system, built on the per-system
// ones of files_posix.cpp / files_win32.cpp (see files.h).
#include "platform/files.h"

#include <cerrno>
#include <system_error>

namespace {

std::atomic<FileStepHook> step_hook{nullptr};

// The reason for a failure seen just now: the system's text for errno, or a
// plain sentence when the call left none.
std::string reason_of(int number) {
    if (number == 0) return "the disk refused a write";
    return std::generic_category().message(number);
}

}  // namespace

void set_file_step_hook(FileStepHook hook) { step_hook = hook; }

void report_file_step(const char* step, const std::string& path) {
    if (FileStepHook hook = step_hook.load()) hook(step, path);
}

bool begin_replacing_file(const std::string& target, ReplacingWrite& write, std::string& error, WriteMode mode) {
    abandon_replacing_file(write);
    write.target = target;
    FileStatus status;
    if (file_status(target, FollowLinks::always, status) && status.kind == FileKind::other) {
        // A device or a pipe: it takes the bytes where it is; a rename would
        // put a plain file in its place.
        errno = 0;
        write.file = open_file(target, mode == WriteMode::text ? "w" : "wb");
        if (!write.file) {
            error = reason_of(errno);
            return false;
        }
        write.in_place = true;
        return true;
    }
    write.file = create_file_beside(target, write.temp, error);
    write.in_place = false;
    if (write.file && mode == WriteMode::text) use_text_mode(write.file);
    return write.file != nullptr;
}

bool finish_replacing_file(ReplacingWrite& write, bool failed, std::string& error) {
    if (!write.file) {
        error = "the file was not open";
        return false;
    }
    // The reason of a write that failed before: the one the writer kept,
    // else errno as the failed call left it.
    const int earlier = write.write_error ? write.write_error : errno;
    int number = 0;
    auto note = [&number](bool ok) {
        if (!ok && number == 0) number = errno ? errno : -1;
        return ok;
    };
    bool ok = !failed && !std::ferror(write.file);
    if (!ok) number = earlier ? earlier : -1;
    errno = 0;
    ok = note(std::fflush(write.file) == 0) && ok;
    ok = ok && !note(std::ferror(write.file) != 0);
    if (ok && !write.in_place) {
        ok = note(sync_file(write.file));
        report_file_step("sync", write.temp);
    }
    ok = note(std::fclose(write.file) == 0) && ok;
    write.file = nullptr;
    if (!ok) {
        error = reason_of(number > 0 ? number : 0);
        if (!write.in_place) remove_file(write.temp);
        write.temp.clear();
        return false;
    }
    if (write.in_place) return true;
    if (!replace_file(write.temp, write.target, error)) {
        remove_file(write.temp);
        write.temp.clear();
        return false;
    }
    report_file_step("rename", write.target);
    write.temp.clear();
    sync_folder_of(write.target);
    return true;
}

void abandon_replacing_file(ReplacingWrite& write) {
    if (write.file) std::fclose(write.file);
    write.file = nullptr;
    if (!write.temp.empty()) remove_file(write.temp);
    write.temp.clear();
    write.in_place = false;
    write.write_error = 0;
}

FileWriteResult write_file_atomically(const std::string& target, std::string_view bytes, std::string& error) {
    ReplacingWrite w;
    if (!begin_replacing_file(target, w, error)) return FileWriteResult::not_created;
    errno = 0;
    const bool failed = !bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), w.file) != bytes.size();
    if (failed) w.write_error = errno;
    if (!finish_replacing_file(w, failed, error)) return FileWriteResult::not_written;
    return FileWriteResult::ok;
}
