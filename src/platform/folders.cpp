// Drive space and showing a folder (see folders.h).
#include "platform/folders.h"

#include <spawn.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <thread>

extern char** environ;

namespace fs = std::filesystem;

namespace {

bool statvfs_query(const std::string& folder, uint64_t& available, uint64_t& total) {
    struct statvfs st {};
    if (statvfs(folder.c_str(), &st) != 0) return false;
    uint64_t unit = st.f_frsize ? uint64_t(st.f_frsize) : uint64_t(st.f_bsize);
    available = uint64_t(st.f_bavail) * unit;
    total = uint64_t(st.f_blocks) * unit;
    return true;
}

bool spawn_opener(const std::string& folder) {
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

DriveSpaceQuery g_space = nullptr;
FolderOpener g_opener = nullptr;

}  // namespace

std::string nearest_existing_folder(const std::string& path) {
    if (path.empty()) return {};
    std::error_code ec;
    fs::path p = fs::absolute(fs::path(path), ec);
    if (ec) p = fs::path(path);
    p = p.lexically_normal();
    for (;;) {
        if (fs::is_directory(p, ec)) return p.string();
        fs::path parent = p.parent_path();
        if (parent.native().size() >= p.native().size()) return {};
        p = parent;
    }
}

bool drive_space(const std::string& path, uint64_t& available, uint64_t& total) {
    available = total = 0;
    std::string folder = nearest_existing_folder(path);
    if (folder.empty()) return false;
    bool ok = g_space ? g_space(folder, available, total) : statvfs_query(folder, available, total);
    if (!ok) available = total = 0;
    return ok;
}

void set_drive_space_query(DriveSpaceQuery query) { g_space = query; }

std::vector<std::string> show_folder_command(const std::string& folder) { return {"xdg-open", folder}; }

bool show_folder(const std::string& folder) { return g_opener ? g_opener(folder) : spawn_opener(folder); }

void set_folder_opener(FolderOpener opener) { g_opener = opener; }
