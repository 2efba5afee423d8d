// The file calls that are the same on every system, built on the per-system
// ones of files_posix.cpp / files_win32.cpp (see files.h).
#include "platform/files.h"

FileWriteResult write_file_atomically(const std::string& target, std::string_view bytes, std::string& error) {
    std::string temp;
    std::FILE* f = create_file_beside(target, temp, error);
    if (!f) return FileWriteResult::not_created;
    bool ok = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    ok = std::fflush(f) == 0 && ok;
    ok = std::fclose(f) == 0 && ok;
    if (!ok) {
        remove_file(temp);
        error = "cannot write " + temp;
        return FileWriteResult::not_written;
    }
    if (!replace_file(temp, target, error)) {
        remove_file(temp);
        return FileWriteResult::not_written;
    }
    return FileWriteResult::ok;
}
