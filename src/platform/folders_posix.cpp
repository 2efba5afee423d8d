// Drive space through statvfs and the desktop's folder opener (xdg-open) on
// Linux (see folders.h).
#include "platform/folders.h"

#include <spawn.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

extern char** environ;

bool system_drive_space(const std::string& folder, uint64_t& available, uint64_t& total) {
    struct statvfs st {};
    if (statvfs(folder.c_str(), &st) != 0) return false;
    uint64_t unit = st.f_frsize ? uint64_t(st.f_frsize) : uint64_t(st.f_bsize);
    available = uint64_t(st.f_bavail) * unit;
    total = uint64_t(st.f_blocks) * unit;
    return true;
}

std::vector<std::string> show_folder_command(const std::string& folder) { return {"xdg-open", folder}; }

bool system_show_folder(const std::string& folder) {
    std::vector<std::string> args = show_folder_command(folder);
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return false;
    // The opener hands the folder to the file manager and ends; reap it
    // without holding up the frame.
    std::thread([pid] {
        int status = 0;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();
    return true;
}
