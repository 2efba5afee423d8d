// Drive space and showing a folder (see folders.h): the parts every system
// shares. The system calls are in folders_posix.cpp and folders_win32.cpp.
#include "platform/folders.h"

#include <filesystem>

#include "platform/files.h"

namespace fs = std::filesystem;

namespace {
// When set, drive_space calls this instead of system_drive_space; set_drive_space_query(nullptr)
// puts the system call back.
DriveSpaceQuery g_space = nullptr;
FolderOpener g_opener = nullptr;
}  // namespace

std::string nearest_existing_folder(const std::string& path) {
    if (path.empty()) return {};
    std::error_code ec;
    fs::path p = fs::absolute(utf8_path(path), ec);
    // If the path cannot be made absolute, the walk starts from the path as given.
    if (ec) p = utf8_path(path);
    p = p.lexically_normal();
    for (;;) {
        if (fs::is_directory(p, ec)) return utf8_text(p);
        fs::path parent = p.parent_path();
        // At a root the parent is the path itself, so the size does not shrink and the walk ends
        // empty; e.g. "/" gives parent "/".
        if (parent.native().size() >= p.native().size()) return {};
        p = parent;
    }
}

bool drive_space(const std::string& path, uint64_t& available, uint64_t& total) {
    available = total = 0;
    std::string folder = nearest_existing_folder(path);
    if (folder.empty()) return false;
    bool ok = g_space ? g_space(folder, available, total) : system_drive_space(folder, available, total);
    // Zeroes both outputs again so a failing override leaves no partial values behind.
    if (!ok) available = total = 0;
    return ok;
}

void set_drive_space_query(DriveSpaceQuery query) { g_space = query; }

bool show_folder(const std::string& folder) { return g_opener ? g_opener(folder) : system_show_folder(folder); }

void set_folder_opener(FolderOpener opener) { g_opener = opener; }
