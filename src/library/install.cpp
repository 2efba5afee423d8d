#include "library/install.h"
#include "formats/ascii.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

extern char** environ;

namespace fs = std::filesystem;

namespace {

std::string env(const char* name) {
    const char* v = std::getenv(name);
    return v ? std::string(v) : std::string();
}


std::string home_folder() { return env("HOME"); }

}  // namespace


std::string executable_folder() {
    std::error_code ec;
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (ec) return {};
    return exe.parent_path().string();
}

std::string default_storage_folder_for(const std::string& executable_folder) {
    if (!executable_folder.empty()) {
        fs::path candidate = fs::path(executable_folder) / "Kestrome Data" / "game";
        std::error_code ec;
        fs::create_directories(candidate, ec);
        if (!ec && fs::is_directory(candidate, ec)) {
            fs::path probe = candidate / ".write-test";
            bool written = false;
            {
                std::ofstream out(probe, std::ios::binary);
                if (out) {
                    out.put('k');
                    out.close();
                    written = !out.fail();
                }
            }
            bool exists = fs::exists(probe, ec);
            fs::remove(probe, ec);
            if (written && exists) return candidate.string();
        }
    }
    return (fs::path(data_folder()) / "game").string();
}

std::string default_storage_folder() { return default_storage_folder_for(executable_folder()); }

bool has_server_dll(const std::string& folder) {
    if (folder.empty()) return false;
    std::error_code ec;
    if (fs::exists(fs::path(folder) / "server.dll", ec)) return true;
    fs::directory_iterator it(folder, ec), end;
    for (; !ec && it != end; it.increment(ec))
        if (ascii::lower(it->path().filename().string()) == "server.dll") return true;
    return false;
}

std::vector<std::string> install_candidates() {
    // Drive letter and the rest of each well-known Windows folder.
    static const char* const windows_folders[][2] = {
        {"C", "Program Files (x86)/Z8Games/CrossFire"},
        {"C", "Program Files/Z8Games/CrossFire"},
        {"C", "Z8Games/CrossFire"},
        {"C", "Program Files (x86)/Steam/steamapps/common/CrossFire"},
        {"D", "Z8Games/CrossFire"},
        {"D", "SteamLibrary/steamapps/common/CrossFire"},
        {"C", "Games/CrossFire"},
        {"D", "Games/CrossFire"},
    };
    std::vector<std::string> out;
#ifdef _WIN32
    for (auto& f : windows_folders) out.push_back(std::string(f[0]) + ":/" + f[1]);
#endif
    std::string home = home_folder();
    std::string prefix = env("WINEPREFIX");
    if (prefix.empty() && !home.empty()) prefix = (fs::path(home) / ".wine").string();
    if (!prefix.empty()) {
        for (auto& f : windows_folders) {
            fs::path drive = f[0][0] == 'C' ? fs::path(prefix) / "drive_c"
                                            : fs::path(prefix) / "dosdevices" / "d:";
            out.push_back((drive / f[1]).string());
        }
    }
    if (!home.empty()) {
        const fs::path steam_roots[] = {
            fs::path(home) / ".steam" / "steam",
            fs::path(home) / ".local" / "share" / "Steam",
            fs::path(home) / ".var" / "app" / "com.valvesoftware.Steam" / ".local" / "share" / "Steam",
        };
        std::vector<std::string> libraries;
        for (const fs::path& root : steam_roots) {
            libraries.push_back(root.string());
            // Further libraries are listed as lines of the form
            //   "path"		"/mnt/games/SteamLibrary"
            std::ifstream vdf(root / "steamapps" / "libraryfolders.vdf");
            std::string line;
            while (std::getline(vdf, line)) {
                std::size_t key = line.find("\"path\"");
                if (key == std::string::npos) continue;
                std::size_t a = line.find('"', key + 6);
                std::size_t b = a == std::string::npos ? a : line.find('"', a + 1);
                if (b == std::string::npos || b == a + 1) continue;
                libraries.push_back(line.substr(a + 1, b - a - 1));
            }
        }
        for (const std::string& lib : libraries) {
            std::string c = (fs::path(lib) / "steamapps" / "common" / "CrossFire").string();
            bool seen = false;
            for (const std::string& o : out) seen = seen || o == c;
            if (!seen) out.push_back(c);
        }
    }
    return out;
}

std::string guess_install() {
    for (const std::string& c : install_candidates())
        if (has_server_dll(c)) return c;
    return {};
}

bool is_own_storage(const std::string& path) {
    if (path.empty()) return false;
    std::error_code ec;
    fs::path abs = fs::absolute(fs::path(path), ec);
    if (ec) return false;
    abs = abs.lexically_normal();
    for (const fs::path& part : abs) {
        std::string c = ascii::lower(part.string());
        if (c == "kestrome data" || c == "krom data") return true;
    }
    fs::path storage = fs::absolute(fs::path(default_storage_folder()), ec);
    if (ec) return false;
    auto trimmed = [](fs::path p) {
        std::string s = p.lexically_normal().string();
        while (s.size() > 1 && s.back() == '/') s.pop_back();
        return ascii::lower(s);
    };
    return trimmed(abs) == trimmed(storage);
}

// Runs `argv` (argv[0] looked up on PATH) and captures its standard output.
// Returns false when the program could not be started.
bool run_chooser(const std::vector<std::string>& args, std::string& output, int& status) {
    int fds[2];
    if (pipe(fds) != 0) return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    posix_spawn_file_actions_addclose(&actions, fds[1]);
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    if (rc != 0) {
        close(fds[0]);
        return false;
    }
    char buffer[4096];
    for (;;) {
        ssize_t n = read(fds[0], buffer, sizeof buffer);
        if (n > 0) {
            if (output.size() < 65536) output.append(buffer, std::size_t(n));
        } else if (n == 0 || errno != EINTR) {
            break;
        }
    }
    close(fds[0]);
    int wstatus = 0;
    while (waitpid(pid, &wstatus, 0) < 0 && errno == EINTR) {
    }
    status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
    // Exit 127 from a spawned child means the program itself was not found.
    return status != 127;
}

std::string pick_game_folder() {
    const std::string title = "Choose your CrossFire folder (the one with crossfire.exe and server.dll)";
    std::string start = home_folder().empty() ? std::string("/") : home_folder() + "/";
    const std::vector<std::vector<std::string>> choosers = {
        {"zenity", "--file-selection", "--directory", "--title=" + title, "--filename=" + start},
        {"kdialog", "--title", title, "--getexistingdirectory", start},
    };
    for (const auto& chooser : choosers) {
        std::string output;
        int status = -1;
        if (!run_chooser(chooser, output, status)) continue;  // not installed
        if (status != 0) return {};                         // cancelled or failed
        while (!output.empty() && (output.back() == '\n' || output.back() == '\r')) output.pop_back();
        std::error_code ec;
        if (output.empty() || !fs::is_directory(output, ec)) return {};
        return output;
    }
    return {};
}
